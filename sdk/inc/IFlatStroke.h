// The outline (or hairline) of one stroked path, with the mode and transform it
// was made for. The path node caches it and asks it whether it can serve a new
// device transform.
#pragma once

#include "CTransformT.h"
#include "IDataPath.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

// {EDF0879A-B9E4-4190-8F0F-6F9D945709F0}
inline constexpr IID IID_IFlatStroke = {0xEDF0879A, 0xB9E4, 0x4190, {0x8F, 0x0F, 0x6F, 0x9D, 0x94, 0x57, 0x09, 0xF0}};

// GetType's answers: an outline made with mode 0, an outline made with mode 1,
// a hairline.
enum class EFlatStrokeType : int { Outline = 0, OutlineHairlineAllowed = 1, Hairline = 2 };

struct IFlatStroke : public IUnknown {
  // E_PENDING while no mode is set.
  virtual HRESULT GetType(int* type) = 0;
  // The outline geometry; null (S_OK) when none is stored.
  virtual HRESULT GetDataPath(IDataPath** path) = 0;
  // 0 or 1; anything else is E_INVALIDARG.
  virtual HRESULT SetMode(UINT mode) = 0;
  virtual HRESULT SetTransform(const CTransformT<double>* transform) = 0;
  virtual HRESULT SetHairline(BOOL hairline) = 0;
  virtual HRESULT SetDataPath(IDataPath* path) = 0;
  // S_OK when the outline can be reused for this transform and mode (same mode,
  // same axis lengths and skew), S_FALSE otherwise.
  virtual HRESULT CompareTransform(const CTransformT<double>* transform, UINT mode) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IFlatStroke, Korv::IID_IFlatStroke);
