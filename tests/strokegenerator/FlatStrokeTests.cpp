// The flat stroke: its kind, its data path and whether it serves a new transform.
#include <gtest/gtest.h>

#include "CFlatStroke.h"
#include "atl/CComPtr.h"

using namespace Korv;

namespace {

// Exercises the settings of a flat stroke and the question whether a stroke made for one transform
// can serve another. Made builds a stroke with mode, transform and hairline set, the identity
// being the default transform, and the tests then query it. GetType depends on mode and hairline
// together, while CompareTransform weighs a new matrix and mode against the stored ones. Skew is
// tested directly, as a static function.
CComPtr<IFlatStroke> Made(UINT mode, BOOL hairline, const CTransformT<double>& m = CTransformT<double>()) {
  CComPtr<IFlatStroke> stroke;
  stroke.Attach(new CFlatStroke());
  EXPECT_EQ(stroke->SetMode(mode), S_OK);
  EXPECT_EQ(stroke->SetTransform(&m), S_OK);
  EXPECT_EQ(stroke->SetHairline(hairline), S_OK);
  return stroke;
}

TEST(FlatStroke, Types) {
  CComPtr<IFlatStroke> fresh;
  fresh.Attach(new CFlatStroke());
  // A value that no type has, so the checks can tell an untouched output from a written one.
  int type = -7;
  EXPECT_EQ(fresh->GetType(&type), E_PENDING);
  EXPECT_EQ(fresh->GetType(nullptr), E_POINTER);
  EXPECT_EQ(type, -7);
  struct Case {
    UINT mode;
    BOOL hairline;
    HRESULT hr;
    int type;
  };
  // Hairline matters only in mode 1, where it turns type 1 into 2; with mode 0 it is an invalid
  // pair and the output stays -7.
  const Case cases[] = {{0, FALSE, S_OK, 0}, {0, TRUE, E_INVALIDARG, -7}, {1, FALSE, S_OK, 1}, {1, TRUE, S_OK, 2}};
  for (const Case& c : cases) {
    type = -7;
    EXPECT_EQ(Made(c.mode, c.hairline)->GetType(&type), c.hr);
    EXPECT_EQ(type, c.type);
  }
  // SetMode(2) fails and keeps the mode.
  CComPtr<IFlatStroke> stroke = Made(1, TRUE);
  EXPECT_EQ(stroke->SetMode(2), E_INVALIDARG);
  EXPECT_EQ(stroke->GetType(&type), S_OK);
  EXPECT_EQ(type, 2);
}

TEST(FlatStroke, DataPathAndNulls) {
  CComPtr<IFlatStroke> stroke = Made(0, FALSE);
  // A non-null start value shows that GetDataPath really writes null; the pointer is not
  // dereferenced.
  IDataPath* path = reinterpret_cast<IDataPath*>(0x1);
  EXPECT_EQ(stroke->GetDataPath(&path), S_OK);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(stroke->GetDataPath(nullptr), E_POINTER);
  EXPECT_EQ(stroke->SetDataPath(nullptr), E_POINTER);
  // SetTransform(null) stores nothing.
  EXPECT_EQ(stroke->SetTransform(nullptr), E_POINTER);
  const CTransformT<double> identity;
  // Still equal to the identity set by Made, so the refused null left the stored matrix alone.
  EXPECT_EQ(stroke->CompareTransform(&identity, 0), S_OK);
}

TEST(FlatStroke, CompareTransform) {
  struct Case {
    const char* name;
    CTransformT<double> m;
    UINT mode;
    HRESULT expected;
  };
  // Compared with a stroke of identity and mode 1. Moving or mirroring keeps the widths and gives
  // S_OK; scale, shear, another mode or NaN gives S_FALSE.
  const Case cases[] = {
      {"same", CTransformT<double>(), 1, S_OK},
      {"translation", CTransformT<double>(1, 0, 0, 1, 5, 7), 1, S_OK},
      {"mirror in x", CTransformT<double>(-1, 0, 0, 1, 0, 0), 1, S_OK},
      {"mirror in y", CTransformT<double>(1, 0, 0, -1, 0, 0), 1, S_OK},
      {"scale 2", CTransformT<double>(2, 0, 0, 2, 0, 0), 1, S_FALSE},
      {"shear", CTransformT<double>(1, 0, 0.5, 1, 0, 0), 1, S_FALSE},
      {"changed mode", CTransformT<double>(), 0, S_FALSE},
      {"mode above 1", CTransformT<double>(), 2, S_FALSE},
      {"NaN", CTransformT<double>(NAN, 0, 0, 1, 0, 0), 1, S_FALSE},
  };
  CComPtr<IFlatStroke> stroke = Made(1, FALSE);
  for (const Case& c : cases) EXPECT_EQ(stroke->CompareTransform(&c.m, c.mode), c.expected) << c.name;
  // Null here means "does not serve", not an error code.
  EXPECT_EQ(stroke->CompareTransform(nullptr, 1), S_FALSE);
}

TEST(FlatStroke, Skews) {
  EXPECT_EQ(CFlatStroke::Skew(CTransformT<double>()), 0);
  EXPECT_EQ(CFlatStroke::Skew(CTransformT<double>(-1, 0, 0, 1, 0, 0)), 0);
  EXPECT_EQ(CFlatStroke::Skew(CTransformT<double>(1, 0, 0, -1, 0, 0)), 0);
  // This shear leaves the axes 45 degrees apart instead of 90, and 45 - 90 = -45. Mirrored axes
  // stay at right angles and give exactly 0.
  EXPECT_DOUBLE_EQ(CFlatStroke::Skew(CTransformT<double>(1, 0, 1, 1, 0, 0)), -45);
}

}  // namespace
