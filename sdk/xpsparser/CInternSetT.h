// The interning set behind the clip and colour caches: an ordered set of held
// references, ordered by a strict ordering that may call the objects and
// throw; equal means neither is less than the other.
//
// TSummary, when given, keeps beside each entry a small summary taken once
// from the object: TSummary::Of(object) makes it (and may throw), and
// TSummary::Compare(a, b) answers -1 or 1 where the summaries alone already
// decide what TLess would answer, 0 where TLess must be asked. A summary with
// TSummary::kHashed, TSummary::Hash (equal for any two summaries that Compare
// calls 0) and TSummary::Equal(a, b) (true exactly when neither object is less
// than the other by TLess, in one pass) keeps the entries in a hash table
// instead of the ordered set: a search then looks only at the entries of one
// hash and asks Equal only of those whose summaries compare 0. The hashed
// entries sit side by side in the order they came, found through an
// open-addressed table of indices; a page of thousands of colours makes them
// a large array, which grows in place (see CMappedArrayT).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>

#include "CException.h"
#include "CMappedArrayT.h"
#include "COpenSlotIndex.h"
#include "CUnknownImplT.h"

namespace Korv {

// The summary of a set that has none: TLess decides every step.
struct SNoSummary {
  static constexpr bool kHashed = false;
  template <class TObject>
  static SNoSummary Of(TObject*) {
    return {};
  }
  static int Compare(const SNoSummary&, const SNoSummary&) { return 0; }
};

template <class TInterface, const IID& TIid, class TObject, bool (*TLess)(TObject*, TObject*),
          class TSummary = SNoSummary>
class CInternSetT : public CUnknownImplT<TInterface, TIid> {
 public:
  ~CInternSetT() override { Clear(); }

  HRESULT Intern(TObject* object, TObject** out) override {
    if (object == nullptr || out == nullptr) return E_POINTER;
    KORV_TRY {
      TObject* found = object;
      const SEntry entry{TSummary::Of(object), object};
      if constexpr (TSummary::kHashed) {
        // A throwing comparison leaves the table as it was.
        const std::uint64_t hash = static_cast<std::uint64_t>(TSummary::Hash(entry.summary));
        const std::size_t equal = m_index.Find(hash, [&](std::size_t i) {
          const SEntry& held = m_held[i];
          return TSummary::Compare(entry.summary, held.summary) == 0 && TSummary::Equal(object, held.object);
        });
        if (equal != COpenSlotIndex::kNotFound) {
          found = m_held[equal].object;
        } else {
          // Room first: a failure leaves no entry without its slot.
          m_index.MakeRoom(m_heldCount, [this](std::size_t i) {
            return static_cast<std::uint64_t>(TSummary::Hash(m_held[i].summary));
          });
          if (m_heldCount == m_held.Capacity()) GrowHeld();
          m_held[m_heldCount] = entry;
          m_index.Place(hash, m_heldCount++);
          object->AddRef();
        }
      } else if (!m_entries.empty()) {
        // A throwing comparison leaves the set as it was: the search changes
        // nothing and a single insertion is all or nothing.
        const auto at = m_entries.lower_bound(entry);
        if (at != m_entries.end() && !SLess()(entry, *at)) {
          found = at->object;
        } else {
          m_entries.insert(at, entry);
          object->AddRef();
        }
      } else {
        m_entries.insert(entry);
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
    CMappedArrayT<SEntry> held;
    held.Swap(m_held);
    const std::size_t heldCount = std::exchange(m_heldCount, 0);
    m_index.Clear();
    for (const SEntry& entry : entries) entry.object->Release();
    for (std::size_t i = 0; i < heldCount; ++i) held[i].object->Release();
    return S_OK;
  }

 protected:
  // Starts loading the slot where a search for an object of this summary
  // begins (nothing without a hashed summary). Changes nothing.
  void PrefetchSummary(const TSummary& summary) const {
    if constexpr (TSummary::kHashed) m_index.Prefetch(static_cast<std::uint64_t>(TSummary::Hash(summary)));
  }

 private:
  struct SEntry {
    TSummary summary;
    TObject* object;
  };
  struct SLess {
    bool operator()(const SEntry& a, const SEntry& b) const {
      if (const int order = TSummary::Compare(a.summary, b.summary); order != 0) return order < 0;
      return TLess(a.object, b.object);
    }
  };
  using Set = std::set<SEntry, SLess>;

  // Room for one more held entry: the storage doubles, keeping every entry.
  // Throws std::bad_alloc and then changes nothing.
  void GrowHeld() {
    const std::size_t capacity = m_held.Capacity();
    m_held.Grow(capacity == 0 ? kFirstHeld : capacity * 2, m_heldCount);
  }
  static constexpr std::size_t kFirstHeld = 16;

  Set m_entries;                      // without a hashed summary
  CMappedArrayT<SEntry> m_held;       // with one, in the order they came
  std::size_t m_heldCount = 0;
  COpenSlotIndex m_index;             // their index by hash
};

}  // namespace Korv
