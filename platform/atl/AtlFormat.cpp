/*
 * Formats printf-style text into narrow or UTF-16 strings, taking arguments as tagged AtlFormatArg
 * records instead of a C variable argument list. AtlFormatAppend parses each directive into a
 * Directive, draws arguments in order through one shared index, and passes both to the Format
 * function for that conversion. Integers and floats go to snprintf through a directive rebuilt by
 * CSpec, which also does their padding; text, characters and pointers are built here and padded by
 * AppendField. Malformed directives, missing arguments and unsuitable argument kinds all end in
 * BadFormat.
 */
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "AtlFormatArg.h"
#include "AtlThrow.h"
#include "com/Unicode.h"

namespace {

// Being noreturn, it lets functions such as IntegerValue end in a call to it without returning a
// value.
[[noreturn]] void BadFormat() { AtlThrow(E_INVALIDARG); }

// Width and precision beyond this are refused rather than allocated.
constexpr int kMaxFieldWidth = 1 << 24;

struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = -1;
  int precision = -1;
  enum class Size { Default, Char, Short, Long, LongLong, Wide, Narrow } size = Size::Default;
  char conversion = 0;
};

// Turns each byte into one code unit, so it suits only ASCII such as the number text from PrintC.
// The step through unsigned char keeps a negative char from being sign-extended.
template <class TChar>
void AppendAscii(std::basic_string<TChar>& out, std::string_view text) {
  for (char c : text) out.push_back(static_cast<TChar>(static_cast<unsigned char>(c)));
}

// The first snprintf only measures, the second writes; its terminating NUL lands on the string's
// own terminator. The directive must match V exactly, since snprintf cannot check it: "ll" for the
// 64-bit integers, no size for double.
template <class V>
std::string PrintC(const std::string& directive, V value) {
  const int length = std::snprintf(nullptr, 0, directive.c_str(), value);
  if (length < 0) BadFormat();
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, directive.c_str(), value);
  return text;
}

// Writes the parts in the order C requires: flags, width, precision, size, conversion. Left, width
// 8, precision 2 and 'f' give "%-8.2f".
std::string CSpec(const Directive& directive, std::string_view size) {
  std::string c = "%";
  if (directive.left) c += '-';
  if (directive.plus) c += '+';
  if (directive.space) c += ' ';
  if (directive.alternate) c += '#';
  if (directive.zero) c += '0';
  if (directive.width >= 0) c += std::to_string(directive.width);
  if (directive.precision >= 0) c += '.' + std::to_string(directive.precision);
  c += size;
  c += directive.conversion;
  return c;
}

// Advances the shared index, so a star's argument is used up before the value it applies to. Too
// few arguments raise an error; surplus ones are ignored.
const AtlFormatArg& NextArg(const AtlFormatArg* args, std::size_t count, std::size_t& index) {
  if (index >= count) BadFormat();
  return args[index++];
}

long long IntegerValue(const AtlFormatArg& arg) {
  if (arg.kind == AtlFormatArg::Kind::Signed) return arg.i;
  if (arg.kind == AtlFormatArg::Kind::Unsigned) return static_cast<long long>(arg.u);
  BadFormat();
}

// The integer's bits at the conversion's width, as unsigned and as signed.
unsigned long long NarrowedBits(const AtlFormatArg& arg, unsigned bits) {
  unsigned long long raw = arg.kind == AtlFormatArg::Kind::Signed ? static_cast<unsigned long long>(arg.i) : arg.u;
  // A shift by 64 would be undefined, so full-width values skip the mask. A signed -1 at 32 bits
  // becomes 0xFFFFFFFF.
  if (bits < 64) raw &= (1ull << bits) - 1;
  return raw;
}

// Expects the bits above the width to be zero, as NarrowedBits leaves them. At 8 bits, 0xFF
// becomes 0x7F after the exclusive or, and subtracting 0x80 gives -1; 0x7F becomes 0xFF and comes
// back as 127.
long long SignExtend(unsigned long long raw, unsigned bits) {
  if (bits >= 64) return static_cast<long long>(raw);
  const unsigned long long sign = 1ull << (bits - 1);
  return static_cast<long long>((raw ^ sign) - sign);
}

// Fills with spaces only, so the zero flag has no effect on text, characters and pointers. Widths
// of -1 and 0 add nothing.
template <class TChar>
void Pad(std::basic_string<TChar>& out, std::size_t length, const Directive& directive) {
  if (directive.width > 0 && static_cast<std::size_t>(directive.width) > length) {
    out.append(static_cast<std::size_t>(directive.width) - length, static_cast<TChar>(' '));
  }
}

// Appends body with the field's padding around it.
template <class TChar>
void AppendField(std::basic_string<TChar>& out, std::basic_string_view<TChar> body, const Directive& directive) {
  // The width counts code units of the output: at width 4, "é" gets two spaces in UTF-8 but three
  // in UTF-16.
  if (!directive.left) Pad(out, body.size(), directive);
  out.append(body);
  if (directive.left) Pad(out, body.size(), directive);
}

// Text up to its NUL or `precision` code units, whichever comes first. A cut
// made by the precision never leaves half a UTF-8 sequence or half a surrogate
// pair; nothing past the precision is read.
std::string_view ScanText(const char* text, int precision) {
  std::size_t length = 0;
  while ((precision < 0 || length < static_cast<std::size_t>(precision)) && text[length] != 0) ++length;
  // If the scan stopped at the NUL, or no precision was given, nothing was cut and the text is
  // taken whole.
  if (precision < 0 || length < static_cast<std::size_t>(precision) || length == 0) {
    return std::string_view(text, length);
  }
  // Find where the last sequence starts and whether all of it is inside.
  std::size_t lead = length - 1;
  std::size_t continuation = 0;
  // Steps back over at most three continuation bytes, as many as the longest UTF-8 sequence has
  // after its lead byte.
  while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80 && continuation < 3) {
    --lead;
    ++continuation;
  }
  const unsigned char first = static_cast<unsigned char>(text[lead]);
  std::size_t needed = 1;
  if (first >= 0xF0) needed = 4;
  else if (first >= 0xE0) needed = 3;
  else if (first >= 0xC0) needed = 2;
  // For the bytes 61 C3 A9 and precision 2, the lead C3 needs two bytes but only one is inside, so
  // the length drops to 1. With precision 3 the sequence is complete and stays.
  if (first >= 0xC0 && length - lead < needed) length = lead;
  return std::string_view(text, length);
}

std::u16string_view ScanText(const char16_t* text, int precision) {
  std::size_t length = 0;
  while ((precision < 0 || length < static_cast<std::size_t>(precision)) && text[length] != 0) ++length;
  // A high surrogate in the last allowed place would lose its partner, so it is dropped too; a
  // pair cut at precision 1 leaves empty text.
  if (precision >= 0 && length == static_cast<std::size_t>(precision) && length > 0 &&
      text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
    --length;
  }
  return std::u16string_view(text, length);
}

// Text already in the output's encoding is copied; the other encoding is converted. The overload
// for UTF-16 text below mirrors this.
template <class TChar>
void AppendConverted(std::basic_string<TChar>& body, std::string_view text) {
  if constexpr (std::is_same_v<TChar, char>) {
    body.append(text);
  } else {
    body.append(Utf8ToUtf16(text));
  }
}

template <class TChar>
void AppendConverted(std::basic_string<TChar>& body, std::u16string_view text) {
  if constexpr (std::is_same_v<TChar, char16_t>) {
    body.append(text);
  } else {
    body.append(Utf16ToUtf8(text));
  }
}

// The argument's kind decides the encoding, so %s, %S, %hs and %ls behave alike. Precision counts
// units of the source, before conversion, while width applies to the result. Null text or a null
// pointer prints "(null)", itself cut by the precision: %.3s gives "(nu". A non-null plain pointer
// is refused.
template <class TChar>
void FormatText(std::basic_string<TChar>& out, const Directive& directive, const AtlFormatArg& arg) {
  std::basic_string<TChar> body;
  if (arg.kind == AtlFormatArg::Kind::NarrowText && arg.narrow != nullptr) {
    AppendConverted(body, ScanText(arg.narrow, directive.precision));
  } else if (arg.kind == AtlFormatArg::Kind::WideText && arg.wide != nullptr) {
    AppendConverted(body, ScanText(arg.wide, directive.precision));
  } else if (arg.kind == AtlFormatArg::Kind::NarrowText || arg.kind == AtlFormatArg::Kind::WideText ||
             (arg.kind == AtlFormatArg::Kind::Pointer && arg.pointer == nullptr)) {
    AppendConverted(body, ScanText("(null)", directive.precision));
  } else {
    BadFormat();
  }
  AppendField<TChar>(out, body, directive);
}

template <class TChar>
void FormatChar(std::basic_string<TChar>& out, const Directive& directive, const AtlFormatArg& arg) {
  const long long value = IntegerValue(arg);
  // Which code unit the argument is: the output's own unless the size or the
  // upper-case conversion says otherwise.
  bool wide = std::is_same_v<TChar, char16_t>;
  // The upper-case form selects the opposite width first, and an explicit size then overrides it:
  // %hC is narrow and %lC is wide for either output.
  if (directive.conversion == 'C') wide = !wide;
  if (directive.size == Directive::Size::Short || directive.size == Directive::Size::Narrow) wide = false;
  if (directive.size == Directive::Size::Long || directive.size == Directive::Size::Wide) wide = true;
  std::basic_string<TChar> body;
  if (wide) {
    const char16_t unit = static_cast<char16_t>(value);
    // The length is given as 1, so a value of 0 is handed on as a character instead of ending the
    // text.
    AppendConverted(body, std::u16string_view(&unit, 1));
  } else {
    const char unit = static_cast<char>(value);
    AppendConverted(body, std::string_view(&unit, 1));
  }
  AppendField<TChar>(out, body, directive);
}

// Works at the argument's own width, so l, ll and I64 neither widen nor narrow it. An int of -1
// prints as ffffffff with %x and as ffff with %hx, and 300 prints as 44 with %hhd. snprintf then
// always receives a 64-bit value, hence the fixed "ll".
template <class TChar>
void FormatInteger(std::basic_string<TChar>& out, const Directive& directive, const AtlFormatArg& arg) {
  if (arg.kind != AtlFormatArg::Kind::Signed && arg.kind != AtlFormatArg::Kind::Unsigned) BadFormat();
  unsigned bits = arg.bits;
  if (directive.size == Directive::Size::Char) bits = 8;
  if (directive.size == Directive::Size::Short && bits > 16) bits = 16;
  const unsigned long long raw = NarrowedBits(arg, bits);
  const std::string cspec = CSpec(directive, "ll");
  if (directive.conversion == 'd' || directive.conversion == 'i') {
    AppendAscii(out, PrintC(cspec, SignExtend(raw, bits)));
  } else {
    AppendAscii(out, PrintC(cspec, raw));
  }
}

// Integers are accepted and converted, so 3 with %f prints "3.000000". The size prefix is ignored
// because the value is always a double.
template <class TChar>
void FormatFloat(std::basic_string<TChar>& out, const Directive& directive, const AtlFormatArg& arg) {
  double value = 0;
  if (arg.kind == AtlFormatArg::Kind::Float) {
    value = arg.d;
  } else if (arg.kind == AtlFormatArg::Kind::Signed) {
    value = static_cast<double>(arg.i);
  } else if (arg.kind == AtlFormatArg::Kind::Unsigned) {
    value = static_cast<double>(arg.u);
  } else {
    BadFormat();
  }
  AppendAscii(out, PrintC(CSpec(directive, ""), value));
}

// Prints 16 upper-case hexadecimal digits without a prefix, so 0x1A2B becomes 0000000000001A2B;
// only the width and the left flag apply. Text arguments give their address, not their content,
// and integers are first masked to their own width.
template <class TChar>
void FormatPointer(std::basic_string<TChar>& out, const Directive& directive, const AtlFormatArg& arg) {
  unsigned long long address = 0;
  switch (arg.kind) {
    case AtlFormatArg::Kind::Pointer: address = reinterpret_cast<std::uintptr_t>(arg.pointer); break;
    case AtlFormatArg::Kind::NarrowText: address = reinterpret_cast<std::uintptr_t>(arg.narrow); break;
    case AtlFormatArg::Kind::WideText: address = reinterpret_cast<std::uintptr_t>(arg.wide); break;
    case AtlFormatArg::Kind::Signed:
    case AtlFormatArg::Kind::Unsigned: address = NarrowedBits(arg, arg.bits); break;
    default: BadFormat();
  }
  const std::string digits = PrintC(std::string("%016llX"), address);
  std::basic_string<TChar> body;
  AppendAscii(body, digits);
  AppendField<TChar>(out, body, directive);
}

// Reads a decimal field; refuses values beyond kMaxFieldWidth.
template <class TChar>
int ReadNumber(const TChar*& p) {
  int value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<int>(*p - '0');
    if (value > kMaxFieldWidth) BadFormat();
    ++p;
  }
  return value;
}

int StarValue(const AtlFormatArg* args, std::size_t count, std::size_t& index) {
  const long long value = IntegerValue(NextArg(args, count, index));
  // Bounding both signs also lets the caller negate a negative width without overflow.
  if (value > kMaxFieldWidth || value < -kMaxFieldWidth) BadFormat();
  return static_cast<int>(value);
}

}  // namespace

// Appends to out and keeps what is there; on an error the text formatted so far has already been
// added. The format must end in a NUL, and args must hold count records.
template <class TChar>
void AtlFormatAppend(std::basic_string<TChar>& out, const TChar* format, const AtlFormatArg* args,
                     std::size_t count) {
  if (format == nullptr) BadFormat();
  std::size_t index = 0;
  const TChar* p = format;
  while (*p != 0) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    ++p;
    if (*p == '%') {
      out.push_back(*p++);
      continue;
    }
    Directive directive;
    // Flags may come in any order and repeat. Leading zeros are consumed here, so "%08d" sets the
    // zero flag and then reads width 8.
    for (;; ++p) {
      if (*p == '-') directive.left = true;
      else if (*p == '+') directive.plus = true;
      else if (*p == ' ') directive.space = true;
      else if (*p == '#') directive.alternate = true;
      else if (*p == '0') directive.zero = true;
      else break;
    }
    if (*p == '*') {
      ++p;
      const int width = StarValue(args, count, index);
      // As in C, a negative star width means left alignment: -6 acts like "%-6".
      if (width < 0) {
        directive.left = true;
        directive.width = -width;
      } else {
        directive.width = width;
      }
    } else if (*p >= '0' && *p <= '9') {
      directive.width = ReadNumber(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        const int precision = StarValue(args, count, index);
        // A negative star precision counts as not given.
        directive.precision = precision < 0 ? -1 : precision;
      } else {
        directive.precision = ReadNumber(p);
      }
    }
    switch (*p) {
      case 'h':
        ++p;
        if (*p == 'h') {
          ++p;
          directive.size = Directive::Size::Char;
        } else {
          directive.size = Directive::Size::Short;
        }
        break;
      case 'l':
        ++p;
        if (*p == 'l') {
          ++p;
          directive.size = Directive::Size::LongLong;
        } else {
          directive.size = Directive::Size::Long;
        }
        break;
      case 'w':
        ++p;
        directive.size = Directive::Size::Wide;
        break;
      case 'L':
      case 'q':
      case 'j':
      case 'z':
      case 't':
        ++p;
        directive.size = Directive::Size::LongLong;
        break;
      case 'I':
        ++p;
        if ((p[0] == '6' && p[1] == '4') || (p[0] == '3' && p[1] == '2')) p += 2;
        directive.size = Directive::Size::LongLong;
        break;
      default:
        break;
    }
    const TChar conversion = *p;
    // Tested before p advances, so a format that ends inside a directive, such as "%5", raises an
    // error instead of being read past its end.
    if (conversion == 0) BadFormat();
    ++p;
    directive.conversion = static_cast<char>(conversion);
    // Switches on the full code unit, not the narrowed copy in the directive, so a wide character
    // whose low byte happens to be 'd' is still refused.
    switch (conversion) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        FormatInteger(out, directive, NextArg(args, count, index));
        break;
      case 'c':
      case 'C':
        FormatChar(out, directive, NextArg(args, count, index));
        break;
      case 's':
      case 'S':
        FormatText(out, directive, NextArg(args, count, index));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        FormatFloat(out, directive, NextArg(args, count, index));
        break;
      case 'p':
        FormatPointer(out, directive, NextArg(args, count, index));
        break;
      default:
        // %n among them: writing through an argument is never done.
        BadFormat();
    }
  }
}

// The template body is visible only in this source file, so these two instantiations are what
// other files can link to.
template void AtlFormatAppend<char>(std::string&, const char*, const AtlFormatArg*, std::size_t);
template void AtlFormatAppend<char16_t>(std::u16string&, const char16_t*, const AtlFormatArg*, std::size_t);
