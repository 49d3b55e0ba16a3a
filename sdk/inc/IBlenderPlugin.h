// A client's blend stage: told of every drawn object, offered every span the
// rasterizer blends (position, colours, per-pixel alpha) and every group
// composite; it may take over either blend. No interface identifier is asked
// for: the object comes from the client's plug-in factory.
#pragma once

#include <cstdint>

#include "SBlendSpanState.h"
#include "SPixelFormat.h"
#include "com/Unknown.h"
#include "com/WinTypes.h"

namespace Korv {

// The source rectangle of a group composite.
struct SBlendLayerRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size of a group composite's mask.
struct SBlendLayerSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct IBlenderPlugin : public IUnknown {
  // Before each drawn object: its kind, a zero word, the brush type.
  virtual HRESULT BeginObject(std::uint32_t objectKind, std::uint32_t zero, std::uint32_t brushType) = 0;
  virtual HRESULT BeginSpan(POINT start, std::uint32_t length) = 0;
  // alphas[i] = ((cover + 1) x colour alpha) >> 8; colourBytes is the byte count
  // of the colours.
  virtual HRESULT BlendSpan(const void* colours, std::uint32_t colourBytes, const std::uint32_t* alphas,
                            std::uint32_t length, SBlendSpanState* state) = 0;
  // Once per group bitmap before it is composited; *useDefault starts at 1.
  virtual HRESULT BlendLayer(POINT destination, const SBlendLayerRect* source, std::int32_t opacity,
                             const void* maskPixels, std::uint64_t maskBytes, const SPixelFormat* maskFormat,
                             SBlendLayerSize maskSize, std::uint64_t maskStride, IUnknown* groupResult,
                             BYTE* useDefault) = 0;
  virtual HRESULT GetResult(IUnknown** out) = 0;
  // The format of the colours of the following BlendSpan calls.
  virtual HRESULT SetColorFormat(const SPixelFormat* format) = 0;
  virtual ~IBlenderPlugin() = default;
};

}  // namespace Korv
