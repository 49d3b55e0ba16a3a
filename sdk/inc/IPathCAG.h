// The path coverage service: paths in, one region per set of covering paths out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IPointBuffer.h"
#include "com/Streams.h"
#include "com/Unknown.h"

namespace Korv {

// {74314688-53E6-463E-8EFD-3DA626904ED5}
inline constexpr IID IID_IPathCAG = {0x74314688, 0x53E6, 0x463E, {0x8E, 0xFD, 0x3D, 0xA6, 0x26, 0x90, 0x4E, 0xD5}};
// {62E74E45-98AD-4D90-AAAE-8AE107C1080A}
inline constexpr IID IID_IPathCAGRegion = {0x62E74E45, 0x98AD, 0x4D90, {0xAA, 0xAE, 0x8A, 0xE1, 0x07, 0xC1, 0x08, 0x0A}};

struct IPathCAG : public IUnknown {
  // Forgets every path and result; back to single precision.
  virtual HRESULT Reset() = 0;
  // Adds a path with its matrix (m11, m12, m21, m22, dx, dy) and fill rule
  // (0 even-odd, 1 nonzero); path k (from 1) carries label k.
  virtual HRESULT AddPath(const double transform[6], IPointBuffer* path, std::int32_t fillRule) = 0;
  // Builds the arrangement of every added path.
  virtual HRESULT Compute() = 0;
  // One IPathCAGRegion per set of covering labels, the uncovered one first.
  virtual HRESULT GetRegions(IEnumUnknown** regions) = 0;
  // 1 when a region with exactly these labels (ascending) exists, else 0;
  // every failure, a null array or out of memory included, answers 0.
  virtual int HasRegion(const std::size_t* labels, std::size_t count) = 0;
  // The region no path covers (an empty buffer when there is none).
  virtual HRESULT GetUncoveredRegion(IPointBuffer** region) = 0;
  virtual HRESULT GetPathCount(std::size_t* count) = 0;
};

struct IPathCAGRegion : public IUnknown {
  virtual HRESULT GetPath(IPointBuffer** path) = 0;
  // The region's own ascending labels; valid while the region lives.
  virtual HRESULT GetLabels(const std::size_t** labels, std::size_t* count) = 0;
};

// A new path coverage object with one reference.
HRESULT CreatePathCAG(IPathCAG** out);

}  // namespace Korv
