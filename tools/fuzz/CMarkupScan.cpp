/*
 * Makes one forward pass over markup bytes and records each complete start tag with the offsets a
 * mutation needs to cut or replace parts of it. The constructor turns away data that looks like
 * UTF-16 and hands the rest to Scan, which keeps a stack of open elements to find parents and
 * ends. Names are views into the scanned bytes and positions are offsets from their start, so an
 * edit to the data makes the results stale.
 */
#include "CMarkupScan.h"

#include <cctype>

namespace Korv {

namespace {

// The cast matters because isalnum is undefined for negative values. Bytes from 0x80 up all count,
// so a UTF-8 name is not split, and ':' keeps a prefix in the name.
bool IsNameByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == ':' || c == '.' || c == '_' || c == '-' || u >= 0x80;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Cuts at the last colon: "a:b:c" gives "c", and a name without a colon comes back whole.
std::string_view CMarkupScan::Local(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view CMarkupScan::SElement::LocalName() const { return Local(name); }

// Prefixes are ignored, so "Key" finds "x:Key" as well as "Key"; the first in written order wins.
// The pointer is into the element's own list.
const CMarkupScan::SAttribute* CMarkupScan::SElement::Find(std::string_view localName) const {
  for (const SAttribute& attribute : attributes) {
    if (Local(attribute.name) == localName) return &attribute;
  }
  return nullptr;
}

CMarkupScan::CMarkupScan(const FuzzBytes& data) {
  // UTF-16 (with or without a byte-order mark) has zero bytes in its first few.
  const std::size_t probe = data.size() < 8 ? data.size() : 8;
  for (std::size_t i = 0; i < probe; ++i) {
    if (data[i] == 0) return;
  }
  // Catches UTF-16 text whose first characters happen to hold no zero byte.
  if (data.size() >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) return;
  m_usable = true;
  Scan(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void CMarkupScan::Scan(std::string_view text) {
  // Indices, not pointers, because m_elements may move its elements as it grows.
  std::vector<std::size_t> open;  // indices of elements whose end is not seen yet
  const std::size_t size = text.size();
  std::size_t at = 0;
  while (at < size) {
    const std::size_t lt = text.find('<', at);
    // A "<" as the very last byte starts nothing; stopping here also keeps text[lt + 1] in range.
    if (lt == std::string_view::npos || lt + 1 >= size) break;
    const std::string_view rest = text.substr(lt);
    if (rest.starts_with("<!--")) {
      const std::size_t close = text.find("-->", lt + 4);
      if (close == std::string_view::npos) break;
      at = close + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      const std::size_t close = text.find("]]>", lt + 9);
      if (close == std::string_view::npos) break;
      at = close + 3;
      continue;
    }
    // Ends at the first ">", even inside a DOCTYPE's brackets. Declarations that follow there
    // start with "<!" and are skipped in the same way.
    if (text[lt + 1] == '?' || text[lt + 1] == '!') {
      const std::size_t close = text.find('>', lt + 2);
      if (close == std::string_view::npos) break;
      at = close + 1;
      continue;
    }
    if (text[lt + 1] == '/') {
      std::size_t nameEnd = lt + 2;
      while (nameEnd < size && IsNameByte(text[nameEnd])) ++nameEnd;
      const std::string_view name = text.substr(lt + 2, nameEnd - (lt + 2));
      const std::size_t close = text.find('>', nameEnd);
      if (close == std::string_view::npos) break;
      // An end tag closes the innermost open element of its name; anything
      // opened inside it that was never closed stays without an end.
      for (std::size_t k = open.size(); k-- > 0;) {
        if (m_elements[open[k]].name == name) {
          m_elements[open[k]].end = close + 1;
          // For "<a><b></a>" the stack is cut to nothing: a gets its end, b keeps npos.
          open.resize(k);
          break;
        }
      }
      at = close + 1;
      continue;
    }
    if (!IsNameByte(text[lt + 1])) {
      at = lt + 1;
      continue;
    }
    SElement element;
    element.start = lt;
    std::size_t i = lt + 1;
    while (i < size && IsNameByte(text[i])) ++i;
    element.name = text.substr(lt + 1, i - (lt + 1));
    element.parent = open.empty() ? npos : open.back();
    bool closed = false;
    while (i < size) {
      while (i < size && IsSpace(text[i])) ++i;
      if (i >= size) break;
      if (text[i] == '>') {
        element.tagEnd = i + 1;
        closed = true;
        break;
      }
      if (text[i] == '/' && i + 1 < size && text[i + 1] == '>') {
        element.tagEnd = i + 2;
        element.end = i + 2;
        element.selfClosed = true;
        closed = true;
        break;
      }
      std::size_t nameEnd = i;
      while (nameEnd < size && IsNameByte(text[nameEnd])) ++nameEnd;
      if (nameEnd == i) {
        ++i;  // a stray byte
        continue;
      }
      SAttribute attribute;
      attribute.name = text.substr(i, nameEnd - i);
      i = nameEnd;
      while (i < size && IsSpace(text[i])) ++i;
      // Without "=" the name is dropped, and the scan goes on from this byte.
      if (i >= size || text[i] != '=') continue;
      ++i;
      while (i < size && IsSpace(text[i])) ++i;
      if (i >= size || (text[i] != '"' && text[i] != '\'')) continue;
      const char quote = text[i];
      const std::size_t close = text.find(quote, i + 1);
      if (close == std::string_view::npos) break;
      // In "<a b="cd">" the value starts at 6 with length 2, and tagEnd is 10.
      attribute.valueStart = i + 1;
      attribute.valueLength = close - (i + 1);
      element.attributes.push_back(attribute);
      i = close + 1;
    }
    // A start tag that is cut off, or has an unclosed quote, ends the scan; the elements before it
    // are kept.
    if (!closed) break;
    const std::size_t index = m_elements.size();
    const bool selfClosed = element.selfClosed;
    at = element.tagEnd;
    m_elements.push_back(std::move(element));
    if (!selfClosed) open.push_back(index);
  }
}

}  // namespace Korv
