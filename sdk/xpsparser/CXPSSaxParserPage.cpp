// The page handler's FixedPage and Canvas elements, and what the visual
// elements (Canvas, Path, Glyphs) share: the separate trees of visuals that
// stand in a resource dictionary, and the transform, clip, opacity, opacity
// mask and fill values they read alike.
#include <cstring>

#include "CAbbGeomParserT.h"
#include "AttributeValues.h"
#include "CGraphicPath.h"
#include "CGraphicsTreeFactory.h"
#include "CXPSSaxParser.h"

#include "CountPixelFormat.h"
#include "IGraphicCanvas.h"
#include "IGraphicRoot.h"
#include "MarkupNameTable.h"
#include "MarkupValueTable.h"
#include "SaxAttributes.h"

namespace Korv {

void CXPSSaxParser::OnFixedPage(ISAXAttributes* attributes) {
  PushContext(ContextFixedPage);
  CComPtr<IGraphicRoot> root;
  KORV_CHECK_HR(m_factory->CreateRoot(&root));
  m_context.node = root.p;
  KORV_CHECK_HR(m_factory->CreateNavigator(root, &m_context.navigator));
  m_context.parent = root.p;
  m_scopes.Open();

  bool hasBleedBox = false;
  bool hasContentBox = false;
  int sizeCount = 0;
  // The page's own attributes are matched as written: a prefixed Width is
  // not the page's width.
  ForEachAttribute(attributes, [&](CSubString name, CSubString value) {
    if (IsMarkupName(name, NameBleedBox)) {
      m_bleedBox = value.ToRect();
      hasBleedBox = true;
    } else if (IsMarkupName(name, NameContentBox)) {
      m_contentBox = value.ToRect();
      hasContentBox = true;
    } else if (IsMarkupName(name, NameWidth)) {
      m_pageSize.Width = NumberOf(value);
      ++sizeCount;
    } else if (IsMarkupName(name, NameHeight)) {
      m_pageSize.Height = NumberOf(value);
      ++sizeCount;
    }
  });
  // The default boxes take the final size, whatever the attributes' order.
  const SRect whole(0.0, 0.0, m_pageSize.Width, m_pageSize.Height);
  if (!hasBleedBox) m_bleedBox = whole;
  if (!hasContentBox) m_contentBox = whole;
  if (sizeCount != 2) KORV_THROW(E_INVALIDARG);
  KORV_CHECK_HR(root->SetPageSize(&m_pageSize));
}

void CXPSSaxParser::BeginResourceVisual() {
  if (m_resourceVisualDepth == 0) {
    // A visual that stands directly in a dictionary tops a tree of its own;
    // the trees of earlier ones live on in the resources they were stored as.
    m_context.navigator.Release();
    CComPtr<IGraphicRoot> root;
    KORV_CHECK_HR(m_factory->CreateRoot(&root));
    m_context.parent = root.p;
    KORV_CHECK_HR(m_factory->CreateNavigator(root, &m_context.navigator));
    m_openResourceVisual = m_context.navigator;
  }
  ++m_resourceVisualDepth;
}

void CXPSSaxParser::EndVisualElement() {
  if (!InResourceDictionary()) return;
  --m_resourceVisualDepth;
  if (m_resourceVisualDepth <= 0) m_openResourceVisual.Release();
}

void CXPSSaxParser::OnCanvas(ISAXAttributes* attributes) {
  CComPtr<IGraphicCanvas> canvas;
  KORV_CHECK_HR(m_factory->CreateCanvas(&canvas));
  if (InResourceDictionary()) BeginResourceVisual();
  KORV_CHECK_HR(canvas->SetAliased(m_context.aliased));
  if (!m_context.navigator) KORV_THROW(E_PENDING);
  KORV_CHECK_HR(m_context.navigator->AppendChild(m_context.parent, canvas));
  m_context.parent = canvas.p;

  // The key names the tree that holds the canvas; it is stored before the
  // canvas's resources open, in the dictionary's own scope.
  if (InResourceDictionary()) {
    ForEachAttribute(attributes, [&](CSubString name, CSubString value) {
      if (IsKeyAttribute(name)) StoreVisualResource(value, m_context.navigator);
    });
  }
  m_scopes.Open();

  ForEachAttribute(attributes, [&](CSubString rawName, CSubString value) {
    if (IsKeyAttribute(rawName)) return;
    const CSubString name = WithoutXpsPrefix(rawName);
    if (ApplyNodeAttribute(canvas, name, value, CounterCanvasOpacity)) return;
    if (IsMarkupName(name, NameRenderOptionsEdgeMode)) {
      if (value.IsEmpty()) KORV_THROW(E_INVALIDARG);
      KORV_CHECK_HR(canvas->SetEdgeModeAliased(value.Equals(MarkupValueTable[ValueAliased]) ? TRUE : FALSE));
    }
  });
}

// --- Values the visual elements share ------------------------------------------------------

bool CXPSSaxParser::ApplyNodeAttribute(IGraphic* node, const CSubString& name, const CSubString& value,
                                       EParseCounter opacityCounter) {
  if (IsMarkupName(name, NameRenderTransform)) {
    const CTransformT<double> matrix = ReadTransformValue(value);
    KORV_CHECK_HR(node->SetTransform(&matrix));
  } else if (IsMarkupName(name, NameClip)) {
    SetInternedClip(node, ReadGeometryOrResource(value));
  } else if (IsMarkupName(name, NameOpacity)) {
    KORV_CHECK_HR(node->SetOpacity(NumberOf(value)));
    if (node->GetOpacity() != 1.0) ++m_statistics[opacityCounter];
  } else if (IsMarkupName(name, NameOpacityMask)) {
    // Only a brush resource is a mask here; a mask written out comes as an
    // OpacityMask property element.
    CSubString key;
    if (value.IsStaticResource(&key)) KORV_CHECK_HR(node->SetOpacityMask(GetStaticBrush(key)));
  } else {
    return false;
  }
  return true;
}

CTransformT<double> CXPSSaxParser::ReadTransformValue(const CSubString& value) const {
  CSubString key;
  return value.IsStaticResource(&key) ? GetStaticTransform(key) : value.ToMatrix();
}

CComPtr<IDataPath> CXPSSaxParser::ReadGeometryValue(const CSubString& value) {
  // The value is read into the reused segment list and stored once, into a
  // buffer made in one block; a value that needs double precision in a float
  // document is read again into a buffer that turns double where it must.
  CComPtr<IPointBuffer> buffer;
  EFillRule rule = EFillRule::EvenOdd;
  bool read = false;
  if (m_precision == PointPrecisionFloat) {
    read = ReadAbbreviatedGeometry(value, &m_floatSegments, &rule);
    if (read) buffer.Attach(PointBufferOfSegments(m_floatSegments));
    m_floatSegments.Clear();
  } else if (m_precision == PointPrecisionDouble) {
    read = ReadAbbreviatedGeometry(value, &m_doubleSegments, &rule);
    if (read) buffer.Attach(PointBufferOfSegments(m_doubleSegments));
    m_doubleSegments.Clear();
  }
  if (!read) {
    KORV_CHECK_HR(m_factory->CreatePointBuffer(static_cast<EPointPrecision>(m_precision), &buffer));
    rule = ParseAbbreviatedGeometry(value, buffer);
  }
  CComPtr<IDataPath> path;
  // The SDK's own factory hands the buffer's reference to the data path.
  if (CGraphicsTreeFactory* own = CGraphicsTreeFactory::Own(m_factory)) {
    KORV_CHECK_HR(own->CreateDataPath(std::move(buffer), &path));
  } else {
    KORV_CHECK_HR(m_factory->CreateDataPath(buffer, &path));
  }
  KORV_CHECK_HR(path->SetFillRule(static_cast<UINT>(rule)));
  return path;
}

CComPtr<IDataPath> CXPSSaxParser::ReadGeometryOrResource(const CSubString& value) {
  CSubString key;
  return value.IsStaticResource(&key) ? GetStaticGeometry(key) : ReadGeometryValue(value);
}

void CXPSSaxParser::ApplyFillValue(IFillAccess* target, const CSubString& value) {
  CSubString key;
  if (value.IsStaticResource(&key)) {
    KORV_CHECK_HR(target->SetFill(GetStaticBrush(key)));
    return;
  }
  KORV_CHECK_POINTER(target);
  // The SDK's own path takes over the colour's reference.
  if (CGraphicPath* own = CGraphicPath::Own(target)) {
    KORV_CHECK_HR(own->SetColor(InternedColorOf(value)));
    return;
  }
  KORV_CHECK_HR(target->SetColor(InternedColorOf(value)));
}

bool CXPSSaxParser::IsKnownColorText(std::u16string_view text, std::uint64_t generation) const {
  if (m_knownColor.length < 0 || static_cast<std::size_t>(m_knownColor.length) != text.size() ||
      m_knownColor.generation != generation)
    return false;
  // Code units are equal exactly when their bytes are.
  return text.empty() || std::memcmp(text.data(), m_knownColor.text, text.size() * sizeof(WCHAR)) == 0;
}

void CXPSSaxParser::KeepKnownColor(std::u16string_view text, std::uint64_t generation, const SPixelFormat& format,
                                   IColorMatchedColor* color, IUnknown* profile) {
  if (text.size() > SKnownColor::kMaxText) {
    m_knownColor.length = -1;
    return;
  }
  for (std::size_t i = 0; i < text.size(); ++i) m_knownColor.text[i] = text[i];
  m_knownColor.length = static_cast<std::int32_t>(text.size());
  m_knownColor.generation = generation;
  m_knownColor.format = format;
  m_knownColor.color = color;
  m_knownColor.profile = profile;
}

CComPtr<IColorMatchedColor> CXPSSaxParser::InternedColorOf(const CSubString& value) {
  const std::u16string_view text = value.View();
  SPixelFormat format;
  {
    // A colour without a profile is its text's channels in the built-in
    // profile of its channel type: met before in the document with the very
    // profile stream this page's colours of that type hold, it is the colour
    // interned then.
    const std::uint64_t generation = m_caches.solidColors->GetTextGeneration();
    if (IsKnownColorText(text, generation) &&
        m_knownColor.profile ==
            static_cast<IUnknown*>(m_openedBuiltInProfiles[BuiltInProfileOf(m_knownColor.format)].p)) {
      // What the search below would find again.
      CountPixelFormat(m_statistics, m_knownColor.format);
      return CComPtr<IColorMatchedColor>(m_knownColor.color);
    }
    CComPtr<IColorMatchedColor> known;
    IUnknown* profile = nullptr;
    if (m_caches.solidColors->FindText(text.data(), text.size(), &format, &known, &profile) == S_OK &&
        profile != nullptr && profile == static_cast<IUnknown*>(m_openedBuiltInProfiles[BuiltInProfileOf(format)].p)) {
      CountPixelFormat(m_statistics, format);
      KeepKnownColor(text, generation, format, known, profile);
      return known;
    }
  }
  bool named = false;
  const CComPtr<IColorMatchedColor> color = CreateColorFromText(value, &format, &named);
  CComPtr<IColorMatchedColor> interned;
  KORV_CHECK_HR(m_caches.solidColors->Intern(color, &interned));
  // A colour in a named profile depends on that part as well as its text.
  if (!named) {
    // The colour just built holds the stream its type's entry now names.
    IUnknown* const profile = m_openedBuiltInProfiles[BuiltInProfileOf(format)].p;
    KORV_CHECK_POINTER(profile);
    KORV_CHECK_HR(m_caches.solidColors->RememberText(text.data(), text.size(), format, interned, profile));
  }
  return interned;
}

}  // namespace Korv
