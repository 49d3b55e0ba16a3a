// One axis of a tile layout: maps a position into the tile and tells whether
// the tile it lay in is turned round. With d = v - o and k = floor(d / s), the
// remainder r = d - k * s (raised to 0 if not >= 0) becomes s - r - 1 (raised
// likewise) in an odd tile when the axis mirrors; the result is o + r.
// Positions in tile 0 map to themselves exactly. Plain axes map nothing.
#pragma once

#include <cmath>
#include <climits>
#include <cstdint>

#include "EAxisRule.h"

namespace Korv {

template <EAxisRule Rule>
class CTileAxisT {
 public:
  static constexpr bool Maps = Rule != EAxisRule::Plain;
  static constexpr bool Mirrors = Rule == EAxisRule::Mirror;

  // Continuous positions, o and s doubles (s > 0). Answers false, and leaves
  // `mapped` alone, when the tile index is not finite or beyond 32 bits.
  static bool Map(double v, double o, double s, double& mapped, bool& odd) {
    odd = false;
    if constexpr (!Maps) {
      mapped = v;
      return true;
    } else {
      const double d = v - o;
      // Tiles 0 and +-1 need no division: there the rounded quotient's floor
      // is 0, 1 or -1 (unless -d / s underflows to -0, which tile -1 excludes).
      double k = 0.0;
      if (d >= 0.0 && d < s) {
        mapped = v;
        return true;
      } else if (d >= s && d < 2.0 * s) {
        k = 1.0;
      } else if (d >= -s && d < -s * 1e-300) {
        k = -1.0;
      } else {
        const double q = d / s;
        if (!(q >= -2147483648.0 && q < 2147483648.0)) return false;
        k = std::floor(q);
        if (k == 0.0) {
          mapped = v;
          return true;
        }
      }
      double r = d - k * s;
      if (!(r >= 0.0)) r = 0.0;
      if constexpr (Mirrors) {
        odd = (static_cast<std::int64_t>(k) & 1) != 0;
        if (odd) {
          r = s - r - 1.0;
          if (!(r >= 0.0)) r = 0.0;
        }
      }
      mapped = o + r;
      return true;
    }
  }

  // Whole columns or rows, o and s integers (s > 0), in 64 bits with floor
  // division.
  static std::int64_t Map(std::int64_t v, std::int64_t o, std::int64_t s, bool& odd) {
    STileMemo none;
    return Map(v, o, s, odd, none);
  }

  // The tile of the last column (row) mapped through it: positions that stay
  // in one tile map without a division. It belongs to one o and s.
  struct STileMemo {
    std::int64_t Low = 0;  // d of the tile's first position, k * s
    std::int64_t High = 0;  // Low + s; none remembered while High <= Low
    bool Odd = false;
  };

  // Map through a memo: the same answers, the division taken only when v
  // leaves the remembered tile.
  static std::int64_t Map(std::int64_t v, std::int64_t o, std::int64_t s, bool& odd, STileMemo& memo) {
    odd = false;
    if constexpr (!Maps) {
      return v;
    } else {
      const std::int64_t d = v - o;
      if (!(d >= memo.Low && d < memo.High)) {
        const std::int64_t k = d >= 0 && d < s ? 0 : TileIndex(d, s);  // tile 0 needs no division
        memo.Low = k * s;
        memo.High = memo.Low + s;
        memo.Odd = (k & 1) != 0;
      }
      return Place(d - memo.Low, o, s, memo.Odd, odd);
    }
  }

  // The memo's tile as a line: each d = v - o in first..last maps to
  // base + dir * d, as Map maps it. A plain axis is one line without end.
  struct SLine {
    std::int64_t First = 0;
    std::int64_t Last = 0;
    std::int64_t Base = 0;
    std::int64_t Dir = 1;
  };
  static SLine Line(const STileMemo& memo, std::int64_t o, std::int64_t s) {
    if constexpr (!Maps) {
      return SLine{-kEndless, kEndless, o, 1};
    } else if (Mirrors && memo.Odd) {
      return SLine{memo.Low, memo.High - 1, o + s - 1 + memo.Low, -1};
    } else {
      return SLine{memo.Low, memo.High - 1, o - memo.Low, 1};
    }
  }

 private:
  // Beyond every position a 32-bit column or row can take.
  static constexpr std::int64_t kEndless = std::int64_t{1} << 40;

  // floor(d / s) for d outside tile 0.
  static std::int64_t TileIndex(std::int64_t d, std::int64_t s) {
    if (d >= s && d < 2 * s) return 1;
    if (d < 0 && d >= -s) return -1;
    if (d > INT32_MIN && d <= INT32_MAX) {
      // 32-bit division where it suffices.
      const auto d32 = static_cast<std::int32_t>(d);
      const auto s32 = static_cast<std::int32_t>(s);
      std::int32_t k32 = d32 / s32;
      if (d32 % s32 != 0 && d32 < 0) --k32;
      return k32;
    }
    std::int64_t k = d / s;
    if (d % s != 0 && d < 0) --k;
    return k;
  }

  // o + r for the remainder r of a tile, turned round in an odd tile when the
  // axis mirrors.
  static std::int64_t Place(std::int64_t r, std::int64_t o, std::int64_t s, bool oddTile, bool& odd) {
    if constexpr (Mirrors) {
      odd = oddTile;
      if (odd) {
        r = s - r - 1;
        if (r < 0) r = 0;
      }
    }
    return o + r;
  }
};

}  // namespace Korv
