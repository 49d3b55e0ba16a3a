// A plain reference of the image-brush sampler, written from the sampling
// rules rather than from the library: it lists the (column, row, weight,
// inside) visits of one sample with std::floor and explicit addresses, and
// finishes them with double sums in visit order, typed over the output (its
// element width decides the narrowing). Every read is asserted to lie in the
// raster.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ETileMode.h"
#include "SRect.h"

namespace KorvTest {

struct SRefVisit {
  std::int64_t Column = 0;  // clamped into the box when outside
  std::int64_t Row = 0;
  double Weight = 0;
  bool Inside = false;
  bool operator==(const SRefVisit& o) const {
    return Column == o.Column && Row == o.Row && Weight == o.Weight && Inside == o.Inside;
  }
};

inline std::ostream& operator<<(std::ostream& os, const SRefVisit& v) {
  return os << "(" << v.Column << ", " << v.Row << ", " << v.Weight << (v.Inside ? ", in)" : ", out)");
}

// The sampling set-up of one strategy, as its constructor receives it.
struct SRefSetup {
  Korv::ETileMode Mode = Korv::ETileMode::None;
  bool Filter = false;
  std::int32_t MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
  Korv::SRect Tile;
  bool NoMinifyX = false, NoMinifyY = false;
  double ScaleX = 1, ScaleY = 1;
  std::int32_t ExtentX = 2, ExtentY = 2;
  // The raster: first row, stride, pixel size and size (for the read check).
  const std::uint8_t* Row0 = nullptr;
  std::ptrdiff_t Stride = 0;
  std::ptrdiff_t PixelSize = 1;
  std::int64_t Width = 0, Height = 0;
};

// A set-up whose raster is `rows` (an AGG rendering buffer, or anything with
// its row_ptr, stride, width and height) of pixels `pixelSize` bytes each.
template <class TRows>
SRefSetup RasterSetup(const TRows& rows, std::ptrdiff_t pixelSize) {
  SRefSetup s;
  s.Row0 = rows.row_ptr(0);
  s.Stride = rows.stride();
  s.PixelSize = pixelSize;
  s.Width = rows.width();
  s.Height = rows.height();
  return s;
}

class CRefSampler {
 public:
  explicit CRefSampler(const SRefSetup& s) : m(s) {}

  // The visits of one sample; the four filter arguments are read only when
  // m.Filter is set.
  std::vector<SRefVisit> Visits(double x, double originX, double y, double originY, std::int32_t filterScale,
                                const std::int16_t* weights, std::int32_t rxInv, std::int32_t ryInv) const {
    std::vector<SRefVisit> out;
    if (!Samples()) return out;
    if (m.Filter)
      FilterVisits(x, originX, y, originY, filterScale, weights, rxInv, ryInv, out);
    else
      AreaVisits(x, originX, y, originY, out);
    return out;
  }

  // The address of pixel (c, r); asserts that it lies in the raster.
  const std::uint8_t* Address(std::int64_t c, std::int64_t r) const {
    EXPECT_TRUE(c >= 0 && c < m.Width && r >= 0 && r < m.Height) << "read of (" << c << ", " << r << ")";
    return m.Row0 + r * m.Stride + c * m.PixelSize;
  }

 private:
  SRefSetup m;

  bool MirrorsX() const { return m.Mode == Korv::ETileMode::FlipX || m.Mode == Korv::ETileMode::FlipXY; }
  bool MirrorsY() const { return m.Mode == Korv::ETileMode::FlipY || m.Mode == Korv::ETileMode::FlipXY; }
  bool Tiles() const { return m.Mode != Korv::ETileMode::None; }

  bool Samples() const {
    const double v[4] = {m.Tile.X, m.Tile.Y, m.Tile.Width, m.Tile.Height};
    for (double d : v)
      if (!(std::fabs(d) < 2147483648.0)) return false;
    if (m.MinX > m.MaxX || m.MinY > m.MaxY) return false;
    if (!Tiles()) return true;
    if (m.Filter) return std::trunc(m.Tile.Width) > 0 && std::trunc(m.Tile.Height) > 0;
    return m.Tile.Width > 0 && m.Tile.Height > 0;
  }

  bool InBox(std::int64_t c, std::int64_t r) const { return c >= m.MinX && c <= m.MaxX && r >= m.MinY && r <= m.MaxY; }

  void Add(std::vector<SRefVisit>& out, std::int64_t c, std::int64_t r, double w) const {
    SRefVisit v;
    v.Inside = InBox(c, r);
    v.Column = c < m.MinX ? m.MinX : c > m.MaxX ? m.MaxX : c;
    v.Row = r < m.MinY ? m.MinY : r > m.MaxY ? m.MaxY : r;
    v.Weight = w;
    Address(v.Column, v.Row);
    out.push_back(v);
  }

  // Continuous fold: tile index k of v, then o + r (r mirrored in odd tiles);
  // false when k does not fit 32 bits.
  static bool Fold(double v, double o, double s, bool wraps, bool mirrors, double& mapped, bool& odd) {
    odd = false;
    mapped = v;
    if (!wraps) return true;
    const double d = v - o;
    const double q = d / s;
    if (!(q >= -2147483648.0 && q < 2147483648.0)) return false;
    const double k = std::floor(q);
    if (k == 0) return true;
    double r = d - k * s;
    if (!(r >= 0)) r = 0;
    odd = mirrors && std::fmod(std::fabs(k), 2.0) == 1.0;
    if (odd) {
      r = s - r - 1;
      if (!(r >= 0)) r = 0;
    }
    mapped = o + r;
    return true;
  }

  // Whole fold with floor division.
  static std::int64_t FoldWhole(std::int64_t v, std::int64_t o, std::int64_t s, bool wraps, bool mirrors, bool& odd) {
    odd = false;
    if (!wraps) return v;
    const std::int64_t d = v - o;
    const auto k = static_cast<std::int64_t>(std::floor(static_cast<double>(d) / static_cast<double>(s)));
    std::int64_t r = d - k * s;
    if (mirrors && (k % 2 != 0)) {
      odd = true;
      r = s - r - 1;
      if (r < 0) r = 0;
    }
    return o + r;
  }

  bool Meets(double x, double y) const {
    const double fw = m.NoMinifyX ? m.ScaleX : m.ExtentX;
    const double fh = m.NoMinifyY ? m.ScaleY : m.ExtentY;
    const double left = m.MinX, right = m.MaxX + 0.99999999999999;
    const double top = m.MinY, bottom = m.MaxY + 0.99999999999999;
    const double fx = x - fw / 2, fy = y - fh / 2;
    const bool mx = left >= fx ? fx + fw >= left : right >= fx;
    const bool my = top >= fy ? fy + fh >= top : bottom >= fy;
    return mx && my;
  }

  void AreaVisits(double x, double ox, double y, double oy, std::vector<SRefVisit>& out) const {
    if (!Tiles() && !Meets(x, y)) return;
    if (!(std::fabs(ox) < 4503599627370496.0 && std::fabs(oy) < 4503599627370496.0)) return;
    double wf = m.ExtentX - 1.0, hf = m.ExtentY - 1.0;
    if (!(m.Tile.Width > 0.3) && !(m.Tile.Width >= wf)) wf = m.Tile.Width;
    if (!(m.Tile.Height > 0.3) && !(m.Tile.Height >= hf)) hf = m.Tile.Height;
    const double tileRight = m.Tile.Width + m.Tile.X, tileBottom = m.Tile.Height + m.Tile.Y;
    double sx, sy;
    bool oddX, oddY;
    if (!Fold(ox, m.Tile.X, m.Tile.Width, Tiles(), MirrorsX(), sx, oddX)) return;
    if (!Fold(oy, m.Tile.Y, m.Tile.Height, Tiles(), MirrorsY(), sy, oddY)) return;
    bool fast = false;
    if (wf * hf > 4) {
      const double c0 = std::floor(sx), c1 = std::ceil(sx + wf), r0 = std::floor(sy), r1 = std::ceil(sy + hf);
      const double cl = oddX ? c0 - (c1 - c0) : c0, cr = oddX ? c0 : c1;
      const double rt = oddY ? r0 - (r1 - r0) : r0, rb = oddY ? r0 : r1;
      if (cl >= m.MinX && cr <= m.MaxX && rt >= m.MinY && rb <= m.MaxY) {
        const double fx = oddX ? sx - wf : sx, fy = oddY ? sy - hf : sy;
        // Rows a fold can bring back must be readable too.
        bool rowsOk = true;
        if (Tiles() && !(fy >= m.Tile.Y && fy + hf <= tileBottom))
          rowsOk = std::floor(m.Tile.Y) >= m.MinY && std::ceil(tileBottom) - 1 <= m.MaxY;
        if (rowsOk) {
          fast = true;
          sx = fx;
          sy = fy;
        }
      }
    }
    const bool cutFirst = !fast || !Tiles();
    double cx = sx, cy = sy, remW = wf, remH = hf;
    double row = std::floor(cy);
    double rowH = std::min(hf, (cutFirst ? std::min(row + 1, tileBottom) : row + 1) - cy);
    std::int64_t cells = 0;
    while (remH > 0 && cells++ < (std::int64_t{1} << 23)) {
      const double c = std::floor(cx);
      const double width = std::min(remW, (fast ? c + 1 : std::min(c + 1, tileRight)) - cx);
      const auto ci = static_cast<std::int64_t>(c), ri = static_cast<std::int64_t>(row);
      if (fast) {
        // Columns lie inside by the test; a row outside counts as outside.
        EXPECT_TRUE(ci >= m.MinX && ci <= m.MaxX) << "fast column " << ci;
      }
      Add(out, ci, ri, width * rowH);
      cx += width;
      remW = width == 0 ? 0 : remW - width;
      if (remW <= 0) {
        cx = sx;
        remW = wf;
        cy += rowH;
        remH = rowH == 0 ? 0 : remH - rowH;
        bool odd;
        Fold(cy, m.Tile.Y, m.Tile.Height, Tiles(), MirrorsY(), cy, odd);
        if (remH > 0) {
          row = std::floor(cy);
          rowH = std::min(remH, std::min(row + 1, tileBottom) - cy);
        }
      } else if (!fast) {
        bool odd;
        Fold(cx, m.Tile.X, m.Tile.Width, Tiles(), MirrorsX(), cx, odd);
      }
    }
  }

  void FilterVisits(double x, double ox, double y, double oy, std::int32_t fs, const std::int16_t* wt,
                    std::int32_t rxInv, std::int32_t ryInv, std::vector<SRefVisit>& out) const {
    if (rxInv <= 0 || ryInv <= 0 || fs <= 0) return;
    if (!Tiles() && !Meets(x, y)) return;
    const double flx = std::floor(ox), fly = std::floor(oy);
    if (!(flx >= -2147483648.0 && flx <= 2147483647.0 && fly >= -2147483648.0 && fly <= 2147483647.0)) return;
    auto footX = static_cast<std::int64_t>(flx);
    auto iy = static_cast<std::int64_t>(fly);
    auto fx = static_cast<std::int64_t>((ox - flx) * 256 + 0.5);
    auto fy = static_cast<std::int64_t>((oy - fly) * 256 + 0.5);
    if (fx >= 256) ++footX, fx = 0;
    if (fy >= 256) ++iy, fy = 0;
    const std::int64_t x0 = ((255 - fx) * rxInv) >> 8, y0 = ((255 - fy) * ryInv) >> 8;
    std::int64_t nx = 0, ny = 0;
    for (std::int64_t v = x0; v < fs; v += rxInv) ++nx;
    for (std::int64_t v = y0; v < fs; v += ryInv) ++ny;
    const std::int64_t tx = static_cast<std::int64_t>(std::trunc(m.Tile.X)), ty = static_cast<std::int64_t>(std::trunc(m.Tile.Y));
    const std::int64_t tw = static_cast<std::int64_t>(std::trunc(m.Tile.Width)), th = static_cast<std::int64_t>(std::trunc(m.Tile.Height));
    bool oddX, oddY;
    const std::int64_t c0 = FoldWhole(footX, tx, tw, Tiles(), MirrorsX(), oddX);
    const std::int64_t r0 = FoldWhole(iy, ty, th, Tiles(), MirrorsY(), oddY);
    const std::int64_t dx = oddX ? -1 : 1, dy = oddY ? -1 : 1;
    const std::int64_t spanX = dx * std::llabs(m.ExtentX), spanY = dy * std::llabs(m.ExtentY);
    const auto inX = [&](std::int64_t c) { return c >= m.MinX && c <= m.MaxX; };
    const auto inY = [&](std::int64_t r) { return r >= m.MinY && r <= m.MaxY; };
    const bool columns = inX(c0) && inX(c0 + spanX) && inX(c0 + dx * (nx - 1));
    bool fast = columns && inY(r0) && inY(r0 + spanY);
    for (std::int64_t j = 0; fast && j < ny; ++j) {
      bool odd;
      fast = inY(FoldWhole(iy + j, ty, th, Tiles(), MirrorsY(), odd));
    }
    std::int64_t yHr = y0;
    for (std::int64_t j = 0; j < ny; ++j, yHr += ryInv) {
      bool odd;
      const std::int64_t r = FoldWhole(iy + j, ty, th, Tiles(), MirrorsY(), odd);
      const bool stepped = fast || (columns && inY(r) && inY(r + (spanY > 0 ? 1 : -1)));
      std::int64_t xHr = x0;
      for (std::int64_t i = 0; i < nx; ++i, xHr += rxInv) {
        const double w = static_cast<double>((wt[xHr] * wt[yHr] + 8192) >> 14);
        if (stepped) {
          const std::int64_t c = c0 + dx * i;
          EXPECT_TRUE(inX(c) && inY(r)) << "stepped read of (" << c << ", " << r << ")";
          Add(out, c, r, w);
        } else {
          Add(out, FoldWhole(footX + i, tx, tw, Tiles(), MirrorsX(), odd), r, w);
        }
      }
    }
  }
};

// The finish of a gray output (Out::OutElement of 8 or 16 bits) over a list
// of visits of pixels of `Element`s with the alpha at alphaIndex (negative:
// none, the maximum): the gray element then the alpha element into `out`.
template <class Out, class Element>
void RefFinish(const CRefSampler& ref, const std::vector<SRefVisit>& visits, int alphaIndex, bool edgeExtend,
               std::uint8_t* out) {
  using OutElement = typename Out::OutElement;
  constexpr double kMax = sizeof(Element) == 1 ? 255.0 : 65535.0;
  double gray = 0, grayW = 0, alpha = 0, total = 0;
  for (const SRefVisit& v : visits) {
    const std::uint8_t* p = ref.Address(v.Column, v.Row);
    Element g, a = static_cast<Element>(kMax);
    std::memcpy(&g, p, sizeof g);
    if (alphaIndex >= 0) std::memcpy(&a, p + alphaIndex * sizeof(Element), sizeof a);
    if (v.Inside) {
      if (a != 0) gray += g * v.Weight, grayW += v.Weight;
      alpha += a * v.Weight;
      total += v.Weight;
    } else if (edgeExtend) {
      if (a > 0) gray += g * v.Weight, grayW += v.Weight;
      total += v.Weight;
    }
  }
  // Clamped above, truncated; then the source's byte or word in the output's
  // width: a byte b widens to b x 257, a word w narrows to w >> 8.
  const auto narrow = [&](double value) -> OutElement {
    if (value > kMax) value = kMax;
    if (!(value > -9.2e18)) return 0;
    const auto whole = static_cast<std::int64_t>(value);
    const auto low16 = static_cast<std::uint16_t>(whole);
    const auto low8 = static_cast<std::uint8_t>(whole);
    if (sizeof(OutElement) == 1) return static_cast<OutElement>(sizeof(Element) == 1 ? low8 : low16 >> 8);
    return static_cast<OutElement>(sizeof(Element) == 1 ? low8 * 257 : low16);
  };
  const OutElement values[2] = {grayW != 0 ? narrow((gray + grayW / 2) / grayW) : OutElement{0},
                                total != 0 ? narrow((alpha + total / 2) / total) : OutElement{0}};
  std::memcpy(out, values, sizeof values);
}

}  // namespace KorvTest
