// The input of a SAX reader that runs on a fiber: blocks are handed over from
// the feeding fiber, and a Read that finds the block used up switches back to
// it until the next block arrives.
#pragma once

#include "com/Streams.h"

namespace Korv {

// {83A44BC5-F8B5-427F-8183-C76053610933}
inline constexpr IID IID_IFiberSequentialStream = {
    0x83A44BC5, 0xF8B5, 0x427F, {0x81, 0x83, 0xC7, 0x60, 0x53, 0x61, 0x09, 0x33}};

struct IFiberSequentialStream : ISequentialStream {
  // The fiber to switch to when the block is used up. E_POINTER for null.
  virtual HRESULT SetMainFiber(void* fiber) = 0;
  // The next block; the stream never owns it. A block of length 0 marks the
  // end of the input. E_POINTER for a null pointer, whatever the length.
  virtual HRESULT SetData(const void* data, ULONG length) = 0;
};

}  // namespace Korv
