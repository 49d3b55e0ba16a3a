// The interning set behind the clip and colour caches: an ordered set of held
// references, ordered by a strict ordering that may call the objects and
// throw; equal means neither is less than the other.
#pragma once

#include <set>
#include <utility>

#include "CException.h"
#include "CUnknownImplT.h"

namespace Korv {

template <class TInterface, const IID& TIid, class TObject, bool (*TLess)(TObject*, TObject*)>
class CInternSetT : public CUnknownImplT<TInterface, TIid> {
 public:
  ~CInternSetT() override { Clear(); }

  HRESULT Intern(TObject* object, TObject** out) override {
    if (object == nullptr || out == nullptr) return E_POINTER;
    KORV_TRY {
      TObject* found = object;
      if (!m_entries.empty()) {
        // A throwing comparison leaves the set as it was: the search changes
        // nothing and a single insertion is all or nothing.
        const auto at = m_entries.lower_bound(object);
        if (at != m_entries.end() && !TLess(object, *at)) {
          found = *at;
        } else {
          m_entries.insert(at, object);
          object->AddRef();
        }
      } else {
        m_entries.insert(object);
        object->AddRef();
      }
      found->AddRef();
      *out = found;
    }
    KORV_CATCH_RETURN
  }

  HRESULT Clear() override {
    // Emptied first, so a release that reaches back finds a consistent set.
    Set entries;
    entries.swap(m_entries);
    for (TObject* entry : entries) entry->Release();
    return S_OK;
  }

 private:
  struct SLess {
    bool operator()(TObject* a, TObject* b) const { return TLess(a, b); }
  };
  using Set = std::set<TObject*, SLess>;
  Set m_entries;
};

}  // namespace Korv
