// The three built-in colour profiles the page parser may ask for (0 sRGB,
// 1 scRGB, 2 SWOP CMYK), compiled in from resources/icc, and a small memory
// stream over bytes.
#pragma once

#include <cstddef>

#include "com/Streams.h"

namespace Korv {

// The bytes of built-in profile index; false for any other index.
bool GetBuiltInProfileBytes(int index, const unsigned char** data, std::size_t* size);

// A new seekable stream holding a copy of size bytes, positioned at 0.
HRESULT CreateMemoryStream(const void* data, std::size_t size, IStream** stream);

// A new stream over built-in profile index. Null stream: E_POINTER; another
// index: E_INVALIDARG.
HRESULT CreateBuiltInProfileStream(int index, IStream** stream);

}  // namespace Korv
