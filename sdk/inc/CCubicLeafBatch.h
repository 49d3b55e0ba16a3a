// The flat pieces of one cubic subdivision, turned into parameters a batch at a
// time.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CInlineArrayT.h"
#include "IsNearlyEqual.h"
#include "SCubicLeaf.h"

namespace Korv {

// The parameters a curve is flattened at, in order.
using CParamList = CInlineArrayT<double, 64>;

namespace BezierDetail {

// The parameter of one piece, one piece at a time.
inline double CubicLeafParam(const SCubicLeaf& leaf) {
  const double a = std::sqrt(leaf.a2), b = std::sqrt(leaf.b2), c = std::sqrt(leaf.c2);
  const double lp = a + b + c;
  if (!IsNonzeroLength(lp)) return leaf.t0;
  const double k = (leaf.t1 - leaf.t0) / lp;
  return leaf.t0 + k * (leaf.which == 2 ? a : (leaf.which == 3 ? a + b : a + b / 2));
}

// The collected flat pieces of one subdivision, turned into parameters when the
// batch is full and at the end.
class CCubicLeafBatch {
 public:
  explicit CCubicLeafBatch(CParamList& list) : m_list(list) {}
  CCubicLeafBatch(const CCubicLeafBatch&) = delete;
  CCubicLeafBatch& operator=(const CCubicLeafBatch&) = delete;

  void Add(double t0, double t1, double a2, double b2, double c2, double which) {
    if (m_count == kCapacity) Flush();
    m_leaves[m_count++] = SCubicLeaf{t0, t1, a2, b2, c2, which};
  }

  // Appends the parameters of the collected pieces, in order. Two pieces at a
  // time go through the packed operations, which round exactly as the scalar
  // ones do.
  void Flush() {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d epsilon = _mm_set1_pd(DBL_EPSILON), half = _mm_set1_pd(0.5);
    const __m128d two = _mm_set1_pd(2), three = _mm_set1_pd(3);
    for (; i + 1 < m_count; i += 2) {
      const SCubicLeaf& u = m_leaves[i];
      const SCubicLeaf& v = m_leaves[i + 1];
      const __m128d a = _mm_sqrt_pd(_mm_set_pd(v.a2, u.a2));
      const __m128d b = _mm_sqrt_pd(_mm_set_pd(v.b2, u.b2));
      const __m128d c = _mm_sqrt_pd(_mm_set_pd(v.c2, u.c2));
      const __m128d t0 = _mm_set_pd(v.t0, u.t0);
      const __m128d lp = _mm_add_pd(_mm_add_pd(a, b), c);
      const __m128d k = _mm_div_pd(_mm_sub_pd(_mm_set_pd(v.t1, u.t1), t0), lp);
      const __m128d which = _mm_set_pd(v.which, u.which);
      const __m128d isTwo = _mm_cmpeq_pd(which, two), isThree = _mm_cmpeq_pd(which, three);
      const __m128d ab = _mm_add_pd(a, b), aHalfB = _mm_add_pd(a, _mm_mul_pd(b, half));
      const __m128d fraction = _mm_or_pd(_mm_and_pd(isTwo, a),
                                         _mm_andnot_pd(isTwo, _mm_or_pd(_mm_and_pd(isThree, ab), _mm_andnot_pd(isThree, aHalfB))));
      const __m128d estimate = _mm_add_pd(t0, _mm_mul_pd(k, fraction));
      const __m128d nonzero = _mm_cmpgt_pd(lp, epsilon);
      const __m128d param = _mm_or_pd(_mm_and_pd(nonzero, estimate), _mm_andnot_pd(nonzero, t0));
      double out[2];
      _mm_storeu_pd(out, param);
      m_list.Append(out[0]);
      m_list.Append(out[1]);
    }
#endif
    for (; i < m_count; ++i) m_list.Append(CubicLeafParam(m_leaves[i]));
    m_count = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 32;
  CParamList& m_list;
  SCubicLeaf m_leaves[kCapacity];
  std::size_t m_count = 0;
};

}  // namespace BezierDetail
}  // namespace Korv
