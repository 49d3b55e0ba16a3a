// Stroke data: defaults, the one-bit fields, limits, the dash array, the
// widest reach, the stroked bounds and copies.
#include <cmath>
#include <limits>

#include "CDataStroke.h"
#include "IDataBrushSolid.h"
#include "PathStrokeTestSupport.h"

namespace Korv::Testing {
namespace {

// Checks a stroke object purely through its IDataStroke interface, apart from one direct
// constructor call. Make asks the fixture's factory for a new stroke, so a test starts from the
// defaults and shares no settings with another one. The table-driven tests build a new stroke for
// each row, or for each value tried, and compare what the getters or the computed bounds give
// back. Refused calls are followed by a read of the old value where keeping it matters. The later
// tests add a fill, and check that CopyTo and IsTranslucent follow it.
class DataStroke : public GraphicsTreeTest {
 protected:
  CComPtr<IDataStroke> Make() {
    CComPtr<IDataStroke> stroke;
    EXPECT_EQ(factory->CreateStroke(&stroke), S_OK);
    return stroke;
  }
};

TEST_F(DataStroke, FreshStrokeHoldsTheDefaults) {
  CComPtr<IDataStroke> stroke = Make();
  EXPECT_EQ(stroke->GetDashCap(), 0u);
  EXPECT_EQ(stroke->GetStartLineCap(), 0u);
  EXPECT_EQ(stroke->GetEndLineCap(), 0u);
  EXPECT_EQ(stroke->GetLineJoin(), 0u);
  EXPECT_EQ(stroke->GetMiterLimit(), 10.0);
  EXPECT_EQ(stroke->GetThickness(), 1.0);
  EXPECT_EQ(stroke->GetDashOffset(), 0.0);
  // The outputs start as a non-null pointer and 7, so the null and 0 below prove that the call
  // wrote both, not that it left them alone.
  const double* dashes = reinterpret_cast<const double*>(1);
  std::uint64_t count = 7;
  EXPECT_EQ(stroke->GetDashArray(&dashes, &count), S_OK);
  EXPECT_EQ(dashes, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(stroke->GetDashArray(nullptr, &count), E_POINTER);
  EXPECT_EQ(stroke->GetDashArray(&dashes, nullptr), E_POINTER);
  EXPECT_FALSE(stroke->HasFill());
  EXPECT_FALSE(stroke->IsTranslucent());
  // A constructor cannot return an HRESULT, so a null first argument is reported by an exception
  // here.
  EXPECT_THROW(CDataStroke(nullptr), CException);
}

// Member pointers let one loop drive four setter and getter pairs. A new stroke is made per value,
// so any other field that is not 0 afterwards was disturbed by this one setter.
TEST_F(DataStroke, EachFieldKeepsItsOwnValueAndRefusesOutOfRange) {
  using Setter = HRESULT (IDataStroke::*)(UINT);
  using Getter = UINT (IDataStroke::*)();
  struct SField {
    const char* name;
    Setter set;
    Getter get;
    UINT count;  // values accepted
  } fields[] = {{"dash cap", &IDataStroke::SetDashCap, &IDataStroke::GetDashCap, 4},
                {"start cap", &IDataStroke::SetStartLineCap, &IDataStroke::GetStartLineCap, 4},
                {"end cap", &IDataStroke::SetEndLineCap, &IDataStroke::GetEndLineCap, 4},
                {"join", &IDataStroke::SetLineJoin, &IDataStroke::GetLineJoin, 3}};
  for (const SField& field : fields) {
    SCOPED_TRACE(field.name);
    for (UINT value = 0; value < field.count; ++value) {
      CComPtr<IDataStroke> stroke = Make();
      ASSERT_EQ((stroke->*field.set)(value), S_OK);
      EXPECT_EQ((stroke->*field.get)(), value);
      for (const SField& other : fields) {
        // Rows are told apart by address, so the field just set is skipped and the other three are
        // read.
        if (&other != &field) { EXPECT_EQ((stroke.p->*other.get)(), 0u) << other.name << " untouched"; }
      }
      // The count itself is the first refused value: 4 for the caps, 3 for the join. The range
      // test has to see the full UINT; cut down to two bits first, 4 would pass as 0 and
      // 0xFFFFFFFF as 3.
      EXPECT_EQ((stroke->*field.set)(field.count), E_INVALIDARG);
      EXPECT_EQ((stroke->*field.set)(0xFFFFFFFFu), E_INVALIDARG);
      EXPECT_EQ((stroke->*field.get)(), value) << "a refused value keeps the old one";
    }
  }
}

// Both lower bounds are inclusive: a miter limit of exactly 1 and a thickness of exactly 0 are
// accepted. A refused value leaves the last accepted one in place.
TEST_F(DataStroke, MiterLimitAndThicknessBounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CComPtr<IDataStroke> stroke = Make();
  EXPECT_EQ(stroke->SetMiterLimit(1.0), S_OK);
  EXPECT_EQ(stroke->SetMiterLimit(0.999), E_INVALIDARG);
  EXPECT_EQ(stroke->GetMiterLimit(), 1.0);
  EXPECT_EQ(stroke->SetThickness(0.0), S_OK);
  EXPECT_EQ(stroke->SetThickness(-0.5), E_INVALIDARG);
  EXPECT_EQ(stroke->GetThickness(), 0.0);
  // Every ordered comparison with a NaN is false, so a test of the form "value < 0" lets it
  // through. Rewriting the check as "not (value >= 0)" would refuse it and change this result.
  EXPECT_EQ(stroke->SetThickness(nan), S_OK) << "a NaN does not compare below the bound";
  EXPECT_TRUE(std::isnan(stroke->GetThickness()));
  // The dash offset may be negative, unlike the thickness.
  EXPECT_EQ(stroke->SetDashOffset(-3.5), S_OK);
  EXPECT_EQ(stroke->GetDashOffset(), -3.5);
}

TEST_F(DataStroke, DashArrayGrowsAndEmpties) {
  CComPtr<IDataStroke> stroke = Make();
  double values[25];
  // Halves are exact in binary and all 25 differ, so plain equality works and a misplaced entry
  // shows.
  for (int i = 0; i < 25; ++i) values[i] = i + 0.5;
  ASSERT_EQ(stroke->SetDashArray(values, 25), S_OK);
  const double* held = nullptr;
  std::uint64_t count = 0;
  ASSERT_EQ(stroke->GetDashArray(&held, &count), S_OK);
  ASSERT_EQ(count, 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(held[i], values[i]);
  EXPECT_NE(held, values) << "the stroke holds its own copy";
  // A count of 0 empties the array even though the pointer is valid, and the getter then gives
  // null, not a pointer to an empty block.
  ASSERT_EQ(stroke->SetDashArray(values, 0), S_OK);
  ASSERT_EQ(stroke->GetDashArray(&held, &count), S_OK);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(count, 0u);
  // Three entries are put back first; otherwise the null call would find the array already empty
  // and prove nothing.
  ASSERT_EQ(stroke->SetDashArray(values, 3), S_OK);
  ASSERT_EQ(stroke->SetDashArray(nullptr, 3), S_OK);
  ASSERT_EQ(stroke->GetDashArray(&held, &count), S_OK);
  EXPECT_EQ(count, 0u) << "a null array empties";
}

// With thickness 2 the half width is 1, so a bevel reaches (1, 1). A square cap at either end
// raises that to sqrt(2), and a miter join with the default limit 10 to sqrt(10 * 10 + 1) =
// sqrt(101). The reach is then mapped as a vector, without the shift, and made positive: scales 3
// and -2 give 3 and 2. It is one mapped vector, not a rotated box: at 45 degrees (1, 1) becomes (c
// - s, s + c) = (0, sqrt(2)).
TEST_F(DataStroke, MaxExtentTakesTheWidestCapOrJoin) {
  const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
  struct SRow {
    const char* name;
    double thickness;
    UINT join;
    UINT startCap;
    UINT endCap;
    CTransformT<double> m;
    double x;
    double y;
  } rows[] = {
      {"bevel", 2, 1, 0, 0, CTransformT<double>(), 1, 1},
      {"square end cap", 2, 1, 0, 2, CTransformT<double>(), std::sqrt(2.0), std::sqrt(2.0)},
      {"square start cap", 2, 2, 2, 0, CTransformT<double>(), std::sqrt(2.0), std::sqrt(2.0)},
      {"miter limit 10", 2, 0, 0, 0, CTransformT<double>(), std::sqrt(101.0), std::sqrt(101.0)},
      {"scaled and shifted", 2, 1, 0, 0, CTransformT<double>(3, 0, 0, -2, 50, 50), 3, 2},
      {"45 degrees", 2, 1, 0, 0, CTransformT<double>(c, s, -s, c, 7, 7), 0, std::sqrt(2.0)},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IDataStroke> stroke = Make();
    ASSERT_EQ(stroke->SetThickness(row.thickness), S_OK);
    ASSERT_EQ(stroke->SetLineJoin(row.join), S_OK);
    ASSERT_EQ(stroke->SetStartLineCap(row.startCap), S_OK);
    ASSERT_EQ(stroke->SetEndLineCap(row.endCap), S_OK);
    // No expected reach is negative, so -1 cannot pass for an answer.
    double extent[2] = {-1, -1};
    ASSERT_EQ(stroke->GetMaxExtent(&row.m, extent), S_OK);
    // The sine and cosine of 45 degrees are rounded, so the results are compared with a tolerance.
    EXPECT_NEAR(extent[0], row.x, 1e-12);
    EXPECT_NEAR(extent[1], row.y, 1e-12);
  }
  CComPtr<IDataStroke> stroke = Make();
  double extent[2];
  const CTransformT<double> identity;
  EXPECT_EQ(stroke->GetMaxExtent(nullptr, extent), E_POINTER);
  EXPECT_EQ(stroke->GetMaxExtent(&identity, nullptr), E_POINTER);
}

// The expected boxes are the extent of the path widened by the full thickness on each side. The
// line from x 2 to 10 with thickness 1 gives 1 to 11, hence width 10. The miter corner first gains
// its tip at (11, -1); widened by 2 this gives x from -2 to 13 and y from -3 to 12. Scaling by 2
// doubles the whole box, (1, 4, 10, 2) to (2, 8, 20, 4).
TEST_F(DataStroke, StrokeBoundsWidenTheWalkedExtent) {
  struct SRow {
    const char* name;
    // The float row uses 0 and must give the same box as the row above it, which uses 1.
    int precision;
    std::vector<SSegment> segments;
    UINT join;
    double thickness;
    CTransformT<double> m;
    SRect expected;
  } rows[] = {
      {"horizontal line, round", 1, {{SegmentMove, {2, 5}}, {SegmentLine, {10, 5}}}, 2, 1, {}, SRect(1, 4, 10, 2)},
      {"float line, round", 0, {{SegmentMove, {2, 5}}, {SegmentLine, {10, 5}}}, 2, 1, {}, SRect(1, 4, 10, 2)},
      {"corner with miter tip",
       1,
       {{SegmentMove, {0, 0}}, {SegmentLine, {10, 0}}, {SegmentLine, {10, 10}}},
       0,
       2,
       {},
       SRect(-2, -3, 15, 15)},
      {"all negative, bevel", 1, {{SegmentMove, {-10, -10}}, {SegmentLine, {-5, -5}}}, 1, 1, {}, SRect(-11, -11, 7, 7)},
      {"scaled by 2", 1, {{SegmentMove, {2, 5}}, {SegmentLine, {10, 5}}}, 2, 1, CTransformT<double>(2, 0, 0, 2, 0, 0),
       SRect(2, 8, 20, 4)},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IDataStroke> stroke = Make();
    ASSERT_EQ(stroke->SetLineJoin(row.join), S_OK);
    ASSERT_EQ(stroke->SetThickness(row.thickness), S_OK);
    SRect out;
    ASSERT_EQ(stroke->GetStrokeBounds(&row.m, MakeGeometry(row.precision, row.segments), &out), S_OK);
    EXPECT_NEAR(out.X, row.expected.X, 1e-5);
    EXPECT_NEAR(out.Y, row.expected.Y, 1e-5);
    EXPECT_NEAR(out.Width, row.expected.Width, 1e-5);
    EXPECT_NEAR(out.Height, row.expected.Height, 1e-5);
  }
}

TEST_F(DataStroke, StrokeBoundsRefusals) {
  CComPtr<IDataStroke> stroke = Make();
  const CTransformT<double> m;
  // Nonzero values show that the successful call on empty geometry overwrites the rectangle with
  // zeros.
  SRect out(9, 9, 9, 9);
  CComPtr<IPointBuffer> empty = MakeGeometry(1, {});
  EXPECT_EQ(stroke->GetStrokeBounds(nullptr, empty, &out), E_POINTER);
  EXPECT_EQ(stroke->GetStrokeBounds(&m, nullptr, &out), E_POINTER);
  EXPECT_EQ(stroke->GetStrokeBounds(&m, empty, nullptr), E_POINTER);
  EXPECT_EQ(stroke->GetStrokeBounds(&m, empty, &out), S_OK);
  ExpectRect(out, 0, 0, 0, 0);
}

TEST_F(DataStroke, CopyToCarriesSettingsAndFill) {
  CComPtr<IDataStroke> source = Make();
  // The three caps get different values, so a copy that mixed them up would be caught.
  ASSERT_EQ(source->SetEndLineCap(3), S_OK);
  ASSERT_EQ(source->SetStartLineCap(1), S_OK);
  ASSERT_EQ(source->SetDashCap(2), S_OK);
  ASSERT_EQ(source->SetLineJoin(2), S_OK);
  ASSERT_EQ(source->SetDashOffset(0.25), S_OK);
  ASSERT_EQ(source->SetMiterLimit(4), S_OK);
  ASSERT_EQ(source->SetThickness(3), S_OK);
  const double dashes[] = {1, 2, 3};
  ASSERT_EQ(source->SetDashArray(dashes, 3), S_OK);

  // A failed ASSERT in here leaves only the lambda, not the test that calls it.
  auto expectSettings = [&](IDataStroke* target) {
    EXPECT_EQ(target->GetEndLineCap(), 3u);
    EXPECT_EQ(target->GetStartLineCap(), 1u);
    EXPECT_EQ(target->GetDashCap(), 2u);
    EXPECT_EQ(target->GetLineJoin(), 2u);
    EXPECT_EQ(target->GetDashOffset(), 0.25);
    EXPECT_EQ(target->GetMiterLimit(), 4.0);
    EXPECT_EQ(target->GetThickness(), 3.0);
    const double* held = nullptr;
    std::uint64_t count = 0;
    ASSERT_EQ(target->GetDashArray(&held, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(held[2], 3.0);
  };

  // Without fill: every setting arrives, then the fill is refused.
  CComPtr<IDataStroke> bare = Make();
  // The failure comes after the settings were written, so a failed CopyTo does not mean an
  // unchanged target.
  EXPECT_EQ(source->CopyTo(bare), E_POINTER);
  expectSettings(bare);
  EXPECT_FALSE(bare->HasFill());
  EXPECT_EQ(source->CopyTo(nullptr), E_POINTER);

  // A brush is shared.
  CComPtr<IDataBrushSolid> brush;
  ASSERT_EQ(factory->CreateSolidBrush(&brush), S_OK);
  ASSERT_EQ(source->SetFill(brush), S_OK);
  CComPtr<IDataStroke> target = Make();
  ASSERT_EQ(source->CopyTo(target), S_OK);
  expectSettings(target);
  CComPtr<IDataBrush> copied;
  ASSERT_EQ(target->GetFill(&copied), S_OK);
  // Both sides are brought to the same interface type, so the comparison is of one object's
  // identity, not of equal contents.
  EXPECT_EQ(copied.p, static_cast<IDataBrush*>(brush.p));

  // A colour arrives as a solid brush of that colour.
  CComPtr<IDataStroke> coloured = Make();
  CComPtr<CFakeColor> color = MakeColor();
  ASSERT_EQ(coloured->SetColor(color), S_OK);
  CComPtr<IDataStroke> target2 = Make();
  ASSERT_EQ(coloured->CopyTo(target2), S_OK);
  CComPtr<IDataBrush> made;
  ASSERT_EQ(target2->GetFill(&made), S_OK);
  CComPtr<IDataBrushSolid> solid;
  // The source was given only a colour, yet the target answers GetFill. The query shows that the
  // fill is a solid brush, and the pointer check below that it carries the same colour object.
  ASSERT_EQ(made->QueryInterface(IID_IDataBrushSolid, reinterpret_cast<void**>(&solid)), S_OK);
  CComPtr<IColorMatchedColor> carried;
  ASSERT_EQ(solid->GetColor(&carried), S_OK);
  EXPECT_EQ(carried.p, static_cast<IColorMatchedColor*>(color.p));
}

TEST_F(DataStroke, TranslucencyFollowsTheFill) {
  CComPtr<IDataStroke> stroke = Make();
  ASSERT_EQ(stroke->SetColor(MakeColor(true)), S_OK);
  EXPECT_TRUE(stroke->IsTranslucent());
  CComPtr<IDataStroke> opaque = Make();
  ASSERT_EQ(opaque->SetColor(MakeColor(false)), S_OK);
  EXPECT_FALSE(opaque->IsTranslucent());
  CComPtr<IDataBrushSolid> brush;
  ASSERT_EQ(factory->CreateSolidBrush(&brush), S_OK);
  ASSERT_EQ(brush->SetOpacity(0.5), S_OK);
  // The stroke already has an opaque colour and has just answered false, so the change to true
  // comes from the brush.
  ASSERT_EQ(opaque->SetFill(brush), S_OK);
  EXPECT_TRUE(opaque->IsTranslucent()) << "a translucent brush wins";
}

}  // namespace
}  // namespace Korv::Testing
