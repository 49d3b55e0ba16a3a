// The descriptor and buffer checks shared by the converter's operations, and the
// bitmap's own descriptor rules. Each throws CException on the first rule broken.
#pragma once

#include <cstdint>

#include "SPixelFormat.h"

namespace Korv {

// A conversion's descriptor: 1..9 channels, a non-zero channel size and a known
// type (else E_FAIL); a known alpha mode, an alpha index below the channel count
// whatever the mode, and a known colour model (else E_INVALIDARG). A null
// descriptor gives E_POINTER.
void CheckPixelFormat(const SPixelFormat* format);

// A buffer of at least one pixel: null gives E_POINTER, a shorter one
// STRSAFE_E_INSUFFICIENT_BUFFER. The descriptor has passed CheckPixelFormat.
void CheckPixelBuffer(const void* data, std::uint64_t size, const SPixelFormat* format);

// A bitmap's descriptor, rules before the size checks (each E_INVALIDARG): at
// least one channel of at least one byte, known type, alpha mode and colour
// model, and an alpha index inside the pixel when there is alpha.
void CheckBitmapPixelFormat(const SPixelFormat& format);

// A bitmap's AlphaOnly rules (each E_INVALIDARG): one channel, alpha Straight or
// Premultiplied, alpha index 0.
void CheckBitmapAlphaOnly(const SPixelFormat& format);

// Bytes of one pixel, or false when the product overflows.
bool PixelBytes(const SPixelFormat& format, std::uint64_t* bytes);

}  // namespace Korv
