// The drawing side of the stroke generator: the stroke processor decides what
// is drawn (pieces of segments, joins, caps) and a segment generator writes it
// into the output point buffer, as outline figures or as a hairline.
#pragma once

#include <cstdint>

#include "CParamCurveT.h"
#include "IPointBuffer.h"
#include "SPoint.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

// {BE4ED280-C3F0-405B-BBAE-73523B3CF2FF}
inline constexpr IID IID_IStrokeSegmentGenerator = {
    0xBE4ED280, 0xC3F0, 0x405B, {0xBB, 0xAE, 0x73, 0x52, 0x3B, 0x3C, 0xF2, 0xFF}};

struct IStrokeSegmentGenerator : public IUnknown {
  // The cap (an ELineCap, or 4 for none) at an open end; direction points out
  // of the stroke and is as long as the half width.
  virtual HRESULT AddCap(const std::int32_t* cap, const SPoint* point, const SPoint* direction) = 0;
  // The piece of a curve between two parameters (from below to).
  virtual HRESULT AddCurve(CParamCurveT<double>* curve, const double* from, const double* to,
                           const double* halfWidth) = 0;
  // The piece of a straight segment between two parameters.
  virtual HRESULT AddLine(CParamCurveT<double>* curve, const double* from, const double* to,
                          const double* halfWidth) = 0;
  // The join of two consecutive pieces at their common point; both directions
  // point along the path and are as long as the half width.
  virtual HRESULT AddJoin(const SPoint* point, const SPoint* incoming, const SPoint* outgoing) = 0;
  // The output buffer, the ELineJoin (0 to 2) and the miter limit.
  virtual HRESULT Initialize(IPointBuffer* output, const std::int32_t* join, const double* miterLimit) = 0;
  // The next outline join uses a miter limit of 1.
  virtual HRESULT LimitNextJoin() = 0;
  virtual HRESULT ClearJoinLimit() = 0;
};

// kind 0 makes an outline generator, 1 a hairline generator; T is the output
// precision (float or double), which must be the output buffer's.
template <class T>
HRESULT CreateStrokeSegmentGenerator(std::int32_t kind, IStrokeSegmentGenerator** generator);

}  // namespace Korv

ATL_DECLARE_IID(Korv::IStrokeSegmentGenerator, Korv::IID_IStrokeSegmentGenerator);
