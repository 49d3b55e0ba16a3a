// A recording stand-in for the stroke generator: its flat strokes keep the
// mode and the transform they were made for (the data path's transform followed
// by the device transform) and answer CompareTransform by axis lengths and skew,
// as the real ones do.
#pragma once

#include <cmath>
#include <vector>

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IGraphicPath.h"
#include "IStrokeGenerator.h"
#include "ServiceHooks.h"
#include "atl/CComPtr.h"

namespace Korv::Testing {

// Lets a test see what was asked of the stroke generator without computing any outline.
// CStrokeGeneratorHook swaps the global maker function, so code that creates a generator gets a
// CFakeStrokeGenerator, which stays reachable through s_generator. Generate notes its arguments
// and hands out a CFakeFlatStroke; GenerateWithin adds its box and goes through Generate.
// AxisAngle and SkewAngle serve CompareTransform, which decides whether a flat stroke still fits
// another transform. The hook's state is static, so two hooks alive at once would share it.
inline double AxisAngle(double x, double y) {
  if (x != 0 && y != 0) {
    // Negating y makes angles grow counter-clockwise where y points down: (1, 1) gives -45,
    // returned as 315.
    double a = std::atan2(-y, x) * 180 / 3.141592653589793;
    return a < 0 ? a + 360 : a;
  }
  // The axis directions get exact values, since skews are later compared with ==.
  if (x == 0) return y < 0 ? 90 : y > 0 ? 270 : 0;
  return x < 0 ? 180 : 0;
}

// Gives 90 minus the angle between the axes: 0 when they are perpendicular, -45 for the shear (1,
// 0, 1, 1), whose angles are 0 and 135.
inline double SkewAngle(const CTransformT<double>& m) {
  double a1 = AxisAngle(1000 * m.m11, 1000 * m.m12);
  const double a2 = AxisAngle(-1000 * m.m21, -1000 * m.m22);
  // A quarter turn (0, 1, -1, 0) gives a1 = 270 and a2 = 0. Taking a1 as -90 makes the difference
  // 90 and the skew 0.
  if (a1 >= 180 && a1 > a2) a1 -= 360;
  double d = a2 - a1;
  // For the mirror (1, 0, 0, -1) the difference 270 becomes -90, so mirroring adds no skew.
  if (d > 180) d -= 360;
  return 90 - std::fabs(d);
}

class CFakeFlatStroke final : public CUnknownImplT<IFlatStroke, IID_IFlatStroke> {
 public:
  HRESULT GetType(int* type) override {
    if (type == nullptr) return E_POINTER;
    *type = static_cast<int>(mode);
    return S_OK;
  }
  HRESULT GetDataPath(IDataPath** path) override {
    if (path == nullptr) return E_POINTER;
    *path = nullptr;
    return S_OK;
  }
  HRESULT SetMode(UINT value) override {
    mode = value;
    return S_OK;
  }
  HRESULT SetTransform(const CTransformT<double>* value) override {
    transform = *value;
    return S_OK;
  }
  HRESULT SetHairline(BOOL) override { return S_OK; }
  HRESULT SetDataPath(IDataPath*) override { return S_OK; }
  // S_FALSE also passes SUCCEEDED, so callers must test for S_OK. Shifts and rotations do not
  // count: the identity matches a quarter turn, as both have axis lengths 1 and skew 0.
  HRESULT CompareTransform(const CTransformT<double>* other, UINT otherMode) override {
    // Recorded before the mode test, so comparisons refused for their mode are listed too.
    compared.push_back(*other);
    if (otherMode != mode) return S_FALSE;
    auto len1 = [](const CTransformT<double>& m) { return std::sqrt(m.m11 * m.m11 + m.m12 * m.m12); };
    auto len2 = [](const CTransformT<double>& m) { return std::sqrt(m.m21 * m.m21 + m.m22 * m.m22); };
    if (!(len1(*other) == len1(transform)) || !(len2(*other) == len2(transform))) return S_FALSE;
    return SkewAngle(*other) == SkewAngle(transform) ? S_OK : S_FALSE;
  }

  UINT mode = 2;
  CTransformT<double> transform;
  std::vector<CTransformT<double>> compared;

 private:
  [[no_unique_address]] CLiveCountT<CFakeFlatStroke> m_live;
};

class CFakeStrokeGenerator final : public CUnknownImplT<IStrokeGenerator, IID_IStrokeGenerator> {
 public:
  HRESULT Generate(IGraphicPath* path, const CTransformT<double>* transform, std::int32_t mode,
                   IFlatStroke** outline) override {
    // Counted before anything can fail, so failed requests are included.
    ++generated;
    devices.push_back(*transform);
    if (FAILED(failNext)) {
      // The failure is used up by one call; the next one succeeds again unless failNext is set
      // anew.
      const HRESULT hr = failNext;
      failNext = S_OK;
      return hr;
    }
    CComPtr<IDataPath> data;
    if (FAILED(path->GetData(&data)) || !data) return E_POINTER;
    CComPtr<CFakeFlatStroke> made;
    made.Attach(new CFakeFlatStroke());
    made->SetMode(static_cast<UINT>(mode));
    CTransformT<double> composed = data->GetTransform();
    composed.Multiply(*transform);
    made->SetTransform(&composed);
    // This extra reference keeps the stroke readable for the test after the caller has let go of
    // it.
    last = made;
    *outline = made.Detach();
    return S_OK;
  }
  HRESULT GenerateWithin(IGraphicPath* path, const CTransformT<double>* transform, std::int32_t mode,
                         const SRect* box, IFlatStroke** outline, BOOL* leftOut) override {
    boxes.push_back(box != nullptr ? *box : SRect(0, 0, -1, -1));
    const HRESULT hr = Generate(path, transform, mode, outline);
    // A failed call, or one without a box, reports FALSE whatever leaveOut says.
    if (leftOut != nullptr) *leftOut = SUCCEEDED(hr) && box != nullptr ? leaveOut : FALSE;
    return hr;
  }

  int generated = 0;
  // Each GenerateWithin's box ({0, 0, -1, -1} for none), and what it answers
  // for leftOut when given a box.
  std::vector<SRect> boxes;
  BOOL leaveOut = FALSE;
  HRESULT failNext = S_OK;
  // The device transforms alone, before the path's own is combined in.
  std::vector<CTransformT<double>> devices;
  CComPtr<CFakeFlatStroke> last;

 private:
  [[no_unique_address]] CLiveCountT<CFakeStrokeGenerator> m_live;
};

// Installs a maker of recording generators for the life of the object, and
// puts the previous maker back at the end.
class CStrokeGeneratorHook {
 public:
  CStrokeGeneratorHook() : m_previous(g_createStrokeGenerator) {
    // The statics outlive a hook, so what an earlier test left behind is cleared first.
    s_made = 0;
    s_fail = S_OK;
    s_generator.Release();
    g_createStrokeGenerator = &Make;
  }
  ~CStrokeGeneratorHook() {
    g_createStrokeGenerator = m_previous;
    s_generator.Release();
  }
  CStrokeGeneratorHook(const CStrokeGeneratorHook&) = delete;
  CStrokeGeneratorHook& operator=(const CStrokeGeneratorHook&) = delete;

  // The last generator made, and how many were made.
  static inline CComPtr<CFakeStrokeGenerator> s_generator;
  static inline int s_made = 0;
  // Unlike failNext this is not used up: each Make fails, uncounted, until the test resets it.
  static inline HRESULT s_fail = S_OK;

 private:
  static HRESULT Make(IStrokeGenerator** generator) {
    if (FAILED(s_fail)) return s_fail;
    ++s_made;
    s_generator.Release();
    s_generator.Attach(new CFakeStrokeGenerator());
    *generator = s_generator;
    (*generator)->AddRef();
    return S_OK;
  }
  CreateStrokeGeneratorFunction m_previous;
};

}  // namespace Korv::Testing
