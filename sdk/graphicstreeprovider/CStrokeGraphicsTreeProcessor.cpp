/*
 * Rebuilds a graphics tree with its paths split and its visual brushes replaced; nodes that need
 * no change go into the output as the same objects the input holds. Run pushes the output root on
 * m_nodes and dispatches the input root. OnPath, OnGlyphs and OnCanvas then append under the top
 * of that stack, which OnCanvas pushes and OnCanvasEnd pops. All three hand their brushes to
 * ConvertBrush, which reaches a nested Run through ConvertVisual when a brush has a visual tree.
 * The runs keep their common state in the SShared object behind m_shared.
 */
#include "CStrokeGraphicsTreeProcessor.h"

#include "CDataStroke.h"
#include "CException.h"
#include "CGraphicPath.h"
#include "EBrushType.h"

namespace Korv {

namespace {

// Any failure of QueryInterface, and a success that yields null, ends as E_NOINTERFACE, so callers
// use the result without testing it.
template <class TInterface>
CComPtr<TInterface> Query(IUnknown* object, const IID& iid) {
  CComPtr<TInterface> result;
  KORV_CHECK(SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(&result))) && result, E_NOINTERFACE);
  return result;
}

// Makes one brush of kind TBrush through the factory and copies source into it.
template <class TBrush>
CComPtr<IDataBrush> CopyBrush(IDataBrush* source, const IID& iid, HRESULT (IGraphicsTreeFactory::*create)(TBrush**),
                              IGraphicsTreeFactory* factory) {
  CComPtr<TBrush> made;
  KORV_CHECK_HR((factory->*create)(&made));
  KORV_CHECK(made.p != nullptr, E_FAIL);
  CComPtr<TBrush> typed = Query<TBrush>(source, iid);
  KORV_CHECK_HR(typed->CopyTo(made));
  return CComPtr<IDataBrush>(made.p);
}

}  // namespace

// Starts an outermost run. m_ownShared is declared before m_shared and so is initialised first;
// swapping the two fields would take the pointer from an unset owner.
CStrokeGraphicsTreeProcessor::CStrokeGraphicsTreeProcessor(IGraphicsTreeNavigator* input,
                                                           IGraphicsTreeFactory* factory, std::uint8_t flag)
    : CGraphicsTreeProcessor(input, factory), m_flag(flag), m_ownShared(new SShared), m_shared(m_ownShared.get()) {
  KORV_CHECK_POINTER(factory);
}

// Starts a nested run on the caller's SShared, which must outlive it. m_ownShared stays null, and
// that is how Run and OnPath tell a nested run from the outermost one.
CStrokeGraphicsTreeProcessor::CStrokeGraphicsTreeProcessor(IGraphicsTreeNavigator* input,
                                                           IGraphicsTreeFactory* factory, std::uint8_t flag,
                                                           SShared* shared)
    : CGraphicsTreeProcessor(input, factory), m_flag(flag), m_shared(shared) {
  KORV_CHECK_POINTER(factory);
}

void CStrokeGraphicsTreeProcessor::Run() {
  const bool outermost = m_ownShared != nullptr;
  // ConvertVisual registers the input of a nested run before starting it. The outermost input has
  // no such caller, so it is registered here; otherwise a brush that leads back to it would not be
  // noticed at once.
  if (outermost) m_shared->inProgress.insert(m_input.p);
  CreateOutputTree(m_input, &m_output);
  CComPtr<IGraphic> outputRoot = OutputRoot();
  // The callbacks fail with E_FAIL on an empty stack, so the root must be pushed before Dispatch.
  m_nodes.push_back(outputRoot);
  CComPtr<IGraphic> inputRoot = InputRoot();
  CComPtr<IGraphicRoot> inRoot = Query<IGraphicRoot>(inputRoot, IID_IGraphicRoot);
  CComPtr<IGraphicRoot> outRoot = Query<IGraphicRoot>(outputRoot, IID_IGraphicRoot);
  CopyRootAttributes(inRoot, outRoot);
  Dispatch(inputRoot);
  if (outermost) {
    m_shared->inProgress.erase(m_input.p);
    if (m_flag != 0) {
      for (const CComPtr<IGraphicPath>& path : m_split) KORV_CHECK_HR(path->ClearData());
    }
    m_split.clear();
  }
}

void CStrokeGraphicsTreeProcessor::Append(IGraphic* parent, IGraphic* node) {
  KORV_CHECK_POINTER(parent);
  KORV_CHECK_HR(m_output->AppendChild(parent, node));
}

CComPtr<IGraphicsTreeNavigator> CStrokeGraphicsTreeProcessor::ConvertVisual(IGraphicsTreeNavigator* visual) {
  // Finished trees are looked up first, so a second brush over the same visual gets the stored
  // copy and starts no run. A tree is entered in the map only after its run has succeeded.
  auto found = m_shared->converted.find(visual);
  if (found != m_shared->converted.end()) return found->second.second;
  // A visual tree that is being processed was met inside itself.
  KORV_CHECK(m_shared->inProgress.count(visual) == 0, E_INVALIDARG);
  m_shared->inProgress.insert(visual);
  CStrokeGraphicsTreeProcessor nested(visual, m_factory, m_flag, m_shared);
  nested.Run();
  CComPtr<IGraphicsTreeNavigator> output = nested.DetachOutput();
  KORV_CHECK(output.p != nullptr, E_FAIL);
  m_shared->inProgress.erase(visual);
  m_shared->converted.emplace(visual, std::make_pair(CComPtr<IGraphicsTreeNavigator>(visual), output));
  return output;
}

// A FALSE result is no error: it tells the caller to keep using the brush it passed in. A null
// brush fails instead.
BOOL CStrokeGraphicsTreeProcessor::ConvertBrush(IDataBrush* brush, CComPtr<IDataBrush>& converted) {
  KORV_CHECK_POINTER(brush);
  converted.Release();
  if (brush->GetType() != EBrushType::Visual) return FALSE;
  CComPtr<IDataBrushVisual> visualBrush = Query<IDataBrushVisual>(brush, IID_IDataBrushVisual);
  CComPtr<IGraphicsTreeNavigator> visual;
  KORV_CHECK_HR(visualBrush->GetVisual(&visual));
  if (!visual) return FALSE;
  CComPtr<IGraphicsTreeNavigator> copy = ConvertVisual(visual);
  CComPtr<IDataBrushVisual> made;
  KORV_CHECK_HR(m_factory->CreateVisualBrush(&made));
  KORV_CHECK(made.p != nullptr, E_FAIL);
  KORV_CHECK_HR(visualBrush->CopyTo(made));
  // Set after CopyTo, so that the processed tree is the one that stays, whatever visual the copy
  // brought along.
  KORV_CHECK_HR(made->SetVisual(copy));
  converted = made.p;
  return TRUE;
}

// Unlike ConvertBrush, this starts no nested run. OnPath uses it on a mask that SplitPath has
// already converted where needed.
CComPtr<IDataBrush> CStrokeGraphicsTreeProcessor::CloneBrush(IDataBrush* brush) {
  KORV_CHECK_POINTER(brush);
  switch (brush->GetType()) {
    case EBrushType::Solid:
      return CopyBrush<IDataBrushSolid>(brush, IID_IDataBrushSolid, &IGraphicsTreeFactory::CreateSolidBrush,
                                        m_factory);
    case EBrushType::Image:
      return CopyBrush<IDataBrushImage>(brush, IID_IDataBrushImage, &IGraphicsTreeFactory::CreateImageBrush,
                                        m_factory);
    case EBrushType::Visual:
      return CopyBrush<IDataBrushVisual>(brush, IID_IDataBrushVisual, &IGraphicsTreeFactory::CreateVisualBrush,
                                         m_factory);
    case EBrushType::LinearGradient:
      return CopyBrush<IDataBrushLinearGradient>(brush, IID_IDataBrushLinearGradient,
                                                 &IGraphicsTreeFactory::CreateLinearGradientBrush, m_factory);
    case EBrushType::RadialGradient:
      return CopyBrush<IDataBrushRadialGradient>(brush, IID_IDataBrushRadialGradient,
                                                 &IGraphicsTreeFactory::CreateRadialGradientBrush, m_factory);
    default:
      KORV_THROW(E_INVALIDARG);
  }
}

// Leaves both parts null when the path can be used as it is, for example a plain colour stroke
// with no fill and no visual mask. With both a stroke and a fill, both parts are made even if no
// brush changes.
void CStrokeGraphicsTreeProcessor::SplitPath(IGraphicPath* path, CComPtr<IGraphicPath>& stroke,
                                             CComPtr<IGraphicPath>& fill) {
  KORV_CHECK_POINTER(path);
  stroke.Release();
  fill.Release();
  const bool hasStroke = path->HasStroke() != FALSE;
  const bool hasFill = path->HasFill() != FALSE;

  // Stays null unless the path's mask was converted. A mask of another kind is therefore no reason
  // to make a part.
  CComPtr<IDataBrush> mask;
  if (path->HasOpacityMask()) {
    CComPtr<IDataBrush> ownMask;
    KORV_CHECK_HR(path->GetOpacityMask(&ownMask));
    if (ownMask) ConvertBrush(ownMask, mask);
  }

  if (hasStroke) {
    CComPtr<IDataStroke> ownStroke;
    KORV_CHECK_HR(path->GetStroke(&ownStroke));
    KORV_CHECK_POINTER(ownStroke.p);
    // The stroke's brush is asked for only to be converted: the SDK's own
    // stroke of a plain colour would make a solid brush just to be told so.
    CComPtr<IDataBrush> newBrush;
    BOOL converted = FALSE;
    const CDataStroke* ours = CDataStroke::Own(ownStroke.p);
    // A stroke that is not the SDK's own gives null here and has to be asked for its brush.
    if (ours == nullptr || !ours->FillIsColorOnly()) {
      CComPtr<IDataBrush> brush;
      KORV_CHECK_HR(ownStroke->GetFill(&brush));
      converted = ConvertBrush(brush, newBrush);
    }
    // Each condition alone calls for a new path: a changed brush, a changed mask, or a fill that
    // must be drawn apart from the stroke.
    if (converted || mask || hasFill) {
      CComPtr<IGraphicPath> part;
      KORV_CHECK_HR(m_factory->CreatePath(&part));
      KORV_CHECK(part.p != nullptr, E_FAIL);
      KORV_CHECK_HR(path->CopyAttributesTo(part));
      if (mask) KORV_CHECK_HR(part->SetOpacityMask(mask));
      if (converted) {
        CComPtr<IDataStroke> newStroke;
        KORV_CHECK_HR(m_factory->CreateStroke(&newStroke));
        KORV_CHECK(newStroke.p != nullptr, E_FAIL);
        // The new brush goes into a copy of the stroke, because the original still belongs to the
        // input path.
        KORV_CHECK_HR(ownStroke->CopyTo(newStroke));
        KORV_CHECK_HR(newStroke->SetFill(newBrush));
        KORV_CHECK_HR(part->SetStroke(newStroke));
      } else {
        KORV_CHECK_HR(part->SetStroke(ownStroke));
      }
      CComPtr<IDataPath> data;
      KORV_CHECK_HR(path->GetData(&data));
      KORV_CHECK_POINTER(data.p);
      KORV_CHECK_HR(part->SetData(data));
      stroke = part;
    }
  }

  // A plain colour fill of the SDK's own path with neither mask nor stroke
  // makes no part: no solid brush is made of it only to be found no visual.
  const CGraphicPath* ours = CGraphicPath::Own(path);
  const bool plainFill = !mask && !hasStroke && ours != nullptr && ours->FillIsColorOnly();
  if (hasFill && !plainFill) {
    CComPtr<IDataBrush> brush;
    KORV_CHECK_HR(path->GetFill(&brush));
    CComPtr<IDataBrush> newBrush;
    const BOOL converted = ConvertBrush(brush, newBrush);
    if (converted || mask || hasStroke) {
      CComPtr<IGraphicPath> part;
      KORV_CHECK_HR(m_factory->CreatePath(&part));
      KORV_CHECK(part.p != nullptr, E_FAIL);
      KORV_CHECK_HR(path->CopyAttributesTo(part));
      if (mask) KORV_CHECK_HR(part->SetOpacityMask(mask));
      KORV_CHECK_HR(part->SetFill(converted ? newBrush.p : brush.p));
      CComPtr<IDataPath> data;
      // The fill part takes its geometry from GetFillData, whereas the stroke part takes it from
      // GetData.
      KORV_CHECK_HR(path->GetFillData(&data));
      KORV_CHECK_POINTER(data.p);
      KORV_CHECK_HR(part->SetData(data));
      fill = part;
    }
  }
}

BOOL CStrokeGraphicsTreeProcessor::OnPath(IGraphicPath* path) {
  KORV_CHECK_POINTER(path);
  KORV_CHECK(!m_nodes.empty(), E_FAIL);
  IGraphic* parent = m_nodes.back();
  CComPtr<IGraphicPath> stroke, fill;
  SplitPath(path, stroke, fill);
  if (!stroke && !fill) {
    Append(parent, path);
    return FALSE;
  }
  const double opacity = path->GetOpacity();
  // Overlapping parts must fade as one. At opacity 0.5, a fill and a stroke drawn separately would
  // cover 1 - 0.5 x 0.5 = 0.75 where they overlap; inside a group at 0.5 they cover 0.5. A single
  // part has nothing to overlap and needs no group.
  const bool translucent = opacity < 1.0 || path->HasOpacityMask();
  CComPtr<IGraphicCanvas> group;
  if (translucent && stroke && fill) {
    KORV_CHECK_HR(m_factory->CreateCanvas(&group));
    KORV_CHECK(group.p != nullptr, E_FAIL);
    KORV_CHECK_HR(group->SetOpacity(opacity));
    Append(parent, group);
    parent = group;
    // The group now carries the opacity. Left on the parts as well, 0.5 would act twice and give
    // 0.25.
    KORV_CHECK_HR(fill->SetOpacity(1.0));
    KORV_CHECK_HR(stroke->SetOpacity(1.0));
    if (stroke->HasOpacityMask()) {
      // The group sits in the path's parent space, so the mask takes the
      // path's own transform after its own.
      CComPtr<IDataBrush> mask;
      // Taken from the part and not from the path, since SplitPath may have put a converted mask
      // there.
      KORV_CHECK_HR(stroke->GetOpacityMask(&mask));
      KORV_CHECK_POINTER(mask.p);
      // The mask may still be the brush object of the input path, so the new transform is set on a
      // clone.
      CComPtr<IDataBrush> copy = CloneBrush(mask);
      CTransformT<double> transform = mask->GetTransform();
      transform.Multiply(path->GetTransform());
      KORV_CHECK_HR(copy->SetTransform(&transform));
      KORV_CHECK_HR(group->SetOpacityMask(copy));
      KORV_CHECK_HR(fill->SetOpacityMask(nullptr));
      KORV_CHECK_HR(stroke->SetOpacityMask(nullptr));
    }
  }
  if (fill) Append(parent, fill);
  if (stroke) Append(parent, stroke);
  // Paths appended unchanged have returned above and never get on this list, as the output still
  // draws them.
  if (m_ownShared && m_flag != 0 && !path->IsAliased()) m_split.push_back(CComPtr<IGraphicPath>(path));
  return FALSE;
}

// A run without a fill is left out of the output. One whose mask and fill both need no conversion
// is appended as it is; otherwise a copy is filled in property by property.
BOOL CStrokeGraphicsTreeProcessor::OnGlyphs(IGraphicGlyphs* glyphs) {
  KORV_CHECK_POINTER(glyphs);
  KORV_CHECK(!m_nodes.empty(), E_FAIL);
  if (!glyphs->HasFill()) return FALSE;
  CComPtr<IDataBrush> newMask;
  if (glyphs->HasOpacityMask()) {
    CComPtr<IDataBrush> mask;
    KORV_CHECK_HR(glyphs->GetOpacityMask(&mask));
    if (mask) ConvertBrush(mask, newMask);
  }
  CComPtr<IDataBrush> brush;
  KORV_CHECK_HR(glyphs->GetFill(&brush));
  CComPtr<IDataBrush> newBrush;
  ConvertBrush(brush, newBrush);
  if (!newMask && !newBrush) {
    Append(m_nodes.back(), glyphs);
    return FALSE;
  }
  CComPtr<IGraphicGlyphs> copy;
  KORV_CHECK_HR(m_factory->CreateGlyphs(&copy));
  KORV_CHECK(copy.p != nullptr, E_FAIL);
  KORV_CHECK_HR(glyphs->CopyAttributesTo(copy));
  // When only the mask was converted, the copy shares the original fill brush.
  KORV_CHECK_HR(copy->SetFill(newBrush ? newBrush.p : brush.p));
  if (newMask) KORV_CHECK_HR(copy->SetOpacityMask(newMask));
  KORV_CHECK_HR(copy->SetBidiLevel(glyphs->GetBidiLevel()));
  KORV_CHECK_HR(copy->SetFontRenderingEmSize(glyphs->GetFontRenderingEmSize()));
  KORV_CHECK_HR(copy->SetStyleSimulations(glyphs->GetStyleSimulations()));
  KORV_CHECK_HR(copy->SetIsSideways(glyphs->IsSideways()));
  const SPoint origin = glyphs->GetOrigin();
  KORV_CHECK_HR(copy->SetOriginX(origin.x));
  KORV_CHECK_HR(copy->SetOriginY(origin.y));
  CComPtr<IDataFont> font;
  KORV_CHECK_HR(glyphs->GetFont(&font));
  if (font) KORV_CHECK_HR(copy->SetFont(font));
  CComPtr<IDataGlyph> data;
  const HRESULT hr = glyphs->GetGlyphData(&data);
  // A run without glyph data (E_PENDING) has none to carry over.
  if (hr != E_PENDING) {
    KORV_CHECK_HR(hr);
    if (data) KORV_CHECK_HR(copy->SetGlyphData(data));
  }
  Append(m_nodes.back(), copy);
  return FALSE;
}

// The input canvas itself is placed unless its mask is a brush that gets converted; then a
// replacement takes the new mask and the input canvas keeps its old one.
BOOL CStrokeGraphicsTreeProcessor::OnCanvas(IGraphicCanvas* canvas) {
  KORV_CHECK_POINTER(canvas);
  KORV_CHECK(!m_nodes.empty(), E_FAIL);
  CComPtr<IGraphicCanvas> placed = canvas;
  if (canvas->HasOpacityMask()) {
    CComPtr<IDataBrush> mask;
    KORV_CHECK_HR(canvas->GetOpacityMask(&mask));
    CComPtr<IDataBrush> newMask;
    if (mask && ConvertBrush(mask, newMask)) {
      CComPtr<IGraphicCanvas> replacement;
      KORV_CHECK_HR(m_factory->CreateCanvas(&replacement));
      KORV_CHECK(replacement.p != nullptr, E_FAIL);
      KORV_CHECK_HR(canvas->CopyAttributesTo(replacement));
      KORV_CHECK_HR(replacement->SetEdgeModeAliased(canvas->IsEdgeModeAliased()));
      KORV_CHECK_HR(replacement->SetOpacityMask(newMask));
      placed = replacement;
    }
  }
  Append(m_nodes.back(), placed);
  // The output tree holds the canvas from here on.
  m_nodes.push_back(placed);
  return TRUE;
}

void CStrokeGraphicsTreeProcessor::OnCanvasEnd(IGraphicCanvas*) {
  if (!m_nodes.empty()) m_nodes.pop_back();
}

}  // namespace Korv
