// The keyed resources of one page handler: the current scope that receives
// new resources, and the stack of saved scopes searched after it, most recent
// first. Saved scopes share their maps with the scope they were saved from
// until one side changes (a change copies the map first), so saving a scope
// per Canvas and looking resources up copy nothing.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "SResourceEntry.h"
#include "SResourceKeyLess.h"
#include "atl/CComBSTR.h"

namespace Korv {

class CResourceScopes {
 public:
  using Map = std::map<CComBSTR, SResourceEntry, SResourceKeyLess>;

  CResourceScopes() : m_current(std::make_shared<Map>()) {}

  // Inserts under key, replacing an entry of the same key.
  void Store(const CComBSTR& key, SResourceEntry entry);
  // The entry under key in the current scope, then in the saved scopes from
  // the top down; null when none holds it.
  const SResourceEntry* Find(const CComBSTR& key) const;

  // At the start of a FixedPage or Canvas: the current scope is saved.
  void Open();
  // At its end: the scope saved by the matching Open is current again and
  // every scope pushed since is dropped. E_UNEXPECTED without an Open.
  void Restore();
  // Pushes the current scope of another handler (a dictionary part's
  // resources) as a saved scope, shared.
  void PushShared(const CResourceScopes& other);

  const Map& Current() const { return *m_current; }
  std::size_t SavedCount() const { return m_saved.size(); }

 private:
  std::shared_ptr<Map> m_current;
  std::vector<std::shared_ptr<const Map>> m_saved;
  // The saved-stack size before each open Open.
  std::vector<std::size_t> m_marks;
};

}  // namespace Korv
