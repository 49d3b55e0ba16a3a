// Clips line segments in subpixels against a box, as AGG's integer scanline
// clipper does (the same intersection rounding and the same parts passed on),
// and tells its target what it did:
//   OnSegmentVisible()        after a part that needed no clipping in y;
//   OnSegmentDropped()        in place of a part wholly above or below the box;
//   OnEndpointClipped(start)  before a part whose start (true) or end (false) it
//                             moved onto the top or bottom edge.
// Parts left or right of the box run along its side, so coverage to their
// right stays. Without a box every segment goes to the target's Line as it is.
#pragma once

#include <cstdint>

namespace Korv {

class CLineClipper {
 public:
  void ResetClipping() { m_clipping = false; }

  // Normalises the box and switches clipping on.
  void SetClipBox(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    m_x1Box = x1 < x2 ? x1 : x2;
    m_x2Box = x1 < x2 ? x2 : x1;
    m_y1Box = y1 < y2 ? y1 : y2;
    m_y2Box = y1 < y2 ? y2 : y1;
    m_clipping = true;
  }

  bool IsClipping() const { return m_clipping; }

  void MoveTo(std::int32_t x, std::int32_t y) {
    m_x1 = x;
    m_y1 = y;
    if (m_clipping) m_f1 = Flags(x, y);
  }

  // Whether no segment between points of the box from (x1, y1) to (x2, y2)
  // (x1 <= x2, y1 <= y2) is clipped: there is no box, or it holds that box.
  bool Holds(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const {
    return !m_clipping || (x1 >= m_x1Box && x2 <= m_x2Box && y1 >= m_y1Box && y2 <= m_y2Box);
  }

  // MoveTo and LineTo of points the caller knows Holds to hold for: what
  // those do then, without the tests. Every such point's flags are clear,
  // and a segment between two of them goes to the target as it is (the
  // visibility notice LineTo adds after it is left to the target's segment
  // start, which clears the same marks).
  void MoveToWithin(std::int32_t x, std::int32_t y) {
    m_x1 = x;
    m_y1 = y;
    if (m_clipping) m_f1 = 0;
  }
  template <class TTarget>
  void LineToWithin(TTarget& target, std::int32_t x2, std::int32_t y2) {
    target.Line(m_x1, m_y1, x2, y2);
    m_x1 = x2;
    m_y1 = y2;
  }

  template <class TTarget>
  void LineTo(TTarget& target, std::int32_t x2, std::int32_t y2) {
    if (!m_clipping) {
      target.Line(m_x1, m_y1, x2, y2);
      m_x1 = x2;
      m_y1 = y2;
      return;
    }
    if (m_f1 == 0 && Inside(x2, y2)) {
      // Wholly inside: passed on as it is (the start's flags stay clear).
      target.Line(m_x1, m_y1, x2, y2);
      target.OnSegmentVisible();
      m_x1 = x2;
      m_y1 = y2;
      return;
    }
    LineToOutside(target, x2, y2);
  }

 private:
  // LineTo for a segment with an end outside the box, kept out of line so
  // that the common case stays small where it is called.
  template <class TTarget>
  [[gnu::noinline]] void LineToOutside(TTarget& target, std::int32_t x2, std::int32_t y2) {
    const unsigned f2 = Flags(x2, y2);
    if ((m_f1 & kY) == (f2 & kY) && (m_f1 & kY) != 0) {
      // Wholly above or below.
      target.OnSegmentDropped();
      m_x1 = x2;
      m_y1 = y2;
      m_f1 = f2;
      return;
    }
    const std::int32_t x1 = m_x1;
    const std::int32_t y1 = m_y1;
    const unsigned f1 = m_f1;
    // Where the line crosses the vertical edge at x.
    const auto yAt = [&](std::int32_t x) { return Add(y1, MulDiv(Diff(x, x1), Diff(y2, y1), Diff(x2, x1))); };
    switch (((f1 & kX) << 1) | (f2 & kX)) {
      case 0:  // inside in x
        ClipY(target, x1, y1, x2, y2, f1, f2);
        break;
      case 1: {  // end right of the box
        const std::int32_t y3 = yAt(m_x2Box);
        const unsigned f3 = FlagsY(y3);
        ClipY(target, x1, y1, m_x2Box, y3, f1, f3);
        ClipY(target, m_x2Box, y3, m_x2Box, y2, f3, f2);
        break;
      }
      case 2: {  // start right of the box
        const std::int32_t y3 = yAt(m_x2Box);
        const unsigned f3 = FlagsY(y3);
        ClipY(target, m_x2Box, y1, m_x2Box, y3, f1, f3);
        ClipY(target, m_x2Box, y3, x2, y2, f3, f2);
        break;
      }
      case 3:  // both right
        ClipY(target, m_x2Box, y1, m_x2Box, y2, f1, f2);
        break;
      case 4: {  // end left of the box
        const std::int32_t y3 = yAt(m_x1Box);
        const unsigned f3 = FlagsY(y3);
        ClipY(target, x1, y1, m_x1Box, y3, f1, f3);
        ClipY(target, m_x1Box, y3, m_x1Box, y2, f3, f2);
        break;
      }
      case 6: {  // start right, end left
        const std::int32_t y3 = yAt(m_x2Box);
        const std::int32_t y4 = yAt(m_x1Box);
        const unsigned f3 = FlagsY(y3);
        const unsigned f4 = FlagsY(y4);
        ClipY(target, m_x2Box, y1, m_x2Box, y3, f1, f3);
        ClipY(target, m_x2Box, y3, m_x1Box, y4, f3, f4);
        ClipY(target, m_x1Box, y4, m_x1Box, y2, f4, f2);
        break;
      }
      case 8: {  // start left of the box
        const std::int32_t y3 = yAt(m_x1Box);
        const unsigned f3 = FlagsY(y3);
        ClipY(target, m_x1Box, y1, m_x1Box, y3, f1, f3);
        ClipY(target, m_x1Box, y3, x2, y2, f3, f2);
        break;
      }
      case 9: {  // start left, end right
        const std::int32_t y3 = yAt(m_x1Box);
        const std::int32_t y4 = yAt(m_x2Box);
        const unsigned f3 = FlagsY(y3);
        const unsigned f4 = FlagsY(y4);
        ClipY(target, m_x1Box, y1, m_x1Box, y3, f1, f3);
        ClipY(target, m_x1Box, y3, m_x2Box, y4, f3, f4);
        ClipY(target, m_x2Box, y4, m_x2Box, y2, f4, f2);
        break;
      }
      case 12:  // both left
        ClipY(target, m_x1Box, y1, m_x1Box, y2, f1, f2);
        break;
      default:
        break;
    }
    m_f1 = f2;
    m_x1 = x2;
    m_y1 = y2;
  }

  // Flag bits: right of the box 1, below 2, left 4, above 8.
  static constexpr unsigned kX = 5;
  static constexpr unsigned kY = 10;

  // Whether Flags(x, y) is 0: each coordinate's offset from the box's low
  // edge, taken modulo 2^32, is at most the box's extent exactly when the
  // coordinate lies within the box (a coordinate below the edge wraps past
  // any extent a 32-bit box can have).
  bool Inside(std::int32_t x, std::int32_t y) const {
    const auto dx = static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(m_x1Box);
    const auto dy = static_cast<std::uint32_t>(y) - static_cast<std::uint32_t>(m_y1Box);
    const auto wx = static_cast<std::uint32_t>(m_x2Box) - static_cast<std::uint32_t>(m_x1Box);
    const auto wy = static_cast<std::uint32_t>(m_y2Box) - static_cast<std::uint32_t>(m_y1Box);
    return (dx <= wx) & (dy <= wy);
  }
  unsigned FlagsY(std::int32_t y) const { return (y > m_y2Box ? 2u : 0u) | (y < m_y1Box ? 8u : 0u); }
  unsigned Flags(std::int32_t x, std::int32_t y) const {
    return (x > m_x2Box ? 1u : 0u) | (x < m_x1Box ? 4u : 0u) | FlagsY(y);
  }

  // Differences of subpixel values need 33 bits.
  static std::int64_t Diff(std::int32_t a, std::int32_t b) {
    return static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
  }

  // a x b / c rounded half away from zero. The callers' a lies between 0 and c,
  // so the result lies between 0 and b; it is clamped all the same, so that an
  // addition to a 32-bit coordinate never overflows.
  static std::int32_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
    const double v = static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c);
    const double r = v < 0.0 ? v - 0.5 : v + 0.5;
    if (!(r > -2147483647.0)) return -2147483647;
    if (!(r < 2147483647.0)) return 2147483647;
    return static_cast<std::int32_t>(r);
  }

  template <class TTarget>
  void ClipY(TTarget& target, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, unsigned f1,
             unsigned f2) const {
    f1 &= kY;
    f2 &= kY;
    if ((f1 | f2) == 0) {
      target.Line(x1, y1, x2, y2);
      target.OnSegmentVisible();
      return;
    }
    if (f1 == f2) {
      target.OnSegmentDropped();
      return;
    }
    std::int32_t tx1 = x1;
    std::int32_t ty1 = y1;
    std::int32_t tx2 = x2;
    std::int32_t ty2 = y2;
    if (f1 & 8) {
      tx1 = Add(x1, MulDiv(Diff(m_y1Box, y1), Diff(x2, x1), Diff(y2, y1)));
      ty1 = m_y1Box;
    }
    if (f1 & 2) {
      tx1 = Add(x1, MulDiv(Diff(m_y2Box, y1), Diff(x2, x1), Diff(y2, y1)));
      ty1 = m_y2Box;
    }
    if (f2 & 8) {
      tx2 = Add(x1, MulDiv(Diff(m_y1Box, y1), Diff(x2, x1), Diff(y2, y1)));
      ty2 = m_y1Box;
    }
    if (f2 & 2) {
      tx2 = Add(x1, MulDiv(Diff(m_y2Box, y1), Diff(x2, x1), Diff(y2, y1)));
      ty2 = m_y2Box;
    }
    if (f1 != 0) target.OnEndpointClipped(true);
    if (f2 != 0) target.OnEndpointClipped(false);
    target.Line(tx1, ty1, tx2, ty2);
  }

  // A coordinate plus an offset towards another coordinate, kept in 32 bits.
  static std::int32_t Add(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return sum > 2147483647 ? 2147483647 : sum < -2147483647 ? -2147483647 : static_cast<std::int32_t>(sum);
  }

  std::int32_t m_x1Box = 0;
  std::int32_t m_y1Box = 0;
  std::int32_t m_x2Box = 0;
  std::int32_t m_y2Box = 0;
  std::int32_t m_x1 = 0;
  std::int32_t m_y1 = 0;
  unsigned m_f1 = 0;
  bool m_clipping = false;
};

}  // namespace Korv
