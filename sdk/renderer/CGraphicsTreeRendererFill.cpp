/*
 * Turns the current brush into a raster paint and the transform that places it. SetBrush drops the
 * old paint, and GetPaint makes the new one on demand through CreatePaint, which branches on the
 * brush's type. The gradient, image and visual branches also bring the world into
 * m_paintTransform, so that transform is complete only after GetPaint. Image brushes may be shrunk
 * first and visual brushes are rendered to a tile by a nested renderer; both end in
 * CreateImagePaint. The last solid paint, recent reductions and some tiles are kept, so repeated
 * brushes skip that work.
 */
#include "CGraphicsTreeRendererFill.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "CException.h"
#include "CImage.h"
#include "IBitmapConverter.h"
#include "IColorMatchedBitmap.h"
#include "IColorMatchedColor.h"
#include "IDataBrushImage.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushRadialGradient.h"
#include "IDataBrushSolid.h"
#include "IDataBrushVisual.h"
#include "IDataGradientStop.h"
#include "IDataGradientStopIterator.h"
#include "IGraphic.h"
#include "IGraphicsTreeRenderer.h"

namespace Korv {

namespace {

// The paint a branch made, handed back as IRasterPaint with one reference.
template <class T>
IRasterPaint* AsPaint(CComPtr<T>& made) {
  // The reference taken by QueryInterface is the one handed to the caller; made keeps its own
  // until its holder ends.
  IRasterPaint* paint = nullptr;
  KORV_CHECK_HR(made->QueryInterface(IID_IRasterPaint, reinterpret_cast<void**>(&paint)));
  return paint;
}

template <class T>
CComPtr<T> QueryBrush(IDataBrush* brush) {
  // Throws when the brush does not offer the interface that its reported type calls for.
  CComPtr<T> typed;
  KORV_CHECK_HR(brush->QueryInterface(::IidOf<T>::Get(), reinterpret_cast<void**>(&typed)));
  return typed;
}

// Rejects NaN and infinity as well as zero and negative values.
bool Positive(double v) { return std::isfinite(v) && v > 0; }

// trunc(v + 0.5) as an i32, or false when v is not finite or does not fit.
bool RoundToInt32(double v, std::int32_t* out) {
  const double r = std::trunc(v + 0.5);
  // Both limits are exact as doubles, so whatever passes can be cast without overflow. A value of
  // 2.5 gives 3 and 2.4 gives 2.
  if (!std::isfinite(r) || r < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      r > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return false;
  *out = static_cast<std::int32_t>(r);
  return true;
}

}  // namespace

CGraphicsTreeRendererFill::CGraphicsTreeRendererFill() : m_tileLimit(PagePixelLimit) {
  KORV_CHECK_HR(CreateRasterizer(&m_rasterizer));
  KORV_CHECK_HR(CreateGraphicsTreeRendererFactory(&m_factory));
}

// The paint goes even when the brush is the same one: the transform starts afresh from the brush's
// own, and only making the paint again brings the world back into it. A null brush leaves the old
// transform, which no paint will use.
void CGraphicsTreeRendererFill::SetBrush(IDataBrush* brush) {
  if (brush != m_brush) m_brush = brush;
  m_paint.Release();
  if (brush != nullptr) m_paintTransform = brush->GetTransform();
}

// CreatePaint hands over one reference, which Attach takes without adding another. A null result
// is not remembered, so the next call tries again. The pointer returned is borrowed from m_paint.
IRasterPaint* CGraphicsTreeRendererFill::GetPaint(IRasterContext* holder) {
  if (m_paint == nullptr && m_brush != nullptr) m_paint.Attach(CreatePaint(m_brush, holder));
  return m_paint;
}

void CGraphicsTreeRendererFill::SetAliasing(std::uint32_t aliasing) {
  KORV_CHECK(aliasing <= 1, E_INVALIDARG);
  m_aliasing = aliasing;
}

void CGraphicsTreeRendererFill::SetTarget(const double resolution[2], const SPixelFormat& format) {
  m_resolution[0] = resolution[0];
  m_resolution[1] = resolution[1];
  m_targetFormat = format;
}

// Adds a straight alpha channel when the target has none, so that a translucent colour keeps its
// alpha: 3 channels become 4 with the alpha at index 3. Other formats pass unchanged.
SPixelFormat CGraphicsTreeRendererFill::GetColorFormat() const {
  SPixelFormat format = m_targetFormat;
  if (format.AlphaMode == EAlphaMode::None) {
    format.AlphaIndex = format.ChannelCount;
    format.ChannelCount += 1;
    format.AlphaMode = EAlphaMode::Straight;
  }
  return format;
}

// Forgets the current object's state but leaves the kept reductions and tiles, which
// DropKeptImages clears.
void CGraphicsTreeRendererFill::Reset() {
  m_brush.Release();
  m_paint.Release();
  m_kept.Release();
  m_lastSolid = SSolidPaint();
  m_paintTransform = CTransformT<double>();
  m_world = CTransformT<double>();
  m_opacity = 1.0;
  m_aliasing = 0;
}

void CGraphicsTreeRendererFill::DropKeptImages() {
  m_lastSolid = SSolidPaint();
  m_reductions = {};
  m_nextReduction = 0;
  m_tiles.clear();
  // Must go to zero together with the list, since RenderVisualTile works out the room left for
  // tiles from it.
  m_tileBytes = 0;
}

// Moves the box to the origin, scales it to the port's size and moves it to the port. With a box
// at x 10, width 50, and a port at 0, width 100, x = 60 becomes 50 * 2 = 100. A side under 1e-30
// gets scale 1, which avoids dividing by zero.
CTransformT<double> CGraphicsTreeRendererFill::GetViewboxTransform(const SRect& box, const SRect& port) {
  const double sx = (box.Width >= 1e-30 && port.Width >= 1e-30) ? port.Width / box.Width : 1.0;
  const double sy = (box.Height >= 1e-30 && port.Height >= 1e-30) ? port.Height / box.Height : 1.0;
  CTransformT<double> m(1, 0, 0, 1, -box.X, -box.Y);
  m.Multiply(CTransformT<double>(sx, 0, 0, sy, 0, 0));
  m.Multiply(CTransformT<double>(1, 0, 0, 1, port.X, port.Y));
  return m;
}

// The result carries one reference for the caller, or is null when the brush paints nothing. An
// unknown type throws.
IRasterPaint* CGraphicsTreeRendererFill::CreatePaint(IDataBrush* brush, IRasterContext* holder) {
  if (brush == nullptr) return nullptr;
  switch (brush->GetType()) {
    case EBrushType::Solid: return CreateSolidPaint(QueryBrush<IDataBrushSolid>(brush), holder);
    case EBrushType::Image: return CreateImageBrushPaint(QueryBrush<IDataBrushImage>(brush));
    case EBrushType::Visual: return CreateVisualPaint(QueryBrush<IDataBrushVisual>(brush));
    case EBrushType::LinearGradient: return CreateLinearPaint(QueryBrush<IDataBrushLinearGradient>(brush));
    case EBrushType::RadialGradient: return CreateRadialPaint(QueryBrush<IDataBrushRadialGradient>(brush));
    default: KORV_THROW(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  }
}

IRasterPaint* CGraphicsTreeRendererFill::CreateColorPaint(const void* color, std::uint64_t size,
                                                          const SPixelFormat* format) {
  KORV_CHECK_POINTER(color);
  KORV_CHECK_POINTER(format);
  // The buffer must hold one whole pixel: 4 channels of 2 bytes need 8 bytes.
  KORV_CHECK(size >= format->ChannelCount * format->BytesPerChannel, STRSAFE_E_INSUFFICIENT_BUFFER);
  CComPtr<IRasterPaintSolid> solid;
  KORV_CHECK_HR(m_rasterizer->CreateSolidPaint(&solid));
  KORV_CHECK_HR(solid->SetColor(color, size, format));
  return AsPaint(solid);
}

// Tries three ways in turn: hand out the last paint again, recolour it, or make a new one. The
// reference returned is the caller's in each case, apart from the one that m_lastSolid holds.
IRasterPaint* CGraphicsTreeRendererFill::CreateSolidPaint(IDataBrushSolid* brush, IRasterContext* holder) {
  CComPtr<IColorMatchedColor> color;
  KORV_CHECK_HR(brush->GetColor(&color));
  if (color == nullptr) return nullptr;  // a brush without a colour paints nothing
  const SPixelFormat format = GetColorFormat();
  // Colours are compared as objects, not by value. An equal colour in another object takes the
  // longer way below, with the same result.
  if (m_lastSolid.paint != nullptr && m_lastSolid.color == color && m_lastSolid.format == format) {
    m_lastSolid.paint.p->AddRef();
    return m_lastSolid.paint;
  }
  const void* data = nullptr;
  std::size_t size = 0;
  KORV_CHECK_HR(color->GetMatchedColor(&format, &data, &size));
  // The raster context may still hold the last paint from the previous draw, which would make
  // HoldsAlone answer false. Without a holder to ask, a paint held elsewhere is simply replaced.
  if (m_lastSolid.paint != nullptr && holder != nullptr) KORV_CHECK_HR(holder->SetPaint(nullptr, EDrawPathMode::Fill));
  if (m_lastSolid.paint != nullptr && HoldsAlone(m_lastSolid.paint)) {
    // No one else holds the last paint, so no one sees it change: it takes
    // the new colour rather than a paint being made for it. A refused colour
    // leaves the paint, and what it is kept for, as they were.
    KORV_CHECK_HR(m_lastSolid.solid->SetColor(data, size, &format));
    m_lastSolid.color = color;
    m_lastSolid.format = format;
    m_lastSolid.paint.p->AddRef();
    return m_lastSolid.paint;
  }
  CComPtr<IRasterPaintSolid> solid;
  KORV_CHECK_HR(m_rasterizer->CreateSolidPaint(&solid));
  KORV_CHECK_HR(solid->SetColor(data, size, &format));
  IRasterPaint* paint = AsPaint(solid);
  m_lastSolid.paint.Release();
  m_lastSolid.color = color;
  m_lastSolid.format = format;
  // Takes a reference of its own; the one from AsPaint goes to the caller.
  m_lastSolid.paint = paint;
  m_lastSolid.solid = solid;
  return paint;
}

// The count ends as it began. With a second holder it goes from 2 to 3 and back to 2, so the
// answer is false.
bool CGraphicsTreeRendererFill::HoldsAlone(IUnknown* object) {
  // Release answers the count it leaves.
  object->AddRef();
  return object->Release() == 1;
}

IRasterPaint* CGraphicsTreeRendererFill::CreateLinearPaint(IDataBrushLinearGradient* brush) {
  // The world goes after the brush's own transform, so the gradient moves with the geometry. This
  // happens once per paint made, as SetBrush resets the transform.
  m_paintTransform.Multiply(m_world);
  CComPtr<IRasterPaintLinear> linear;
  KORV_CHECK_HR(m_rasterizer->CreateLinearGradientPaint(&linear));
  const SPoint start = brush->GetStartPoint();
  const SPoint end = brush->GetEndPoint();
  KORV_CHECK_HR(linear->SetPoints(&start, &end));
  // A failed cast gives null, which CopyGradient refuses by throwing.
  CopyGradient(brush, dynamic_cast<IRasterPaintGradient*>(linear.p));
  return AsPaint(linear);
}

IRasterPaint* CGraphicsTreeRendererFill::CreateRadialPaint(IDataBrushRadialGradient* brush) {
  // As for the linear gradient, the ellipse stays in the brush's units and the paint transform
  // takes it to the device.
  m_paintTransform.Multiply(m_world);
  CComPtr<IRasterPaintRadial> radial;
  KORV_CHECK_HR(m_rasterizer->CreateRadialGradientPaint(&radial));
  const SPoint center = brush->GetCenter();
  const SPoint origin = brush->GetGradientOrigin();
  const SPoint radii = brush->GetRadii();
  KORV_CHECK_HR(radial->SetEllipse(&center, &origin, radii.x, radii.y));
  CopyGradient(brush, dynamic_cast<IRasterPaintGradient*>(radial.p));
  return AsPaint(radial);
}

// Adds the stops in the order the iterator gives them, each matched to the same format that solid
// colours use, so alpha survives on a target without it.
void CGraphicsTreeRendererFill::CopyGradient(IDataBrushGradient* brush, IRasterPaintGradient* paint) {
  KORV_CHECK_POINTER(brush);
  KORV_CHECK_POINTER(paint);
  KORV_CHECK_HR(paint->SetSpreadMethod(brush->GetSpreadMethod()));
  KORV_CHECK_HR(paint->SetColorInterpolationMode(brush->GetColorInterpolationMode()));
  CComPtr<IDataGradientStopIterator> stops;
  KORV_CHECK_HR(brush->GetGradientStopIterator(&stops));
  KORV_CHECK(stops != nullptr, E_FAIL);
  const SPixelFormat format = GetColorFormat();
  for (;;) {
    CComPtr<IDataGradientStop> stop;
    ULONG fetched = 0;
    const HRESULT hr = stops->Next(1, &stop, &fetched);
    KORV_CHECK_HR(hr);
    // The loop has two ends: nothing fetched stops it here, while a stop that arrives with S_FALSE
    // is still added before the loop breaks below.
    if (fetched == 0 || stop == nullptr) break;
    CComPtr<IColorMatchedColor> color;
    KORV_CHECK_HR(stop->GetColor(&color));
    // A stop without a colour is an error, unlike a solid brush without one, which paints nothing.
    KORV_CHECK_POINTER(color.p);
    const void* data = nullptr;
    std::size_t size = 0;
    KORV_CHECK_HR(color->GetMatchedColor(&format, &data, &size));
    double offset = 0;
    KORV_CHECK_HR(stop->GetOffset(&offset));
    KORV_CHECK_HR(paint->AddStop(offset, data, size, &format));
    if (hr == S_FALSE) break;
  }
}

// Chooses the format to ask the image for: mostly the image's own, with the target's colour model
// where the two differ and integer channels of at most 16 bits. An alpha-only target is asked for
// as it is.
SPixelFormat CGraphicsTreeRendererFill::ImageRequestFormat(const SPixelFormat& image) const {
  const SPixelFormat& target = m_targetFormat;
  if (target.ColorModel == EColorModel::AlphaOnly) return target;
  SPixelFormat request = image;
  // Two models whose values are both 0 or 1 do not count as different, so such an image keeps its
  // own model.
  const bool modelsDiffer = image.ColorModel != target.ColorModel &&
                            (static_cast<int>(image.ColorModel) > 1 || static_cast<int>(target.ColorModel) > 1);
  if (modelsDiffer) {
    const bool imageAlpha = image.AlphaMode != EAlphaMode::None;
    const bool targetAlpha = target.AlphaMode != EAlphaMode::None;
    request.ColorModel = target.ColorModel;
    request.ChannelCount = target.ChannelCount;
    // The channel count came from the target, so it is corrected for the image's alpha. An opaque
    // image on a 4-channel target with alpha asks for 3; an image with alpha on an opaque
    // 4-channel target asks for 5, with the alpha at index 4.
    if (!imageAlpha && targetAlpha) {
      request.ChannelCount -= 1;
      request.AlphaIndex = 0;
    } else if (imageAlpha && !targetAlpha) {
      request.ChannelCount += 1;
      request.AlphaIndex = request.ChannelCount - 1;
    }
  }
  if (request.DataType != EChannelType::UInt8 && request.DataType != EChannelType::UInt16) {
    request.DataType = EChannelType::UInt16;
    request.BytesPerChannel = 2;
  }
  return request;
}

IRasterPaint* CGraphicsTreeRendererFill::CreateImageBrushPaint(IDataBrushImage* brush) {
  CComPtr<IColorMatchedBitmap> image;
  KORV_CHECK_HR(brush->GetImage(&image));
  // Dropped first, so a brush that paints nothing does not leave the previous image held.
  m_kept.Release();
  if (image == nullptr) return nullptr;
  SPixelFormat own{};
  KORV_CHECK_HR(image->GetPixelFormat(&own));
  const SPixelFormat request = ImageRequestFormat(own);
  KORV_CHECK_HR(image->GetMatchedBitmap(&request, &m_kept));
  KORV_CHECK(m_kept != nullptr, E_FAIL);
  SResolution dpi{};
  KORV_CHECK_HR(m_kept->GetResolution(&dpi));

  const SRect box = brush->GetViewbox();
  const SRect port = brush->GetViewport();
  // Written as a negated test so that NaN sides also paint nothing.
  if (!(box.Width > 0 && box.Height > 0 && port.Width > 0 && port.Height > 0)) return nullptr;
  // The viewbox is in units of 1/96 inch and the bitmap in pixels: at 300 dpi a width of 96
  // becomes 300.
  const SRect pixelBox(box.X * dpi.X / 96.0, box.Y * dpi.Y / 96.0, box.Width * dpi.X / 96.0,
                       box.Height * dpi.Y / 96.0);

  // Replaces what SetBrush stored: image pixels go to the viewport, then through the brush's
  // transform, then through the world.
  m_paintTransform = GetViewboxTransform(pixelBox, port);
  m_paintTransform.Multiply(brush->GetTransform());
  m_paintTransform.Multiply(m_world);

  // Markup can give any double: a source rectangle that is not finite or
  // leaves the i32 range paints nothing rather than converting out of range.
  SRasterRect source;
  if (!RoundToInt32(pixelBox.X, &source.x) || !RoundToInt32(pixelBox.Y, &source.y) ||
      !RoundToInt32(pixelBox.Width, &source.width) || !RoundToInt32(pixelBox.Height, &source.height))
    return nullptr;
  // The source is rounded to whole pixels while the tile keeps its fractions. ReduceImage may then
  // replace both, along with m_kept and the paint transform, and the four must stay in step.
  SRect tileRect = pixelBox;
  ReduceImage(brush->GetTileMode(), &source, &tileRect, pixelBox);
  return CreateImagePaint(m_kept, brush, source, tileRect);
}

void CGraphicsTreeRendererFill::ReduceImage(ETileMode mode, SRasterRect* source, SRect* tileRect,
                                            const SRect& pixelBox) {
  // fx and fy: the image pixels that one device pixel spans along the
  // image's own x and y axes, the reciprocals of the lengths that an image
  // pixel's sides take on the device. The reduction scales the image along
  // its own axes, so each factor must come from that axis.
  double fx = 0;
  double fy = 0;
  const CTransformT<double>& m = m_paintTransform;
  if (m.m12 == 0 && m.m21 == 0) {
    // Image x lies on device x and image y on device y: the rows of the
    // inverse give both factors (computed this way so that axis-aligned
    // images keep exactly the reduction, and so the pixels, they always had).
    CTransformT<double> inverse = m;
    inverse.Invert();
    fx = std::sqrt(inverse.m11 * inverse.m11 + inverse.m12 * inverse.m12);
    fy = std::sqrt(inverse.m21 * inverse.m21 + inverse.m22 * inverse.m22);
  } else {
    // Turned or sheared: the inverse's rows follow the device axes, which no
    // longer match the image's; an image axis whose length on the device is 0
    // gives an infinite factor, which the converter refuses (no reduction).
    fx = 1.0 / std::sqrt(m.m11 * m.m11 + m.m12 * m.m12);
    fy = 1.0 / std::sqrt(m.m21 * m.m21 + m.m22 * m.m22);
  }
  // An untiled image is reduced only above 15 image pixels per device pixel, a tiled one above 4.
  // A NaN factor fails both tests and leaves the image alone.
  const double threshold = mode == ETileMode::None ? 15.0 : 4.0;
  if (!(fx > threshold || fy > threshold)) return;
  CTransformT<double> scale;
  // The scale leaves about two reduced pixels per device pixel: a factor of 20 on a 1000-pixel box
  // gives 0.1. When the factor exceeds the box's width, the whole box is narrower than one device
  // pixel and 1/20 is used. An axis under the threshold keeps scale 1.
  if (fx > threshold) scale.m11 = fx > pixelBox.Width ? 1.0 / fx : 2.0 / fx;
  if (fy > threshold) scale.m22 = fy > pixelBox.Height ? 1.0 / fy : 2.0 / fy;

  const auto sameRect = [](const SRect& a, const SRect& b) {
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
  };
  // A kept result is used again only when the source bitmap, both rectangles and both scales match
  // exactly, as the result depends on all of them.
  for (const SReduction& kept : m_reductions) {
    if (kept.source == m_kept && kept.sourceRect.x == source->x && kept.sourceRect.y == source->y &&
        kept.sourceRect.width == source->width && kept.sourceRect.height == source->height &&
        sameRect(kept.tileRect, *tileRect) && kept.scaleX == scale.m11 && kept.scaleY == scale.m22) {
      // Prepending the inverse scale makes up for the smaller image: at scale 0.1, pixel 5 of the
      // reduced image stands where pixel 50 of the full one did.
      m_paintTransform.Scale(1.0 / scale.m11, 1.0 / scale.m22, MatrixOrderPrepend);
      m_kept = kept.reduced;
      *source = kept.reducedSource;
      *tileRect = kept.reducedTile;
      return;
    }
  }

  CComPtr<IBitmapConverter> converter;
  HRESULT hr = CreateBitmapConverter(&converter);
  KORV_CHECK(converter != nullptr || hr != S_OK, E_OUTOFMEMORY);
  if (hr == E_OUTOFMEMORY || converter == nullptr) KORV_THROW(E_OUTOFMEMORY);
  // The converter works on copies, so when it fails the caller's rectangles still fit the
  // unreduced image.
  SRasterRect reducedSource = *source;
  SRect reducedTile = *tileRect;
  CComPtr<IBitmap> reduced;
  hr = converter->Transform(m_kept, &reducedSource, &reducedTile, &scale, EResampleFilter::Box, &reduced);
  // Running out of memory is passed on as an error; other failures only cost the reduction.
  if (hr == E_OUTOFMEMORY) KORV_THROW(E_OUTOFMEMORY);
  if (FAILED(hr) || reduced == nullptr) return;  // drawn from the unreduced image
  // The slots are used in a ring, so a new result overwrites the oldest one.
  SReduction& kept = m_reductions[m_nextReduction];
  m_nextReduction = (m_nextReduction + 1) % kKeptReductions;
  kept = SReduction{m_kept, *source, *tileRect, scale.m11, scale.m22, reduced, reducedSource, reducedTile};
  m_paintTransform.Scale(1.0 / scale.m11, 1.0 / scale.m22, MatrixOrderPrepend);
  m_kept = reduced;
  *source = reducedSource;
  *tileRect = reducedTile;
}

// Allows as many pixels as the target has, but at least TileFloorPixels and never more than
// m_tileLimit. The product is taken in 64 bits, since 100000 by 100000 would overflow 32.
std::uint64_t CGraphicsTreeRendererFill::GetTilePixelBudget() const {
  const std::uint64_t target = std::uint64_t{m_targetSize.Width} * m_targetSize.Height;
  return std::min(m_tileLimit, std::max(TileFloorPixels, target));
}

// Bounds long thin tiles that the pixel budget would let through: a 2000 by 3000 target allows
// sides up to 12000, or TileFloorSide if that is larger.
double CGraphicsTreeRendererFill::GetTileSideLimit() const {
  const double longest = std::max(m_targetSize.Width, m_targetSize.Height);
  return std::max(static_cast<double>(TileFloorSide), 4 * longest);
}

IRasterPaint* CGraphicsTreeRendererFill::CreateVisualPaint(IDataBrushVisual* brush) {
  CComPtr<IGraphicsTreeNavigator> visual;
  KORV_CHECK_HR(brush->GetVisual(&visual));
  if (visual == nullptr) return nullptr;
  CTransformT<double> c = brush->GetTransform();
  c.Multiply(m_world);
  // The lengths of the transformed unit axes, that is, how many device pixels one brush unit
  // covers each way, whatever the rotation.
  double sx = std::sqrt(c.m11 * c.m11 + c.m12 * c.m12);
  double sy = std::sqrt(c.m21 * c.m21 + c.m22 * c.m22);
  const SRect box = brush->GetViewbox();
  const SRect port = brush->GetViewport();
  // Scales and viewport from markup and transforms: only finite, positive
  // values make a tile (a NaN would pass a test for zero).
  if (!Positive(sx) || !Positive(sy) || !Positive(port.Width) || !Positive(port.Height)) return nullptr;

  // Whole pixels, at least one each way: scales double (a bounded number of
  // times) while a side rounds to 0.
  double w = std::trunc(port.Width * sx + 0.5);
  double h = std::trunc(port.Height * sy + 0.5);
  // Both scales double together, which keeps the proportions. A side of 0.1 pixels rounds to 0, as
  // do 0.2 and 0.4, and the third doubling to 0.8 gives 1.
  for (int i = 0; (w < 1 || h < 1) && i < 4096; ++i) {
    sx *= 2;
    sy *= 2;
    w = std::trunc(port.Width * sx + 0.5);
    h = std::trunc(port.Height * sy + 0.5);
  }
  if (!(w >= 1 && h >= 1 && std::isfinite(w) && std::isfinite(h))) return nullptr;
  const auto budget = static_cast<double>(GetTilePixelBudget());

  // A tile shown once needs only its pixels that fall on the target (and a
  // pixel around them for the sampling): a viewport far larger than the
  // target is not rendered whole.
  double windowX = 0;
  double windowY = 0;
  if (brush->GetTileMode() == ETileMode::None && m_targetSize.Width > 0 && m_targetSize.Height > 0) {
    // The scales that make the whole tile w x h pixels, as below.
    const double tileX = w / port.Width;
    const double tileY = h / port.Height;
    CTransformT<double> toDevice(1, 0, 0, 1, port.X * tileX, port.Y * tileY);
    // Takes tile pixels to the device: the division undoes the tile's resolution, then the brush
    // and world transforms apply.
    toDevice.Multiply(
        CTransformT<double>(c.m11 / tileX, c.m12 / tileX, c.m21 / tileY, c.m22 / tileY, c.dx, c.dy));
    CTransformT<double> toTile = toDevice;
    toTile.Invert();
    double corners[8] = {0, 0, static_cast<double>(m_targetSize.Width), 0, 0, static_cast<double>(m_targetSize.Height),
                         static_cast<double>(m_targetSize.Width), static_cast<double>(m_targetSize.Height)};
    toTile.TransformPoints(corners, 8);
    double left = corners[0], right = corners[0], top = corners[1], bottom = corners[1];
    // The placement may be turned, so any corner of the target can be the extreme one in tile
    // space.
    for (int i = 2; i < 8; i += 2) {
      left = std::min(left, corners[i]);
      right = std::max(right, corners[i]);
      top = std::min(top, corners[i + 1]);
      bottom = std::max(bottom, corners[i + 1]);
    }
    // A singular or overflowing placement gives no usable window: the tile
    // is then made whole, as for a tiled brush.
    if (std::isfinite(left) && std::isfinite(right) && std::isfinite(top) && std::isfinite(bottom)) {
      // For example, corners from 120.3 to 919.6 on a tile 5000 wide give 119 to 921, a window 802
      // pixels wide.
      left = std::max(0.0, std::floor(left) - 1);
      top = std::max(0.0, std::floor(top) - 1);
      right = std::min(w, std::ceil(right) + 1);
      bottom = std::min(h, std::ceil(bottom) + 1);
      if (!(right > left && bottom > top)) return nullptr;  // the tile misses the target
      // The window is used only when it fits the budget and is smaller than the whole tile.
      // Otherwise the whole tile is made below, coarser if need be.
      if ((right - left) * (bottom - top) <= budget &&
          (right - left) * (bottom - top) < w * h) {
        windowX = left;
        windowY = top;
        // Kept as the full tile's scales; only the bitmap is the window.
        const double full[2] = {w, h};
        w = right - left;
        h = bottom - top;
        m_paintTransform = toDevice;
        // Pixel 0 of the bitmap is pixel windowX of the full tile, so the offset goes in ahead of
        // the placement. The content below is shifted by the opposite amount.
        m_paintTransform.Translate(windowX, windowY, MatrixOrderPrepend);
        const CTransformT<double> content =
            GetViewboxTransform(box, SRect(-windowX, -windowY, full[0], full[1]));
        return RenderVisualTile(visual, brush, content, static_cast<std::uint32_t>(w),
                                static_cast<std::uint32_t>(h));
      }
    }
  }
  // Above the budget or the side limit both scales shrink together: a
  // coarser tile over the same device area.
  const double sideLimit = GetTileSideLimit();
  const auto tooLarge = [&] { return w * h > budget || std::max(w, h) > sideLimit; };
  // Halves until both limits hold: 8000 by 8000 against a budget of 16 million pixels becomes 4000
  // by 4000. A side never falls below one pixel.
  for (int i = 0; tooLarge() && i < 4096; ++i) {
    sx *= 0.5;
    sy *= 0.5;
    w = std::max(1.0, std::trunc(port.Width * sx + 0.5));
    h = std::max(1.0, std::trunc(port.Height * sy + 0.5));
  }
  if (tooLarge()) return nullptr;
  const auto width = static_cast<std::uint32_t>(w);
  const auto height = static_cast<std::uint32_t>(h);
  // Recomputed from the whole-pixel sizes so that the viewport fills the bitmap exactly: a width
  // of 10.3 at scale 1 gives 10 pixels, so the scale becomes about 0.971.
  sx = w / port.Width;
  sy = h / port.Height;

  m_paintTransform = CTransformT<double>(1, 0, 0, 1, port.X * sx, port.Y * sy);
  m_paintTransform.Multiply(CTransformT<double>(c.m11 / sx, c.m12 / sx, c.m21 / sy, c.m22 / sy, c.dx, c.dy));
  const CTransformT<double> content = GetViewboxTransform(box, SRect(0, 0, port.Width * sx, port.Height * sy));
  return RenderVisualTile(visual, brush, content, width, height);
}

// Gives back a paint over a kept tile when one matches, else renders the visual into a new bitmap,
// keeps it if there is room and paints from that.
IRasterPaint* CGraphicsTreeRendererFill::RenderVisualTile(IGraphicsTreeNavigator* visual, IDataBrushVisual* brush,
                                                          const CTransformT<double>& content, std::uint32_t width,
                                                          std::uint32_t height) {
  SPixelFormat tile = m_targetFormat;
  if (tile.AlphaMode == EAlphaMode::Premultiplied) {
    tile.AlphaIndex = tile.ChannelCount - 1;
    tile.AlphaMode = EAlphaMode::Straight;
  } else if (tile.AlphaMode != EAlphaMode::Straight) {
    // A target without alpha still needs it in the tile, so that what the visual leaves bare shows
    // through: 3 channels become 4, with the alpha at index 3.
    tile.AlphaIndex = tile.ChannelCount;
    tile.ChannelCount += 1;
    tile.AlphaMode = EAlphaMode::Straight;
  }
  const SRasterRect whole{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  const SRect wholeTile(0, 0, width, height);
  for (const STile& kept : m_tiles) {
    // The visual is matched by its address. Each kept tile holds a reference to its visual, so
    // that address cannot pass to another one meanwhile.
    if (kept.visual == visual && kept.content == content && kept.width == width && kept.height == height &&
        kept.format == tile && kept.aliasing == m_aliasing) {
      m_kept = kept.bitmap;
      return CreateImagePaint(m_kept, brush, whole, wholeTile);
    }
  }

  m_kept.Release();
  // A new bitmap's pixels are zero (transparent): its memory comes fresh
  // from the system, and pages nothing draws on are never touched.
  KORV_CHECK_HR(CreateBitmap(tile, SBitmapSize{width, height}, SResolution{96.0, 96.0}, &m_kept));

  CComPtr<IGraphicsTreeRenderer> nested;
  KORV_CHECK_HR(m_factory->CreateRenderer(&nested));
  KORV_CHECK_HR(nested->SetAliasing(m_aliasing));
  CComPtr<IGraphic> root;
  KORV_CHECK_HR(visual->GetRoot(&root));
  KORV_CHECK_POINTER(root.p);
  // The content transform goes onto the visual's own root, so it has to be set before every
  // render; another tile of the same visual may have left a different one.
  KORV_CHECK_HR(root->SetTransform(&content));
  KORV_CHECK_HR(nested->RenderTree(visual, FALSE, m_kept));

  CComPtr<IBitmapEx> ex;
  KORV_CHECK_HR(m_kept->QueryInterface(IID_IBitmapEx, reinterpret_cast<void**>(&ex)));
  // Done after the rendering and before a paint is made, as the paint takes its format from the
  // bitmap. The tile's key keeps the format first asked for, so later lookups still match.
  KORV_CHECK_HR(ex->MarkPremultiplied());
  std::uint64_t stride = 0;
  KORV_CHECK_HR(m_kept->GetStride(&stride));
  const std::uint64_t bytes = stride * height;
  // The subtraction cannot wrap, because m_tileBytes grows only by amounts that fitted. Once the
  // list is full, new tiles are used but not kept, and none makes way until DropKeptImages.
  if (m_tiles.size() < kKeptTiles && bytes <= kKeptTileBytes - m_tileBytes) {
    m_tiles.push_back(STile{CComPtr<IGraphicsTreeNavigator>(visual), content, width, height, tile, m_aliasing,
                            m_kept, bytes});
    m_tileBytes += bytes;
  }
  return CreateImagePaint(m_kept, brush, whole, wholeTile);
}

// Both rectangles are in the bitmap's pixels: source in whole ones, tileRect possibly with
// fractions. The paint transform alone takes them to the device, so it must already match this
// bitmap.
IRasterPaint* CGraphicsTreeRendererFill::CreateImagePaint(IBitmap* bitmap, IDataBrushTile* tile,
                                                          const SRasterRect& source, const SRect& tileRect) {
  KORV_CHECK_POINTER(bitmap);
  KORV_CHECK_POINTER(tile);
  CImage image(m_rasterizer, bitmap);
  CComPtr<IRasterPaintImage> paint;
  KORV_CHECK_HR(m_rasterizer->CreateImagePaint(&image.GetPixelFormat(), &paint));
  KORV_CHECK_HR(paint->SetTileMode(tile->GetTileMode()));
  KORV_CHECK_HR(paint->SetSourceRect(&source));
  KORV_CHECK_HR(paint->SetTileRect(&tileRect));
  KORV_CHECK_HR(paint->SetImage(image.GetRasterImage()));
  return AsPaint(paint);
}

}  // namespace Korv
