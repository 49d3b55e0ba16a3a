// The metadata side of CBitmapContainer: the current frame's first metadata
// block as a flat list of id/value items, nested readers walked depth-first
// where they stand.
#include "CAutoBufferT.h"
#include "CBitmapContainer.h"
#include "CEnumUnknown.h"
#include "CException.h"
#include "CMetadataItem.h"
#include "atl/CComPtr.h"

namespace Korv {

namespace {

// Deeper nesting than this is taken for a reader that contains itself.
constexpr int kMaxNesting = 8;

// Three PROPVARIANTs cleared on every exit.
struct SItemSlots {
  // PropVariantClear acts on the type tag, so all three slots need a valid empty state even when
  // Next never fills them.
  SItemSlots() {
    PropVariantInit(&schema);
    PropVariantInit(&id);
    PropVariantInit(&value);
  }
  ~SItemSlots() { Clear(); }
  void Clear() {
    PropVariantClear(&schema);
    PropVariantClear(&id);
    PropVariantClear(&value);
  }
  PROPVARIANT schema, id, value;
};

}  // namespace

// One list is passed through the whole recursion, so nested readers append behind the items
// already found. next is the slot to fill, and highest is the last filled slot, -1 while there is
// none; GetMetadata turns it into a count by adding 1.
struct CBitmapContainer::SMetadataList {
  explicit SMetadataList(std::size_t count) : items(count) {}
  CAutoInterfaceBufferT<IMetadataItem> items;
  std::size_t next = 0;
  std::ptrdiff_t highest = -1;
};

HRESULT CBitmapContainer::GetMetadata(IEnumUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_metadataBlockReader == nullptr) return E_PENDING;
  // S_FALSE with a null output stands for the three empty cases: no block, no items in the block,
  // or nothing collected from them. The reader's count is only the starting capacity, since nested
  // readers can add more items than the top level has.
  KORV_TRY {
    UINT blocks = 0;
    KORV_CHECK_HR(m_metadataBlockReader->GetCount(&blocks));
    if (blocks == 0) return S_FALSE;
    CComPtr<IWICMetadataReader> reader;
    KORV_CHECK_HR(m_metadataBlockReader->GetReaderByIndex(0, &reader));
    KORV_CHECK(reader != nullptr, E_FAIL);
    UINT count = 0;
    KORV_CHECK_HR(reader->GetCount(&count));
    if (count == 0) return S_FALSE;
    SMetadataList list(count);
    CollectMetadataItems(list, reader, 0);
    if (list.highest < 0) return S_FALSE;
    IEnumUnknown* enumerator = nullptr;
    KORV_CHECK_HR(
        CreateEnumUnknown(list.items.GetData(), static_cast<ULONG>(list.highest + 1), &enumerator));
    *out = enumerator;
  }
  KORV_CATCH_RETURN
}

// Appends the reader's items in enumeration order, putting a nested reader's items where that
// reader stood: A, a reader with B and C, then D gives A, B, C, D.
void CBitmapContainer::CollectMetadataItems(SMetadataList& list, IWICMetadataReader* reader, int depth) {
  KORV_CHECK(depth <= kMaxNesting, E_FAIL);
  CComPtr<IWICEnumMetadataItem> items;
  KORV_CHECK_HR(reader->GetEnumerator(&items));
  KORV_CHECK(items != nullptr, E_FAIL);
  ULONG fetched = 0;
  do {
    // Reset before every call: a failed Next that fetched nothing ends the walk.
    fetched = 0;
    SItemSlots slots;
    const HRESULT hr = items->Next(1, &slots.schema, &slots.id, &slots.value, &fetched);
    if (FAILED(hr)) {
      // E_INVALIDARG skips one item. The continue jumps to the loop condition, so the walk goes on
      // if something was fetched and ends if not; any other failure ends the whole collection.
      KORV_CHECK(hr == E_INVALIDARG, E_FAIL);
      continue;
    }
    if (hr != S_OK) continue;
    if (slots.value.vt == VT_UNKNOWN) {
      CComPtr<IWICMetadataReader> nested;
      KORV_CHECK(slots.value.punkVal != nullptr, E_NOINTERFACE);
      if (FAILED(slots.value.punkVal->QueryInterface(IID_IWICMetadataReader, reinterpret_cast<void**>(&nested))) ||
          nested == nullptr) {
        KORV_THROW(E_NOINTERFACE);
      }
      UINT count = 0;
      KORV_CHECK_HR(nested->GetCount(&count));
      if (count != 0) CollectMetadataItems(list, nested, depth + 1);
      continue;
    }
    CMetadataItem* item = new CMetadataItem(slots.id, slots.value);
    if (list.next >= list.items.GetCapacity()) {
      try {
        list.items.Reserve(list.next + 1);
      } catch (...) {
        // Reserve may throw while the new item is not yet in the list, so nothing else would
        // release it.
        item->Release();
        throw;
      }
    }
    if (list.items[list.next] != nullptr) list.items[list.next]->Release();
    list.items[list.next] = item;
    if (static_cast<std::ptrdiff_t>(list.next) > list.highest) list.highest = static_cast<std::ptrdiff_t>(list.next);
    ++list.next;
  } while (fetched != 0);
}

}  // namespace Korv
