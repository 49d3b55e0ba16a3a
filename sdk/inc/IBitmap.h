// The SDK's raster: a reference-counted image of fixed pixel format, size and
// resolution in lockable memory, with a bag of named properties.
#pragma once

#include <cstdint>

#include "SBitmapSize.h"
#include "SPixelFormat.h"
#include "SResolution.h"
#include "com/OleAuto.h"
#include "com/Unknown.h"

namespace Korv {

// {04AB72DD-5398-4601-897D-A983D658F365}
inline constexpr IID IID_IBitmap = {0x04AB72DD, 0x5398, 0x4601, {0x89, 0x7D, 0xA9, 0x83, 0xD6, 0x58, 0xF3, 0x65}};
// {C0164558-39C4-453F-9D9A-6A414386F364}
inline constexpr IID IID_IBitmapEx = {0xC0164558, 0x39C4, 0x453F, {0x9D, 0x9A, 0x6A, 0x41, 0x43, 0x86, 0xF3, 0x64}};

struct IBitmap : public IUnknown {
  virtual HRESULT GetPixelFormat(SPixelFormat* format) = 0;
  virtual HRESULT GetSize(SBitmapSize* size) = 0;
  // Bytes from one row start to the next. Readers take the stride from here and
  // the extent from their lock; derived bitmaps may pad rows.
  virtual HRESULT GetStride(std::uint64_t* stride) = 0;
  // The whole pixel memory, top row first. Locks nest: a second Lock gives the
  // same memory, and each Unlock ends one of them.
  virtual HRESULT Lock(void** data, std::uint64_t* size) = 0;
  virtual void Unlock() = 0;
  virtual HRESULT GetResolution(SResolution* resolution) = 0;
  // Writes one pixel value (exactly one pixel's bytes) into every pixel.
  virtual HRESULT Fill(const void* pixel, std::uint64_t pixelSize) = 0;
  virtual HRESULT SetProperty(const WCHAR* name, const VARIANT* value) = 0;
  virtual HRESULT GetProperty(const WCHAR* name, VARIANT* value) = 0;
  virtual HRESULT RemoveProperty(const WCHAR* name) = 0;
};

struct IBitmapEx : public IBitmap {
  // Relabel the alpha without touching the pixels.
  virtual HRESULT MarkPremultiplied() = 0;
  virtual HRESULT MarkStraight() = 0;
  virtual HRESULT MarkPremultipliedIfAlpha() = 0;
  // A new, independent bitmap with equal format, size, resolution and pixels
  // (properties are not copied).
  virtual HRESULT Clone(IBitmap** out) = 0;
  // TRUE when some pixel is not fully opaque, or when the bitmap cannot be examined.
  virtual BOOL HasTransparency() = 0;
};

// A new bitmap with zeroed pixels and a stride of Width x ChannelCount x
// BytesPerChannel. On failure *out is left as it was.
HRESULT CreateBitmap(SPixelFormat format, SBitmapSize size, SResolution resolution, IBitmap** out);

}  // namespace Korv
