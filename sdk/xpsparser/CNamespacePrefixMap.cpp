/*
 * Keeps bindings ordered by element depth, so the last entry is the one in force. The two name
 * tests look at that entry alone, while the depth lookup searches from the back and stops at the
 * first equal prefix.
 */
#include "CNamespacePrefixMap.h"

#include <algorithm>

namespace Korv {

void CNamespacePrefixMap::Declare(std::int32_t depth, std::u16string_view prefix) {
  // upper_bound lands past entries of equal depth: with depths 0, 2, 2, 3, a new 2 goes in at
  // index 3, behind the older ones.
  const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), depth,
                                   [](std::int32_t d, const auto& entry) { return d < entry.first; });
  m_entries.emplace(at, depth, std::u16string(prefix));
}

bool CNamespacePrefixMap::RemoveDepth(std::int32_t depth) {
  return std::erase_if(m_entries, [depth](const auto& entry) { return entry.first == depth; }) != 0;
}

bool CNamespacePrefixMap::StartsWithCurrentPrefix(std::u16string_view name) const {
  const std::u16string_view prefix = Current();
  return !prefix.empty() && prefix.size() < name.size() && name.substr(0, prefix.size()) == prefix;
}

bool CNamespacePrefixMap::MatchesPrefixedName(const SKeyword& keyword, std::u16string_view name) const {
  const std::u16string_view prefix = Current();
  if (prefix.empty() || keyword.length <= 0) return false;
  const std::size_t keywordLength = static_cast<std::size_t>(keyword.length);
  // The length is compared first, which keeps the index and both substr calls inside name.
  return name.size() == prefix.size() + 1 + keywordLength && name.substr(0, prefix.size()) == prefix &&
         name[prefix.size()] == u':' && name.substr(prefix.size() + 1) == std::u16string_view(keyword.text, keywordLength);
}

std::int32_t CNamespacePrefixMap::FindDeclarationDepth(std::u16string_view prefix) const {
  for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
    if (entry->second == prefix) return entry->first;
  }
  return 0;
}

}  // namespace Korv
