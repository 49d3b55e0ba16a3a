// A metadata block as a list of (id, value) items, and its item enumerator.
#include <cstring>

#include "CUnknownImplT.h"
#include "imaging/ImagingCommon.h"

namespace Imaging {
namespace {

// Serves a metadata block from a list of id and value variants that the reader owns. Lookups by
// index, by id and through the enumerator all end in CopyItem, so callers get copies that they
// must clear themselves. An id matches only when both its variant type and its content are equal:
// VT_UI2 5 does not match VT_UI4 5. The enumerator holds a reference to its reader and keeps only
// a position of its own; the list does not change after construction, so that position stays
// valid.
bool SameId(const PROPVARIANT& a, const PROPVARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_UI2: return a.uiVal == b.uiVal;
    case VT_UI4: return a.ulVal == b.ulVal;
    case VT_LPSTR: return a.pszVal != nullptr && b.pszVal != nullptr && std::strcmp(a.pszVal, b.pszVal) == 0;
    case VT_LPWSTR: {
      if (a.pwszVal == nullptr || b.pwszVal == nullptr) return false;
      std::size_t i = 0;
      // Stops at the first difference or at the end of a, and the characters there decide: for
      // "ab" and "abc" it stops at index 2, where 0 differs from 'c'.
      for (; a.pwszVal[i] != 0 && a.pwszVal[i] == b.pwszVal[i]; ++i) {}
      return a.pwszVal[i] == b.pwszVal[i];
    }
    // Ids of other types match nothing, not even an equal id, so such items are reached only by
    // index or by enumeration.
    default: return false;
  }
}

class CMetadataReader : public Korv::CUnknownImplT<IWICMetadataReader, IID_IWICMetadataReader> {
 public:
  CMetadataReader(REFGUID format, std::vector<SMetadataItem>&& items) : m_format(format), m_items(std::move(items)) {}
  // The variants own their strings and buffers, and the vector would not free those by itself.
  ~CMetadataReader() override {
    for (SMetadataItem& item : m_items) {
      PropVariantClear(&item.Id);
      PropVariantClear(&item.Value);
    }
  }

  HRESULT GetMetadataFormat(GUID* format) override {
    if (format == nullptr) return E_INVALIDARG;
    *format = m_format;
    return S_OK;
  }
  HRESULT GetCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = static_cast<UINT>(m_items.size());
    return S_OK;
  }
  HRESULT GetValueByIndex(UINT index, PROPVARIANT* schema, PROPVARIANT* id, PROPVARIANT* value) override {
    if (index >= m_items.size()) return E_INVALIDARG;
    return CopyItem(m_items[index], schema, id, value);
  }
  // The schema argument is ignored. With duplicate ids the first item wins, and a null value turns
  // the call into a test of whether the id exists.
  HRESULT GetValue(const PROPVARIANT*, const PROPVARIANT* id, PROPVARIANT* value) override {
    if (id == nullptr) return E_INVALIDARG;
    for (const SMetadataItem& item : m_items) {
      if (SameId(item.Id, *id)) return CopyItem(item, nullptr, nullptr, value);
    }
    return WINCODEC_ERR_COMPONENTNOTFOUND;  // no such property
  }
  HRESULT GetEnumerator(IWICEnumMetadataItem** enumerator) override;

  // Null outputs are skipped, and the schema is set to empty because items carry none. If copying
  // the value fails, the id already copied is cleared, so the caller has nothing to free after an
  // error.
  static HRESULT CopyItem(const SMetadataItem& item, PROPVARIANT* schema, PROPVARIANT* id, PROPVARIANT* value) {
    if (schema != nullptr) PropVariantInit(schema);
    if (id != nullptr) {
      const HRESULT hr = PropVariantCopy(id, &item.Id);
      if (FAILED(hr)) return hr;
    }
    if (value != nullptr) {
      const HRESULT hr = PropVariantCopy(value, &item.Value);
      if (FAILED(hr)) {
        if (id != nullptr) PropVariantClear(id);
        return hr;
      }
    }
    return S_OK;
  }
  const std::vector<SMetadataItem>& Items() const { return m_items; }

 private:
  GUID m_format;
  std::vector<SMetadataItem> m_items;
};

class CEnumMetadataItem : public Korv::CUnknownImplT<IWICEnumMetadataItem, IID_IWICEnumMetadataItem> {
 public:
  CEnumMetadataItem(CMetadataReader* reader, std::size_t position) : m_reader(Share(reader)), m_position(position) {}

  HRESULT Next(ULONG count, PROPVARIANT* schemas, PROPVARIANT* ids, PROPVARIANT* values, ULONG* fetched) override {
    if (ids == nullptr && values == nullptr && schemas == nullptr && count != 0) return E_INVALIDARG;
    const auto& items = m_reader->Items();
    ULONG done = 0;
    while (done < count && m_position < items.size()) {
      const HRESULT hr = CMetadataReader::CopyItem(items[m_position], schemas != nullptr ? schemas + done : nullptr,
                                                   ids != nullptr ? ids + done : nullptr,
                                                   values != nullptr ? values + done : nullptr);
      if (FAILED(hr)) {
        // Clears the copies made for earlier items in this call. The schemas need no clearing,
        // since CopyItem only initialises them to empty.
        for (ULONG i = 0; i < done; ++i) {
          if (ids != nullptr) PropVariantClear(ids + i);
          if (values != nullptr) PropVariantClear(values + i);
        }
        if (fetched != nullptr) *fetched = 0;
        return hr;
      }
      ++done;
      ++m_position;
    }
    if (fetched != nullptr) *fetched = done;
    // S_FALSE means that the list ended first: with 5 items and position 3, asking for 4 fetches
    // 2.
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const std::size_t total = m_reader->Items().size();
    const std::size_t left = total - m_position;
    // Comparing with what is left, instead of adding first, keeps the position from passing the
    // end or wrapping. At position 3 of 5, skipping 4 moves to 5 and gives S_FALSE.
    m_position += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    m_position = 0;
    return S_OK;
  }
  HRESULT Clone(IWICEnumMetadataItem** clone) override {
    if (clone == nullptr) return E_INVALIDARG;
    return Guarded([&] {
      *clone = new CEnumMetadataItem(m_reader.get(), m_position);
      return S_OK;
    });
  }

 private:
  Ref<CMetadataReader> m_reader;
  std::size_t m_position;
};

// Defined down here because it needs the complete CEnumMetadataItem.
HRESULT CMetadataReader::GetEnumerator(IWICEnumMetadataItem** enumerator) {
  if (enumerator == nullptr) return E_INVALIDARG;
  return Guarded([&] {
    *enumerator = new CEnumMetadataItem(this, 0);
    return S_OK;
  });
}

}  // namespace

// Takes over the items' variants, on success and when memory runs out; with a null reader they
// stay with the caller.
HRESULT CreateMetadataReader(REFGUID format, std::vector<SMetadataItem>&& items, IWICMetadataReader** reader) {
  if (reader == nullptr) return E_INVALIDARG;
  try {
    *reader = new CMetadataReader(format, std::move(items));
    return S_OK;
  } catch (const std::bad_alloc&) {
    // The allocation failed before the constructor could move the vector, so the items are still
    // here and must be cleared.
    for (SMetadataItem& item : items) {
      PropVariantClear(&item.Id);
      PropVariantClear(&item.Value);
    }
    items.clear();
    return E_OUTOFMEMORY;
  }
}

}  // namespace Imaging
