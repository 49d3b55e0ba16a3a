// The visible box's test of an outline rectangle mapped to device pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "CVisibleBox.h"

using namespace Korv;

namespace VisibleBoxTest {

struct SCase {
  const char* name;
  CTransformT<double> device;
  double minX, minY, maxX, maxY;
  bool reaches;
};

// A box of 10 x 10 pixels at the origin (12 x 12 with its margin, from -2).
// A rectangle whose image passes the box by, but whose image's bounding box
// holds the box, misses it; one that crosses or touches the widened box, or
// whose test cannot be told apart from rounding, reaches it.
TEST(VisibleBox, ARectangleThatATransformTurnsPastTheBoxMissesIt) {
  const CTransformT<double> kNested(-5e34, -4.69291067e34, -2.1168928e28, -1.9868777616732354e28, -1.91006616e27,
                                    -1.7927539725339855e27);
  const double r = std::sqrt(0.5);
  const CTransformT<double> turn(r, r, -r, r, 0, 0);  // an eighth turn
  const SCase cases[] = {
      {"far left", CTransformT<double>(), -100, 0, -50, 10, false},
      {"inside", CTransformT<double>(), 1, 1, 2, 2, true},
      {"within the margin", CTransformT<double>(), -3, 0, -1.5, 10, true},
      // A thin bar along y = x shifted 30 pixels below the diagonal, turned
      // an eighth: its image runs past the box, its bounding box holds it.
      {"turned bar past the box", turn, -1000, -30 / r - 1, 1000, -30 / r, false},
      {"turned bar through the box", turn, -1000, -1, 1000, 1, true},
      // Squeezed onto the line y = 2x + 40 and onto y = 2x: every point lies
      // on it.
      {"onto a line past the box", CTransformT<double>(1, 2, 0, 0, 0, 40), -1e6, -1e6, 1e6, 1e6, false},
      {"onto a line through the box", CTransformT<double>(1, 2, 0, 0, 0, 0), -1e6, -1e6, 1e6, 1e6, true},
      // Coefficients so large that the device points are rounded by far
      // more than the box is wide: the exact image decides. Under the
      // first, the rectangle's image passes through the box; under the
      // second, the strip of the lower rectangle passes it by about 1e30
      // pixels (its device points are rounded by about 1e34), while that of
      // the upper one crosses it.
      {"huge through the box", CTransformT<double>(1e38, -3.4e38, 1, 0, 0, 0), -1e9, 0, 1e9, 1, true},
      {"huge past the box", CTransformT<double>(-3.4e38, 1e46, -2.98, 2.7, -2.4, 1e38), -2284, 9289, 2384, 27967,
       false},
      {"huge across the box", CTransformT<double>(-3.4e38, 1e46, -2.98, 2.7, -2.4, 1e38), -1, 1.1e30, 1, 1.2e30,
       true},
      // Three canvases nested into a transform so nearly singular that its
      // determinant, formed as a plain difference of products, cancels to 0
      // (it is 2.35e45 against products of 1e63): the image is a band along
      // one line. The first rectangle's image lies more than 1e14 pixels to
      // one side of the box; the second holds the point that maps to (0, 0).
      {"nested nearly singular past the box", kNested, -4536, 18297, 4636, 54991, false},
      {"nested nearly singular through the box", kNested, 1e-7, -1, 2e-7, 0, true},
      // A coefficient near the largest doubles: the determinant (3e300) and
      // the offset would overflow once multiplied by the outline's values,
      // unless scaled first.
      {"coefficient of 1e300 past the box", CTransformT<double>(-3.4e38, -1e300, -2.98, 2.7, -2.4, 1e38), -4536,
       1e9, 4636, 1e9 + 36694, false},
      {"coefficient of 1e300 through the box", CTransformT<double>(-3.4e38, -1e300, -2.98, 2.7, -2.4, 1e38), -1, -1,
       1, 1, true},
  };
  for (const SCase& c : cases) {
    const CVisibleBox box(c.device, SRect(0, 0, 10, 10));
    EXPECT_EQ(box.Reaches(c.minX, c.minY, c.maxX, c.maxY), c.reaches) << c.name;
    EXPECT_EQ(box.Misses(c.minX, c.minY, c.maxX, c.maxY), !c.reaches) << c.name;
    // A rectangle inside one that misses misses too.
    if (!c.reaches) {
      const double cx = (c.minX + c.maxX) / 2, cy = (c.minY + c.maxY) / 2;
      EXPECT_TRUE(box.Misses(c.minX, c.minY, cx, cy)) << c.name;
      EXPECT_TRUE(box.Misses(cx, cy, c.maxX, c.maxY)) << c.name;
    }
  }
}

// Transforms without rotation or skew: the box of the image's corners
// decides, except where a corner overflows. Below, the box sits near the
// largest doubles and the upper corner's image overflows to infinity, past
// the box's far side, while the exact image ends short of the box.
TEST(VisibleBox, AnAxisKeepingTransformDecidesByTheCornersUnlessOneOverflows) {
  const CTransformT<double> scale(2, 0, 0, -2, 5, 7);
  const CVisibleBox box(scale, SRect(0, 0, 10, 10));
  EXPECT_TRUE(box.Reaches(-1, -1, 1, 1));
  EXPECT_TRUE(box.Reaches(3.5, -3, 4, -2.5));  // touches the widened box's corner (12, 12)
  EXPECT_FALSE(box.Reaches(3.6, -3, 4, -2.5));
  EXPECT_FALSE(box.Reaches(-5, -3, -3.6, 1));
  const CTransformT<double> negativeZeros(0.5, -0.0, -0.0, 0.5, 0, 0);
  EXPECT_TRUE(CVisibleBox(negativeZeros, SRect(0, 0, 10, 10)).Reaches(23, 23, 24, 24));
  EXPECT_FALSE(CVisibleBox(negativeZeros, SRect(0, 0, 10, 10)).Reaches(24.1, 0, 30, 30));

  const CTransformT<double> huge(0x1.77ec6a1a0663cp-188, -0.0, 0.0, 0x1.f8144374d2d44p+0, 0x1.ca4ffdb17f764p+9,
                                 -0x1.1ccf385ebc8ap+1023);
  const CVisibleBox far(huge, SRect(0x1.3015128d67913p+9, 0x1.1ccf385ebc8ap+1023, 0x1.6fe95781786abp+9,
                                    0x1.aa116e742e04bp+9));
  const double minX = -0x1.6d77456def345p+11, minY = -0x1.e86e2796fe9cp+5;
  const double maxX = -0x1.62c539a491725p+11, maxY = 0x1.1ccf385ebc8ap+1023;
  EXPECT_FALSE(far.Reaches(minX, minY, maxX, maxY));
  EXPECT_TRUE(far.Misses(minX, minY, maxX, maxY));
}

// A rectangle is held when its image lies within the box itself: on its
// edges, yes; a hair past them, into the margin, no; a NaN, an infinity or
// terms near overflow, no. Every rectangle that holds a point of a held one,
// however small, large or thin, reaches the box and does not miss it.
TEST(VisibleBox, WhatTheBoxHoldsEveryRectangleThroughItReaches) {
  struct SHoldCase {
    const char* name;
    CTransformT<double> device;
    double minX, minY, maxX, maxY;
    bool held;
  };
  const double r = std::sqrt(0.5);
  const CTransformT<double> turn(r, r, -r, r, 5, 0);  // an eighth turn about (5, 0)
  const SHoldCase cases[] = {
      {"inside", CTransformT<double>(), 1, 2, 3, 4, true},
      {"the box itself", CTransformT<double>(), 0, 0, 10, 10, true},
      {"a hair past the right edge", CTransformT<double>(), 1, 1, 10.000001, 2, false},
      {"a hair above the top", CTransformT<double>(), 1, -1e-9, 2, 2, false},
      {"wholly in the margin", CTransformT<double>(), -1.5, 1, -1, 2, false},
      {"scaled into the box", CTransformT<double>(0.01, 0, 0, 0.01, 0, 0), 0, 0, 1000, 1000, true},
      {"scaled past the box", CTransformT<double>(0.01, 0, 0, 0.01, 0, 0), 0, 0, 1001, 1000, false},
      {"turned inside", turn, 1, 1, 3, 3, true},
      {"turned, its bounding box past the box", turn, -4, 1, 3, 3, false},
      {"a point", CTransformT<double>(), 5, 5, 5, 5, true},
      {"reversed", CTransformT<double>(), 3, 1, 2, 2, false},
      {"NaN", CTransformT<double>(), NAN, 1, 2, 2, false},
      {"infinite", CTransformT<double>(), 1, 1, INFINITY, 2, false},
      {"terms near overflow", CTransformT<double>(1, 0, 0, 1, 0x1p41, 0), -0x1p41 + 1, 1, -0x1p41 + 2, 2, false},
  };
  for (const SHoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CVisibleBox box(c.device, SRect(0, 0, 10, 10));
    EXPECT_EQ(box.Holds(c.minX, c.minY, c.maxX, c.maxY), c.held);
    if (!c.held) continue;
    // Rectangles through the held one's corners and middle, from a point to
    // far larger than the box, thin along either axis.
    const double xs[] = {c.minX, c.maxX, (c.minX + c.maxX) / 2};
    const double ys[] = {c.minY, c.maxY, (c.minY + c.maxY) / 2};
    for (double x : xs) {
      for (double y : ys) {
        for (double a : {0.0, 1e-9, 0.5, 40.0, 1e6}) {
          for (double b : {0.0, 3.0, 1e7}) {
            EXPECT_TRUE(box.Reaches(x - a, y - b, x + b, y + a)) << x << " " << y << " " << a << " " << b;
            EXPECT_FALSE(box.Misses(x - b, y - a, x + a, y + b)) << x << " " << y << " " << a << " " << b;
          }
        }
      }
    }
  }
}

}  // namespace VisibleBoxTest
