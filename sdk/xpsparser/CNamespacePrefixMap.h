// The prefixes bound to one namespace, by the element depth of the
// declaration: the current prefix is the innermost one in force. The default
// prefix at depth 0 is never removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SKeyword.h"

namespace Korv {

class CNamespacePrefixMap {
 public:
  explicit CNamespacePrefixMap(std::u16string_view defaultPrefix) { m_entries.emplace_back(0, defaultPrefix); }

  // Adds a binding after those of the same depth.
  void Declare(std::int32_t depth, std::u16string_view prefix);
  // Removes every binding made at depth (never the default at depth 0);
  // whether there was one. The entries are sorted by depth: when the deepest
  // is shallower, none is of this depth, as at the end of most elements.
  bool Undeclare(std::int32_t depth) {
    if (depth <= 0 || m_entries.back().first < depth) return false;
    return RemoveDepth(depth);
  }
  // The prefix of the innermost binding.
  std::u16string_view Current() const { return m_entries.back().second; }
  // True when the current prefix is not empty, shorter than name, and name
  // begins with it.
  bool StartsWithCurrentPrefix(std::u16string_view name) const;
  // True when the current prefix is not empty and name is exactly it, ":"
  // and the keyword.
  bool MatchesPrefixedName(const SKeyword& keyword, std::u16string_view name) const;
  // The depth of the innermost binding of exactly this prefix; 0 when only
  // the default (or nothing) binds it.
  std::int32_t FindDeclarationDepth(std::u16string_view prefix) const;

 private:
  bool RemoveDepth(std::int32_t depth);

  // Sorted by depth; bindings of one depth in declaration order.
  std::vector<std::pair<std::int32_t, std::u16string>> m_entries;
};

}  // namespace Korv
