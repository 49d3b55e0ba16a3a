// The raster context over one pixel format: settings of the next draw, the AGG
// pipeline over the target's pixels (pixel format, renderer, clip-masked
// variants) and the draws themselves. Instantiated once per raster pixel
// format, each in a translation unit of its own (CRasterContext<Format>.cpp).
#pragma once

#include <agg_alpha_mask_u8.h>
#include <agg_conv_curve.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_amask_adaptor.h>
#include <agg_pixfmt_rgb.h>
#include <agg_pixfmt_rgba.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_trans_affine.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "AddLineVertices.h"
#include "AppendMappedSegments.h"
#include "BlendColorSpanRgba8.h"
#include "BlendSolidSpanRgb8.h"
#include "CAGGPath.h"
#include "CAutoBufferT.h"
#include "CColorType.h"
#include "CException.h"
#include "CHeldT.h"
#include "CImageBlend.h"
#include "CImageBlenderT.h"
#include "CRasterPaintSolid.h"
#include "CRasterPath.h"
#include "CUnknownImplT.h"
#include "ERasterColorType.h"
#include "ERasterPaintKind.h"
#include "ERasterPixelFormat.h"
#include "GetRasterPixelFormat.h"
#include "IAGGImage.h"
#include "IAGGPath.h"
#include "IRasterContext.h"
#include "IRasterPaintImage.h"
#include "IRasterPaintSolid.h"
#include "RasterGradient.h"
#include "TakeSweptRectangle.h"
#include "agg_pixfmt_blender_plugin_adaptor.h"

namespace Korv {

template <class TPixFmt, ERasterPixelFormat TFormat>
class CRasterContext final : public CUnknownImplT<IRasterContext, IID_IRasterContext> {
 public:
  using PixFmt = TPixFmt;
  using Color = typename PixFmt::color_type;
  using Mask = agg::amask_no_clip_gray8;
  using MaskedPixFmt = agg::pixfmt_amask_adaptor<PixFmt, Mask>;
  using Renderer = agg::renderer_base<PixFmt>;
  using MaskedRenderer = agg::renderer_base<MaskedPixFmt>;
  // The blender plug-in pipeline: the adaptor over the pixel format, alone or
  // under the clip mask.
  using PluginPixFmt = pixfmt_blender_plugin_adaptor<PixFmt>;
  using PluginRenderer = agg::renderer_base<PluginPixFmt>;
  using MaskedPluginPixFmt = agg::pixfmt_amask_adaptor<PluginPixFmt, Mask>;
  using MaskedPluginRenderer = agg::renderer_base<MaskedPluginPixFmt>;

  static constexpr double kCoordinateLimit = 1000000.0;

  explicit CRasterContext(const SPixelFormat* format) : m_dashes(20) {
    KORV_CHECK_POINTER(format);
    m_targetFormat = *format;
  }

  HRESULT SetClipMask(IRasterImage* mask, std::int32_t, const SRasterRect*) override {
    KORV_TRY {
      KORV_CHECK_POINTER(mask);
      CHeldT<IAGGImage> inner;
      KORV_CHECK_HR(inner.Query(mask, IID_IAGGImage));
      if (m_bound) {
        // One 8-bit channel covering the target: the mask reads the byte at
        // each target pixel without bounds checks.
        SPixelFormat format;
        SBitmapSize size;
        KORV_CHECK_HR(mask->GetPixelFormat(&format));
        KORV_CHECK_HR(mask->GetSize(&size));
        if (format.ChannelCount != 1 || format.BytesPerChannel != 1 || size.Width < m_rbuf->width() ||
            size.Height < m_rbuf->height()) {
          DropClipMask();
          KORV_THROW(E_INVALIDARG);
        }
      }
      m_maskImage.Set(mask);
      KORV_CHECK(m_bound, E_PENDING);
      // From here a failure leaves no usable mask.
      m_clipEnabled = 0;
      m_maskUsable = false;
      agg::rendering_buffer* buffer = nullptr;
      KORV_CHECK_HR(inner.Get()->GetRenderingBuffer(&buffer));
      KORV_CHECK(buffer != nullptr, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
      if (!m_mask) {
        m_mask = std::make_unique<Mask>(*buffer);
        m_maskedPixFmt = std::make_unique<MaskedPixFmt>(*m_pixfmt, *m_mask);
        m_maskedRenderer = std::make_unique<MaskedRenderer>(*m_maskedPixFmt);
        m_maskedPluginPixFmt = std::make_unique<MaskedPluginPixFmt>(*m_pluginAdaptor, *m_mask);
        m_maskedPluginRenderer = std::make_unique<MaskedPluginRenderer>(*m_maskedPluginPixFmt);
      } else {
        m_mask->attach(*buffer);
        m_maskedPixFmt->attach_pixfmt(*m_pixfmt);
        m_maskedPixFmt->attach_alpha_mask(*m_mask);
        m_maskedRenderer->attach(*m_maskedPixFmt);
        m_maskedPluginPixFmt->attach_alpha_mask(*m_mask);
        m_maskedPluginRenderer->attach(*m_maskedPluginPixFmt);
      }
      m_maskInner.Set(inner.Get());
      m_maskUsable = true;
    }
    KORV_CATCH_RETURN
  }

  HRESULT EnableClipMask(std::int32_t enable) override {
    if (enable == 0) {
      m_clipEnabled = 0;
      return S_OK;
    }
    if (enable != 1) return E_INVALIDARG;
    if (!m_maskedRenderer || !m_maskUsable) return E_PENDING;
    m_clipEnabled = 1;
    return S_OK;
  }

  HRESULT SetClearColor(const void* color, std::size_t size, const SPixelFormat* format) override {
    KORV_TRY {
      Color converted;
      CColorType::Convert(converted, color, size, format);
      m_clearColor = converted;
    }
    KORV_CATCH_RETURN
  }

  HRESULT ClearRect(const SRasterRect* rect) override {
    KORV_TRY {
      KORV_CHECK_POINTER(rect);
      KORV_CHECK(m_bound && m_targetUsable, E_PENDING);
      const auto width = static_cast<std::uint32_t>(rect->width);
      const auto height = static_cast<std::uint32_t>(rect->height);
      if (width == 0 || height == 0) return S_OK;
      // Ranges in 64 bits, clipped to the target before any row is visited.
      const std::int64_t right = static_cast<std::int64_t>(m_rbuf->width()) - 1;
      const std::int64_t bottom = static_cast<std::int64_t>(m_rbuf->height()) - 1;
      const std::int64_t x0 = rect->x < 0 ? 0 : rect->x;
      const std::int64_t y0 = rect->y < 0 ? 0 : rect->y;
      std::int64_t x1 = static_cast<std::int64_t>(rect->x) + width - 1;
      std::int64_t y1 = static_cast<std::int64_t>(rect->y) + height - 1;
      if (x1 > right) x1 = right;
      if (y1 > bottom) y1 = bottom;
      if (x0 > x1 || y0 > y1) return S_OK;
      for (std::int64_t y = y0; y <= y1; ++y) {
        m_pixfmt->copy_hline(static_cast<int>(x0), static_cast<int>(y), static_cast<unsigned>(x1 - x0 + 1),
                             m_clearColor);
      }
    }
    KORV_CATCH_RETURN
  }

  HRESULT DrawPath(IRasterPath* path, EDrawPathMode mode) override {
    KORV_TRY {
      KORV_CHECK(m_rasterizer, E_PENDING);
      KORV_CHECK(m_targetUsable, E_PENDING);
      KORV_CHECK_POINTER(path);
      const auto modeValue = static_cast<std::uint32_t>(mode);
      KORV_CHECK(modeValue <= 3, E_INVALIDARG);
      if (mode == EDrawPathMode::None) return S_OK;
      // The SDK's own raster path hands over its inner store as held; any
      // other is asked for it.
      CHeldT<IAGGPath> inner;
      IAGGPath* store = nullptr;
      // What the SDK's own store knows of its vertices, read before it is
      // handed out.
      bool extentKnown = false;
      bool inside = false;
      bool knownCurves = false;
      if (typeid(*path) == typeid(CRasterPath)) {
        CAGGPath* own = static_cast<CRasterPath*>(path)->HeldInner();
        extentKnown = own->KnownExtent(kCoordinateLimit, &inside, &knownCurves);
        store = own;
      } else {
        KORV_CHECK_HR(inner.Query(path, IID_IAGGPath));
        store = inner.Get();
      }
      agg::path_storage* storage = nullptr;
      const agg::trans_affine* pending = nullptr;
      KORV_CHECK_HR(store->GetPathStorageDeferred(&storage, &pending));
      KORV_CHECK_POINTER(storage);
      if ((mode == EDrawPathMode::Fill || mode == EDrawPathMode::FillAndStroke) && m_fillPaint) {
        IScanlineRasterizer* rasterizer = m_rasterizer.Get();
        KORV_CHECK_HR(rasterizer->Reset());
        // A path that the copy would leave as it is is drawn from its own store.
        agg::path_storage* drawn = storage;
        bool curves = knownCurves;
        if (pending != nullptr || !PathTransformIsIdentity() ||
            !(extentKnown ? inside : InsideLimits(*storage, curves))) {
          CopyTransformed(*storage, pending);
          drawn = &m_drawPath;
          curves = HoldsCurves(m_drawPath, 0);
        }
        FillDrawPath(*drawn, curves);
      }
      if ((mode == EDrawPathMode::Stroke || mode == EDrawPathMode::FillAndStroke) && m_strokePaint &&
          m_strokeThickness > 0) {
        KORV_THROW_DESC(E_NOTIMPL, u"Warning - Native strokes not supported by Rasterizer.");
      }
    }
    KORV_CATCH_RETURN
  }

  HRESULT FillSegmentsF(const float* values, std::uint64_t valueCount, const BYTE* types, std::int32_t count,
                        const CTransformT<double>* geometry, BOOL axisLines = FALSE) override {
    return FillFloatSegments(values, valueCount, types, count, geometry, axisLines != FALSE, false);
  }

  HRESULT FillSegmentsAndArcsF(const float* values, std::uint64_t valueCount, const BYTE* types,
                               std::int32_t count, const CTransformT<double>* geometry) override {
    return FillFloatSegments(values, valueCount, types, count, geometry, true, true);
  }

  // FillSegmentsF, arcs taken too when arcs.
  HRESULT FillFloatSegments(const float* values, std::uint64_t valueCount, const BYTE* types, std::int32_t count,
                            const CTransformT<double>* geometry, bool axisLines, bool arcs) {
    KORV_TRY {
      KORV_CHECK_POINTER(geometry);
      // The drawn path is built first: segments a raster path would refuse,
      // or takes alone, are known only on the way.
      const agg::trans_affine own(geometry->m11, geometry->m12, geometry->m21, geometry->m22, geometry->dx,
                                  geometry->dy);
      const agg::trans_affine* first = geometry->IsIdentity() ? nullptr : &own;
      const agg::trans_affine* second = PathTransformIsIdentity() ? nullptr : &m_pathTransform;
      // A few moves, lines and closes (a rectangle) go to the rasterizer as
      // the list of vertices the drawn path would hold, when it takes them so.
      CRectangleCoverage::SVertex listed[CRectangleCoverage::kMaxVertices];
      const int listedCount =
          count <= CRectangleCoverage::kMaxVertices
              ? MapLineSegments(listed, CRectangleCoverage::kMaxVertices, values, valueCount, types, count, first,
                                second, kCoordinateLimit, axisLines)
              : -1;
      if (listedCount >= 0 && m_rasterizer && m_targetUsable && m_fillPaint) {
        IScanlineRasterizer* rasterizer = m_rasterizer.Get();
        KORV_CHECK_HR(rasterizer->Reset());
        const HRESULT added = AddLineVertices(rasterizer, listed, listedCount);
        if (added != S_FALSE) {
          KORV_CHECK_HR(added);
          FillAdded();
          return S_OK;
        }
      }
      // A longer outline without arcs goes to the anti-aliased rasterizer as
      // it is mapped and flattened, as the list below would be added.
      if (!arcs && m_rasterizer && m_targetUsable && m_fillPaint &&
          FillMappedLines(values, valueCount, types, count, first, second, axisLines))
        return S_OK;
      // The curves are flattened on the way, into the lines the flattener
      // would hand on, listed as the drawn path would hold them: the
      // rasterizer takes the list as it stands (a kind that does not, the
      // drawn path holding it).
      if (!AppendMappedLines(m_mappedVertices, m_mappedCurves, values, valueCount, types, count, first, second,
                             kCoordinateLimit, axisLines, arcs))
        return S_FALSE;
      KORV_CHECK(m_rasterizer, E_PENDING);
      KORV_CHECK(m_targetUsable, E_PENDING);
      if (m_fillPaint) {
        IScanlineRasterizer* rasterizer = m_rasterizer.Get();
        KORV_CHECK_HR(rasterizer->Reset());
        const std::size_t total = m_mappedVertices.size();
        HRESULT added = S_FALSE;
        if (total != 0 && total <= static_cast<std::size_t>(INT_MAX))
          added = AddLineVertices(rasterizer, m_mappedVertices.data(), static_cast<int>(total));
        if (added == S_FALSE) {
          m_drawPath.remove_all();
          for (const CRectangleCoverage::SVertex& v : m_mappedVertices)
            m_drawPath.vertices().add_vertex(v.x, v.y, v.command);
          added = rasterizer->AddLinePath(m_drawPath);
        }
        KORV_CHECK_HR(added);
        FillAdded();
      }
    }
    KORV_CATCH_RETURN
  }

  // Fills what AddMappedLines adds of the segments; false, with nothing
  // done, when it adds nothing. Out of line, so that the short paths above
  // keep their small frame.
  [[gnu::noinline]] bool FillMappedLines(const float* values, std::uint64_t valueCount, const BYTE* types,
                                         std::int32_t count, const agg::trans_affine* first,
                                         const agg::trans_affine* second, bool axisLines) {
    const HRESULT added = AddMappedLines(m_rasterizer.Get(), m_mappedCurves, values, valueCount, types, count, first,
                                         second, kCoordinateLimit, axisLines);
    if (added == S_FALSE) return false;
    KORV_CHECK_HR(added);
    FillAdded();
    return true;
  }

  HRESULT DrawImage(IRasterImage* source, const SRasterRect* sourceRect, const POINT* destinationOrigin,
                    double opacity) override {
    KORV_TRY {
      KORV_CHECK_POINTER(source);
      KORV_CHECK_POINTER(sourceRect);
      KORV_CHECK_POINTER(destinationOrigin);
      SBitmapData sourceData;
      SBitmapData targetData;
      GetBitmapData(source, sourceData);
      GetBitmapData(m_target.Get(), targetData);
      const CImageBlend blend(sourceData, targetData, static_cast<float>(opacity));
      if (m_clipEnabled == 1) {
        SBitmapData maskData;
        GetBitmapData(m_maskImage.Get(), maskData);
        blend.BlendMasked(*sourceRect, *destinationOrigin, maskData);
      } else {
        blend.Blend(*sourceRect, *destinationOrigin);
      }
    }
    KORV_CATCH_RETURN
  }

  HRESULT SetPaint(IRasterPaint* paint, EDrawPathMode which) override {
    switch (which) {
      case EDrawPathMode::Fill:
        m_fillPaint.Set(paint);
        return S_OK;
      case EDrawPathMode::Stroke:
        m_strokePaint.Set(paint);
        return S_OK;
      case EDrawPathMode::FillAndStroke:
        m_fillPaint.Set(paint);
        m_strokePaint.Set(paint);
        return S_OK;
      case EDrawPathMode::None:
        return S_OK;
    }
    return E_INVALIDARG;
  }

  HRESULT SetTarget(IRasterImage* target) override {
    KORV_TRY {
      KORV_CHECK_POINTER(target);
      CHeldT<IAGGImage> inner;
      KORV_CHECK_HR(inner.Query(target, IID_IAGGImage));
      // The image must be of this context's layout, or its pixels would be
      // written with another pixel size.
      SPixelFormat format;
      KORV_CHECK_HR(target->GetPixelFormat(&format));
      ERasterPixelFormat rasterFormat{};
      KORV_CHECK(GetRasterPixelFormat(format, &rasterFormat) == S_OK && rasterFormat == TFormat, E_INVALIDARG);
      m_target.Set(target);
      m_targetUsable = false;
      agg::rendering_buffer* buffer = nullptr;
      KORV_CHECK_HR(inner.Get()->GetRenderingBuffer(&buffer));
      KORV_CHECK(buffer != nullptr, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
      const bool resized = m_bound && (buffer->width() != m_width || buffer->height() != m_height);
      m_rbuf = buffer;
      if (!m_pixfmt) {
        m_pixfmt = std::make_unique<PixFmt>(*buffer);
        m_renderer = std::make_unique<Renderer>(*m_pixfmt);
      } else {
        m_pixfmt->attach(*buffer);
        m_renderer->attach(*m_pixfmt);
      }
      if (!m_pluginAdaptor) {
        m_pluginAdaptor = std::make_unique<PluginPixFmt>(*m_pixfmt, PluginColorFormat());
        m_pluginRenderer = std::make_unique<PluginRenderer>(*m_pluginAdaptor);
      } else {
        m_pluginAdaptor->attach_pixfmt(*m_pixfmt);
        m_pluginRenderer->attach(*m_pluginAdaptor);
      }
      m_width = buffer->width();
      m_height = buffer->height();
      m_targetInner.Set(inner.Get());
      m_bound = true;
      m_targetUsable = true;
      if (m_maskedRenderer) {
        m_maskedPixFmt->attach_pixfmt(*m_pixfmt);
        m_maskedRenderer->attach(*m_maskedPixFmt);
        m_maskedPluginRenderer->attach(*m_maskedPluginPixFmt);
      }
      if (resized) {
        // Another size: the clip mask no longer covers the target and the
        // scanline rasterizer's box is renewed.
        DropClipMask();
        if (m_rasterizer) {
          const SRect box(0, 0, m_width, m_height);
          KORV_CHECK_HR(m_rasterizer.Get()->SetClipBox(&box));
        }
      }
    }
    KORV_CATCH_RETURN
  }

  HRESULT SetTransform(const CTransformT<double>* matrix, std::int32_t which) override {
    if (matrix == nullptr) return E_POINTER;
    switch (which) {
      case 0:
        return CopyTransform(&m_pathTransform, matrix);
      case 1:
        return CopyTransform(&m_strokeMatrixA, matrix);
      case 2:
        return CopyTransform(&m_fillTransform, matrix);
      case 3:
        return CopyTransform(&m_strokeMatrixB, matrix);
      default:
        return E_INVALIDARG;
    }
  }

  HRESULT SetOpacity(double opacity, std::int32_t which) override {
    const double value = ClampOpacity(opacity);
    if (which == 0) {
      m_fillOpacity = value;
    } else if (which == 1) {
      m_strokeOpacity = value;
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }

  HRESULT SetFillRule(EFillRule rule) override {
    if (rule != EFillRule::EvenOdd && rule != EFillRule::NonZero) return E_INVALIDARG;
    m_fillRule = rule;
    return S_OK;
  }

  HRESULT SetStrokeThickness(double thickness) override {
    m_strokeThickness = thickness;
    return S_OK;
  }
  HRESULT SetStrokeStartCap(ELineCap cap) override { return SetCap(m_startCap, cap); }
  HRESULT SetStrokeEndCap(ELineCap cap) override { return SetCap(m_endCap, cap); }
  HRESULT SetStrokeDashCap(ELineCap cap) override { return SetCap(m_dashCap, cap); }
  HRESULT SetStrokeLineJoin(ELineJoin join) override {
    if (static_cast<std::uint32_t>(join) > 2) return E_INVALIDARG;
    m_lineJoin = join;
    return S_OK;
  }
  HRESULT SetStrokeMiterLimit(double limit) override {
    m_miterLimit = limit;
    return S_OK;
  }
  HRESULT SetStrokeDashOffset(double offset) override {
    m_dashOffset = offset;
    return S_OK;
  }

  HRESULT SetStrokeDashArray(const double* values, std::size_t count) override {
    KORV_TRY {
      if (values == nullptr || count == 0) {
        m_dashCount = 0;
        return S_OK;
      }
      const std::size_t n = count + (count & 1);
      KORV_CHECK(n >= count, E_OUTOFMEMORY);
      double* buffer = m_dashes.Reserve(n);
      std::memcpy(buffer, values, count * sizeof(double));
      if (n != count) buffer[n - 1] = values[count - 1];
      m_dashCount = n;
    }
    KORV_CATCH_RETURN
  }

  // A bound context attaches the plug-in to its adaptor; null only clears the
  // member, so the next draw bypasses the adaptor.
  HRESULT SetBlenderPlugin(IBlenderPlugin* plugin) override {
    m_plugin.Set(plugin);
    if (plugin != nullptr && !m_bound) return E_PENDING;
    if (plugin != nullptr) m_pluginAdaptor->attach(plugin);
    return S_OK;
  }

  HRESULT SetScanlineRasterizer(IScanlineRasterizer* rasterizer) override {
    KORV_TRY {
      KORV_CHECK_POINTER(rasterizer);
      KORV_CHECK(m_bound, E_PENDING);
      m_rasterizer.Set(rasterizer);
      SBitmapSize size;
      KORV_CHECK_HR(m_target.Get()->GetSize(&size));
      const SRect box(0, 0, size.Width, size.Height);
      KORV_CHECK_HR(rasterizer->SetClipBox(&box));
    }
    KORV_CATCH_RETURN
  }

  // Draws the rasterizer's coverage with the paint; see the solid, gradient and
  // image branches.
  HRESULT RenderPaint(IRasterPaint* paint, const agg::trans_affine* paintTransform, double opacity) {
    KORV_TRY {
      KORV_CHECK(m_rasterizer, E_PENDING);
      KORV_CHECK_POINTER(paint);
      ERasterPaintKind kind{};
      KORV_CHECK_HR(paint->GetKind(&kind));
      switch (kind) {
        case ERasterPaintKind::Solid:
          RenderSolid(paint, opacity);
          break;
        case ERasterPaintKind::LinearGradient:
        case ERasterPaintKind::RadialGradient: {
          KORV_CHECK_POINTER(paintTransform);
          RenderGradient<Color>(
              paint, kind, *paintTransform, opacity, [this] { PreparePlugin(); },
              [this](auto& generator) { SweepSpans(generator); });
          break;
        }
        case ERasterPaintKind::Image:
          RenderImage(paint, opacity);
          break;
        default:
          KORV_THROW(E_INVALIDARG);
      }
    }
    KORV_CATCH_RETURN
  }

  // Fills a bitmap description from a raster image; throws on failure.
  static void GetBitmapData(IRasterImage* image, SBitmapData& data) {
    KORV_CHECK_POINTER(image);
    KORV_CHECK_HR(image->GetPixelFormat(&data.Format));
    KORV_CHECK_HR(image->GetStride(&data.Stride));
    KORV_CHECK_HR(image->GetBuffer(&data.Data, &data.DataSize));
    SBitmapSize size;
    KORV_CHECK_HR(image->GetSize(&size));
    data.Width = size.Width;
    data.Height = size.Height;
  }

  static HRESULT CopyTransform(agg::trans_affine* target, const CTransformT<double>* source) {
    if (target == nullptr || source == nullptr) return E_POINTER;
    *target = agg::trans_affine(source->m11, source->m12, source->m21, source->m22, source->dx, source->dy);
    return S_OK;
  }

  static double ClampOpacity(double opacity) {
    if (opacity > 1.0) return 1.0;
    if (!(opacity >= 0.0)) return 0.0;
    return opacity;
  }

  // Read-only views of the settings, for tests.
  const agg::trans_affine& PathTransform() const { return m_pathTransform; }
  const agg::trans_affine& FillTransform() const { return m_fillTransform; }
  double FillOpacity() const { return m_fillOpacity; }
  double StrokeOpacity() const { return m_strokeOpacity; }
  EFillRule FillRule() const { return m_fillRule; }
  IRasterPaint* FillPaint() const { return m_fillPaint.Get(); }
  IRasterPaint* StrokePaint() const { return m_strokePaint.Get(); }
  std::uint64_t DashCount() const { return m_dashCount; }
  const double* Dashes() const { return m_dashes.GetData(); }
  ELineJoin LineJoin() const { return m_lineJoin; }
  ELineCap StartCap() const { return m_startCap; }
  double MiterLimit() const { return m_miterLimit; }
  std::int32_t ClipMaskEnabled() const { return m_clipEnabled; }

 private:
  static HRESULT SetCap(ELineCap& target, ELineCap cap) {
    if (static_cast<std::uint32_t>(cap) > 3) return E_INVALIDARG;
    target = cap;
    return S_OK;
  }

  void DropClipMask() {
    m_clipEnabled = 0;
    m_maskUsable = false;
    m_maskImage.Set(nullptr);
    m_maskInner.Set(nullptr);
  }

  // Fills the drawn path (m_drawPath or a stored one) with the fill paint
  // under the fill rule; curves: whether the path holds any (HoldsCurves).
  void FillDrawPath(agg::path_storage& drawn, bool curves) {
    IScanlineRasterizer* rasterizer = m_rasterizer.Get();
    HRESULT added = S_OK;
    if (curves) {
      // Rewound, the kept flattener is as a new one over the drawn path; it
      // is left on m_drawPath.
      m_curve.attach(drawn);
      m_curve.rewind(0);
      added = rasterizer->AddPath(&m_curve);
      m_curve.attach(m_drawPath);
    } else {
      // The flattener would hand the vertices on as they are.
      added = rasterizer->AddLinePath(drawn);
    }
    KORV_CHECK_HR(added);
    FillAdded();
  }

  // Fills what was added to the rasterizer with the fill paint under the fill
  // rule.
  void FillAdded() {
    KORV_CHECK_HR(m_rasterizer.Get()->SetFillingRule(m_fillRule == EFillRule::NonZero ? 0u : 1u));
    KORV_CHECK_HR(RenderPaint(m_fillPaint.Get(), &m_fillTransform, m_fillOpacity));
  }

  // Copies path into m_drawPath, every drawing vertex transformed (unless the
  // path transform is the identity) and clamped, up to and with its first
  // stop command (nothing reads past one). The blocks of the last path drawn
  // are reused: no allocation per path once they are large enough.
  void CopyTransformed(const agg::path_storage& path, const agg::trans_affine* pending) {
    m_drawPath.remove_all();
    const bool identity = PathTransformIsIdentity();
    const unsigned total = path.total_vertices();
    for (unsigned i = 0; i < total; ++i) {
      double x = 0;
      double y = 0;
      const unsigned command = path.vertex(i, &x, &y);
      if (command >= agg::path_cmd_move_to && command <= 14) {
        // The path's own pending matrix first, as if it had been applied to
        // the store (up to the first stop, where this copy ends too).
        if (pending != nullptr) pending->transform(&x, &y);
        if (!identity) m_pathTransform.transform(&x, &y);
        x = Clamp(x);
        y = Clamp(y);
      }
      m_drawPath.vertices().add_vertex(x, y, command);
      if (command == agg::path_cmd_stop) break;
    }
  }

  // Whether any command of the path from vertex `from` on is a quadratic or
  // cubic curve's, which the flattener turns into lines.
  static bool HoldsCurves(const agg::path_storage& path, unsigned from) {
    const unsigned total = path.total_vertices();
    for (unsigned i = from; i < total; ++i) {
      const unsigned command = path.command(i);
      if (command == agg::path_cmd_curve3 || command == agg::path_cmd_curve4) return true;
    }
    return false;
  }

  // Whether every drawing vertex up to the first stop command lies within the
  // clamping limits (a NaN does not): the copy of such a path under the
  // identity would hold the same vertices. When it answers true, curves is
  // HoldsCurves(path, 0), found in the same pass.
  static bool InsideLimits(const agg::path_storage& path, bool& curves) {
    const unsigned total = path.total_vertices();
    bool curved = false;
    for (unsigned i = 0; i < total; ++i) {
      double x = 0;
      double y = 0;
      const unsigned command = path.vertex(i, &x, &y);
      if (command == agg::path_cmd_stop) {
        // Past the stop only the commands count.
        curves = curved || HoldsCurves(path, i + 1);
        return true;
      }
      // The curve commands are 3 and 4.
      curved |= command - static_cast<unsigned>(agg::path_cmd_curve3) < 2u;
      if (command >= agg::path_cmd_move_to && command <= 14 &&
          !(x <= kCoordinateLimit && x >= -kCoordinateLimit && y <= kCoordinateLimit && y >= -kCoordinateLimit)) {
        return false;
      }
    }
    curves = curved;
    return true;
  }

  // The path transform's identity test, kept with the matrix it was made on:
  // most draws in a row share one (the test asks frexp and ldexp of each
  // value).
  bool PathTransformIsIdentity() {
    double now[6];
    m_pathTransform.store_to(now);
    if (!m_identityKnown || !SameBits(now, m_identityTested)) {
      m_identity = m_pathTransform.is_identity();
      std::memcpy(m_identityTested, now, sizeof now);
      m_identityKnown = true;
    }
    return m_identity;
  }

  // Whether the six values are bit for bit the same (what comparing their
  // bytes tells), without a call for it.
  static bool SameBits(const double (&a)[6], const double (&b)[6]) {
    std::uint64_t differ = 0;
    for (int i = 0; i < 6; ++i) differ |= std::bit_cast<std::uint64_t>(a[i]) ^ std::bit_cast<std::uint64_t>(b[i]);
    return differ == 0;
  }

  static double Clamp(double v) {
    if (v > kCoordinateLimit) return kCoordinateLimit;
    if (!(v >= -kCoordinateLimit)) return -kCoordinateLimit;
    return v;
  }

  // With a plug-in attached, solid and gradient colours are described to it
  // as straight alpha, for every colour type.
  void PreparePlugin() {
    if (m_plugin.Get() == nullptr) return;
    KORV_CHECK(m_pluginAdaptor != nullptr, E_PENDING);
    m_pluginAdaptor->color_format().AlphaMode = EAlphaMode::Straight;
  }

  // Calls draw with the renderer of this draw: the plug-in pair when a
  // plug-in is attached, the masked one of a pair when the clip mask is
  // enabled and usable.
  template <class TDraw>
  void WithRenderer(TDraw&& draw) {
    const bool masked = m_clipEnabled == 1 && m_maskUsable;
    if (m_plugin.Get() != nullptr) {
      if (masked && m_maskedPluginRenderer) {
        draw(*m_maskedPluginRenderer);
      } else {
        draw(*m_pluginRenderer);
      }
    } else if (masked && m_maskedRenderer) {
      draw(*m_maskedRenderer);
    } else {
      draw(*m_renderer);
    }
  }

  // The colour format the adaptor describes its colours with, by colour type.
  static SPixelFormat PluginColorFormat() {
    SPixelFormat f;
    const ERasterColorType type = RasterColorTypeOf(TFormat);
    const bool gray = type == ERasterColorType::Gray8 || type == ERasterColorType::Gray16;
    const bool wide = type == ERasterColorType::Gray16 || type == ERasterColorType::Rgba16;
    f.ChannelCount = gray ? 1 : 4;
    f.BytesPerChannel = wide ? 2 : 1;
    f.DataType = wide ? EChannelType::UInt16 : EChannelType::UInt8;
    f.AlphaMode = gray ? EAlphaMode::None : EAlphaMode::Straight;
    f.AlphaIndex = gray ? 0 : 3;
    f.ColorModel = gray ? EColorModel::Gray : EColorModel::RGB;
    return f;
  }

  void RenderSolid(IRasterPaint* paint, double opacity) {
    // The SDK's own solid paint is read as held; any other is asked for its
    // solid interface.
    CHeldT<IRasterPaintSolid> asked;
    IRasterPaintSolid* solid = nullptr;
    if (typeid(*paint) == typeid(CRasterPaintSolid)) {
      solid = static_cast<CRasterPaintSolid*>(paint);
    } else {
      KORV_CHECK_HR(asked.Query(paint, IID_IRasterPaintSolid));
      solid = asked.Get();
    }
    SPixelFormat format;
    format.ChannelCount = 0;
    format.BytesPerChannel = 0;
    const void* bytes = nullptr;
    std::uint64_t size = 0;
    KORV_CHECK_HR(solid->GetColor(&bytes, &size, &format));
    Color color;
    CColorType::Convert(color, bytes, size, &format);
    color.a = static_cast<typename Color::value_type>(std::trunc(color.a * ClampOpacity(opacity)));
    PreparePlugin();
    WithRenderer([&](auto& renderer) { SweepSolid(renderer, color); });
  }

  // The image branch: the paint's image and tile geometry, the source's and
  // the target's pixels and formats go to an image blender with the
  // context's rasterizer, scanline, enabled clip mask and plug-in; the
  // blender inverts the fill-paint transform and clamps the opacity itself.
  void RenderImage(IRasterPaint* paint, double opacity) {
    CHeldT<IRasterPaintImage> image;
    KORV_CHECK(SUCCEEDED(image.Query(paint, IID_IRasterPaintImage)), E_NOINTERFACE);
    ETileMode tileMode{};
    KORV_CHECK_HR(image.Get()->GetTileMode(&tileMode));
    CHeldT<IRasterImage> source;
    {
      IRasterImage* raw = nullptr;
      KORV_CHECK_HR(image.Get()->GetImage(&raw));
      source.Set(raw);
      if (raw != nullptr) raw->Release();
    }
    KORV_CHECK(source, E_NOINTERFACE);
    CHeldT<IAGGImage> sourceInner;
    KORV_CHECK(SUCCEEDED(sourceInner.Query(source.Get(), IID_IAGGImage)), E_NOINTERFACE);
    agg::rendering_buffer* sourceBuffer = nullptr;
    KORV_CHECK_HR(sourceInner.Get()->GetRenderingBuffer(&sourceBuffer));
    SPixelFormat sourceFormat{0, 0, EChannelType::Unset, EAlphaMode::None, 0, EColorModel::Unset};
    KORV_CHECK_HR(source.Get()->GetPixelFormat(&sourceFormat));
    KORV_CHECK(m_target, E_NOINTERFACE);
    CHeldT<IAGGImage> targetInner;
    KORV_CHECK(SUCCEEDED(targetInner.Query(m_target.Get(), IID_IAGGImage)), E_NOINTERFACE);
    agg::rendering_buffer* targetBuffer = nullptr;
    KORV_CHECK_HR(targetInner.Get()->GetRenderingBuffer(&targetBuffer));
    SRasterRect sourceRect{};
    KORV_CHECK_HR(image.Get()->GetSourceRect(&sourceRect));
    SRect tileRect(0, 0, 0, 0);
    KORV_CHECK_HR(image.Get()->GetTileRect(&tileRect));
    IBlenderPlugin* plugin = m_plugin.Get();
    KORV_CHECK(plugin == nullptr || m_pluginAdaptor != nullptr, E_PENDING);
    Mask* mask = m_clipEnabled != 0 && m_maskUsable ? m_mask.get() : nullptr;
    CImageBlenderT<RasterColorTypeOf(TFormat)> blender(m_rasterizer.Get(), &m_scanline, mask, plugin);
    blender.SetSource(&sourceFormat, sourceBuffer);
    blender.SetTarget(&m_targetFormat, targetBuffer);
    blender.SourceRect = sourceRect;
    blender.TileRect = tileRect;
    blender.PaintTransform = m_fillTransform;
    blender.Opacity = opacity;
    blender.SetTileMode(static_cast<std::uint32_t>(tileMode));
    blender.Render();
  }

  template <class TRenderer>
  void SweepSolid(TRenderer& renderer, const Color& color) {
    IScanlineRasterizer* rasterizer = m_rasterizer.Get();
    if (!rasterizer->RewindScanlines()) return;
    // A rectangle covered directly: each of its rows is the one span its
    // scanline would hold, blended as rendering that scanline blends it.
    if (const CRectangleCoverage* rectangle = TakeSweptRectangle(rasterizer)) {
      const auto width = static_cast<std::size_t>(rectangle->MaxX() - rectangle->MinX()) + 1;
      if (m_rowCovers.size() < width) m_rowCovers.resize(width);
      if constexpr (std::is_same_v<TRenderer, Renderer> && kRgb8) {
        const SSolidColourRgb8<typename PixFmt::order_type> colour(color);
        WithSolidRgb8Kind(colour, [&](auto kind) {
          for (std::int32_t y = rectangle->MinY(); y <= rectangle->LastRow(); ++y) {
            std::int32_t x = 0;
            const unsigned count = rectangle->RowSpan(y, &x, m_rowCovers.data());
            if (count != 0)
              RenderSolidSpanRgb8<kind()>(renderer, x, y, static_cast<int>(count), m_rowCovers.data(), colour);
          }
        });
      } else {
        for (std::int32_t y = rectangle->MinY(); y <= rectangle->LastRow(); ++y) {
          std::int32_t x = 0;
          const unsigned count = rectangle->RowSpan(y, &x, m_rowCovers.data());
          if (count != 0) renderer.blend_solid_hspan(x, y, count, color, m_rowCovers.data());
        }
      }
      return;
    }
    const std::int32_t minX = rasterizer->MinX();
    const std::int32_t maxX = rasterizer->MaxX();
    m_scanline.reset(minX, maxX);
    if constexpr (std::is_same_v<TRenderer, Renderer> && kRgb8) {
      // The colour is made ready for the blend once for all the rows, and
      // the blend chosen for its kind.
      const SSolidColourRgb8<typename PixFmt::order_type> colour(color);
      // The rows and box are read once too: no scanline changes them.
      const SSolidRowsRgb8 rows(renderer);
      // Every span lies within the rasterizer's columns: within the box's
      // too (with the scanline's two columns of slack to spare), none is
      // clipped.
      const bool withinColumns = minX >= rows.xmin && static_cast<std::int64_t>(maxX) + 2 <= rows.xmax;
      WithSolidRgb8Kind(colour, [&](auto kind) {
        if (withinColumns) {
          while (rasterizer->SweepScanline(&m_scanline))
            RenderScanlineSolidRgb8<kind(), false>(m_scanline, rows, colour);
        } else {
          while (rasterizer->SweepScanline(&m_scanline)) RenderScanlineSolidRgb8<kind()>(m_scanline, rows, colour);
        }
      });
    } else {
      while (rasterizer->SweepScanline(&m_scanline)) agg::render_scanline_aa_solid(m_scanline, renderer, color);
    }
  }

  template <class TSpanGenerator>
  void SweepSpans(TSpanGenerator& generator) {
    WithRenderer([&](auto& renderer) { SweepGenerated(renderer, generator); });
  }

  template <class TRenderer, class TSpanGenerator>
  void SweepGenerated(TRenderer& renderer, TSpanGenerator& generator) {
    IScanlineRasterizer* rasterizer = m_rasterizer.Get();
    if (!rasterizer->RewindScanlines()) return;
    m_scanline.reset(rasterizer->MinX(), rasterizer->MaxX());
    agg::span_allocator<Color> allocator;
    generator.prepare();
    if constexpr (std::is_same_v<TRenderer, Renderer> && kStraightRgba8) {
      while (rasterizer->SweepScanline(&m_scanline)) RenderScanlineRgba8(m_scanline, renderer, allocator, generator);
    } else {
      while (rasterizer->SweepScanline(&m_scanline)) agg::render_scanline_aa(m_scanline, renderer, allocator, generator);
    }
  }

  // Whether the target's pixels are four 8-bit channels blended by AGG's
  // non-premultiplied RGBA blender.
  static constexpr bool kStraightRgba8 =
      std::is_same_v<PixFmt, agg::pixfmt_bgra32> || std::is_same_v<PixFmt, agg::pixfmt_rgba32>;
  // Whether the target's pixels are three 8-bit channels blended by AGG's RGB
  // blender.
  static constexpr bool kRgb8 = std::is_same_v<PixFmt, agg::pixfmt_bgr24> || std::is_same_v<PixFmt, agg::pixfmt_rgb24>;

  CHeldT<IScanlineRasterizer> m_rasterizer;
  // The drawn path, transformed and clamped; kept so that its vertex blocks
  // serve every draw instead of being allocated per draw.
  agg::path_storage m_drawPath;
  // The flattener over m_drawPath, kept with it so that its point buffers are
  // not allocated and freed per draw.
  CRasterCurveSource m_curve{m_drawPath};
  // The curve approximations of segments drawn straight from their values,
  // and the vertices they are drawn by (kept, as the drawn path is).
  CMappedCurves m_mappedCurves;
  std::vector<CRectangleCoverage::SVertex> m_mappedVertices;
  agg::scanline32_u8 m_scanline;
  // The covers of one row of a rectangle blended straight from its coverage.
  std::vector<std::uint8_t> m_rowCovers;
  std::unique_ptr<PixFmt> m_pixfmt;
  std::unique_ptr<Renderer> m_renderer;
  std::unique_ptr<Mask> m_mask;
  std::unique_ptr<MaskedPixFmt> m_maskedPixFmt;
  std::unique_ptr<MaskedRenderer> m_maskedRenderer;
  Color m_clearColor{};
  CHeldT<IRasterPaint> m_fillPaint;
  CHeldT<IRasterPaint> m_strokePaint;
  CHeldT<IRasterImage> m_target;
  CHeldT<IAGGImage> m_targetInner;  // its row accessor is the one drawn through
  CHeldT<IRasterImage> m_maskImage;
  CHeldT<IAGGImage> m_maskInner;
  agg::rendering_buffer* m_rbuf = nullptr;
  unsigned m_width = 0;
  unsigned m_height = 0;
  bool m_bound = false;
  bool m_targetUsable = true;  // false after a SetTarget failed holding its image
  bool m_maskUsable = false;
  std::int32_t m_clipEnabled = 0;
  EFillRule m_fillRule = EFillRule::EvenOdd;
  SPixelFormat m_targetFormat;
  double m_strokeThickness = 0;
  ELineCap m_startCap = ELineCap::Flat;
  ELineCap m_endCap = ELineCap::Flat;
  ELineCap m_dashCap = ELineCap::Flat;
  double m_dashOffset = 0;
  ELineJoin m_lineJoin = ELineJoin::Miter;
  CAutoBufferT<double> m_dashes;
  std::uint64_t m_dashCount = 0;
  double m_miterLimit = 10.0;
  agg::trans_affine m_pathTransform;
  // See PathTransformIsIdentity.
  double m_identityTested[6] = {};
  bool m_identity = true;
  bool m_identityKnown = false;
  agg::trans_affine m_fillTransform;
  agg::trans_affine m_strokeMatrixB;
  agg::trans_affine m_strokeMatrixA;
  double m_strokeOpacity = 1.0;
  double m_fillOpacity = 1.0;
  CHeldT<IBlenderPlugin> m_plugin;
  std::unique_ptr<PluginPixFmt> m_pluginAdaptor;
  std::unique_ptr<PluginRenderer> m_pluginRenderer;
  std::unique_ptr<MaskedPluginPixFmt> m_maskedPluginPixFmt;
  std::unique_ptr<MaskedPluginRenderer> m_maskedPluginRenderer;
};

}  // namespace Korv
