// The page handler's Glyphs element: a glyphs node with its glyph data, the
// font face its FontUri names, origin, em size, bidi level, simulations,
// device font name, fill, transform, clip, opacity and mask.
#include <string>

#include "AttributeValues.h"
#include "CXPSSaxParser.h"
#include "IDataGlyph.h"
#include "IGraphicGlyphs.h"
#include "IGraphicRoot.h"
#include "MarkupNameTable.h"
#include "SaxAttributes.h"

namespace Korv {

namespace {

// A text value as a new string; an empty value is refused.
CComBSTR TextOf(const CSubString& value) {
  if (value.IsEmpty()) KORV_THROW(E_INVALIDARG);
  CComBSTR text;
  text.Attach(value.ToBSTR());
  return text;
}

}  // namespace

void CXPSSaxParser::OnGlyphs(ISAXAttributes* attributes) {
  KORV_CHECK_POINTER(attributes);
  CComPtr<IGraphicGlyphs> glyphs;
  KORV_CHECK_HR(m_factory->CreateGlyphs(&glyphs));
  m_context.node = glyphs.p;
  KORV_CHECK_HR(glyphs->SetAliased(m_context.aliased));

  // A run that stands directly in a dictionary gets a tree of its own, which
  // the context does not see: the dictionary's later visuals start trees of
  // their own too. Inside a resource canvas it joins that canvas's tree.
  CComPtr<IGraphicsTreeNavigator> ownTree;
  if (InResourceDictionary() && m_resourceVisualDepth == 0) {
    CComPtr<IGraphicRoot> root;
    KORV_CHECK_HR(m_factory->CreateRoot(&root));
    KORV_CHECK_HR(root->SetAliased(m_context.aliased));
    KORV_CHECK_HR(m_factory->CreateNavigator(root, &ownTree));
    if (!ownTree) KORV_THROW(E_PENDING);
    KORV_CHECK_HR(ownTree->AppendChild(root, glyphs));
    m_openResourceVisual = ownTree;
  } else {
    if (!m_context.navigator) KORV_THROW(E_PENDING);
    KORV_CHECK_HR(m_context.navigator->AppendChild(m_context.parent, glyphs));
  }
  if (InResourceDictionary()) ++m_resourceVisualDepth;

  CComPtr<IDataGlyph> data;
  KORV_CHECK_HR(m_factory->CreateGlyphData(&data));
  KORV_CHECK_HR(glyphs->SetGlyphData(data));

  int required = 0;
  ForEachAttribute(attributes, [&](CSubString rawName, CSubString value) {
    if (IsKeyAttribute(rawName)) {
      if (!InResourceDictionary()) return;
      // Only a run with a tree of its own can be stored.
      if (!ownTree) KORV_THROW(E_PENDING);
      StoreVisualResource(value, ownTree);
      return;
    }
    const CSubString name = WithoutXpsPrefix(rawName);
    if (ApplyNodeAttribute(glyphs, name, value, CounterGlyphsOpacity)) return;
    if (IsMarkupName(name, NameFontRenderingEmSize)) {
      KORV_CHECK_HR(glyphs->SetFontRenderingEmSize(NumberOf(value)));
      ++required;
    } else if (IsMarkupName(name, NameFontUri)) {
      if (value.IsEmpty()) KORV_THROW(E_INVALIDARG);
      const std::u16string uri(value.View());
      CComPtr<IDataFont> font;
      LoadFont(uri.c_str(), &font);
      KORV_CHECK_HR(glyphs->SetFont(font));
      ++required;
    } else if (IsMarkupName(name, NameOriginX)) {
      KORV_CHECK_HR(glyphs->SetOriginX(NumberOf(value)));
      ++required;
    } else if (IsMarkupName(name, NameOriginY)) {
      KORV_CHECK_HR(glyphs->SetOriginY(NumberOf(value)));
      ++required;
    } else if (IsMarkupName(name, NameFill)) {
      ApplyFillValue(glyphs, value);
    } else if (IsMarkupName(name, NameBidiLevel)) {
      CSubString number = value;
      KORV_CHECK_HR(glyphs->SetBidiLevel(static_cast<UINT>(number.ToInteger())));
    } else if (IsMarkupName(name, NameDeviceFontName)) {
      KORV_CHECK_HR(glyphs->SetFontUri(TextOf(value)));
    } else if (IsMarkupName(name, NameIsSideways)) {
      KORV_CHECK_HR(glyphs->SetIsSideways(value.ToBoolean() ? TRUE : FALSE));
    } else if (IsMarkupName(name, NameIndices)) {
      value.ToGlyphIndices(data);
    } else if (IsMarkupName(name, NameUnicodeString)) {
      KORV_CHECK_HR(data->SetUnicodeString(TextOf(value)));
    } else if (IsMarkupName(name, NameStyleSimulations)) {
      KORV_CHECK_HR(glyphs->SetStyleSimulations(static_cast<UINT>(value.ToStyleSimulations())));
    }
  });
  if (required != 4) KORV_THROW(E_INVALIDARG);
}

}  // namespace Korv
