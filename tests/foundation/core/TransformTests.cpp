/*
 * Pins down the arithmetic of the affine transform and of the growing bounds, mostly with exact
 * comparisons. Points are row vectors: x' = x*m11 + y*m21 + dx and y' = x*m12 + y*m22 + dy.
 * Appending an operation applies it after the existing matrix, prepending applies it before. The
 * bounds tests start from an empty extent and widen it with rectangles and other extents.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "CTransformT.h"
#include "SBounds.h"
#include "SPoint.h"
#include "SRect.h"
#include "SSize.h"

namespace {

using Korv::CTransform;
using Korv::SBounds;
using Korv::SRect;

void ExpectMatrix(const CTransform& m, double a, double b, double c, double d, double e, double f) {
  EXPECT_EQ(m.m11, a);
  EXPECT_EQ(m.m12, b);
  EXPECT_EQ(m.m21, c);
  EXPECT_EQ(m.m22, d);
  EXPECT_EQ(m.dx, e);
  EXPECT_EQ(m.dy, f);
}

TEST(Transform, AppendAndPrependOrder) {
  CTransform m;
  // The appended scale also acts on the earlier offset: (1, 2) becomes (2, 4).
  m.Translate(1, 2, Korv::MatrixOrderAppend).Scale(2, 2, Korv::MatrixOrderAppend);
  ExpectMatrix(m, 2, 0, 0, 2, 2, 4);
  CTransform n;
  // The prepended scale runs before the translation, so the offset stays (1, 2).
  n.Translate(1, 2, Korv::MatrixOrderAppend).Scale(2, 2, Korv::MatrixOrderPrepend);
  ExpectMatrix(n, 2, 0, 0, 2, 1, 2);

  // Prepended translation goes through the linear part.
  CTransform s(2, 0, 0, 3, 10, 20);
  // The offset grows by the scaled step: 10 + 1*2 = 12 and 20 + 1*3 = 23.
  s.Translate(1, 1, Korv::MatrixOrderPrepend);
  ExpectMatrix(s, 2, 0, 0, 3, 12, 23);
}

TEST(Transform, MultiplyAppliesThisFirst) {
  const CTransform a(1, 2, 3, 4, 5, 6);
  const CTransform b(7, 8, 9, 10, 11, 12);
  CTransform ab = a;
  ab.Multiply(b);
  // (x, y) through a then b must equal (x, y) through a*b.
  double x = 1.5, y = -2;
  a.TransformPoint(x, y);
  b.TransformPoint(x, y);
  double px = 1.5, py = -2;
  ab.TransformPoint(px, py);
  EXPECT_DOUBLE_EQ(px, x);
  EXPECT_DOUBLE_EQ(py, y);
  // For example m11 = 1*7 + 2*9 = 25, and dx = 5*7 + 6*9 + 11 = 100.
  ExpectMatrix(ab, 25, 28, 57, 64, 100, 112);

  CTransform ba = a;
  ba.Multiply(b, Korv::MatrixOrderPrepend);
  CTransform expected = b;
  expected.Multiply(a);
  EXPECT_EQ(ba, expected);

  CTransform sq = a;
  // Operand and target are the same object, so the product must be worked out from the old
  // elements before any is overwritten.
  sq *= sq;  // multiplying by itself squares
  CTransform manual = a;
  manual.Multiply(CTransform(a));
  EXPECT_EQ(sq, manual);
}

TEST(Transform, RotateNinetyIsTheExactLibraryValue) {
  CTransform m;
  m.Rotate(90, Korv::MatrixOrderAppend);
  const double c = std::cos(90 * 3.141592653589793 / 180);
  // The cosine is not zero because pi is rounded; the tests expect this tiny residue and not a
  // cleaned-up 0.
  EXPECT_EQ(c, 6.123233995736766e-17);
  ExpectMatrix(m, c, 1, -1, c, 0, 0);
  double pts[] = {1, 0};
  // The count is in doubles, not points: 2 means one x, y pair.
  m.TransformPoints(pts, 2);
  EXPECT_EQ(pts[0], c);
  EXPECT_EQ(pts[1], 1);

  CTransform p(2, 0, 0, 1, 3, 4);
  p.Rotate(90, Korv::MatrixOrderPrepend);
  // Rotating first leaves the offset alone; the old x scale of 2 then doubles the first column,
  // giving 2*c and -2.
  ExpectMatrix(p, 2 * c, 1, -2, c, 3, 4);
}

TEST(Transform, TransformPointsChecks) {
  CTransform m(1, 0, 0, 1, 10, 20);
  double pts[] = {1, 2, 3, 4};
  m.TransformPoints(pts, 4);
  EXPECT_EQ(pts[0], 11);
  EXPECT_EQ(pts[3], 24);
  try {
    // An odd count would leave an x without its y, and is refused with E_POINTER.
    m.TransformPoints(pts, 3);
    FAIL();
  } catch (const Korv::CException& e) {
    EXPECT_EQ(e.hr, E_POINTER);
  }
  try {
    m.TransformPoints(nullptr, 0);  // null checked first
    FAIL();
  } catch (const Korv::CException& e) {
    EXPECT_EQ(e.hr, E_POINTER);
  }
  m.TransformPoints(pts, 0);
  EXPECT_EQ(pts[0], 11);
}

TEST(Bounds, WidenFromEmpty) {
  SBounds b;
  EXPECT_TRUE(b.IsEmpty());
  b.AddRect(SRect(1, 2, 3, 4));
  // The rectangle is x, y, width, height, so the right edge is 1 + 3 = 4 and the bottom 2 + 4 = 6.
  EXPECT_EQ(b.Left, 1);
  EXPECT_EQ(b.Right, 4);
  EXPECT_EQ(b.Top, 2);
  EXPECT_EQ(b.Bottom, 6);

  // Geometry wholly at negative coordinates keeps its own extent, not one
  // stretched to the origin.
  SBounds n;
  n.AddRect(SRect(-5, -5, 2, 2));
  EXPECT_EQ(n.Left, -5);
  EXPECT_EQ(n.Top, -5);
  EXPECT_EQ(n.Right, -3);
  EXPECT_EQ(n.Bottom, -3);

  SBounds merged;
  merged.AddBounds(n);
  merged.AddBounds(SBounds());  // an empty extent adds nothing
  EXPECT_EQ(merged.Left, -5);
  EXPECT_EQ(merged.Right, -3);
  merged.AddBounds(b);
  EXPECT_EQ(merged.Right, 4);
  EXPECT_EQ(merged.Bottom, 6);

  const SBounds e = SBounds::FromEdges(1, 2, 3, 4);
  EXPECT_EQ(e.Left, 1);
  EXPECT_EQ(e.Right, 3);
  EXPECT_EQ(e.Top, 2);
  EXPECT_EQ(e.Bottom, 4);
  // An empty extent has its right edge at the lowest double, so any real edge replaces it.
  // Starting from 0 would have kept 0 over the -3 above.
  EXPECT_EQ(SBounds().Right, -DBL_MAX);
}

TEST(Records, Construction) {
  const Korv::SPoint p(1, 2);
  EXPECT_EQ(p.y, 2);
  const SRect r(1, 2, 3, 4);
  EXPECT_EQ(r.Height, 4);
  const Korv::SSize s(5, 6);
  EXPECT_EQ(s.Width, 5);
}

}  // namespace
