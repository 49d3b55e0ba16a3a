// The gradient branches of the render core: the colour table from a paint's
// stops, the geometry of linear and radial paints, and the draw that sweeps
// the rasterizer's coverage through a span generator.
#pragma once

#include <agg_span_gradient.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "CClampedTransform.h"
#include "CColorType.h"
#include "CException.h"
#include "CHeldT.h"
#include "CRasterPaintLinear.h"
#include "CRasterPaintRadial.h"
#include "EColorInterpolationMode.h"
#include "EGradientSpreadMethod.h"
#include "IsDrawable.h"
#include "ERasterPaintKind.h"
#include "SRect.h"
#include "gradient_lut.h"
#include "gradient_radial_focus.h"
#include "span_gradient.h"

namespace Korv {

inline double GradientGamma(IRasterPaintGradient* paint) {
  EColorInterpolationMode mode{};
  KORV_CHECK_HR(paint->GetColorInterpolationMode(&mode));
  return mode == EColorInterpolationMode::ScRgbLinearInterpolation ? 2.2 : 1.0;
}

// The colour of the gradient at 0 (offset below 0) or 1 (above 1), from the
// stop and its neighbour. Throws E_INVALIDARG for fewer than two stops, an
// offset inside (0, 1) or a position that is not an entry of the table.
template <class Color>
Color GetGradientBoundaryColor(IRasterPaintGradient* paint, double offset, const Color& color) {
  KORV_CHECK_POINTER(paint);
  std::uint32_t n = 0;
  KORV_CHECK_HR(paint->GetStopCount(&n));
  KORV_CHECK(n >= 2, E_INVALIDARG);
  KORV_CHECK(!(offset > 0 && offset < 1), E_INVALIDARG);
  const bool below = !(offset >= 0);
  double neighbourOffset = 0;
  const void* bytes = nullptr;
  std::uint64_t size = 0;
  SPixelFormat format;
  KORV_CHECK_HR(paint->GetStop(below ? 1 : n - 2, &neighbourOffset, &bytes, &size, &format));
  Color neighbour;
  CColorType::Convert(neighbour, bytes, size, &format);
  const double f = below ? -offset / (neighbourOffset - offset) : (1 - neighbourOffset) / (offset - neighbourOffset);
  gradient_lut<Color> table;
  table.gamma(GradientGamma(paint));
  table.add_color(0, below ? color : neighbour);
  table.add_color(1, below ? neighbour : color);
  table.build_lut();
  // The fraction is tested before it is converted.
  KORV_CHECK(f >= 0 && f * 9999 < 10000, E_INVALIDARG);
  return table[static_cast<std::uint32_t>(f * 9999)];
}

// Fills the table from the paint's stops with the opacity applied to their
// alphas; returns the number of stops.
template <class Color>
std::uint32_t BuildGradientColorTable(IRasterPaintGradient* paint, gradient_lut<Color>& table, double opacity) {
  KORV_CHECK_POINTER(paint);
  std::uint32_t n = 0;
  KORV_CHECK_HR(paint->GetStopCount(&n));
  table.gamma(GradientGamma(paint));
  table.remove_all();
  const double o = opacity > 1 ? 1.0 : opacity >= 0 ? opacity : 0.0;
  for (std::uint32_t i = 0; i < n; ++i) {
    double offset = 0;
    const void* bytes = nullptr;
    std::uint64_t size = 0;
    SPixelFormat format;
    KORV_CHECK_HR(paint->GetStop(i, &offset, &bytes, &size, &format));
    Color color;
    CColorType::Convert(color, bytes, size, &format);
    if (!(offset >= 0) || offset > 1) {
      // Outside [0, 1]: the gradient's colour at the end it lies beyond, or
      // the stop's own colour where that cannot be had.
      try {
        color = GetGradientBoundaryColor(paint, offset, color);
      } catch (const CException&) {
      }
      offset = offset > 1 ? 1.0 : 0.0;
    }
    color.a = static_cast<typename Color::value_type>(std::trunc(color.a * o));
    table.add_color(offset, color);
  }
  table.build_lut();
  return n;
}

// Gradient space along the axis from start to end: the matrix maps it into
// paint space; length is the axis length.
inline HRESULT SetupLinearGradient(const SRect* rect, agg::trans_affine* matrix, double* length) {
  if (rect == nullptr || matrix == nullptr || length == nullptr) return E_POINTER;
  *length = std::sqrt(rect->Width * rect->Width + rect->Height * rect->Height);
  matrix->rotate(std::atan2(rect->Height, rect->Width));
  matrix->tx += rect->X;
  matrix->ty += rect->Y;
  return S_OK;
}

// A circle of radius radiusX about the origin of gradient space, stretched by
// radiusY / radiusX along y onto the ellipse; the origin's y is moved into the
// circle's scale.
inline HRESULT SetupRadialGradient(const SPoint* centre, SPoint* origin, double radiusX, double radiusY,
                                   agg::trans_affine* matrix, double* radius) {
  if (centre == nullptr || origin == nullptr || matrix == nullptr || radius == nullptr) return E_POINTER;
  *radius = radiusX;
  origin->y = centre->y - (centre->y - origin->y) / radiusY * radiusX;
  const double s = radiusY / radiusX;
  matrix->shy *= s;
  matrix->sy *= s;
  matrix->ty *= s;
  matrix->tx += centre->x;
  matrix->ty += centre->y;
  return S_OK;
}

// The gradient branch of the render core. checkPlugin runs once the colour
// source is ready; sweep(generator) draws the coverage.
template <class Color, class TCheck, class TSweep>
void RenderGradient(IRasterPaint* paint, ERasterPaintKind kind, const agg::trans_affine& fillTransform,
                    double opacity, TCheck&& checkPlugin, TSweep&& sweep) {
  using Interpolator = agg::span_interpolator_linear<CClampedTransform, 8>;
  IRasterPaintGradient* stops = nullptr;
  CHeldT<IRasterPaintLinear> linear;
  CHeldT<IRasterPaintRadial> radial;
  if (kind == ERasterPaintKind::LinearGradient) {
    KORV_CHECK_HR(linear.Query(paint, IID_IRasterPaintLinear));
    // The stops are read only from our own paints.
    auto* own = dynamic_cast<CRasterPaintLinear*>(linear.Get());
    KORV_CHECK(own != nullptr, E_NOINTERFACE);
    stops = own;
  } else {
    KORV_CHECK_HR(radial.Query(paint, IID_IRasterPaintRadial));
    auto* own = dynamic_cast<CRasterPaintRadial*>(radial.Get());
    KORV_CHECK(own != nullptr, E_NOINTERFACE);
    stops = own;
  }
  gradient_lut<Color> table;
  const std::uint32_t count = BuildGradientColorTable(stops, table, opacity);
  agg::trans_affine matrix;
  double distance = 0;
  bool constant = false;
  gradient_radial_focus focus;
  EGradientSpreadMethod spread{};
  if (kind == ERasterPaintKind::LinearGradient) {
    SPoint start;
    SPoint end;
    KORV_CHECK_HR(linear.Get()->GetPoints(&start, &end));
    KORV_CHECK_HR(stops->GetSpreadMethod(&spread));
    const SRect rect(start.x, start.y, end.x - start.x, end.y - start.y);
    KORV_CHECK_HR(SetupLinearGradient(&rect, &matrix, &distance));
  } else {
    SPoint centre;
    SPoint origin;
    double rx = 0;
    double ry = 0;
    KORV_CHECK_HR(radial.Get()->GetEllipse(&centre, &origin, &rx, &ry));
    KORV_CHECK_HR(stops->GetSpreadMethod(&spread));
    // A radius that is not a positive number, or below 1/32 pixel, paints the
    // last entry everywhere.
    constant = !(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry) || iround(rx * 16) == 0;
    if (!constant) {
      KORV_CHECK_HR(SetupRadialGradient(&centre, &origin, rx, ry, &matrix, &distance));
      focus.init(distance, origin.x - centre.x, origin.y - centre.y);
    }
  }
  matrix.multiply(fillTransform);
  checkPlugin();
  const auto spreadValue = static_cast<std::uint32_t>(spread);
  KORV_CHECK(spreadValue <= 2, E_FAIL);
  // No stop, or a matrix that cannot be inverted: nothing is drawn.
  if (count == 0 || !IsDrawable(matrix)) return;
  matrix.invert();
  if (!IsDrawable(matrix)) return;
  CClampedTransform transform(matrix);
  Interpolator interpolator(transform);
  const agg::gradient_x along;
  auto draw = [&](auto shape, const auto& function) {
    constexpr EGradientShape kShape = decltype(shape)::value;
    using F = std::decay_t<decltype(function)>;
    switch (spreadValue) {
      case 0: {
        span_gradient<Color, Interpolator, F, kShape, 0> g(interpolator, function, table, 0, distance, constant);
        sweep(g);
        break;
      }
      case 1: {
        span_gradient<Color, Interpolator, F, kShape, 1> g(interpolator, function, table, 0, distance, constant);
        sweep(g);
        break;
      }
      default: {
        span_gradient<Color, Interpolator, F, kShape, 2> g(interpolator, function, table, 0, distance, constant);
        sweep(g);
        break;
      }
    }
  };
  if (kind == ERasterPaintKind::LinearGradient) {
    draw(std::integral_constant<EGradientShape, EGradientShape::Linear>{}, along);
  } else {
    draw(std::integral_constant<EGradientShape, EGradientShape::Radial>{}, focus);
  }
}

}  // namespace Korv
