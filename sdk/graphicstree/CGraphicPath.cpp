/*
 * Keeps one data path with its fill and, once a stroke or an outline is set, a separate block of
 * stroke parts. Bounds and stroke outlines are both worked out under the data path's own transform
 * followed by the caller's. GetStrokeOutlineWithin reuses its last outline while transform, mode
 * and box still fit, and leaves the box test to OutlineBoxCovers. PartData backs the fill and
 * stroke geometry getters, and CopyInto backs the three clones.
 */
#include "CGraphicPath.h"

#include <cmath>
#include <utility>

#include "CBlockRegionT.h"
#include "SBounds.h"
#include "ServiceHooks.h"

namespace Korv {

namespace {

// Room for about 230,000 path nodes at once; more come from the heap.
using CPathBlocks = CBlockRegionT<sizeof(CGraphicPath), alignof(CGraphicPath), std::size_t{16} << 20>;

}  // namespace

void* CGraphicPath::operator new(std::size_t bytes) { return CPathBlocks::New(bytes); }

// Must stay paired with operator new above: both name the same region type, so a block goes back
// to where it was taken from.
void CGraphicPath::operator delete(void* object, std::size_t bytes) noexcept { CPathBlocks::Delete(object, bytes); }

CGraphicPath::CGraphicPath(IGraphicsTreeFactory* factory) : CGraphicT<IGraphicPath>(factory) {}

HRESULT CGraphicPath::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CGraphicT<IGraphicPath>::QueryInterface(riid, object),
                                 static_cast<IGraphicPath*>(this), riid, object, {&IID_IGraphicPath});
}

HRESULT CGraphicPath::GetBounds(IGraphicsTreeNavigator* /*navigator*/, const CTransformT<double>* transform,
                                BOOL applyClip, SRect* bounds, BOOL* hasBounds) {
  return GetPathBounds(transform, applyClip, bounds, hasBounds);
}

EGraphicType CGraphicPath::GetType() { return EGraphicType::Path; }

BOOL CGraphicPath::IsTranslucent() {
  KORV_TRY {
    if (IsTranslucentBase()) return TRUE;
    if (IDataStroke* stroke = HeldStroke(); stroke != nullptr && stroke->IsTranslucent()) return TRUE;
    return m_fill.HeldIsTranslucent() ? TRUE : FALSE;
  }
  KORV_CATCH_RETURN_VALUE(FALSE)
}

// The answer comes from this node alone, without a walk of the tree, so the navigator is ignored
// and may be null.
HRESULT CGraphicPath::HasTranslucency(IGraphicsTreeNavigator* /*navigator*/, BOOL* translucent) {
  if (translucent == nullptr) return E_POINTER;
  *translucent = IsTranslucent();
  return S_OK;
}

// A fill without a data path counts as none, since there is no geometry to paint.
BOOL CGraphicPath::HasFill() { return (m_fill.HasFill() && m_data) ? TRUE : FALSE; }
HRESULT CGraphicPath::SetColor(IColorMatchedColor* color) { return m_fill.SetColor(color); }
HRESULT CGraphicPath::SetFill(IDataBrush* brush) { return m_fill.SetFill(brush); }
HRESULT CGraphicPath::GetFill(IDataBrush** brush) { return m_fill.GetFill(Factory(), brush); }
HRESULT CGraphicPath::GetFillColor(IColorMatchedColor** color) { return m_fill.GetFillColor(color); }

HRESULT CGraphicPath::SetData(IDataPath* data) {
  if (data == nullptr) return E_POINTER;
  if (data != m_data) m_data = data;
  return S_OK;
}

HRESULT CGraphicPath::SetData(CComPtr<IDataPath>&& data) {
  if (data == nullptr) return E_POINTER;
  // When the caller passes the path already held, nothing is moved: data keeps its reference and
  // the caller's pointer releases it.
  if (data != m_data) m_data = std::move(data);
  return S_OK;
}

// The member is emptied before the reference is dropped: old releases it on leaving the scope, so
// code run by that release already finds the node without data.
HRESULT CGraphicPath::ClearData() {
  CComPtr<IDataPath> old;
  old.Attach(m_data.Detach());
  return S_OK;
}

HRESULT CGraphicPath::GetData(IDataPath** data) {
  if (data == nullptr) return E_POINTER;
  *data = m_data;
  if (*data != nullptr) (*data)->AddRef();
  return S_OK;
}

HRESULT CGraphicPath::GetStrokeOutline(const CTransformT<double>* transform, UINT mode, IFlatStroke** outline) {
  return GetStrokeOutlineWithin(transform, mode, nullptr, outline);
}

// Mode must be 0 or 1. A null box asks for the whole outline. A path with no stroke to draw
// answers S_OK and writes nothing to outline, so S_OK alone does not promise one.
HRESULT CGraphicPath::GetStrokeOutlineWithin(const CTransformT<double>* transform, UINT mode, const SRect* box,
                                             IFlatStroke** outline) {
  if (outline == nullptr || transform == nullptr) return E_POINTER;
  if (mode > 1) return E_INVALIDARG;
  KORV_TRY {
    if (!HasStroke()) return S_OK;
    SStrokeParts& cache = StrokeParts();
    if (cache.outline) {
      // The outline was made for the data path's transform followed by the
      // device transform; compare the same product.
      CTransformT<double> composed = m_data->GetTransform();
      composed.Multiply(*transform);
      // Only S_OK counts as a match; S_FALSE is a success code too, so a SUCCEEDED test would not
      // do here.
      bool serves = cache.outline->CompareTransform(&composed, mode) == S_OK;
      // A complete outline serves every box. One with figures left out cannot serve a request
      // without a box, and serves another box only when the old one covers it.
      if (serves && cache.boxed) serves = box != nullptr && OutlineBoxCovers(*transform, *box);
      if (!serves) cache.outline.Release();
    }
    if (!cache.outline) {
      if (!cache.generator) KORV_CHECK_HR(g_createStrokeGenerator(&cache.generator));
      KORV_CHECK_POINTER(cache.generator.p);
      CComPtr<IFlatStroke> made;
      BOOL leftOut = FALSE;
      KORV_CHECK_HR(
          cache.generator->GenerateWithin(this, transform, static_cast<std::int32_t>(mode), box, &made, &leftOut));
      KORV_CHECK_POINTER(made.p);
      cache.outline = made;
      // If the generator left nothing out, the outline is complete despite the box and is not tied
      // to it later.
      cache.boxed = leftOut != FALSE && box != nullptr;
      if (cache.boxed) {
        // The device transform is stored without the data path's own, because the box is in device
        // pixels and OutlineBoxCovers compares device spaces only.
        cache.device = *transform;
        cache.box = *box;
      }
    }
    *outline = cache.outline;
    (*outline)->AddRef();
  }
  KORV_CATCH_RETURN
}

// Call only while a boxed outline is cached, as the parts are read without a null check. Example:
// the outline was made under the identity for the box 0,0 sized 100 by 100, so it covers -2 to 102
// each way. Under a shift of 10 in x, a new box at 20,20 sized 50 by 50 widens to 18 to 72, which
// maps back to 8 to 62 in x and fits. A box at 0,0 would start at -12 and fail.
bool CGraphicPath::OutlineBoxCovers(const CTransformT<double>& transform, const SRect& box) const {
  // The outline kept every figure reaching its box widened by two pixels: it
  // serves when the new box, widened alike and carried into the old device
  // space, lies in the old widened box.
  constexpr double kMargin = 2;
  CTransformT<double> back = transform;
  const double det = back.m11 * back.m22 - back.m12 * back.m21;
  // A singular or non-finite transform cannot be inverted, so the outline is made afresh.
  if (!(std::isfinite(det) && det != 0)) return false;
  back.Invert();
  const SStrokeParts& cache = *KindParts<SStrokeParts>();
  back.Multiply(cache.device);
  const double left = cache.box.X - kMargin, top = cache.box.Y - kMargin;
  const double right = cache.box.X + cache.box.Width + kMargin;
  const double bottom = cache.box.Y + cache.box.Height + kMargin;
  // Four corners are enough: an affine map turns the box into a parallelogram, which lies inside a
  // rectangle when its corners do.
  for (const double x : {box.X - kMargin, box.X + box.Width + kMargin}) {
    for (const double y : {box.Y - kMargin, box.Y + box.Height + kMargin}) {
      const double u = x * back.m11 + y * back.m21 + back.dx;
      const double v = x * back.m12 + y * back.m22 + back.dy;
      // Written as a negated test so that a NaN coordinate fails it and counts as not covered.
      if (!(u >= left && u <= right && v >= top && v <= bottom)) return false;
    }
  }
  return true;
}

HRESULT CGraphicPath::SetStrokeOutline(IFlatStroke* outline) {
  // Clearing an outline that was never there must not make the stroke block, which plain fills do
  // without.
  if (KindParts<SStrokeParts>() == nullptr && outline == nullptr) return S_OK;
  KORV_TRY {
    SStrokeParts& cache = StrokeParts();
    if (outline != cache.outline) cache.outline = outline;
    cache.boxed = false;
  }
  KORV_CATCH_RETURN
}

CGraphicPath::SStrokeParts& CGraphicPath::StrokeParts() {
  return MakeKindParts<SStrokeParts>();
}

// Hands out the held data path itself, with a new reference, when there is nothing to leave out.
// Otherwise the reduced geometry goes into a new data path, which needs the fill rule and
// transform set again because only the points are passed to the factory. Without data the result
// is S_OK and null.
HRESULT CGraphicPath::PartData(bool stroked, IDataPath** data) {
  if (data == nullptr) return E_POINTER;
  KORV_TRY {
    if (!m_data) return GetData(data);
    const BOOL reduce = stroked ? m_data->HasUnstrokedSegments() : m_data->HasUnfilledFigures();
    if (!reduce) return GetData(data);
    CComPtr<IPointBuffer> geometry;
    KORV_CHECK_HR(m_data->GetGeometry(&geometry));
    CComPtr<IPointBuffer> part;
    KORV_CHECK_HR(stroked ? geometry->GetStrokedPart(&part) : geometry->GetFilledPart(&part));
    CComPtr<IDataPath> copy;
    KORV_CHECK_HR(Factory()->CreateDataPath(part, &copy));
    KORV_CHECK_HR(copy->SetFillRule(m_data->GetFillRule()));
    const CTransformT<double> own = m_data->GetTransform();
    KORV_CHECK_HR(copy->SetTransform(&own));
    *data = copy.Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicPath::GetFillData(IDataPath** data) { return PartData(false, data); }
HRESULT CGraphicPath::GetStrokeData(IDataPath** data) { return PartData(true, data); }

// A stroke of zero, negative or NaN thickness counts as none, as does a stroke without a data
// path.
BOOL CGraphicPath::HasStroke() {
  KORV_TRY {
    IDataStroke* stroke = HeldStroke();
    return (stroke != nullptr && m_data && stroke->GetThickness() > 0.0) ? TRUE : FALSE;
  }
  KORV_CATCH_RETURN_VALUE(FALSE)
}

HRESULT CGraphicPath::SetStroke(IDataStroke* stroke) {
  if (stroke == nullptr) return E_POINTER;
  KORV_TRY {
    SStrokeParts& cache = StrokeParts();
    if (stroke != cache.stroke) cache.stroke = stroke;
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicPath::GetStroke(IDataStroke** stroke) {
  if (stroke == nullptr) return E_POINTER;
  *stroke = HeldStroke();
  if (*stroke != nullptr) (*stroke)->AddRef();
  return S_OK;
}

bool CGraphicPath::GetSnapsToDevicePixels() { return (m_kindFlags & 1u) != 0; }

HRESULT CGraphicPath::SetSnapsToDevicePixels(bool snaps) {
  m_kindFlags = static_cast<std::uint8_t>((m_kindFlags & ~1u) | (snaps ? 1u : 0u));
  return S_OK;
}

// The copy is built in a local pointer and handed over last, so a failed step releases it and
// leaves the caller's pointer unwritten. It is given the same data path and stroke objects, not
// duplicates of them.
HRESULT CGraphicPath::CopyInto(unsigned parts, IGraphicPath** copy) {
  if (copy == nullptr) return E_POINTER;
  KORV_TRY {
    CComPtr<IGraphicPath> made;
    KORV_CHECK_HR(Factory()->CreatePath(&made));
    KORV_CHECK_HR(CopyAttributesTo(made));
    KORV_CHECK_HR(made->SetSnapsToDevicePixels(GetSnapsToDevicePixels()));
    KORV_CHECK_HR(made->SetData(m_data));
    if ((parts & CopyStroke) != 0) {
      // An outline cut to a box stays here: the copy makes its own.
      if (const SStrokeParts* parts = KindParts<SStrokeParts>(); parts != nullptr && !parts->boxed)
        KORV_CHECK_HR(made->SetStrokeOutline(parts->outline));
      // SetStroke refuses null, so an unset stroke is skipped rather than passed on.
      if (IDataStroke* stroke = HeldStroke()) KORV_CHECK_HR(made->SetStroke(stroke));
    }
    if ((parts & CopyFill) != 0) {
      CComPtr<IDataBrush> brush;
      // GetFill makes a solid brush when only a colour is held, so the copy receives a brush in
      // that case too.
      KORV_CHECK_HR(m_fill.GetFill(Factory(), &brush));
      if (brush) KORV_CHECK_HR(made->SetFill(brush));
    }
    *copy = made.Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicPath::Clone(IGraphicPath** copy) { return CopyInto(CopyStroke | CopyFill, copy); }
HRESULT CGraphicPath::CloneFill(IGraphicPath** copy) { return CopyInto(CopyFill, copy); }
HRESULT CGraphicPath::CloneStroke(IGraphicPath** copy) { return CopyInto(CopyStroke, copy); }

HRESULT CGraphicPath::GetGeometry(IPointBuffer** geometry) {
  if (geometry == nullptr) return E_POINTER;
  if (!m_data) return E_PENDING;
  return m_data->GetGeometry(geometry);
}

// A path without data answers E_PENDING, while empty geometry answers S_OK with hasBounds FALSE
// and bounds unwritten.
HRESULT CGraphicPath::GetPathBounds(const CTransformT<double>* transform, BOOL applyClip, SRect* bounds,
                                    BOOL* hasBounds) {
  if (transform == nullptr || bounds == nullptr || hasBounds == nullptr) return E_POINTER;
  if (!m_data) return E_PENDING;
  *hasBounds = FALSE;
  KORV_TRY {
    CTransformT<double> composed = m_data->GetTransform();
    composed.Multiply(*transform);
    CComPtr<IPointBuffer> hold;
    IPointBuffer* geometry = CDataPath::HeldGeometry(m_data, hold);
    if (geometry->GetTypeCount() == 0) return S_OK;
    *hasBounds = TRUE;
    SRect measured;
    if (IDataStroke* stroke = HeldStroke()) {
      // Asked of any held stroke, whatever its thickness, unlike HasStroke.
      KORV_CHECK_HR(stroke->GetStrokeBounds(&composed, geometry, &measured));
    } else {
      KORV_CHECK_HR(geometry->GetBounds(&composed, &measured));
    }
    SBounds extent;
    extent.AddRect(measured);
    if (applyClip && HasClip()) {
      SRect clip;
      // The clip takes the caller's transform, not composed: GetClipBounds puts the clip's own
      // transform in front, and the data path's must not move the clip.
      KORV_CHECK_HR(GetClipBounds(transform, &clip));
      if (!extent.ClipToRect(clip)) *hasBounds = FALSE;
    }
    *bounds = SRect(extent.Left, extent.Top, extent.Right - extent.Left, extent.Bottom - extent.Top);
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
