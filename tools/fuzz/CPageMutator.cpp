/*
 * Turns a seed page into a mutant by one to three random steps on a copy of it. Four mutants in
 * five use steps planned on a CMarkupScan, which edit whole attributes and elements; the rest get
 * raw byte and text edits that may break the markup. Each structural step scans the buffer anew,
 * because an edit shifts the offsets an earlier scan recorded. A step that finds no place to work
 * returns false and leaves the data as it was, which the description marks with "(none)".
 */
#include "CPageMutator.h"

#include <cctype>
#include <string>
#include <string_view>

namespace Korv {

namespace {

// 1e400 is beyond the range of a double, 4294967297 is 2^32 + 1 and so becomes 1 if cut to 32
// bits, and the long digit string fits no built-in integer type.
const char* const kNumbers[] = {"1e400", "-0", "83886.078125", "4294967297",
                                "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
                                "123456789012345678901234567890123456789012345678"};
// Mixes valid keywords, references to the harness's parts and keys, and broken forms such as an
// unclosed "{StaticResource". No entry holds a double quote, so ReplaceValue cannot end the
// attribute early by inserting one.
const char* const kValues[] = {"Absolute", "Aliased", "Bevel", "BoldSimulation", "Clockwise", "ContextColor",
                               "EvenOdd", "FlipXY", "Miter", "None", "NonZero", "Pad", "Reflect", "Round",
                               "Square", "Tile", "Triangle", "true", "False", "sc#", "#", "{StaticResource",
                               "{StaticResource g}", "{StaticResource b}", "{StaticResource v}", "self.dict",
                               "../Resources/dict.dict", "../Resources/image.png", "", " ", "F1 M 0,0 L 1e400,0",
                               "M 0,0 L 90000,1 2,2", "sc#1,0.5,0.25", "#80FF0000", "1,2,3,4,5,6",
                               "ContextColor ../Resources/sRGB.icc 1,0.5,0.5,0.5",
                               "-1", "{ColorConvertedBitmap}", "#0102",
                               "{ColorConvertedBitmap ../Resources/image.png}"};
// The prefix v is bound to the XPS namespace, so a reader that understands XPS takes this Choice
// and still sees the wrapped element.
const char* const kWrapOpen =
    "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:v=\"http://schemas.microsoft.com/xps/2005/06\"><mc:Choice Requires=\"v\">";
const char* const kWrapClose = "</mc:Choice></mc:AlternateContent>";

// Inserting at data.size() is allowed and appends.
void Insert(FuzzBytes& data, std::size_t at, const std::string& text) {
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), text.begin(), text.end());
}

// The range must lie inside the data: at + length may equal the size but not exceed it.
void Erase(FuzzBytes& data, std::size_t at, std::size_t length) {
  data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// The attributes an element may be given, by its local name.
struct SAddable {
  const char* element;
  std::vector<const char*> attributes;
};

// Names here are local names, so callers strip any prefix first. The table is static, which keeps
// the pointers that FindAddable returns valid after the call.
const std::vector<SAddable>& Addable() {
  static const std::vector<SAddable> table = {
      {"Path", {"Opacity", "Clip", "RenderTransform", "StrokeDashArray", "StrokeThickness", "Stroke", "Fill",
                "StrokeDashOffset", "StrokeMiterLimit", "StrokeLineJoin", "StrokeStartLineCap", "StrokeEndLineCap",
                "StrokeDashCap", "Data"}},
      {"Canvas", {"RenderTransform", "Clip", "Opacity", "RenderOptions.EdgeMode"}},
      {"Glyphs", {"RenderTransform", "Clip", "Opacity", "IsSideways", "StyleSimulations", "BidiLevel", "Indices",
                  "UnicodeString", "Fill"}},
      {"FixedPage", {"BleedBox", "ContentBox"}},
      {"ImageBrush", {"Opacity", "Transform", "TileMode"}},
      {"VisualBrush", {"Opacity", "Transform", "TileMode"}},
      {"LinearGradientBrush", {"Opacity", "Transform", "SpreadMethod", "ColorInterpolationMode", "MappingMode"}},
      {"RadialGradientBrush", {"Opacity", "Transform", "SpreadMethod", "ColorInterpolationMode", "MappingMode"}},
      {"SolidColorBrush", {"Opacity"}},
      {"PathGeometry", {"FillRule", "Transform", "Figures"}},
      {"PathFigure", {"IsClosed", "IsFilled"}},
      {"PolyLineSegment", {"IsStroked", "IsSmoothJoin"}},
      {"PolyBezierSegment", {"IsStroked", "IsSmoothJoin"}},
      {"PolyQuadraticBezierSegment", {"IsStroked", "IsSmoothJoin"}},
      {"ArcSegment", {"IsStroked", "IsSmoothJoin"}},
  };
  return table;
}

// Returns null for an element the table does not list; the filter in AddAttribute relies on this
// to skip it.
const SAddable* FindAddable(std::string_view element) {
  for (const SAddable& entry : Addable()) {
    if (element == entry.element) return &entry;
  }
  return nullptr;
}

// Compares the exact text: "p:Path" passes only if the caller hands in its local name.
bool IsVisual(std::string_view localName) {
  return localName == "Path" || localName == "Canvas" || localName == "Glyphs";
}

// Elements that may stand twice beside each other.
bool IsRepeatable(std::string_view localName) {
  return IsVisual(localName) || localName == "PathFigure" || localName == "GradientStop" ||
         localName.ends_with("Segment") || localName == "AlternateContent";
}

}  // namespace

FuzzBytes CPageMutator::Mutate(const FuzzBytes& seed, const std::vector<FuzzBytes>& others,
                               std::string& description) {
  // Below(5) gives 0 to 4, and only 0 goes on to the raw edits, which is one mutant in five.
  if (Below(5) != 0) return MutateWellFormed(seed, others, description);
  FuzzBytes data = seed;
  const std::size_t steps = 1 + Below(3);
  for (std::size_t step = 0; step < steps; ++step) {
    switch (Below(8)) {
      case 0: FlipBytes(data); description += " flip"; break;
      case 1: DeleteRange(data); description += " delete"; break;
      case 2: DuplicateRange(data); description += " duplicate"; break;
      case 3: Splice(data, others); description += " splice"; break;
      case 4: description += ReplaceNumber(data) ? " number" : " number(none)"; break;
      case 5: description += ReplaceValue(data) ? " value" : " value(none)"; break;
      case 6: description += WrapElement(data) ? " wrap" : " wrap(none)"; break;
      default:
        // Deep nesting is costly: one mutant in a few.
        if (Below(4) == 0) {
          // This step comes up in one of eight draws and then passes one of four, so about one raw
          // step in 32 nests deeply.
          description += NestDeep(data) ? " nest" : " nest(none)";
        } else {
          FlipBytes(data);
          description += " flip";
        }
        break;
    }
  }
  return data;
}

FuzzBytes CPageMutator::MutateWellFormed(const FuzzBytes& seed, const std::vector<FuzzBytes>& others,
                                         std::string& description) {
  FuzzBytes data = seed;
  const std::size_t steps = 1 + Below(3);
  for (std::size_t step = 0; step < steps; ++step) {
    // The thresholds are cumulative: 55 in 100 change an attribute, 15 add one, 10 repeat an
    // element, 7 drop one, 8 nest one in canvases and 5 graft. A draw of 83, for example, falls in
    // 80 to 86 and drops. A new step needs room taken from its neighbours.
    const std::size_t choice = Below(100);
    if (choice < 55) {
      description += ChangeAttribute(data) ? " attribute" : " attribute(none)";
    } else if (choice < 70) {
      description += AddAttribute(data) ? " add" : " add(none)";
    } else if (choice < 80) {
      description += DuplicateElement(data) ? " repeat" : " repeat(none)";
    } else if (choice < 87) {
      description += DropElement(data) ? " drop" : " drop(none)";
    } else if (choice < 95) {
      description += NestElement(data) ? " nest-canvas" : " nest-canvas(none)";
    } else {
      description += GraftElement(data, others) ? " graft" : " graft(none)";
    }
  }
  return data;
}

// Gathers the indexes of all elements that pass keep and draws one with equal chance. The result
// is an index into scan.Elements(), not a byte offset, and npos if none passes.
template <class TKeep>
std::size_t CPageMutator::PickElement(const CMarkupScan& scan, TKeep keep) {
  std::vector<std::size_t> candidates;
  const auto& elements = scan.Elements();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (keep(elements[i])) candidates.push_back(i);
  }
  return candidates.empty() ? CMarkupScan::npos : candidates[Below(candidates.size())];
}

bool CPageMutator::ChangeAttribute(FuzzBytes& data) {
  const CMarkupScan scan(data);
  if (!scan.Usable()) return false;
  // Attributes whose values have a known form, chosen nine times in ten.
  std::vector<const CMarkupScan::SAttribute*> known;
  std::vector<const CMarkupScan::SAttribute*> other;
  for (const auto& element : scan.Elements()) {
    for (const auto& attribute : element.attributes) {
      const std::string_view local = CMarkupScan::Local(attribute.name);
      // Namespace declarations and dictionary keys stay untouched, since changing one would upset
      // the names or references that depend on it and not just a single value.
      if (attribute.name.starts_with("xmlns") || local == "Key") continue;
      (CValueMutator::KindOf(local) == CValueMutator::EKind::Other ? other : known).push_back(&attribute);
    }
  }
  const auto& pool = !known.empty() && (other.empty() || Below(10) != 0) ? known : other;
  if (pool.empty()) return false;
  const CMarkupScan::SAttribute& attribute = *pool[Below(pool.size())];
  const std::string_view old(reinterpret_cast<const char*>(data.data()) + attribute.valueStart, attribute.valueLength);
  // old looks straight into data, so the new value must be complete before Erase moves those
  // bytes.
  const std::string value = m_values.Mutate(CMarkupScan::Local(attribute.name), old);
  const std::size_t at = attribute.valueStart;
  const std::size_t length = attribute.valueLength;
  Erase(data, at, length);
  Insert(data, at, value);
  return true;
}

bool CPageMutator::AddAttribute(FuzzBytes& data) {
  const CMarkupScan scan(data);
  if (!scan.Usable()) return false;
  // Accepts only elements that are in the table and lack at least one listed attribute. The code
  // below depends on both: FindAddable is not null there, and absent has an entry to draw.
  const std::size_t index = PickElement(scan, [](const CMarkupScan::SElement& element) {
    const SAddable* addable = FindAddable(element.LocalName());
    if (addable == nullptr) return false;
    for (const char* name : addable->attributes) {
      if (element.Find(name) == nullptr) return true;
    }
    return false;
  });
  if (index == CMarkupScan::npos) return false;
  const CMarkupScan::SElement& element = scan.Elements()[index];
  std::vector<const char*> absent;
  for (const char* name : FindAddable(element.LocalName())->attributes) {
    if (element.Find(name) == nullptr) absent.push_back(name);
  }
  const char* name = absent[Below(absent.size())];
  // tagEnd is one past the '>', so stepping back 1, or 2 for "/>", lands just inside the tag. In
  // "<Path/>" at offset 0, tagEnd is 7 and the attribute goes in at 5, after the name.
  const std::size_t at = element.tagEnd - (element.selfClosed ? 2 : 1);
  Insert(data, at, std::string(" ") + name + "=\"" + m_values.Fresh(name) + "\"");
  return true;
}

bool CPageMutator::DuplicateElement(FuzzBytes& data) {
  const CMarkupScan scan(data);
  if (!scan.Usable()) return false;
  // Needs an element with a known end. The root is left out because a copy would give the page two
  // roots, and keyed elements because a copy would repeat the key.
  const std::size_t index = PickElement(scan, [](const CMarkupScan::SElement& element) {
    return element.end != CMarkupScan::npos && element.parent != CMarkupScan::npos &&
           IsRepeatable(element.LocalName()) && element.Find("Key") == nullptr;
  });
  if (index == CMarkupScan::npos) return false;
  const CMarkupScan::SElement& element = scan.Elements()[index];
  const FuzzBytes copy(data.begin() + static_cast<std::ptrdiff_t>(element.start),
                       data.begin() + static_cast<std::ptrdiff_t>(element.end));
  // Seven times in eight one copy is added. Otherwise it is 2 to 11 copies, or in a quarter of
  // those cases 2 to 301, to produce long runs of siblings.
  const std::size_t times = Below(8) == 0 ? 2 + Below(Below(4) == 0 ? 300 : 10) : 1;
  FuzzBytes repeated;
  for (std::size_t i = 0; i < times; ++i) repeated.insert(repeated.end(), copy.begin(), copy.end());
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(element.end), repeated.begin(), repeated.end());
  return true;
}

bool CPageMutator::DropElement(FuzzBytes& data) {
  const CMarkupScan scan(data);
  if (!scan.Usable()) return false;
  // The root has no parent and is never dropped, so the page keeps its outer element. Everything
  // inside the chosen element goes with it.
  const std::size_t index = PickElement(scan, [](const CMarkupScan::SElement& element) {
    return element.end != CMarkupScan::npos && element.parent != CMarkupScan::npos;
  });
  if (index == CMarkupScan::npos) return false;
  const CMarkupScan::SElement& element = scan.Elements()[index];
  Erase(data, element.start, element.end - element.start);
  return true;
}

bool CPageMutator::NestElement(FuzzBytes& data) {
  const CMarkupScan scan(data);
  if (!scan.Usable()) return false;
  // Keyed elements are left out: wrapping one would bury its key inside a canvas that has none.
  const std::size_t index = PickElement(scan, [](const CMarkupScan::SElement& element) {
    return element.end != CMarkupScan::npos && element.parent != CMarkupScan::npos &&
           IsVisual(element.LocalName()) && element.Find("Key") == nullptr;
  });
  if (index == CMarkupScan::npos) return false;
  const CMarkupScan::SElement& element = scan.Elements()[index];
  // The prefix of the element, so the canvases stand in its namespace.
  const std::string_view name = element.name;
  // Cutting the local name off the full name leaves the prefix with its colon: "p:Path" gives "p:"
  // and so "<p:Canvas>", while "Path" gives an empty prefix.
  const std::string prefix(name.substr(0, name.size() - element.LocalName().size()));
  // Five times in six a single canvas is added. Otherwise the depth is 2 to 7, or in a third of
  // those cases 2 to 61.
  const std::size_t depth = Below(6) == 0 ? 2 + Below(Below(3) == 0 ? 60 : 6) : 1;
  std::string open;
  std::string close;
  for (std::size_t level = 0; level < depth; ++level) {
    open += "<" + prefix + "Canvas";
    if (Below(2) == 0) open += " RenderTransform=\"" + m_values.Matrix() + "\"";
    if (Below(3) == 0) open += " Opacity=\"" + (Below(2) == 0 ? m_values.Number() : std::string("0.5")) + "\"";
    if (Below(3) == 0) open += " Clip=\"" + m_values.Geometry() + "\"";
    if (Below(5) == 0) open += " RenderOptions.EdgeMode=\"Aliased\"";
    open += ">";
    close += "</" + prefix + "Canvas>";
  }
  const std::size_t start = element.start;
  // The later position is filled first. Inserting the start tags first would push element.end back
  // by their length and put the end tags in the wrong place.
  Insert(data, element.end, close);
  Insert(data, start, open);
  return true;
}

bool CPageMutator::GraftElement(FuzzBytes& data, const std::vector<FuzzBytes>& others) {
  if (others.empty()) return false;
  const FuzzBytes& donor = others[Below(others.size())];
  // Two scans are in play: offsets from this one index the donor, those from the later one index
  // data. They must not be mixed.
  const CMarkupScan from(donor);
  if (!from.Usable()) return false;
  const std::size_t piece = PickElement(from, [](const CMarkupScan::SElement& element) {
    // Tests the full name, not the local one, so only elements without a prefix qualify and the
    // copied start tag needs no prefix that the target page may not declare.
    return element.end != CMarkupScan::npos && IsVisual(element.name) && element.Find("Key") == nullptr;
  });
  if (piece == CMarkupScan::npos) return false;
  const CMarkupScan to(data);
  if (!to.Usable()) return false;
  // Into a canvas or page of the default namespace, as its last child.
  const std::size_t host = PickElement(to, [](const CMarkupScan::SElement& element) {
    return element.end != CMarkupScan::npos && !element.selfClosed &&
           (element.name == "Canvas" || element.name == "FixedPage");
  });
  if (host == CMarkupScan::npos) return false;
  const CMarkupScan::SElement& element = to.Elements()[host];
  // Walks back from the end of the element to the '<' of its end tag and stops with at one past
  // it. For "<Canvas></Canvas>" at offset 0, tagEnd is 8 and end is 17; at stops at 9, and the
  // graft goes in at 8, between the tags.
  std::size_t at = element.end;
  while (at > element.tagEnd && data[at - 1] != '<') --at;
  if (at <= element.tagEnd) return false;
  const CMarkupScan::SElement& graft = from.Elements()[piece];
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(at - 1),
              donor.begin() + static_cast<std::ptrdiff_t>(graft.start),
              donor.begin() + static_cast<std::ptrdiff_t>(graft.end));
  return true;
}

// Overwrites one to four bytes and never changes the length. The same position may be drawn more
// than once.
void CPageMutator::FlipBytes(FuzzBytes& data) {
  if (data.empty()) return;
  const std::size_t count = 1 + Below(4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = Below(data.size());
    switch (Below(3)) {
      case 0: data[at] ^= static_cast<std::uint8_t>(1u << Below(8)); break;
      case 1: data[at] = static_cast<std::uint8_t>(Below(256)); break;
      default: {
        static const char kInteresting[] = "<>/\"=:;,.-+e#{} \t";
        // The size less 1 keeps the string's closing zero byte out of the draw.
        data[at] = static_cast<std::uint8_t>(kInteresting[Below(sizeof(kInteresting) - 1)]);
        break;
      }
    }
  }
}

void CPageMutator::DeleteRange(FuzzBytes& data) {
  if (data.empty()) return;
  const std::size_t at = Below(data.size());
  // The length is 1 to 64 but never runs past the end: with 10 bytes and at = 7 it is 1 to 3. The
  // data may end up empty, which the other raw steps allow for.
  const std::size_t length = 1 + Below(std::min<std::size_t>(64, data.size() - at));
  data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + length));
}

void CPageMutator::DuplicateRange(FuzzBytes& data) {
  if (data.empty()) return;
  const std::size_t at = Below(data.size());
  const std::size_t length = 1 + Below(std::min<std::size_t>(256, data.size() - at));
  // The piece is copied out first because a vector must not be given a range of itself to insert.
  const FuzzBytes piece(data.begin() + static_cast<std::ptrdiff_t>(at),
                        data.begin() + static_cast<std::ptrdiff_t>(at + length));
  const std::size_t to = Below(data.size() + 1);
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(to), piece.begin(), piece.end());
}

void CPageMutator::Splice(FuzzBytes& data, const std::vector<FuzzBytes>& others) {
  if (others.empty()) return;
  const FuzzBytes& other = others[Below(others.size())];
  if (other.empty()) return;
  const std::size_t at = Below(other.size());
  const std::size_t length = 1 + Below(std::min<std::size_t>(512, other.size() - at));
  // May equal the size, which appends; empty data gives Below(1), so 0.
  const std::size_t to = Below(data.size() + 1);
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(to), other.begin() + static_cast<std::ptrdiff_t>(at),
              other.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// A run starts at a digit and takes in digits and dots, but no sign or exponent. "-1.5e3" thus
// holds the runs "1.5" and "3", and replacing the first with "-0" gives "--0e3". Digits in names,
// colours and addresses count as well.
bool CPageMutator::ReplaceNumber(FuzzBytes& data) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < data.size();) {
    if (std::isdigit(data[i]) != 0) {
      std::size_t end = i;
      while (end < data.size() && (std::isdigit(data[end]) != 0 || data[end] == '.')) ++end;
      runs.emplace_back(i, end - i);
      i = end;
    } else {
      ++i;
    }
  }
  if (runs.empty()) return false;
  const auto [at, length] = runs[Below(runs.size())];
  data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + length));
  Insert(data, at, kNumbers[Below(std::size(kNumbers))]);
  return true;
}

// Finds values only where '=' is followed directly by a double quote; single-quoted values and
// those with a space after the '=' are passed over. A value with no closing quote is not a
// candidate.
bool CPageMutator::ReplaceValue(FuzzBytes& data) {
  std::vector<std::pair<std::size_t, std::size_t>> values;
  // Written as i + 1 < size because size() - 1 would wrap to a huge number on empty data.
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] == '=' && data[i + 1] == '"') {
      std::size_t end = i + 2;
      while (end < data.size() && data[end] != '"') ++end;
      if (end < data.size()) values.emplace_back(i + 2, end - (i + 2));
    }
  }
  if (values.empty()) return false;
  const auto [at, length] = values[Below(values.size())];
  data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + length));
  Insert(data, at, kValues[Below(std::size(kValues))]);
  return true;
}

std::size_t CPageMutator::ElementStart(const FuzzBytes& data) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    // Asking for a letter after '<' leaves out end tags, comments and declarations. This is a
    // plain byte search, so it also works on markup that earlier steps have broken.
    if (data[i] == '<' && std::isalpha(data[i + 1]) != 0) starts.push_back(i);
  }
  return starts.empty() ? std::string::npos : starts[Below(starts.size())];
}

bool CPageMutator::WrapElement(FuzzBytes& data) {
  const std::size_t start = ElementStart(data);
  if (start == std::string::npos || start == 0) return false;
  // Close after the element: before the next end tag, or after a self-closed tag.
  std::size_t close = start;
  while (close + 1 < data.size() && !(data[close] == '<' && data[close + 1] == '/') &&
         !(data[close] == '/' && data[close + 1] == '>')) {
    ++close;
  }
  // The search ran to the end without meeting "</" or "/>", so there is no place for the closing
  // tags.
  if (close + 1 >= data.size()) return false;
  // At "/>" the closing text goes after both bytes; at "</" it goes in front, so close stays where
  // it is.
  if (data[close] == '/') close += 2;
  // Closing text first: it lies behind start, so start still holds for the second insertion.
  Insert(data, close, kWrapClose);
  Insert(data, start, kWrapOpen);
  return true;
}

bool CPageMutator::NestDeep(FuzzBytes& data) {
  const std::size_t start = ElementStart(data);
  if (start == std::string::npos) return false;
  std::size_t open = start;
  while (open < data.size() && data[open] != '>') ++open;
  // A self-closed tag has no content to nest in. Reading open - 1 is within bounds because the
  // search began on a '<' and so moved at least one byte.
  if (open >= data.size() || data[open - 1] == '/') return false;
  std::string nest;
  // 2000 start tags and as many end tags keep the insertion balanced; it adds 2000 * (8 + 9) =
  // 34000 bytes and stresses limits on element depth.
  for (int i = 0; i < 2000; ++i) nest += "<Canvas>";
  for (int i = 0; i < 2000; ++i) nest += "</Canvas>";
  Insert(data, open + 1, nest);
  return true;
}

}  // namespace Korv
