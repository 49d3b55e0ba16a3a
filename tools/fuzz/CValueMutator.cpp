/*
 * Produces attribute values for fuzzed page markup, by changing an old value (Mutate) or from the
 * attribute name alone (Fresh). Both classify the name with KindOf and hand over to a generator
 * for that kind. Several generators fall back on ReplaceNumberIn, which swaps numbers in place and
 * keeps the text around them, and the numbers themselves come from Number. Choices are drawn
 * through Below, OneIn and Uniform. Results may break the syntax of the attribute, and lists can
 * run to thousands of items, so a caller must cope with both.
 */
#include "CValueMutator.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace Korv {

namespace {

// Extreme spellings, all in the number syntax but the last few.
const char* const kExtremes[] = {
    "0",        "-0",         "1",           "-1",          "0.5",        "-0.5",       "1e38",
    "-1e38",    "3.4e38",     "-3.4e38",     "1e-38",       "-1e-38",     "1e-7",       "1e-30",
    "1e30",     "1e300",      "-1e300",      "2147483647",  "2147483648", "-2147483649", "4294967296",
    "65535",    "65536",      "32768",       "-32769",      "1e6",        "-1e6",       "1e9",
    "83886.078125", "83887",  "9007199254740993", "123456789012345678901234567890", "1E+38", ".5E-3",
    "NaN",      "Infinity",   "-INF",        "1e400",
};
// Number usually leaves this many entries off the end of kExtremes, picking from 34 of the 38.
// NaN, Infinity, -INF and 1e400 must therefore stay last, and a new plain number goes before them.
constexpr std::size_t kTextExtremes = 4;  // the last ones: not numbers the parser takes

struct SEnumeration {
  const char* name;
  std::vector<const char*> words;
};

// Built on the first call and not changed afterwards, so the pointers FindEnumeration returns stay
// valid. Each entry needs at least one word, because Enumeration indexes with Below(words.size()).
const std::vector<SEnumeration>& Enumerations() {
  static const std::vector<SEnumeration> table = {
      {"TileMode", {"None", "Tile", "FlipX", "FlipY", "FlipXY"}},
      {"ViewboxUnits", {"Absolute"}},
      {"ViewportUnits", {"Absolute"}},
      {"MappingMode", {"Absolute", "RelativeToBoundingBox"}},
      {"SpreadMethod", {"Pad", "Reflect", "Repeat"}},
      {"ColorInterpolationMode", {"ScRgbLinearInterpolation", "SRgbLinearInterpolation"}},
      {"StrokeLineJoin", {"Miter", "Bevel", "Round"}},
      {"StrokeStartLineCap", {"Flat", "Square", "Round", "Triangle"}},
      {"StrokeEndLineCap", {"Flat", "Square", "Round", "Triangle"}},
      {"StrokeDashCap", {"Flat", "Square", "Round", "Triangle"}},
      {"FillRule", {"EvenOdd", "NonZero"}},
      {"SweepDirection", {"Clockwise", "Counterclockwise"}},
      {"IsLargeArc", {"true", "false"}},
      {"IsClosed", {"true", "false"}},
      {"IsFilled", {"true", "false"}},
      {"IsStroked", {"true", "false"}},
      {"IsSmoothJoin", {"true", "false"}},
      {"IsSideways", {"true", "false"}},
      {"StyleSimulations", {"None", "ItalicSimulation", "BoldSimulation", "BoldItalicSimulation"}},
      {"EdgeMode", {"Aliased"}},
      {"RenderOptions.EdgeMode", {"Aliased"}},
  };
  return table;
}

// Compares the whole name, case included. Null means the attribute has no word list, which KindOf
// turns into Other.
const SEnumeration* FindEnumeration(std::string_view name) {
  for (const SEnumeration& entry : Enumerations()) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

// The cast matters: isdigit is undefined for a negative char, which a UTF-8 byte can be. Signs
// count wherever they stand; NumberSpans decides if one begins a new number.
bool IsNumberByte(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '+' || c == 'e' ||
         c == 'E';
}

// The spans of numbers in a value: a digit or "." with what may belong to the
// number around it.
std::vector<std::pair<std::size_t, std::size_t>> NumberSpans(std::string_view value) {
  // Pairs of offset and length, ascending and without overlap: "M 10,-5" gives (2, 2) and (5, 2).
  // ReplaceNumberIn relies on that order.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t i = 0; i < value.size();) {
    // A sign or point counts only with a digit or point right after it, so the dash in "a-b" is
    // passed over while "-.5" is one span.
    const bool starts = std::isdigit(static_cast<unsigned char>(value[i])) != 0 ||
                        ((value[i] == '-' || value[i] == '+' || value[i] == '.') && i + 1 < value.size() &&
                         (std::isdigit(static_cast<unsigned char>(value[i + 1])) != 0 || value[i + 1] == '.'));
    if (!starts) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    // "10-5" splits into "10" and "-5", but "1e-5" stays whole. A second point does not end a
    // number, so "1.5.2" is a single span.
    while (end < value.size() && IsNumberByte(value[end])) {
      // A sign only right after an exponent letter.
      if ((value[end] == '-' || value[end] == '+') && value[end - 1] != 'e' && value[end - 1] != 'E') break;
      ++end;
    }
    spans.emplace_back(i, end - i);
    i = end;
  }
  return spans;
}

// Nine significant digits keep apart values that differ as little as the near-1 factors in Number
// make them: 816 * 0.9999999 prints as 815.999918, where the default six digits would give 816. An
// overflowed value prints as inf.
std::string Format(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace

// Matches the full attribute name: numeric and text kinds first, then the word lists. An unlisted
// name such as FontUri becomes Other, which Mutate mostly leaves alone, so a new attribute needs a
// row here or in Enumerations to be varied.
CValueMutator::EKind CValueMutator::KindOf(std::string_view name) {
  static const std::pair<const char*, EKind> kinds[] = {
      {"Width", EKind::Number},          {"Height", EKind::Number},
      {"Opacity", EKind::Number},        {"StrokeThickness", EKind::Number},
      {"StrokeMiterLimit", EKind::Number}, {"StrokeDashOffset", EKind::Number},
      {"FontRenderingEmSize", EKind::Number}, {"OriginX", EKind::Number},
      {"OriginY", EKind::Number},        {"RadiusX", EKind::Number},
      {"RadiusY", EKind::Number},        {"Offset", EKind::Number},
      {"RotationAngle", EKind::Number},  {"BidiLevel", EKind::Number},
      {"StartPoint", EKind::Point},      {"EndPoint", EKind::Point},
      {"Center", EKind::Point},          {"GradientOrigin", EKind::Point},
      {"Point", EKind::Point},           {"Size", EKind::Point},
      {"Points", EKind::Points},         {"Viewbox", EKind::Box},
      {"Viewport", EKind::Box},          {"BleedBox", EKind::Box},
      {"ContentBox", EKind::Box},        {"Matrix", EKind::Matrix},
      {"RenderTransform", EKind::Matrix}, {"Transform", EKind::Matrix},
      {"Color", EKind::Color},           {"Fill", EKind::Color},
      {"Stroke", EKind::Color},          {"Data", EKind::Geometry},
      {"Figures", EKind::Geometry},      {"Clip", EKind::Geometry},
      {"StrokeDashArray", EKind::Dashes}, {"Indices", EKind::Indices},
      {"UnicodeString", EKind::Text},
  };
  for (const auto& [text, kind] : kinds) {
    if (name == text) return kind;
  }
  if (FindEnumeration(name) != nullptr) return EKind::Enumeration;
  return EKind::Other;
}

// Half the draws take an extreme spelling; the rest are split evenly between a wide range, a
// narrow range, a scaled form of old and a long run of nines. old matters to the scaled form alone
// and may be empty.
std::string CValueMutator::Number(std::string_view old) {
  switch (Below(8)) {
    case 0:
    case 1:
    case 2:
    case 3: {
      // Extreme spellings; the few that are no numbers seldom.
      const std::size_t count = std::size(kExtremes) - (OneIn(6) ? 0 : kTextExtremes);
      return kExtremes[Below(count)];
    }
    case 4:
      return Format(Uniform(-1e4, 1e4));
    case 5:
      return Format(Uniform(-2, 2));
    case 6: {
      if (old.empty()) return Format(Uniform(-100, 1000));
      // strtod needs a terminated string, which a view into a longer value is not, hence the copy.
      // Text that is no number reads as 0.
      const double value = std::strtod(std::string(old).c_str(), nullptr);
      static const double factors[] = {-1, 1e3, 1e6, 1e-6, 1e30, -1e30, 1.0000001, 0.9999999};
      // For "816" the factors give results such as -816, 816000 or 816.000082.
      return Format(value * factors[Below(std::size(factors))]);
    }
    default: {
      // Long digit strings.
      std::string digits(1 + Below(60), '9');
      // The position is below the length, so at least one digit follows the point; position 0
      // gives a form like ".999".
      if (OneIn(2)) digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(Below(digits.size())), '.');
      return OneIn(3) ? "-" + digits : digits;
    }
  }
}

// Two draws in three stay near the page area, so a shape often remains visible, and the third may
// be extreme.
std::string CValueMutator::Coordinate() {
  return OneIn(3) ? Number() : Format(Uniform(-50, 1100));
}

// Replaces one number, or in about a quarter of the calls each of them. A value without numbers,
// such as an empty one, is replaced as a whole by a single number.
std::string CValueMutator::ReplaceNumberIn(std::string_view value) {
  const auto spans = NumberSpans(value);
  if (spans.empty()) return Number();
  std::string out(value);
  const std::size_t count = OneIn(4) ? spans.size() : 1;
  // From the back, so the offsets before stay valid.
  const std::size_t first = count == spans.size() ? 0 : Below(spans.size());
  // In "10,20" the spans start at 0 and 3. Were "10" replaced first by "1e300", the second would
  // have moved to 6. The test runs before the decrement, so the unsigned k can stop at 0.
  for (std::size_t k = first + count; k-- > first;) {
    const auto [at, length] = spans[k];
    // The old text is read from value, which stays unchanged, and not from out.
    out.replace(at, length, Number(value.substr(at, length)));
  }
  return out;
}

std::string CValueMutator::MutatePoints(std::string_view value) {
  switch (Below(6)) {
    case 0: {
      // Cut at a separator.
      const std::size_t cut = value.empty() ? 0 : Below(value.size());
      // The comma counts as a separator too, so a cut can leave half a point: "0,0 10,10" cut from
      // offset 4 gives "0,0 10". With no separator left the whole list is returned.
      std::size_t at = value.find_first_of(" ,", cut);
      return std::string(value.substr(0, at == std::string_view::npos ? value.size() : at));
    }
    case 1: {
      // The list repeated.
      std::string out(value);
      // Copies added to the original, so the result holds at least two. The length grows with the
      // input, up to 401 times.
      const std::size_t times = 1 + Below(OneIn(4) ? 400 : 8);
      for (std::size_t i = 0; i < times; ++i) out += " " + std::string(value);
      return out;
    }
    case 2: {
      // A long list of points.
      std::string out;
      const std::size_t count = 1 + Below(OneIn(3) ? 5000 : 64);
      for (std::size_t i = 0; i < count; ++i) out += (i ? " " : "") + Coordinate() + "," + Coordinate();
      return out;
    }
    default:
      return ReplaceNumberIn(value);
  }
}

std::string CValueMutator::MutateBox(std::string_view value) {
  static const char* const boxes[] = {
      "0,0,0,0",       "0,0,1e-30,1e-30", "0,0,-5,10",      "0,0,10,-5",     "0,0,1e38,1e38",
      "1e38,1e38,1,1", "-1e38,-1e38,1,1", "0,0,0.001,0.001", "0,0,0.25,1e4", "0,0,1e-7,1",
      "0,0,83886,83886", "5,5,1,1",       "0,0,1,1",        "-1,-1,2,2",     "0,0,NaN,1",
  };
  // The fixed boxes cover zero, tiny, negative and huge sizes, far-off origins and one NaN; the
  // other half of the calls keeps the old box and varies its numbers.
  if (OneIn(2)) return boxes[Below(std::size(boxes))];
  return ReplaceNumberIn(value);
}

std::string CValueMutator::Matrix() {
  // Several of these cannot be inverted: 1,1,1,1,0,0 has the determinant 1 * 1 - 1 * 1 = 0. Others
  // mirror within the page: -1,0,0,1,816,0 sends x = 16 to 800.
  static const char* const matrices[] = {
      "0,0,0,0,0,0",       "1,0,0,0,0,0",         "1,1,1,1,0,0",          "0,0,0,1,0,0",
      "1e38,0,0,1e38,0,0", "-1e38,0,0,1e38,0,0",  "1e-38,0,0,1e-38,0,0",  "1,0,0,1,1e38,-1e38",
      "1e6,0,0,1e6,0,0",   "1e-6,0,0,1e-6,0,0",   "-1,0,0,1,816,0",       "0,1,-1,0,500,0",
      "1,1e38,1e38,1,0,0", "3.4e38,3.4e38,3.4e38,3.4e38,3.4e38,3.4e38", "1,0,0,-1,0,1056",
      "0.7071,0.7071,-0.7071,0.7071,100,-200",  "1e20,1,1,1e-20,0,0", "1,0,0,1,-1e9,1e9",
      "64,0,0,64,-20000,-30000",
  };
  if (OneIn(3)) {
    std::string out;
    // Six independent terms, each with an even chance of being extreme, so ordinary and huge
    // values meet in one matrix.
    for (int i = 0; i < 6; ++i) out += (i ? "," : "") + (OneIn(2) ? Number() : Format(Uniform(-3, 3)));
    return out;
  }
  return matrices[Below(std::size(matrices))];
}

std::string CValueMutator::Color() {
  static const char* const colors[] = {
      "#FF00FF",        "#00000000",    "#7F102030",       "#01FFFFFF",        "#FFFFFFFF",
      "sc#2,-1,0.5",    "sc#1e38,1e38,1e38,1e38", "sc#NaN,0,0,0", "sc#0.5,1e-38,-0,3", "sc#-1,-1,-1,-1",
      "sc#0,0,0",       "sc#1,2,3,4",   "sc#0.001,1,0,0",  "sc#1,0.5,0.25,0.125",
      "ContextColor ../Resources/sRGB.icc 1,0.5,0.5,0.5", "ContextColor /Documents/1/Resources/swop.icc 1,2,-1,0.5,0.5",
      "ContextColor ../Resources/swop.icc 0.5,1,1,1,1",
  };
  if (OneIn(3)) {
    char text[16];
    // Four channels of two digits each, 9 characters with the hash sign. %X takes an unsigned int,
    // so the casts have to stay.
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", static_cast<unsigned>(Below(256)),
                  static_cast<unsigned>(Below(256)), static_cast<unsigned>(Below(256)),
                  static_cast<unsigned>(Below(256)));
    return text;
  }
  if (OneIn(3)) {
    // The optional first number makes the difference between three and four components.
    return "sc#" + (OneIn(2) ? Number() + "," : std::string()) + Number() + "," + Number() + "," + Number();
  }
  return colors[Below(std::size(colors))];
}

std::string CValueMutator::Geometry() {
  std::string out = OneIn(3) ? (OneIn(2) ? "F1 " : "F0 ") : "";
  out += "M " + Coordinate() + "," + Coordinate();
  // Usually up to 12 commands, but in about one call in five up to 2000, to load the path code
  // with long figures.
  const std::size_t count = 1 + Below(OneIn(5) ? 2000 : 12);
  static const char commands[] = "LlHhVvCcQqSsAaZzMm";
  for (std::size_t i = 0; i < count; ++i) {
    // The array ends in a zero byte, and the - 1 keeps it from being drawn as a command. Upper and
    // lower case, absolute and relative, are equally likely.
    const char command = commands[Below(sizeof(commands) - 1)];
    out += ' ';
    out += command;
    switch (command) {
      case 'H': case 'h': case 'V': case 'v': out += " " + Coordinate(); break;
      case 'C': case 'c': out += " " + Coordinate() + "," + Coordinate() + " " + Coordinate() + "," + Coordinate();
        [[fallthrough]];
      case 'S': case 's': case 'Q': case 'q': out += " " + Coordinate() + "," + Coordinate();
        [[fallthrough]];
      case 'L': case 'l': case 'M': case 'm': out += " " + Coordinate() + "," + Coordinate(); break;
      case 'A': case 'a':
        // Radii, angle, the two flags as 0 or 1, then the end point. The radii and the angle may
        // be extreme; otherwise the angle spans two full turns either way.
        out += " " + (OneIn(2) ? Number() : Format(Uniform(0, 300))) + "," +
               (OneIn(2) ? Number() : Format(Uniform(0, 300))) + " " + (OneIn(3) ? Number() : Format(Uniform(-720, 720))) +
               " " + std::to_string(Below(2)) + " " + std::to_string(Below(2)) + " " + Coordinate() + "," +
               Coordinate();
        break;
      default: break;
    }
  }
  return out;
}

std::string CValueMutator::MutateGeometry(std::string_view value) {
  // A value in braces is markup, such as a resource reference, and not path data, so it is kept
  // whole or replaced whole. Splitting it into segments would only break the braces.
  if (value.starts_with("{")) return OneIn(4) ? Geometry() : std::string(value);
  // The value as commands, each with its numbers.
  std::vector<std::string_view> segments;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // e and E belong to exponents and do not split: "M 0,0 L 1e3,5 Z" gives "M 0,0 ", "L 1e3,5 "
    // and "Z". Testing i > begin avoids an empty first segment. The views point into value and,
    // joined, give it back exactly.
    if (std::isalpha(static_cast<unsigned char>(c)) != 0 && c != 'e' && c != 'E' && i > begin) {
      segments.push_back(value.substr(begin, i - begin));
      begin = i;
    }
  }
  if (begin < value.size()) segments.push_back(value.substr(begin));
  switch (Below(8)) {
    case 0: {
      // Cut: at a command, or inside one.
      if (OneIn(2) && !segments.empty()) {
        std::string out;
        // From none to all of the segments, so the result can be empty or unchanged.
        const std::size_t keep = Below(segments.size() + 1);
        for (std::size_t i = 0; i < keep; ++i) out += segments[i];
        return out;
      }
      return std::string(value.substr(0, Below(value.size() + 1)));
    }
    case 1: {
      // A segment repeated.
      if (segments.size() < 2) return Geometry();
      // Starts at 1, so the opening segment, usually the fill rule or first move, is not the one
      // repeated. That is why fewer than two segments go to Geometry instead.
      const std::size_t at = 1 + Below(segments.size() - 1);
      std::string out;
      for (std::size_t i = 0; i < segments.size(); ++i) {
        out += segments[i];
        if (i == at) {
          const std::size_t times = 1 + Below(OneIn(3) ? 3000 : 20);
          for (std::size_t k = 0; k < times; ++k) out += " " + std::string(segments[i]);
        }
      }
      return out;
    }
    case 2: {
      // Extreme arcs appended.
      std::string out(value);
      const std::size_t count = 1 + Below(4);
      // The arcs continue from wherever the old path ended, with both radii and the angle from
      // Number.
      for (std::size_t i = 0; i < count; ++i) {
        out += " A " + Number() + "," + Number() + " " + Number() + " " + std::to_string(Below(2)) + " " +
               std::to_string(Below(2)) + " " + Coordinate() + "," + Coordinate();
      }
      return out;
    }
    case 3:
      return Geometry();
    default:
      return ReplaceNumberIn(value);
  }
}

// A quarter of the calls take a fixed pattern, among them zero, tiny and negative dashes, a
// quarter build a list, and half keep the old list and change its numbers.
std::string CValueMutator::MutateDashes(std::string_view value) {
  static const char* const dashes[] = {"0 0", "0", "1e-6 1e-6", "1e-3 1e-3", "1e38 1", "1 1e38", "-1 2",
                                       "NaN 1", "0 1", "1 0", "0.01", "1e-30 1e-30", "1e6 1e-6"};
  switch (Below(4)) {
    case 0: return dashes[Below(std::size(dashes))];
    case 1: {
      std::string out;
      // Up to 16 entries, or up to 2000 in a third of these calls. The count may be odd.
      const std::size_t count = 1 + Below(OneIn(3) ? 2000 : 16);
      for (std::size_t i = 0; i < count; ++i) out += (i ? " " : "") + (OneIn(3) ? Number() : Format(Uniform(0, 5)));
      return out;
    }
    default: return ReplaceNumberIn(value);
  }
}

// Entries are separated by semicolons and their fields by commas; a field left empty falls back to
// its default. About a third of the calls build a new list, a third append one fixed entry, and a
// third change numbers in the old list.
std::string CValueMutator::MutateIndices(std::string_view value) {
  static const char* const indices[] = {"65535", "0", "99999", ",1e38", ",-1e6", ";;;;", "(1:1)", "(2:1)3,4",
                                        "(1:2)5", ",,1e38,-1e38", "0,0,1e38,1e38", "1,NaN", "4294967296",
                                        "(65535:65535)", ",,,"};
  if (OneIn(3)) {
    std::string out;
    const std::size_t count = 1 + Below(OneIn(4) ? 3000 : 12);
    for (std::size_t i = 0; i < count; ++i) {
      if (i) out += ';';
      switch (Below(4)) {
        case 0: out += indices[Below(std::size(indices))]; break;
        // Reaches 69999, past the 65535 that a 16-bit glyph index can hold.
        case 1: out += std::to_string(Below(70000)); break;
        case 2: out += std::to_string(Below(300)) + "," + Number(); break;
        // The leading comma leaves the glyph index empty, so the advance and both offsets are set
        // without it.
        default: out += "," + Format(Uniform(-100, 200)) + "," + Number() + "," + Number(); break;
      }
    }
    return out;
  }
  // An empty value becomes ";" plus the entry, which leaves the first entry blank.
  if (OneIn(2)) return std::string(value) + ";" + indices[Below(std::size(indices))];
  return ReplaceNumberIn(value);
}

std::string CValueMutator::MutateText(std::string_view value) {
  static const char* const pieces[] = {"A", " ", "\xF0\x9D\x84\x9E", "\xCC\x81", "\xEF\xBF\xBF", "&#x10FFFF;",
                                       "&#xFFFE;", "\xE2\x80\xAE", "{}", "x", "\xE0\xA4\x95\xE0\xA5\x8D"};
  // Four equal choices: empty, a new mix of pieces, a cut, and the text repeated. The pieces mix
  // plain letters with multi-byte characters and character references.
  switch (Below(4)) {
    case 0: return "";
    case 1: {
      std::string out;
      const std::size_t count = 1 + Below(OneIn(3) ? 5000 : 40);
      for (std::size_t i = 0; i < count; ++i) out += pieces[Below(std::size(pieces))];
      return out;
    }
    // Cuts at a byte, not a character, so a multi-byte character can be left incomplete.
    case 2: return std::string(value.substr(0, Below(value.size() + 1)));
    default: {
      std::string out(value);
      // With the original this makes 2 to 51 copies.
      const std::size_t times = 1 + Below(50);
      for (std::size_t i = 0; i < times; ++i) out += value;
      return out;
    }
  }
}

std::string CValueMutator::Enumeration(std::string_view localName, std::string_view value) {
  const SEnumeration* entry = FindEnumeration(localName);
  // Mutate and Fresh come here after KindOf has found the list, so for them the odd value arises
  // by chance alone, about once in 20.
  if (entry == nullptr || OneIn(20)) return OneIn(2) ? "" : "Unknown";
  (void)value;
  return entry->words[Below(entry->words.size())];
}

// Chooses by the attribute name, not by what value looks like, so an ill-formed value still goes
// to the generator for its kind.
std::string CValueMutator::Mutate(std::string_view localName, std::string_view value) {
  switch (KindOf(localName)) {
    case EKind::Number: return Number(value);
    case EKind::Point: return OneIn(3) ? Number() + "," + Number() : ReplaceNumberIn(value);
    case EKind::Points: return MutatePoints(value);
    case EKind::Box: return MutateBox(value);
    case EKind::Matrix:
      // As for geometry, a value in braces is kept or replaced whole.
      if (value.starts_with("{")) return OneIn(4) ? Matrix() : std::string(value);
      return OneIn(2) ? Matrix() : ReplaceNumberIn(value);
    case EKind::Color:
      if (value.starts_with("{")) return OneIn(4) ? Color() : std::string(value);
      // Changing numbers in place works on the digits of a hex colour as well: "#FF000000" has the
      // span "000000" and can become "#FF1e38".
      return OneIn(3) ? ReplaceNumberIn(value) : Color();
    case EKind::Geometry: return MutateGeometry(value);
    case EKind::Dashes: return MutateDashes(value);
    case EKind::Indices: return MutateIndices(value);
    case EKind::Text: return MutateText(value);
    case EKind::Enumeration: return Enumeration(localName, value);
    case EKind::Other: break;
  }
  // Names and URIs: mostly left as they are.
  if (OneIn(8)) return OneIn(2) ? "" : std::string(value) + "x";
  // Reached by 7 of 8 values of kind Other, so that most references still resolve and the page
  // gets past loading.
  return std::string(value);
}

// Needs no old value: kinds whose generator works on one get a small valid starter, such as "0,0
// 10,10" for a point list.
std::string CValueMutator::Fresh(std::string_view localName) {
  switch (KindOf(localName)) {
    case EKind::Number: return Number();
    case EKind::Point: return Coordinate() + "," + Coordinate();
    case EKind::Points: return MutatePoints("0,0 10,10");
    case EKind::Box: return MutateBox("0,0,10,10");
    case EKind::Matrix: return Matrix();
    case EKind::Color: return Color();
    case EKind::Geometry: return Geometry();
    case EKind::Dashes: return MutateDashes("1 1");
    // With an empty starter the outcome is a new list, ";" with a fixed entry, or a single number.
    case EKind::Indices: return MutateIndices("");
    case EKind::Text: return MutateText("Hi");
    case EKind::Enumeration: return Enumeration(localName, "");
    case EKind::Other: break;
  }
  // An empty result for a name of kind Other: there is nothing to build a name or URI from.
  return "";
}

}  // namespace Korv
