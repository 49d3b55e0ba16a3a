// A pair of values, x and y, worked on side by side: both lanes get the very
// operation a scalar would, so that every lane's result is the scalar's bit
// for bit. Min(a, b) is a < b ? a : b and Max(a, b) is a > b ? a : b per lane
// (the second operand when the comparison is false, NaNs and equal zeros
// included).
#pragma once

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Korv {

template <class T>
class CPointPairT {
 public:
  CPointPairT() = default;
  CPointPairT(T x, T y) : m_x(x), m_y(y) {}
  // From two values in a row.
  static CPointPairT Load(const T* values) { return CPointPairT(values[0], values[1]); }

  T X() const { return m_x; }
  T Y() const { return m_y; }
  // Both lanes set to this pair's x, or to its y.
  CPointPairT BroadcastX() const { return CPointPairT(m_x, m_x); }
  CPointPairT BroadcastY() const { return CPointPairT(m_y, m_y); }

  friend CPointPairT operator+(CPointPairT a, CPointPairT b) { return CPointPairT(a.m_x + b.m_x, a.m_y + b.m_y); }
  friend CPointPairT operator-(CPointPairT a, CPointPairT b) { return CPointPairT(a.m_x - b.m_x, a.m_y - b.m_y); }
  friend CPointPairT operator*(CPointPairT a, CPointPairT b) { return CPointPairT(a.m_x * b.m_x, a.m_y * b.m_y); }
  static CPointPairT Min(CPointPairT a, CPointPairT b) {
    return CPointPairT(a.m_x < b.m_x ? a.m_x : b.m_x, a.m_y < b.m_y ? a.m_y : b.m_y);
  }
  static CPointPairT Max(CPointPairT a, CPointPairT b) {
    return CPointPairT(a.m_x > b.m_x ? a.m_x : b.m_x, a.m_y > b.m_y ? a.m_y : b.m_y);
  }
  // Whether, on either axis, the quadratic of ends p0 and p2 and control p1
  // may turn inside (0, 1): a = (p2 - 2 p1) + p0 exceeds epsilon in size and
  // n = 2 (p1 - p0) * -0.5 shares its sign, a the larger in size (a NaN
  // answers false, as every comparison with it does).
  static bool MayTurn(CPointPairT p0, CPointPairT p1, CPointPairT p2, T epsilon) {
    return MayTurnOne(p0.m_x, p1.m_x, p2.m_x, epsilon) || MayTurnOne(p0.m_y, p1.m_y, p2.m_y, epsilon);
  }

 private:
  static bool MayTurnOne(T p0, T p1, T p2, T epsilon) {
    const T a = p2 - T(2) * p1 + p0;
    const T n = T(2) * (p1 - p0) * T(-0.5);
    const T size = a < 0 ? -a : a;
    return !(size <= epsilon) && (n > 0 ? a > n : n < 0 && a < n);
  }

  T m_x = 0, m_y = 0;
};

#if defined(__SSE2__)

// Two floats in the low lanes of a register; the high lanes carry copies and
// are never read.
template <>
class CPointPairT<float> {
 public:
  CPointPairT() : m_v(_mm_setzero_ps()) {}
  CPointPairT(float x, float y) : m_v(_mm_setr_ps(x, y, x, y)) {}
  static CPointPairT Load(const float* values) {
    double both;
    std::memcpy(&both, values, sizeof both);
    return CPointPairT(_mm_castpd_ps(_mm_set_sd(both)));
  }

  float X() const { return _mm_cvtss_f32(m_v); }
  float Y() const { return _mm_cvtss_f32(_mm_shuffle_ps(m_v, m_v, _MM_SHUFFLE(1, 1, 1, 1))); }
  CPointPairT BroadcastX() const { return CPointPairT(_mm_shuffle_ps(m_v, m_v, _MM_SHUFFLE(0, 0, 0, 0))); }
  CPointPairT BroadcastY() const { return CPointPairT(_mm_shuffle_ps(m_v, m_v, _MM_SHUFFLE(1, 1, 1, 1))); }

  friend CPointPairT operator+(CPointPairT a, CPointPairT b) { return CPointPairT(_mm_add_ps(a.m_v, b.m_v)); }
  friend CPointPairT operator-(CPointPairT a, CPointPairT b) { return CPointPairT(_mm_sub_ps(a.m_v, b.m_v)); }
  friend CPointPairT operator*(CPointPairT a, CPointPairT b) { return CPointPairT(_mm_mul_ps(a.m_v, b.m_v)); }
  static CPointPairT Min(CPointPairT a, CPointPairT b) { return CPointPairT(_mm_min_ps(a.m_v, b.m_v)); }
  static CPointPairT Max(CPointPairT a, CPointPairT b) { return CPointPairT(_mm_max_ps(a.m_v, b.m_v)); }
  // As the scalar pair's, both lanes at once (only the low two are read).
  static bool MayTurn(CPointPairT p0, CPointPairT p1, CPointPairT p2, float epsilon) {
    const __m128 a = _mm_add_ps(_mm_sub_ps(p2.m_v, _mm_mul_ps(_mm_set1_ps(2.0f), p1.m_v)), p0.m_v);
    const __m128 n = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), _mm_sub_ps(p1.m_v, p0.m_v)), _mm_set1_ps(-0.5f));
    const __m128 size = _mm_andnot_ps(_mm_set1_ps(-0.0f), a);
    const __m128 zero = _mm_setzero_ps();
    const __m128 positive = _mm_and_ps(_mm_cmpgt_ps(n, zero), _mm_cmpgt_ps(a, n));
    const __m128 negative = _mm_and_ps(_mm_cmplt_ps(n, zero), _mm_cmplt_ps(a, n));
    // Not (size <= epsilon): greater, or unordered (a NaN, which fails the
    // sign tests anyway).
    const __m128 large = _mm_cmpnle_ps(size, _mm_set1_ps(epsilon));
    return (_mm_movemask_ps(_mm_and_ps(large, _mm_or_ps(positive, negative))) & 3) != 0;
  }

 private:
  explicit CPointPairT(__m128 v) : m_v(v) {}
  __m128 m_v;
};

template <>
class CPointPairT<double> {
 public:
  CPointPairT() : m_v(_mm_setzero_pd()) {}
  CPointPairT(double x, double y) : m_v(_mm_setr_pd(x, y)) {}
  static CPointPairT Load(const double* values) { return CPointPairT(_mm_loadu_pd(values)); }

  double X() const { return _mm_cvtsd_f64(m_v); }
  double Y() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(m_v, m_v)); }
  CPointPairT BroadcastX() const { return CPointPairT(_mm_unpacklo_pd(m_v, m_v)); }
  CPointPairT BroadcastY() const { return CPointPairT(_mm_unpackhi_pd(m_v, m_v)); }

  friend CPointPairT operator+(CPointPairT a, CPointPairT b) { return CPointPairT(_mm_add_pd(a.m_v, b.m_v)); }
  friend CPointPairT operator-(CPointPairT a, CPointPairT b) { return CPointPairT(_mm_sub_pd(a.m_v, b.m_v)); }
  friend CPointPairT operator*(CPointPairT a, CPointPairT b) { return CPointPairT(_mm_mul_pd(a.m_v, b.m_v)); }
  static CPointPairT Min(CPointPairT a, CPointPairT b) { return CPointPairT(_mm_min_pd(a.m_v, b.m_v)); }
  static CPointPairT Max(CPointPairT a, CPointPairT b) { return CPointPairT(_mm_max_pd(a.m_v, b.m_v)); }
  // As the scalar pair's, both lanes at once.
  static bool MayTurn(CPointPairT p0, CPointPairT p1, CPointPairT p2, double epsilon) {
    const __m128d a = _mm_add_pd(_mm_sub_pd(p2.m_v, _mm_mul_pd(_mm_set1_pd(2.0), p1.m_v)), p0.m_v);
    const __m128d n = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(2.0), _mm_sub_pd(p1.m_v, p0.m_v)), _mm_set1_pd(-0.5));
    const __m128d size = _mm_andnot_pd(_mm_set1_pd(-0.0), a);
    const __m128d zero = _mm_setzero_pd();
    const __m128d positive = _mm_and_pd(_mm_cmpgt_pd(n, zero), _mm_cmpgt_pd(a, n));
    const __m128d negative = _mm_and_pd(_mm_cmplt_pd(n, zero), _mm_cmplt_pd(a, n));
    const __m128d large = _mm_cmpnle_pd(size, _mm_set1_pd(epsilon));
    return _mm_movemask_pd(_mm_and_pd(large, _mm_or_pd(positive, negative))) != 0;
  }

 private:
  explicit CPointPairT(__m128d v) : m_v(v) {}
  __m128d m_v;
};

#endif

}  // namespace Korv
