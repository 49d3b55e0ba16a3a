// The Next and Skip of the iterators that hand out a fixed snapshot: the
// navigator's child iterator and the gradient stop iterator. The position
// saturates at the end, so no count can wrap it round.
#pragma once

#include <algorithm>
#include <cstddef>

#include "com/WinError.h"

namespace Korv {

// Hands out up to count entries from position on, each with a reference
// added. fetched, when given, is set to 0 first; it may be null only when
// count is at most 1. S_OK when count entries were handed out, else S_FALSE.
template <class TSnapshot, class TItem>
HRESULT NextFromSnapshot(const TSnapshot& snapshot, std::size_t& position, ULONG count, TItem** out,
                         ULONG* fetched) {
  if (fetched != nullptr) *fetched = 0;
  if (out == nullptr) return E_POINTER;
  if (count > 1 && fetched == nullptr) return E_POINTER;
  ULONG handed = 0;
  while (handed < count && position < snapshot.size()) {
    TItem* item = snapshot[position++];
    item->AddRef();
    out[handed++] = item;
  }
  if (fetched != nullptr) *fetched = handed;
  return handed == count ? S_OK : S_FALSE;
}

// Moves position on by count, at most to the end; S_FALSE when it is at the
// end afterwards.
inline HRESULT SkipInSnapshot(std::size_t size, std::size_t& position, ULONG count) {
  position += std::min<std::size_t>(count, size - position);
  return position >= size ? S_FALSE : S_OK;
}

}  // namespace Korv
