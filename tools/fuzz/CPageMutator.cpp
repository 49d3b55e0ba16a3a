#include "CPageMutator.h"

#include <cctype>
#include <string>

namespace Korv {

namespace {

const char* const kNumbers[] = {"1e400", "-0", "83886.078125", "4294967297",
                                "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
                                "123456789012345678901234567890123456789012345678"};
const char* const kValues[] = {"Absolute", "Aliased", "Bevel", "BoldSimulation", "Clockwise", "ContextColor",
                               "EvenOdd", "FlipXY", "Miter", "None", "NonZero", "Pad", "Reflect", "Round",
                               "Square", "Tile", "Triangle", "true", "False", "sc#", "#", "{StaticResource",
                               "{StaticResource g}", "{StaticResource b}", "{StaticResource v}", "self.dict",
                               "../Resources/dict.dict", "../Resources/image.png", "", " ", "F1 M 0,0 L 1e400,0",
                               "M 0,0 L 90000,1 2,2", "sc#1,0.5,0.25", "#80FF0000", "1,2,3,4,5,6",
                               "ContextColor ../Resources/sRGB.icc 1,0.5,0.5,0.5",
                               "-1", "{ColorConvertedBitmap}", "#0102"};
const char* const kWrapOpen =
    "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:v=\"http://schemas.microsoft.com/xps/2005/06\"><mc:Choice Requires=\"v\">";
const char* const kWrapClose = "</mc:Choice></mc:AlternateContent>";

void Insert(FuzzBytes& data, std::size_t at, const std::string& text) {
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), text.begin(), text.end());
}

}  // namespace

FuzzBytes CPageMutator::Mutate(const FuzzBytes& seed, const std::vector<FuzzBytes>& others,
                               std::string& description) {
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
        data[at] = static_cast<std::uint8_t>(kInteresting[Below(sizeof(kInteresting) - 1)]);
        break;
      }
    }
  }
}

void CPageMutator::DeleteRange(FuzzBytes& data) {
  if (data.empty()) return;
  const std::size_t at = Below(data.size());
  const std::size_t length = 1 + Below(std::min<std::size_t>(64, data.size() - at));
  data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + length));
}

void CPageMutator::DuplicateRange(FuzzBytes& data) {
  if (data.empty()) return;
  const std::size_t at = Below(data.size());
  const std::size_t length = 1 + Below(std::min<std::size_t>(256, data.size() - at));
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
  const std::size_t to = Below(data.size() + 1);
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(to), other.begin() + static_cast<std::ptrdiff_t>(at),
              other.begin() + static_cast<std::ptrdiff_t>(at + length));
}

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

bool CPageMutator::ReplaceValue(FuzzBytes& data) {
  std::vector<std::pair<std::size_t, std::size_t>> values;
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
  if (close + 1 >= data.size()) return false;
  if (data[close] == '/') close += 2;
  Insert(data, close, kWrapClose);
  Insert(data, start, kWrapOpen);
  return true;
}

bool CPageMutator::NestDeep(FuzzBytes& data) {
  const std::size_t start = ElementStart(data);
  if (start == std::string::npos) return false;
  std::size_t open = start;
  while (open < data.size() && data[open] != '>') ++open;
  if (open >= data.size() || data[open - 1] == '/') return false;
  std::string nest;
  for (int i = 0; i < 2000; ++i) nest += "<Canvas>";
  for (int i = 0; i < 2000; ++i) nest += "</Canvas>";
  Insert(data, open + 1, nest);
  return true;
}

}  // namespace Korv
