// The IEnumUnknown through which the SDK hands out collections: an ordered list
// of interface pointers, each holding a reference of its own, and a position.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "CAutoBufferT.h"
#include "CException.h"
#include "CUnknownImplT.h"
#include "com/Streams.h"

namespace Korv {

class CEnumUnknown : public CUnknownImplT<IEnumUnknown, IID_IEnumUnknown> {
 public:
  // AddRefs each of the count items in order. E_POINTER for a null array or a
  // null item (nothing is held then). A count of 0 gives an empty enumerator.
  CEnumUnknown(IUnknown* const* items, std::size_t count);
  ~CEnumUnknown() override;

  HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumUnknown** clone) override;

 private:
  CEnumUnknown(const CEnumUnknown& source);

  std::size_t m_position = 0;
  std::vector<IUnknown*> m_items;
};

// Makes an enumerator over count items of any interface type. E_POINTER for a
// null array, a null item or a null out; E_INVALIDARG for a count of 0;
// E_OUTOFMEMORY when the enumerator cannot be made. *out is untouched on
// failure and receives the enumerator with one reference on success.
template <class TItem>
HRESULT CreateEnumUnknown(TItem* const* items, ULONG count, IEnumUnknown** out) {
  static_assert(std::is_convertible_v<TItem*, IUnknown*>, "items must be interfaces");
  HRESULT hr = S_OK;
  KORV_TRY {
    KORV_CHECK_POINTER(items);
    KORV_CHECK(count != 0, E_INVALIDARG);
    // The pointers are gathered without references; the enumerator takes its own.
    CAutoValueBufferT<IUnknown*> list(count);
    for (ULONG i = 0; i < count; ++i) list[i] = items[i];
    CEnumUnknown* enumerator = new CEnumUnknown(list.GetData(), count);
    if (out == nullptr) {
      enumerator->Release();
      KORV_THROW(E_POINTER);
    }
    *out = enumerator;
  }
  KORV_CATCH_HR(hr)
  return hr;
}

}  // namespace Korv
