// The maker of stroke outlines: reads a path node's data path and stroke and
// hands out the outline as a flat stroke.
#pragma once

#include <cstdint>

#include "CTransformT.h"
#include "IFlatStroke.h"
#include "SRect.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

struct IGraphicPath;

// {34F872A3-3938-4212-935D-70481E828888}
inline constexpr IID IID_IStrokeGenerator = {
    0x34F872A3, 0x3938, 0x4212, {0x93, 0x5D, 0x70, 0x48, 0x1E, 0x82, 0x88, 0x88}};

struct IStrokeGenerator : public IUnknown {
  // mode 0 never makes a hairline, 1 allows one; the outline is wrapped with
  // the data path's transform followed by transform.
  virtual HRESULT Generate(IGraphicPath* path, const CTransformT<double>* transform, std::int32_t mode,
                           IFlatStroke** outline) = 0;
  // The same, leaving out the figures of the outline that land wholly outside
  // box (device pixels under transform; null for none): they would add
  // nothing there. leftOut (may be null) tells whether any was left out, that
  // is whether the outline serves only that box.
  virtual HRESULT GenerateWithin(IGraphicPath* path, const CTransformT<double>* transform, std::int32_t mode,
                                 const SRect* box, IFlatStroke** outline, BOOL* leftOut) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IStrokeGenerator, Korv::IID_IStrokeGenerator);
