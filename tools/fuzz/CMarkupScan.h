// A tolerant scan of UTF-8 page or dictionary markup for the structure-aware
// mutations: each element's start tag, its attributes with the offsets of
// their values, and where the element ends. Nothing is decoded or checked; an
// element whose end cannot be matched (broken nesting, a cut-off document)
// keeps end == npos and takes no part in mutations of whole elements.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "CFuzzPackage.h"

namespace Korv {

class CMarkupScan {
 public:
  static constexpr std::size_t npos = std::string::npos;

  struct SAttribute {
    std::string_view name;    // qualified, as written
    std::size_t valueStart = 0;  // offset of the first byte inside the quotes
    std::size_t valueLength = 0;
  };

  struct SElement {
    std::string_view name;  // qualified, as written
    std::size_t start = 0;      // offset of "<"
    std::size_t tagEnd = 0;     // offset just past the start tag's ">"
    std::size_t end = npos;     // offset just past the element (its end tag or "/>")
    std::size_t parent = npos;  // index of the enclosing element
    bool selfClosed = false;
    std::vector<SAttribute> attributes;

    // The name after any prefix ("xp:Path" gives "Path").
    std::string_view LocalName() const;
    // A property element ("Path.Fill").
    bool IsProperty() const { return LocalName().find('.') != std::string_view::npos; }
    const SAttribute* Find(std::string_view localName) const;
  };

  // Scans data; the views point into data, which must outlive the scan and
  // stay unchanged while it is used.
  explicit CMarkupScan(const FuzzBytes& data);

  // False for markup that is not 8-bit (a UTF-16 page): nothing is scanned.
  bool Usable() const { return m_usable; }
  const std::vector<SElement>& Elements() const { return m_elements; }

  // The local name of a qualified name.
  static std::string_view Local(std::string_view name);

 private:
  void Scan(std::string_view text);

  bool m_usable = false;
  std::vector<SElement> m_elements;
};

}  // namespace Korv
