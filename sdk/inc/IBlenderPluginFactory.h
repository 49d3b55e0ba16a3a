// A client's maker of blender plug-ins: the renderer asks it for one plug-in at
// the start of every walk, with the target's size and format and the option the
// renderer was given.
#pragma once

#include <cstdint>

#include "IBlenderPlugin.h"
#include "SBitmapSize.h"
#include "SPixelFormat.h"
#include "com/Unknown.h"

namespace Korv {

// {AA64C681-77A1-4193-A433-81EAB5F5B9FD}
inline constexpr IID IID_IBlenderPluginFactory = {
    0xAA64C681, 0x77A1, 0x4193, {0xA4, 0x33, 0x81, 0xEA, 0xB5, 0xF5, 0xB9, 0xFD}};

struct IBlenderPluginFactory : public IUnknown {
  // A null plug-in with success means no plug-in for this walk.
  virtual HRESULT CreatePlugin(SBitmapSize size, const SPixelFormat* targetFormat, std::uint32_t option,
                               IBlenderPlugin** out) = 0;
};

}  // namespace Korv
