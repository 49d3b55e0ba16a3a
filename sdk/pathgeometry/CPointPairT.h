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

 private:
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

 private:
  explicit CPointPairT(__m128d v) : m_v(v) {}
  __m128d m_v;
};

#endif

}  // namespace Korv
