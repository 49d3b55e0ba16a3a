// A constant markup keyword with its precomputed length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "com/WinTypes.h"

namespace Korv {

struct SKeyword {
  const WCHAR* text;    // NUL-terminated
  std::int32_t length;  // code units without the terminator; never 0
};

// The keyword of a string literal, its length taken from the literal.
template <std::size_t N>
constexpr SKeyword MakeKeyword(const char16_t (&text)[N]) {
  static_assert(N > 1, "a keyword is never empty");
  return SKeyword{text, static_cast<std::int32_t>(N - 1)};
}

}  // namespace Korv
