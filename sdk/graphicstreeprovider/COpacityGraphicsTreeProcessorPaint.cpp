// The paint of one coverage region: the solid composite of its covering
// pieces, composed on single pixels, or an image rendered from them.
#include <cmath>
#include <cstring>
#include <limits>

#include "CAutoBufferT.h"
#include "CException.h"
#include "CImageBlend.h"
#include "COpacityGraphicsTreeProcessor.h"
#include "IBitmap.h"
#include "IColorMatchedBitmap.h"
#include "IDataBrushImage.h"
#include "IGraphicsTreeRenderer.h"
#include "SBitmapData.h"

namespace Korv {

namespace {

// A covering piece: a path with a fill and without a stroke.
CComPtr<IGraphicPath> PieceOf(IGraphic* piece) {
  KORV_CHECK(piece != nullptr, E_UNEXPECTED);
  CComPtr<IGraphicPath> path;
  KORV_CHECK(SUCCEEDED(piece->QueryInterface(IID_IGraphicPath, reinterpret_cast<void**>(&path))) && path, E_UNEXPECTED);
  // A piece must paint with its fill alone: PaintRegion reads only the fill, the opacity and the
  // mask, so a stroke would be lost without notice. Such a piece ends the run instead.
  KORV_CHECK(path->HasFill() && !path->HasStroke(), E_UNEXPECTED);
  return path;
}

// The larger axis length of a transform: how many units of the target one
// unit of its source spans at most.
double LargerAxis(const CTransformT<double>& t) {
  // Each length is that of one row, the image of a unit step along x or y. A quarter turn with
  // scale 2 has m11 = 0 and m12 = 2, and still gives 2.
  const double x = std::hypot(t.m11, t.m12);
  const double y = std::hypot(t.m21, t.m22);
  const double r = std::fmax(x, y);
  // Callers divide by the result, so a zero or non-finite length becomes 1.
  return std::isfinite(r) && r > 0 ? r : 1.0;
}

}  // namespace

// Works in two phases. While every piece so far is a plain solid, its colour is blended into one
// accumulated brush. The first piece that cannot be blended makes that composite the bottom entry
// of a list, and it and all later pieces are stacked above it for RenderRegion. With labels {2, 5,
// 7} and a gradient in piece 5, piece 2 is blended onto paint.start and the list becomes region,
// piece 5, piece 7. With count 0 the composite is paint.start itself.
CComPtr<IGraphicPath> COpacityGraphicsTreeProcessor::PaintRegion(const std::size_t* labels, std::size_t count,
                                                                 IPointBuffer* geometry,
                                                                 const CTransformT<double>& geometryTransform,
                                                                 const Layer& pieces, const SRegionPaint& paint) {
  KORV_CHECK_POINTER(labels);
  KORV_CHECK_POINTER(geometry);
  KORV_CHECK_POINTER(paint.start);
  CComPtr<IGraphicPath> region;
  KORV_CHECK_HR(m_factory->CreatePath(&region));
  KORV_CHECK_POINTER(region.p);
  CComPtr<IDataPath> data;
  KORV_CHECK_HR(m_factory->CreateDataPath(geometry, &data));
  KORV_CHECK_POINTER(data.p);
  KORV_CHECK_HR(data->SetFillRule(0));
  KORV_CHECK_HR(data->SetTransform(&geometryTransform));
  KORV_CHECK_HR(region->SetData(data));

  CComPtr<IDataBrush> accumulated(static_cast<IDataBrush*>(paint.start));
  bool composing = true;
  Layer list;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t label = labels[i];
    // Labels count from 1, so label 1 is pieces[0], and 0 is refused before the subtraction could
    // wrap.
    KORV_CHECK(label >= 1 && label <= pieces.size(), E_UNEXPECTED);
    CComPtr<IGraphicPath> piece = PieceOf(pieces[label - 1]);
    // Once the list has begun, solids go into it too: blending one into the composite would put it
    // beneath the pieces already listed.
    if (!composing) {
      list.emplace_back(static_cast<IGraphic*>(piece.p));
      continue;
    }
    CComPtr<IDataBrush> fill;
    KORV_CHECK_HR(piece->GetFill(&fill));
    KORV_CHECK_POINTER(fill.p);
    // A mask can vary from pixel to pixel, so a masked solid has no single resulting colour and
    // must be drawn.
    if (!piece->HasOpacityMask()) {
      CComPtr<IDataBrush> next;
      if (CombineSolid(accumulated, fill, piece->GetOpacity(), next)) {
        accumulated = next;
        continue;
      }
    }
    composing = false;
    // The region itself stands in for everything composed so far. RenderRegion copies this fill
    // before it replaces it with the finished image.
    KORV_CHECK_HR(region->SetFill(accumulated));
    list.emplace_back(static_cast<IGraphic*>(region.p));
    list.emplace_back(static_cast<IGraphic*>(piece.p));
  }
  if (composing && paint.mask == nullptr) {
    // At the page, the root's opacity lays the composite over white once more.
    if (paint.page && paint.opacity < 1 && !Close(paint.opacity, 1)) {
      CComPtr<IDataBrushSolid> solid = QueryOr<IDataBrushSolid>(accumulated, IID_IDataBrushSolid, E_NOINTERFACE);
      accumulated = static_cast<IDataBrush*>(BlendSolid(paint.start, solid, paint.opacity).p);
    }
    KORV_CHECK_HR(region->SetFill(accumulated));
    return region;
  }
  if (composing) {
    // A root mask: even a solid region is drawn, through the mask.
    KORV_CHECK_HR(region->SetFill(accumulated));
    list.emplace_back(static_cast<IGraphic*>(region.p));
  }
  // Off the page the root's opacity and mask are not drawn into the image, so 1.0 and null are
  // passed.
  RenderRegion(list, region, paint.page ? paint.opacity : 1.0, paint.page ? paint.mask : nullptr, paint);
  return region;
}

// TRUE means that both brushes were solid and out holds their blend. FALSE leaves out untouched
// and tells PaintRegion to start drawing. A brush type outside the known ones throws, so it is not
// mistaken for one that merely needs drawing.
BOOL COpacityGraphicsTreeProcessor::CombineSolid(IDataBrush* accumulated, IDataBrush* next, double opacity,
                                                 CComPtr<IDataBrush>& out) {
  KORV_CHECK_POINTER(accumulated);
  KORV_CHECK_POINTER(next);
  const auto kindOf = [](IDataBrush* brush) { return static_cast<std::uint32_t>(brush->GetType()); };
  switch (accumulated->GetType()) {
    case EBrushType::Solid: {
      CComPtr<IDataBrushSolid> below = QueryOr<IDataBrushSolid>(accumulated, IID_IDataBrushSolid, E_NOINTERFACE);
      if (next->GetType() == EBrushType::Solid) {
        CComPtr<IDataBrushSolid> above = QueryOr<IDataBrushSolid>(next, IID_IDataBrushSolid, E_NOINTERFACE);
        // The piece draws its brush at the brush's own opacity too.
        out = static_cast<IDataBrush*>(BlendSolid(below, above, opacity * next->GetOpacity()).p);
        return TRUE;
      }
      KORV_CHECK(kindOf(next) <= 4, E_INVALIDARG);
      return FALSE;
    }
    case EBrushType::Image: {
      QueryOr<IDataBrushImage>(accumulated, IID_IDataBrushImage, E_NOINTERFACE);
      KORV_CHECK(kindOf(next) <= 4, E_INVALIDARG);
      return FALSE;
    }
    case EBrushType::Visual:
    case EBrushType::LinearGradient:
    case EBrushType::RadialGradient:
      return FALSE;
    default:
      KORV_THROW(E_INVALIDARG);
  }
}

// Blends above onto beneath and returns the result as a new brush in the pixel format of beneath.
// Both inputs stay as they were, because the blend writes only into the local copy of the lower
// pixel.
CComPtr<IDataBrushSolid> COpacityGraphicsTreeProcessor::BlendSolid(IDataBrushSolid* beneath, IDataBrushSolid* above,
                                                                   double opacity) {
  KORV_CHECK_POINTER(beneath);
  KORV_CHECK_POINTER(above);
  // Each pixel is copied out of its colour (the colours keep their own
  // buffers) and described as a 1 x 1 image.
  struct SPixel {
    CAutoBufferT<std::uint8_t> bytes;
    SBitmapData image;
  };
  const auto take = [&](IDataBrushSolid* brush, SPixel& pixel) {
    const void* data = nullptr;
    std::size_t size = 0;
    SPixelFormat format{};
    GetSolidPixel(brush, &data, &size, &format);
    KORV_CHECK(size != 0, E_UNEXPECTED);
    pixel.bytes = CAutoBufferT<std::uint8_t>(size);
    std::memcpy(pixel.bytes.GetData(), data, size);
    // The format is kept with each pixel, because taking the second colour may change the alpha
    // mode of m_working while the first pixel's bytes still have the earlier layout.
    pixel.image.Format = format;
    // The image is one row of one pixel, so the row length is the whole size.
    pixel.image.Stride = size;
    pixel.image.Data = pixel.bytes.GetData();
    pixel.image.DataSize = size;
    pixel.image.Width = 1;
    pixel.image.Height = 1;
  };
  SPixel to, from;
  take(beneath, to);
  take(above, from);
  CImageBlend blend(from.image, to.image, static_cast<float>(opacity));
  blend.Blend(SRasterRect{0, 0, 1, 1}, POINT{0, 0});
  // The blend has written through to.image.Data, which points into to.bytes, so the result is read
  // from there.
  return MakeSolidBrush(to.image.Format, to.bytes.GetData(), static_cast<std::size_t>(to.image.DataSize));
}

// Returns a colour's pixel in the working format after fitting that format's alpha to the colour.
// The change to m_working stays for the next call, so callers must use the format returned with
// the bytes and not one from an earlier call.
void COpacityGraphicsTreeProcessor::GetSolidPixel(IDataBrushSolid* brush, const void** bytes, std::size_t* size,
                                                  SPixelFormat* format) {
  KORV_CHECK_POINTER(brush);
  KORV_CHECK_POINTER(bytes);
  KORV_CHECK_POINTER(size);
  KORV_CHECK_POINTER(format);
  CComPtr<IColorMatchedColor> color;
  KORV_CHECK_HR(brush->GetColor(&color));
  KORV_CHECK_POINTER(color.p);
  SPixelFormat own{};
  KORV_CHECK_HR(color->GetPixelFormat(&own));
  const auto colorMode = static_cast<std::uint32_t>(own.AlphaMode);
  KORV_CHECK(colorMode <= 2, E_UNEXPECTED);
  const auto workingMode = static_cast<std::uint32_t>(m_working.AlphaMode);
  if (own.AlphaMode == EAlphaMode::None) {
    // Dropping alpha takes one channel away: four channels become three, and the index goes back
    // to 0.
    if (m_working.AlphaMode != EAlphaMode::None) {
      KORV_CHECK(workingMode <= 2, E_UNEXPECTED);
      m_working.AlphaMode = EAlphaMode::None;
      m_working.ChannelCount -= 1;
      m_working.AlphaIndex = 0;
    }
  } else {
    KORV_CHECK(workingMode <= 2, E_UNEXPECTED);
    // Alpha is added behind the existing channels: with three channels its index is 3 and the
    // count becomes 4. If there was alpha already, count and index stay and only the mode changes.
    if (m_working.AlphaMode == EAlphaMode::None) {
      m_working.AlphaIndex = m_working.ChannelCount;
      m_working.ChannelCount += 1;
    }
    m_working.AlphaMode = own.AlphaMode;
  }
  KORV_CHECK_HR(color->GetMatchedColor(&m_working, bytes, size));
  KORV_CHECK_POINTER(*bytes);
  // The blend reads a whole pixel, so fewer bytes are refused: four channels of one byte need at
  // least 4.
  KORV_CHECK(*size >= m_working.ChannelCount * m_working.BytesPerChannel, E_UNEXPECTED);
  *format = m_working;
}

// The colour is set up with the same cache, profile and converter as the bitmap in RenderRegion,
// so solid and image regions share one colour setup. The bytes must be laid out as format says.
CComPtr<IDataBrushSolid> COpacityGraphicsTreeProcessor::MakeSolidBrush(const SPixelFormat& format, const void* bytes,
                                                                       std::size_t size) {
  CComPtr<IColorMatchedColor> color;
  KORV_CHECK_HR(m_factory->CreateColorMatchedColor(m_cache, m_profileUri, m_profile, m_converter, &color));
  KORV_CHECK_POINTER(color.p);
  KORV_CHECK_HR(color->SetColor(bytes, size, &format));
  CComPtr<IDataBrushSolid> brush;
  KORV_CHECK_HR(m_factory->CreateSolidBrush(&brush));
  KORV_CHECK_POINTER(brush.p);
  KORV_CHECK_HR(color->AddProfile(m_profileUri, m_profile));
  KORV_CHECK_HR(brush->SetColor(color));
  return brush;
}

// Cuts a region's bounds to the part the page can show, so that RenderRegion spends no pixels
// outside it. The page box is carried back into the regions' space: a box of 800 x 600 at the
// origin under scale 2 becomes 400 x 300, and with a margin of 1 it runs from -1 to 401 and from
// -1 to 301.
SRect COpacityGraphicsTreeProcessor::OnPage(const SRect& bounds, const CTransformT<double>& toRoot) const {
  // Without a page box there is nothing to cut to. Written as a negation, the test also catches a
  // NaN size.
  if (!(m_pageBox.Width > 0 && m_pageBox.Height > 0)) return bounds;
  // A singular placement puts the whole region on a line of the page, where
  // a fill covers nothing: one pixel's worth at the region's corner.
  if (toRoot.m11 * toRoot.m22 - toRoot.m12 * toRoot.m21 == 0) {
    const double pixel = 1.0 / LargerAxis(toRoot);
    return SRect(bounds.X, bounds.Y, pixel, pixel);
  }
  CTransformT<double> toRegions = toRoot;
  toRegions.Invert();
  double corners[8] = {m_pageBox.X, m_pageBox.Y, m_pageBox.X + m_pageBox.Width, m_pageBox.Y,
                       m_pageBox.X, m_pageBox.Y + m_pageBox.Height, m_pageBox.X + m_pageBox.Width,
                       m_pageBox.Y + m_pageBox.Height};
  // The 8 counts doubles, which is four corners.
  toRegions.TransformPoints(corners, 8);
  // A rotation or mirroring changes which corner is leftmost or topmost, so the box is rebuilt
  // from the extremes of all four.
  double left = corners[0], right = corners[0], top = corners[1], bottom = corners[1];
  for (int i = 2; i < 8; i += 2) {
    left = std::fmin(left, corners[i]);
    right = std::fmax(right, corners[i]);
    top = std::fmin(top, corners[i + 1]);
    bottom = std::fmax(bottom, corners[i + 1]);
  }
  // Two pixels of the region image, expressed in the regions' units.
  const double margin = 2.0 / LargerAxis(toRoot);
  left -= margin;
  top -= margin;
  right += margin;
  bottom += margin;
  // A nearly singular transform can overflow when inverted; the bounds are then left uncut.
  if (!(std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom))) return bounds;
  const double clippedLeft = std::fmax(bounds.X, left);
  const double clippedTop = std::fmax(bounds.Y, top);
  const double clippedRight = std::fmin(bounds.X + bounds.Width, right);
  const double clippedBottom = std::fmin(bounds.Y + bounds.Height, bottom);
  if (clippedRight > clippedLeft && clippedBottom > clippedTop) {
    return SRect(clippedLeft, clippedTop, clippedRight - clippedLeft, clippedBottom - clippedTop);
  }
  // Wholly off the page: one pixel's worth at the page's corner, which
  // nothing of the region reaches.
  return SRect(left, top, margin / 2, margin / 2);
}

// Draws the list, bottom entry first, into a bitmap that covers the region's visible bounds, and
// makes that bitmap the region's fill. The region needs its geometry beforehand. It may itself be
// an entry of the list, so its fill must not change until the entries have been copied.
void COpacityGraphicsTreeProcessor::RenderRegion(const Layer& list, IGraphicPath* region, double opacity,
                                                 IDataBrush* mask, const SRegionPaint& paint) {
  KORV_CHECK_POINTER(region);
  const CTransformT<double> identity;
  SRect bounds;
  BOOL hasBounds = FALSE;
  KORV_CHECK_HR(region->GetPathBounds(&identity, TRUE, &bounds, &hasBounds));
  KORV_CHECK(hasBounds && bounds.Width != 0 && bounds.Height != 0, E_UNEXPECTED);
  KORV_CHECK(
      std::isfinite(bounds.X) && std::isfinite(bounds.Y) && std::isfinite(bounds.Width) && std::isfinite(bounds.Height),
      E_UNEXPECTED);

  bounds = OnPage(bounds, paint.toRoot);

  // r pixels per unit of the regions' space: as many as one unit spans in the
  // root's own space, so a region image has the page's density.
  const double r = LargerAxis(paint.toRoot);
  // Edges move outwards to whole pixels so that no part of the bounds is lost. With X = 0.3, a
  // width of 1 and r = 2, the span 0.6 to 2.6 becomes 0 to 3, three pixels.
  const double left = std::floor(bounds.X * r);
  const double top = std::floor(bounds.Y * r);
  const double right = std::ceil((bounds.X + bounds.Width) * r);
  const double bottom = std::ceil((bounds.Y + bounds.Height) * r);
  const double width = right - left;
  const double height = bottom - top;
  // The width can still be 0 here: a width of 1e-20 at X = 5 vanishes in the addition, and floor
  // and ceil then both give 5 when r is 1.
  KORV_CHECK(std::isfinite(width) && std::isfinite(height) && width >= 1 && height >= 1, E_UNEXPECTED);
  const double limit = static_cast<double>(m_imagePixelLimit);
  constexpr double kSideLimit = 4294967295.0;         // a bitmap side is a u32
  constexpr double kCountLimit = 9007199254740992.0;  // 2^53: exact in a double and in a u64
  // These bounds make the later casts to 32 and 64 bits exact.
  KORV_CHECK(width <= limit && height <= limit && width * height <= limit && width <= kSideLimit &&
                 height <= kSideLimit && width * height <= kCountLimit,
             E_OUTOFMEMORY);
  const auto pixels = static_cast<std::uint64_t>(width * height);
  // Compared by subtraction, since a sum could wrap. With a limit of 100, 70 used and 40 wanted,
  // 70 is more than 60 and the region is refused. The first test keeps the subtraction itself from
  // wrapping.
  KORV_CHECK(pixels <= m_runPixelLimit && m_runPixels <= m_runPixelLimit - pixels, E_OUTOFMEMORY);
  m_runPixels += pixels;

  // The box in the regions' space, painted whole by every entry; the region's
  // own shape cuts the result when the region is drawn.
  CComPtr<IPointBuffer> box;
  KORV_CHECK_HR(m_factory->CreatePointBuffer(PointPrecisionDouble, &box));
  KORV_CHECK_POINTER(box.p);
  // The whole-pixel edges are divided by r again, so that the root's transform puts them back on
  // pixel borders and the box fills the bitmap exactly. At r = 2, pixels 0 to 3 are 0 to 1.5 here.
  const double start[2] = {left / r, top / r};
  const double toRight = right / r;
  const double toBottom = bottom / r;
  const double toLeft = left / r;
  KORV_CHECK_HR(box->AddSegment(start, sizeof(start), 2, SegmentMove));
  KORV_CHECK_HR(box->AddSegment(&toRight, sizeof(double), 1, SegmentLineH));
  KORV_CHECK_HR(box->AddSegment(&toBottom, sizeof(double), 1, SegmentLineV));
  KORV_CHECK_HR(box->AddSegment(&toLeft, sizeof(double), 1, SegmentLineH));
  KORV_CHECK_HR(box->AddSegment(nullptr, 0, 0, SegmentClose));
  CComPtr<IDataPath> boxData;
  KORV_CHECK_HR(m_factory->CreateDataPath(box, &boxData));
  KORV_CHECK_POINTER(boxData.p);
  KORV_CHECK_HR(boxData->SetFillRule(1));
  CComPtr<IGraphicPath> boxTemplate;
  KORV_CHECK_HR(region->Clone(&boxTemplate));
  KORV_CHECK_POINTER(boxTemplate.p);
  KORV_CHECK_HR(boxTemplate->SetData(boxData));

  CComPtr<IGraphicRoot> root;
  KORV_CHECK_HR(m_factory->CreateRoot(&root));
  KORV_CHECK_POINTER(root.p);
  CComPtr<IGraphicsTreeNavigator> tree;
  KORV_CHECK_HR(m_factory->CreateNavigator(root, &tree));
  KORV_CHECK_POINTER(tree.p);
  // One unit of the regions' space is r pixels; the box's corner is pixel (0, 0).
  const CTransformT<double> place(r, 0, 0, r, -left, -top);
  KORV_CHECK_HR(root->SetTransform(&place));
  // Opacity and mask sit on the root, so they act once on the finished stack; set on each entry,
  // they would let lower entries show through upper ones.
  KORV_CHECK_HR(root->SetOpacity(opacity));
  if (mask != nullptr) KORV_CHECK_HR(root->SetOpacityMask(mask));

  for (const CComPtr<IGraphic>& entry : list) {
    CComPtr<IGraphicPath> path = QueryOr<IGraphicPath>(entry, IID_IGraphicPath, E_NOINTERFACE);
    KORV_CHECK(path->HasFill() && !path->HasStroke(), E_UNEXPECTED);
    CComPtr<IGraphicPath> copy;
    // Each entry gets its own clone, because fill, opacity and mask differ. The caller's pieces
    // are only read.
    KORV_CHECK_HR(boxTemplate->Clone(&copy));
    KORV_CHECK_POINTER(copy.p);
    CComPtr<IDataBrush> fill;
    KORV_CHECK_HR(path->GetFill(&fill));
    KORV_CHECK_POINTER(fill.p);
    KORV_CHECK_HR(copy->SetFill(fill));
    KORV_CHECK_HR(copy->SetOpacity(path->GetOpacity()));
    if (path->HasOpacityMask()) {
      CComPtr<IDataBrush> pieceMask;
      KORV_CHECK_HR(path->GetOpacityMask(&pieceMask));
      KORV_CHECK_HR(copy->SetOpacityMask(pieceMask));
    }
    // The order of appending is the order of painting, so the list must run from bottom to top.
    KORV_CHECK_HR(tree->AppendChild(root, copy));
  }

  // The page image is opaque RGB on white. Any other image has alpha as its fourth channel and
  // starts fully transparent, so that what lies beneath can show through.
  const SPixelFormat format =
      paint.page ? SPixelFormat{3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB, 0}
                 : SPixelFormat{4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::RGB, 0};
  CComPtr<IBitmap> bitmap;
  KORV_CHECK_HR(CreateBitmap(format, SBitmapSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)},
                             SResolution{96, 96}, &bitmap));
  KORV_CHECK_POINTER(bitmap.p);
  const std::uint8_t white[3] = {255, 255, 255};
  const std::uint8_t clear[4] = {0, 0, 0, 0};
  if (paint.page) {
    KORV_CHECK_HR(bitmap->Fill(white, sizeof(white)));
  } else {
    KORV_CHECK_HR(bitmap->Fill(clear, sizeof(clear)));
  }

  CComPtr<IGraphicsTreeRenderer> renderer;
  KORV_CHECK_HR(CreateGraphicsTreeRenderer(&renderer));
  KORV_CHECK_POINTER(renderer.p);
  KORV_CHECK_HR(renderer->SetAliasing(1));
  KORV_CHECK_HR(renderer->RenderTree(tree, FALSE, bitmap));
  renderer.Release();

  if (!paint.page) {
    CComPtr<IBitmapEx> extended = QueryOr<IBitmapEx>(bitmap, IID_IBitmapEx, E_NOINTERFACE);
    // The bitmap was created with straight alpha; after drawing, its pixels are declared
    // premultiplied before the image takes it over.
    KORV_CHECK_HR(extended->MarkPremultiplied());
  }
  CComPtr<IColorMatchedBitmap> image;
  KORV_CHECK_HR(m_factory->CreateColorMatchedBitmap(m_cache, m_profileUri, m_profile, m_converter, &image));
  KORV_CHECK_POINTER(image.p);
  KORV_CHECK_HR(image->SetBitmap(bitmap));
  KORV_CHECK_HR(image->AddProfile(m_profileUri, m_profile));

  CComPtr<IDataBrushImage> brush;
  KORV_CHECK_HR(m_factory->CreateImageBrush(&brush));
  KORV_CHECK_POINTER(brush.p);
  const SRect viewport = bounds;
  // The viewbox is the viewport's rectangle in the bitmap's pixels, without the rounding added at
  // the edges. In the example of 0.3 and width 1 at r = 2, it starts at 0.6 and is 2 wide. Mapping
  // all three pixels onto the viewport would shrink the picture.
  const SRect viewbox(bounds.X * r - left, bounds.Y * r - top, bounds.Width * r, bounds.Height * r);
  KORV_CHECK_HR(brush->SetViewport(&viewport));
  KORV_CHECK_HR(brush->SetViewbox(&viewbox));
  KORV_CHECK_HR(brush->SetImage(image));
  KORV_CHECK_HR(region->SetFill(brush));
}

}  // namespace Korv
