/*
 * Binds a bitmap, or a memory target known only by its description, and draws one object at a time
 * into it through a raster context made when first needed. Most setters just record state in the
 * fill, path and mask members, and DrawObject and ApplyMask push that state into the raster
 * context at draw time. The bitmap is locked when its raster context is made and stays so until it
 * is let go, with m_locked tracking that one lock. m_used and m_drawn gather what was touched,
 * which GetDirtyRect and ClearDirtyArea turn into a pixel rectangle.
 */
#include "CGraphicsTreeRendererContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "CException.h"
#include "CImage.h"

namespace Korv {

namespace {

// The largest value that survives the casts to SRasterRect's signed fields, 2147483647.
constexpr std::uint32_t kSideLimit = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

// The far edges are tested as well as the fields: X = 1e308 and Width = 1e308 are both finite, but
// their sum overflows to infinity.
bool FiniteRect(const SRect& r) {
  return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.Width) && std::isfinite(r.Height) &&
         std::isfinite(r.X + r.Width) && std::isfinite(r.Y + r.Height);
}

}  // namespace

CGraphicsTreeRendererContext::CGraphicsTreeRendererContext() {
  KORV_CHECK_HR(CreateRasterizer(&m_rasterizer));
  KORV_CHECK_HR(CreateGraphicsTreeRendererFactory(&m_factory));
}

CGraphicsTreeRendererContext::~CGraphicsTreeRendererContext() { Unbind(); }

// Setting the bound bitmap again changes nothing, so its raster context, lock and used area live
// on. Another bitmap goes through Unbind first, which drops all three.
void CGraphicsTreeRendererContext::SetTarget(IBitmap* bitmap) {
  KORV_CHECK_POINTER(bitmap);
  if (bitmap == m_bitmap) return;
  Unbind();
  BindTarget(bitmap);
}

void CGraphicsTreeRendererContext::BindTarget(IBitmap* bitmap) {
  KORV_CHECK_POINTER(bitmap);
  // An empty clear pixel is what makes MakeRasterContext skip its clearing.
  m_clearPixel.clear();
  BindBitmap(bitmap);
}

void CGraphicsTreeRendererContext::BindBitmap(IBitmap* bitmap) {
  KORV_CHECK_POINTER(bitmap);
  // Keeps the new bitmap alive while the old image and binding are dropped, in case one of them
  // held its last reference.
  CComPtr<IBitmap> hold(bitmap);
  // The image goes before the unlock because its buffer is the locked pixel memory.
  m_image.Release();
  if (m_bitmap != nullptr && m_locked) m_bitmap->Unlock();
  m_locked = false;
  m_bitmap = bitmap;
  SPixelFormat format{};
  SBitmapSize size{};
  SResolution resolution{};
  KORV_CHECK_HR(bitmap->GetPixelFormat(&format));
  KORV_CHECK_HR(bitmap->GetSize(&size));
  KORV_CHECK_HR(bitmap->GetResolution(&resolution));
  // Rectangles reach the rasterizer as signed 32-bit values.
  KORV_CHECK(size.Width <= kSideLimit && size.Height <= kSideLimit, E_INVALIDARG);
  m_format = format;
  m_size = size;
  m_resolution[0] = resolution.X;
  m_resolution[1] = resolution.Y;
  m_target = SBounds::FromEdges(0, 0, size.Width, size.Height);
  // The fill matches colours to this format and bounds its tiles by this size, so it must hear of
  // each new target.
  m_fill.SetTarget(m_resolution, m_format);
  m_fill.SetTargetSize(m_size);
}

void CGraphicsTreeRendererContext::SetTargetMemory(const SPixelFormat* format, SBitmapSize size,
                                                   const double resolution[2], const void* clearPixel,
                                                   std::uint64_t clearPixelBytes) {
  KORV_CHECK_POINTER(format);
  KORV_CHECK_POINTER(resolution);
  KORV_CHECK(resolution[0] > 0 && resolution[1] > 0, E_INVALIDARG);
  KORV_CHECK(size.Width != 0 && size.Height != 0, E_INVALIDARG);
  KORV_CHECK(size.Width <= kSideLimit && size.Height <= kSideLimit, E_INVALIDARG);
  KORV_CHECK(clearPixel != nullptr || clearPixelBytes == 0, E_POINTER);
  // A null clearPixel is allowed with zero bytes, so memcmp is reached only when there are bytes
  // to compare.
  const bool samePixel =
      m_clearPixel.size() == clearPixelBytes &&
      (clearPixelBytes == 0 || std::memcmp(m_clearPixel.data(), clearPixel, m_clearPixel.size()) == 0);
  if (m_resolution[0] == resolution[0] && m_resolution[1] == resolution[1] && m_size.Width == size.Width &&
      m_size.Height == size.Height && m_format == *format && m_target.Right == size.Width &&
      m_target.Bottom == size.Height && samePixel)
    return;
  const auto* bytes = static_cast<const std::uint8_t*>(clearPixel);
  // The pixel is copied, so the caller's buffer need not outlive the call.
  m_clearPixel.assign(bytes, bytes + clearPixelBytes);
  m_resolution[0] = resolution[0];
  m_resolution[1] = resolution[1];
  m_size = size;
  m_format = *format;
  m_target = SBounds::FromEdges(0, 0, size.Width, size.Height);
  // With m_bitmap null, the next GetRasterContext makes a bitmap to the new description.
  Unbind();
  // The mask a clip was drawn into is gone: the clip must be drawn again.
  m_path.Reset();
  m_fill.SetTarget(m_resolution, m_format);
  m_fill.SetTargetSize(m_size);
}

void CGraphicsTreeRendererContext::Unbind() {
  m_context.Release();
  m_selectedIn.Release();
  m_used = SBounds();
  m_image.Release();
  if (m_bitmap != nullptr && m_locked) m_bitmap->Unlock();
  m_locked = false;
  m_bitmap.Release();
}

// The teardown of Unbind without emptying m_used. The size, format and resolution stay too, so a
// later GetRasterContext can make a bitmap from them.
void CGraphicsTreeRendererContext::ReleaseTarget() {
  m_context.Release();
  m_selectedIn.Release();
  m_image.Release();
  if (m_bitmap != nullptr && m_locked) m_bitmap->Unlock();
  m_locked = false;
  m_bitmap.Release();
}

IRasterContext* CGraphicsTreeRendererContext::MakeRasterContext() {
  if (m_bitmap == nullptr) {
    // A memory target: its bitmap is made now, on first need.
    CComPtr<IBitmap> bitmap;
    KORV_CHECK_HR(m_factory->CreateBitmap(&m_format, m_size, m_resolution, &bitmap));
    KORV_CHECK(bitmap != nullptr, E_FAIL);
    // BindBitmap rather than BindTarget, which would forget the clear pixel that is still needed
    // below.
    BindBitmap(bitmap);
  }
  CComPtr<IRasterContext> context;
  KORV_CHECK_HR(m_rasterizer->CreateRasterContext(&m_format, &context));
  std::uint64_t stride = 0;
  KORV_CHECK_HR(m_bitmap->GetStride(&stride));
  void* pixels = nullptr;
  std::uint64_t bytes = 0;
  // The lock is kept after this call, since the raster image addresses the pixels directly for as
  // long as the raster context draws.
  if (!m_locked) {
    KORV_CHECK_HR(m_bitmap->Lock(&pixels, &bytes));
    m_locked = true;
  } else {
    // Locks nest; take the pointer again and end the extra lock at once.
    KORV_CHECK_HR(m_bitmap->Lock(&pixels, &bytes));
    m_bitmap->Unlock();
  }
  m_image.Release();
  KORV_CHECK_HR(m_rasterizer->CreateRasterImage(&m_format, &m_image));
  KORV_CHECK_HR(m_image->SetBuffer(pixels, bytes, &m_size, stride, &m_format));
  KORV_CHECK_HR(context->SetTarget(m_image));
  // Must be stored before the clearing: ClearRect calls GetRasterContext, which would enter this
  // method again while m_context is null.
  m_context = context;
  if (!m_clearPixel.empty())
    ClearRect(m_clearPixel.data(), m_clearPixel.size(), SMaskRect{0, 0, m_size.Width, m_size.Height});
  KORV_CHECK(m_context != nullptr, E_FAIL);
  return m_context;
}

// Makes each of the three kinds once and keeps it. m_selectedIn is released before the new
// rasterizer is handed over, so after a failure nothing counts as selected and the next call tries
// again.
HRESULT CGraphicsTreeRendererContext::SelectNewScanlineRasterizer(std::uint32_t kind) {
  KORV_TRY {
    KORV_CHECK(kind <= 2, E_INVALIDARG);
    if (m_scanline[kind] == nullptr)
      KORV_CHECK_HR(
          m_rasterizer->CreateScanlineRasterizer(static_cast<EScanlineRasterizerKind>(kind), &m_scanline[kind]));
    IRasterContext* context = GetRasterContext();
    if (kind == m_selectedKind && context == m_selectedIn) return S_OK;
    m_selectedIn.Release();
    KORV_CHECK_HR(context->SetScanlineRasterizer(m_scanline[kind]));
    m_selectedIn = context;
    m_selectedKind = kind;
  }
  KORV_CATCH_RETURN
}

// Modes 0 to 2 go to DrawPath as they are, and 1 also permits filling from points. Mode 3 makes
// DrawObject return at once.
void CGraphicsTreeRendererContext::SetDrawMode(std::uint32_t mode) {
  KORV_CHECK(mode <= 3, E_INVALIDARG);
  m_drawMode = mode;
}

// The fill needs its own copy because it passes the choice on to the nested renderer that draws
// visual brush tiles.
void CGraphicsTreeRendererContext::SetAliasing(std::uint32_t aliasing) {
  KORV_CHECK(aliasing <= 1, E_INVALIDARG);
  m_aliasing = aliasing;
  m_fill.SetAliasing(aliasing);
}

// Both converters must share one world: the path places the geometry with it, and the fill appends
// it to the paint transform.
void CGraphicsTreeRendererContext::SetTransform(const CTransformT<double>& transform) {
  m_path.SetWorldTransform(transform);
  m_fill.SetWorldTransform(transform);
}

void CGraphicsTreeRendererContext::SetGeometryTransform(const CTransformT<double>& transform) {
  m_path.SetGeometryTransform(transform);
}

void CGraphicsTreeRendererContext::SetMaskMode(std::uint32_t mode) {
  KORV_CHECK(mode <= 1, E_INVALIDARG);
  m_mask.SetMode(mode);
}

// Uses the mask only when there is an image and the mode is 1. The used area is cut to the mask's
// rectangle: 0 to 100 across with a mask at x 20, width 30, becomes 20 to 50. With no overlap
// Right ends up below Left, which DrawObject tests for.
void CGraphicsTreeRendererContext::ApplyMask() {
  IRasterContext* context = GetRasterContext();
  IRasterImage* mask = m_mask.GetImage();
  if (mask != nullptr && m_mask.GetMode() == 1) {
    const SMaskRect r = m_mask.GetRect();
    const SRasterRect rect{static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y),
                           static_cast<std::int32_t>(r.width), static_cast<std::int32_t>(r.height)};
    KORV_CHECK_HR(context->SetClipMask(mask, 2, &rect));
    KORV_CHECK_HR(context->EnableClipMask(1));
    m_used.Left = std::max(m_used.Left, static_cast<double>(r.x));
    m_used.Top = std::max(m_used.Top, static_cast<double>(r.y));
    m_used.Right = std::min(m_used.Right, static_cast<double>(r.x) + r.width);
    m_used.Bottom = std::min(m_used.Bottom, static_cast<double>(r.y) + r.height);
  } else {
    // The raster context keeps its state between objects, so an earlier object's mask has to be
    // switched off.
    KORV_CHECK_HR(context->EnableClipMask(0));
  }
}

void CGraphicsTreeRendererContext::DrawObject(bool fromPoints, bool axisLines) {
  if (!m_path.HasGeometry() || m_drawMode == 3) return;
  // The raster context may still hold the last object's paint; every draw
  // sets its own below, so the fill may have it let go (see GetPaint).
  IRasterPaint* paint = m_fill.GetPaint(m_context);
  // Null when there is no brush or it has nothing to paint, such as a solid brush without a
  // colour.
  if (paint == nullptr) return;
  IDataBrush* brush = m_fill.GetBrush();
  // Before the first draw m_context is null, and GetPaint was given it like that. The raster
  // context is made only now that there is a paint.
  IRasterContext* context = GetRasterContext();
  KORV_CHECK_HR(context->SetFillRule(static_cast<EFillRule>(m_path.GetFillRule())));
  KORV_CHECK_HR(context->SetPaint(paint, EDrawPathMode::Fill));
  // The two opacities multiply: a fill at 0.5 with a brush at 0.5 draws at 0.25.
  const double opacity = m_fill.GetOpacity() * (brush != nullptr ? brush->GetOpacity() : 1.0);
  KORV_CHECK_HR(context->SetOpacity(opacity, 0));
  // Read after GetPaint on purpose, since making a gradient, image or visual paint completes this
  // transform.
  KORV_CHECK_HR(context->SetTransform(&m_fill.GetPaintTransform(), 2));

  const SRect bounds = m_path.GetBounds();
  // Bounds that are not finite pass every comparison below: cull them first.
  if (!FiniteRect(bounds)) return;
  // The comparisons are strict, so an object that only touches an edge goes on: with a target 100
  // wide, X = 100 is not culled.
  if (bounds.X > m_target.Right || bounds.X + bounds.Width < m_target.Left || bounds.Y > m_target.Bottom ||
      bounds.Y + bounds.Height < m_target.Top)
    return;
  m_used.AddRect(bounds);
  KORV_CHECK(!m_used.IsEmpty(), E_FAIL);
  ApplyMask();
  if (!(m_used.Right > m_used.Left) || !(m_used.Bottom > m_used.Top)) return;
  // Set only once the object has passed every cull, so ClearDirtyArea does no work for objects
  // that left no mark.
  m_drawn = true;
  if (m_plugin != nullptr) {
    const auto type = brush != nullptr ? static_cast<std::uint32_t>(brush->GetType()) : 0u;
    KORV_CHECK_HR(m_plugin->BeginObject(m_objectKind, 0, type));
  }
  KORV_CHECK_HR(context->SetTransform(&m_path.GetWorldTransform(), 0));
  // The plug-in (null when there is none) sees every span of the object.
  KORV_CHECK_HR(context->SetBlenderPlugin(m_plugin));
  // S_OK means the points were filled. Any other success code falls through to the raster path.
  if (fromPoints && m_drawMode == 1) {
    const HRESULT hr = m_path.FillFromPoints(context, axisLines);
    KORV_CHECK_HR(hr);
    if (hr == S_OK) return;
  }
  IRasterPath* path = m_path.GetRasterPath();
  KORV_CHECK_POINTER(path);
  KORV_CHECK_HR(context->DrawPath(path, static_cast<EDrawPathMode>(m_drawMode)));
}

void CGraphicsTreeRendererContext::DrawImage(IBitmap* image, const SRasterRect& source, POINT destination,
                                             double opacity) {
  KORV_CHECK_POINTER(image);
  // The image is not scaled, so the touched area has the source's size: 40 by 30 at (10, 5) adds
  // 10 to 50 across and 5 to 35 down.
  SRect area(destination.x, destination.y, source.width, source.height);
  m_used.AddRect(area);
  ApplyMask();
  CImage view(m_rasterizer, image);
  KORV_CHECK_HR(GetRasterContext()->DrawImage(view.GetRasterImage(), &source, &destination, opacity));
}

void CGraphicsTreeRendererContext::ClearRect(const void* pixel, std::uint64_t bytes, const SMaskRect& rect) {
  IRasterContext* context = GetRasterContext();
  KORV_CHECK_HR(context->SetClearColor(pixel, bytes, &m_format));
  KORV_CHECK(rect.x <= kSideLimit && rect.y <= kSideLimit && rect.width <= kSideLimit && rect.height <= kSideLimit,
             E_INVALIDARG);
  const SRasterRect r{static_cast<std::int32_t>(rect.x), static_cast<std::int32_t>(rect.y),
                      static_cast<std::int32_t>(rect.width), static_cast<std::int32_t>(rect.height)};
  KORV_CHECK_HR(context->ClearRect(&r));
}

// An area wholly above or below the target is not cleared, and GetDirtyRect's check would throw on
// it. The area is forgotten either way.
void CGraphicsTreeRendererContext::ClearDirtyArea(const void* pixel, std::uint64_t bytes) {
  if (m_drawn && std::max(m_target.Top, m_used.Top) < std::min(m_used.Bottom, m_target.Bottom))
    ClearRect(pixel, bytes, GetDirtyRect());
  m_drawn = false;
  m_used = SBounds();
}

SMaskRect CGraphicsTreeRendererContext::GetDirtyRect() {
  if (!m_drawn) return SMaskRect{};
  m_used.Left = std::max(m_used.Left, m_target.Left);
  m_used.Top = std::max(m_used.Top, m_target.Top);
  m_used.Right = std::min(m_used.Right, m_target.Right);
  m_used.Bottom = std::min(m_used.Bottom, m_target.Bottom);
  // Within the target both sides are finite and within the u32 range.
  KORV_CHECK(m_used.Left <= m_used.Right && m_used.Top <= m_used.Bottom, E_FAIL);
  // Rounds outwards so that partly covered pixels count: 10.4 to 20.2 gives left 10 and width 21 -
  // 10 = 11.
  const double left = std::floor(m_used.Left);
  const double top = std::floor(m_used.Top);
  return SMaskRect{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                   static_cast<std::uint32_t>(std::ceil(m_used.Right) - left),
                   static_cast<std::uint32_t>(std::ceil(m_used.Bottom) - top)};
}

// The target, its raster context, the used area and the plug-in stay. Draw mode 3 means nothing is
// drawn until SetDrawMode is called again.
void CGraphicsTreeRendererContext::Reset() {
  m_fill.Reset();
  m_mask.Reset();
  m_path.Reset();
  m_drawMode = 3;
  m_aliasing = 0;
}

}  // namespace Korv
