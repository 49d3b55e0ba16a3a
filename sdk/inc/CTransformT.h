// The 2-D affine matrix: six values m11, m12, m21, m22, dx, dy. Points are row
// vectors, (x, y) -> (x*m11 + y*m21 + dx, x*m12 + y*m22 + dy), and A x B applies
// A first, then B.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "CException.h"
#include "EMatrixOrder.h"

namespace Korv {

template <class T>
class CTransformT {
 public:
  T m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

  CTransformT() = default;
  CTransformT(T a11, T a12, T a21, T a22, T offsetX, T offsetY)
      : m11(a11), m12(a12), m21(a21), m22(a22), dx(offsetX), dy(offsetY) {}

  // A matrix of another precision, converted value by value.
  template <class U>
  explicit CTransformT(const CTransformT<U>& other)
      : m11(static_cast<T>(other.m11)),
        m12(static_cast<T>(other.m12)),
        m21(static_cast<T>(other.m21)),
        m22(static_cast<T>(other.m22)),
        dx(static_cast<T>(other.dx)),
        dy(static_cast<T>(other.dy)) {}

  static CTransformT Identity() { return CTransformT(); }

  bool IsIdentity() const { return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && dx == 0 && dy == 0; }

  bool operator==(const CTransformT& o) const {
    return m11 == o.m11 && m12 == o.m12 && m21 == o.m21 && m22 == o.m22 && dx == o.dx && dy == o.dy;
  }
  bool operator!=(const CTransformT& o) const { return !(*this == o); }

  // this becomes this x other (this applied first).
  CTransformT& Multiply(const CTransformT& other) {
    const T a11 = m11 * other.m11 + m12 * other.m21;
    const T a12 = m11 * other.m12 + m12 * other.m22;
    const T a21 = m21 * other.m11 + m22 * other.m21;
    const T a22 = m21 * other.m12 + m22 * other.m22;
    const T ox = dx * other.m11 + dy * other.m21 + other.dx;
    const T oy = dx * other.m12 + dy * other.m22 + other.dy;
    m11 = a11;
    m12 = a12;
    m21 = a21;
    m22 = a22;
    dx = ox;
    dy = oy;
    return *this;
  }

  // Append: this x other; prepend: other x this.
  CTransformT& Multiply(const CTransformT& other, int order) {
    if (order == MatrixOrderAppend) return Multiply(other);
    CTransformT product = other;
    product.Multiply(*this);
    *this = product;
    return *this;
  }

  CTransformT& operator*=(const CTransformT& other) {
    const CTransformT copy = other;  // so that m *= m squares m
    return Multiply(copy);
  }

  // A positive angle turns the x axis towards the y axis.
  CTransformT& Rotate(const T& degrees, int order) {
    const T r = degrees * static_cast<T>(3.141592653589793) / static_cast<T>(180);
    const T c = std::cos(r);
    const T s = std::sin(r);
    if (order == MatrixOrderAppend) return Multiply(CTransformT(c, s, -s, c, 0, 0));
    const T a11 = c * m11 + s * m21;
    const T a12 = c * m12 + s * m22;
    const T a21 = -s * m11 + c * m21;
    const T a22 = -s * m12 + c * m22;
    m11 = a11;
    m12 = a12;
    m21 = a21;
    m22 = a22;
    return *this;
  }

  CTransformT& Scale(const T& sx, const T& sy, int order) {
    if (order == MatrixOrderAppend) return Multiply(CTransformT(sx, 0, 0, sy, 0, 0));
    m11 *= sx;
    m12 *= sx;
    m21 *= sy;
    m22 *= sy;
    return *this;
  }

  CTransformT& Translate(const T& tx, const T& ty, int order) {
    if (order == MatrixOrderAppend) {
      dx += tx;
      dy += ty;
    } else {
      dx += tx * m11 + ty * m21;
      dy += tx * m12 + ty * m22;
    }
    return *this;
  }

  // Inverts the matrix in place. A singular matrix (determinant exactly 0) is
  // inverted with the factor DBL_MAX in place of 1/det and no error, so callers
  // that only need a direction of scale keep working.
  CTransformT& Invert() {
    const T det = m11 * m22 - m12 * m21;
    const T k = det == 0 ? std::numeric_limits<T>::max() : static_cast<T>(1) / det;
    const T a11 = k * m22;
    const T a12 = -k * m12;
    const T a21 = -k * m21;
    const T a22 = k * m11;
    *this = CTransformT(a11, a12, a21, a22, -dx * a11 - dy * a21, -dx * a12 - dy * a22);
    return *this;
  }

  // Transforms (x, y) pairs in place; count is the number of values, not pairs.
  void TransformPoints(T* values, std::uint32_t count) const {
    KORV_CHECK_POINTER(values);
    KORV_CHECK((count & 1u) == 0, E_POINTER);
    for (std::uint32_t i = 0; i < count; i += 2) {
      const T x = values[i];
      const T y = values[i + 1];
      values[i] = x * m11 + y * m21 + dx;
      values[i + 1] = x * m12 + y * m22 + dy;
    }
  }

  // Transforms single-precision (x, y) pairs in place by a double matrix,
  // computing in double and storing floats. An odd count is E_INVALIDARG.
  template <class U>
    requires(std::is_same_v<T, double> && std::is_same_v<U, float>)
  void TransformPoints(U* values, std::uint32_t count) const {
    KORV_CHECK_POINTER(values);
    KORV_CHECK((count & 1u) == 0, E_INVALIDARG);
    for (std::uint32_t i = 0; i < count; i += 2) {
      const T x = values[i];
      const T y = values[i + 1];
      values[i] = static_cast<U>(x * m11 + y * m21 + dx);
      values[i + 1] = static_cast<U>(x * m12 + y * m22 + dy);
    }
  }

  // Transforms one point record (members x and y of precision T) in place.
  template <class TPoint>
  void TransformPoint(TPoint* point) const {
    KORV_CHECK_POINTER(point);
    TransformPoint(point->x, point->y);
  }

  void TransformPoint(T& x, T& y) const {
    const T ox = x;
    x = ox * m11 + y * m21 + dx;
    y = ox * m12 + y * m22 + dy;
  }
};

using CTransform = CTransformT<double>;

}  // namespace Korv
