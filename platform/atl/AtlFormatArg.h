// The printf-style formatter behind CStringT::Format and AppendFormat.
//
// Arguments are passed as a typed list instead of C varargs, so each conversion
// knows what it was given: a mismatch (a number for %s, text for %d, too few
// arguments), %n and an unknown or unfinished conversion raise E_INVALIDARG
// through the failure hook instead of reading the wrong bytes.
//
// Conversions: %d %i %u %o %x %X, %c %C, %s %S, %f %F %e %E %g %G %a %A, %p and
// %%, with the flags - + space # 0, a width and a precision (either may be *),
// and the length prefixes hh h l ll L j z t w q I I32 I64. Text arguments may be
// narrow (UTF-8) or wide (UTF-16) for any of %s %S %hs %ls %ws: the formatter
// converts them to the output's encoding; a null text pointer prints "(null)".
// %c prints the code unit it is given (a narrow unit with %hc, %C in a wide
// string or %c in a narrow one). Integer conversions read the argument at its
// own width, narrowed by hh or h; %p prints 16 upper-case hexadecimal digits.
// The precision of text counts the argument's code units and never splits a
// UTF-8 sequence or a surrogate pair.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <type_traits>

struct AtlFormatArg {
  enum class Kind { Signed, Unsigned, Float, NarrowText, WideText, Pointer };

  Kind kind = Kind::Signed;
  unsigned bits = 32;  // width of an integer argument
  union {
    long long i = 0;
    unsigned long long u;
    double d;
    const char* narrow;
    const char16_t* wide;
    const void* pointer;
  };
};

template <class T>
  requires(std::is_integral_v<T> || std::is_enum_v<T>)
AtlFormatArg MakeAtlFormatArg(T value) noexcept {
  using U = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
  AtlFormatArg arg;
  arg.bits = std::is_same_v<U, bool> ? 32u : static_cast<unsigned>(sizeof(U) * 8);
  if constexpr (std::is_signed_v<U>) {
    arg.kind = AtlFormatArg::Kind::Signed;
    arg.i = static_cast<long long>(static_cast<U>(value));
  } else {
    arg.kind = AtlFormatArg::Kind::Unsigned;
    arg.u = static_cast<unsigned long long>(static_cast<U>(value));
  }
  return arg;
}

template <class T>
  requires std::is_floating_point_v<T>
AtlFormatArg MakeAtlFormatArg(T value) noexcept {
  AtlFormatArg arg;
  arg.kind = AtlFormatArg::Kind::Float;
  arg.d = static_cast<double>(value);
  return arg;
}

inline AtlFormatArg MakeAtlFormatArg(const char* text) noexcept {
  AtlFormatArg arg;
  arg.kind = AtlFormatArg::Kind::NarrowText;
  arg.narrow = text;
  return arg;
}

inline AtlFormatArg MakeAtlFormatArg(const char16_t* text) noexcept {
  AtlFormatArg arg;
  arg.kind = AtlFormatArg::Kind::WideText;
  arg.wide = text;
  return arg;
}

inline AtlFormatArg MakeAtlFormatArg(const std::string& text) noexcept { return MakeAtlFormatArg(text.c_str()); }
inline AtlFormatArg MakeAtlFormatArg(const std::u16string& text) noexcept {
  return MakeAtlFormatArg(text.c_str());
}

inline AtlFormatArg MakeAtlFormatArg(std::nullptr_t) noexcept {
  AtlFormatArg arg;
  arg.kind = AtlFormatArg::Kind::Pointer;
  arg.pointer = nullptr;
  return arg;
}

template <class T>
  requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, char16_t>)
AtlFormatArg MakeAtlFormatArg(T* pointer) noexcept {
  AtlFormatArg arg;
  arg.kind = AtlFormatArg::Kind::Pointer;
  arg.pointer = pointer;
  return arg;
}

// Appends format, filled with args[0..count), to out. TChar is char or char16_t.
template <class TChar>
void AtlFormatAppend(std::basic_string<TChar>& out, const TChar* format, const AtlFormatArg* args,
                     std::size_t count);

extern template void AtlFormatAppend<char>(std::string&, const char*, const AtlFormatArg*, std::size_t);
extern template void AtlFormatAppend<char16_t>(std::u16string&, const char16_t*, const AtlFormatArg*,
                                               std::size_t);
