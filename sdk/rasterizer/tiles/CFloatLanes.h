// Four single-precision lanes with the arithmetic of a float: every operator
// takes, lane by lane, the very IEEE step its scalar form takes, so a formula
// written once over float and over CFloatLanes gives the same bits in each
// lane. Build the translation units that use it with -ffp-contract=off, as
// the scalar forms are.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace Korv {

class CFloatLanes {
 public:
  CFloatLanes() = default;
  explicit CFloatLanes(__m128 v) : m_v(v) {}
  // Every lane `value`.
  CFloatLanes(float value) : m_v(_mm_set1_ps(value)) {}  // NOLINT: broadcasts as a float operand would

  __m128 Value() const { return m_v; }

  friend CFloatLanes operator+(CFloatLanes a, CFloatLanes b) { return CFloatLanes(_mm_add_ps(a.m_v, b.m_v)); }
  friend CFloatLanes operator-(CFloatLanes a, CFloatLanes b) { return CFloatLanes(_mm_sub_ps(a.m_v, b.m_v)); }
  friend CFloatLanes operator*(CFloatLanes a, CFloatLanes b) { return CFloatLanes(_mm_mul_ps(a.m_v, b.m_v)); }
  // std::min(a, b) per lane for values that are not NaN.
  friend CFloatLanes Min(CFloatLanes a, CFloatLanes b) { return CFloatLanes(_mm_min_ps(b.m_v, a.m_v)); }
  // Lane 3 copied to every lane.
  CFloatLanes Last() const { return CFloatLanes(_mm_shuffle_ps(m_v, m_v, _MM_SHUFFLE(3, 3, 3, 3))); }

 private:
  __m128 m_v = _mm_setzero_ps();
};

}  // namespace Korv

#endif
