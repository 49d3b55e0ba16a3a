// Arithmetic on the signed 16.16 grid of the coverage arrangement.
#pragma once

#include <cstdint>
#include <limits>

#include "CException.h"
#include "SVertex.h"

namespace Korv {

// v x 65536 in the precision T, plus 0.5 when positive, else minus 0.5,
// truncated toward zero. NaN, infinities and values whose grid position does
// not fit 32 bits (|v| >= 32768, except -32768 itself) are E_INVALIDARG.
template <class T>
std::int32_t ToFixed(T v) {
  const T p = v * T(65536);
  const T r = p > T(0) ? p + T(0.5) : p - T(0.5);
  const double wide = static_cast<double>(r);
  if (!(wide > -2147483649.0 && wide < 2147483648.0)) KORV_THROW(E_INVALIDARG);
  return static_cast<std::int32_t>(wide);
}

// A grid value read back in the precision T.
template <class T>
T FromFixed(std::int32_t f) {
  return static_cast<T>(f) * T(1.0 / 65536.0);
}

// a x b / c with the product exact, rounded to the nearest integer with halves
// away from zero. The result saturates at the 64-bit limits; c must not be 0.
inline std::int64_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) {
  __int128 p;
  std::int64_t small;
  if (!__builtin_mul_overflow(a, b, &small)) {
    // The common case: the product fits 64 bits.
    std::int64_t q = small / c;
    const std::int64_t r = small % c;
    const std::uint64_t r2 = static_cast<std::uint64_t>(r < 0 ? -r : r) * 2;
    const std::uint64_t ac = static_cast<std::uint64_t>(c < 0 ? -c : c);
    if (r2 >= ac) q += ((small < 0) != (c < 0)) ? -1 : 1;
    return q;
  }
  p = static_cast<__int128>(a) * b;
  __int128 q = p / c;
  const __int128 r = p % c;
  const __int128 r2 = (r < 0 ? -r : r) * 2;
  const __int128 ac = c < 0 ? -static_cast<__int128>(c) : c;
  if (r2 >= ac) q += ((p < 0) != (c < 0)) ? -1 : 1;
  if (q > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (q < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(q);
}

// The cross value dy*(qx - x0) - dx*(qy - y0) of the segment (x0, y0) ->
// (x0 + dx, y0 + dy) and the point q, exact.
inline __int128 CrossValue(std::int64_t x0, std::int64_t y0, std::int64_t dx, std::int64_t dy, std::int64_t qx,
                           std::int64_t qy) {
  return static_cast<__int128>(dy) * (qx - x0) - static_cast<__int128>(dx) * (qy - y0);
}

inline __int128 Abs128(__int128 v) { return v < 0 ? -v : v; }
inline std::int64_t Abs64(std::int64_t v) { return v < 0 ? -v : v; }

// The point q lies within |dx| + |dy| cross units of the segment's line (the
// tolerance between 1 and 1.41 grid units). strict asks for strictly less.
inline bool IsNearLine(const SVertex& from, const SVertex& to, std::int64_t qx, std::int64_t qy, bool strict = false) {
  const std::int64_t dx = static_cast<std::int64_t>(to.x) - from.x;
  const std::int64_t dy = static_cast<std::int64_t>(to.y) - from.y;
  const __int128 cross = Abs128(CrossValue(from.x, from.y, dx, dy, qx, qy));
  const __int128 bound = Abs64(dx) + Abs64(dy);
  return strict ? cross < bound : cross <= bound;
}

}  // namespace Korv
