// The outline (or hairline) of one stroked path, with the mode, the hairline
// choice and the transform it was made for.
#pragma once

#include <cstdint>

#include "CTransformT.h"
#include "CUnknownImplT.h"
#include "IDataPath.h"
#include "IFlatStroke.h"
#include "atl/CComPtr.h"

namespace Korv {

class CFlatStroke final : public CUnknownImplT<IFlatStroke, IID_IFlatStroke> {
 public:
  CFlatStroke() = default;

  HRESULT GetType(int* type) override;
  HRESULT GetDataPath(IDataPath** path) override;
  HRESULT SetMode(UINT mode) override;
  // A null transform is E_POINTER and stores nothing.
  HRESULT SetTransform(const CTransformT<double>* transform) override;
  HRESULT SetHairline(BOOL hairline) override;
  HRESULT SetDataPath(IDataPath* path) override;
  // 0 (S_OK) when this stroke serves the transform and mode: the same mode,
  // axis lengths and skew, compared exactly; 1 (S_FALSE) otherwise, also for a
  // null transform or a mode above 1.
  HRESULT CompareTransform(const CTransformT<double>* transform, UINT mode) override;

  // The skew of the transform's linear part in degrees; 0 when orthogonal.
  static double Skew(const CTransformT<double>& m);
  // The angle of (x, y) in degrees, in [0, 360), with y pointing down.
  static double AxisAngle(double x, double y);

 private:
  CComPtr<IDataPath> m_path;
  // 2 until set.
  UINT m_mode = 2;
  CTransformT<double> m_transform;
  std::uint8_t m_hairline = 0;
};

}  // namespace Korv
