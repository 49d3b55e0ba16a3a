// Reads TIFF-style directories (TIFF frames, EXIF blocks, the HD Photo
// container) into metadata readers. Every offset and count is checked against
// the data; a directory is never entered twice and nesting stops at 4 levels.
#include <cstring>
#include <set>

#include "imaging/ImagingCommon.h"

namespace Imaging {
namespace {

// The top directory counts as level 1, so a pointer found in a level 4 directory is left out.
constexpr int kMaxDepth = 4;

// One parser serves one ParseIfd call. Parse and ReadEntry call each other for nested directories
// and share m_visited throughout. Values are copied out of the data, so the items built here do
// not point into it.
class CIfdParser {
 public:
  CIfdParser(const BYTE* data, std::size_t size, bool little) : m_data(data), m_size(size), m_little(little) {}

  HRESULT Parse(ULONGLONG offset, REFGUID format, int depth, IWICMetadataReader** reader) {
    std::vector<SMetadataItem> items;
    // Frees the items gathered so far when an allocation throws halfway. On the normal way out the
    // swap below has emptied the list, so nothing is cleared twice.
    struct Cleanup {
      std::vector<SMetadataItem>& items;
      ~Cleanup() {
        for (SMetadataItem& item : items) {
          PropVariantClear(&item.Id);
          PropVariantClear(&item.Value);
        }
      }
    } cleanup{items};
    // Entered before any entry is read, so a directory that points to itself or to one of its
    // parents is refused. Offsets are not removed again: of two pointers to one directory, the
    // second is left out.
    m_visited.insert(offset);
    if (offset + 2 <= m_size) {
      const UINT count = U16(offset);
      for (UINT i = 0; i < count; ++i) {
        const ULONGLONG entry = offset + 2 + 12ull * i;
        // Entries lie in a row, so once one is cut off the rest are too; those already read are
        // kept.
        if (entry + 12 > m_size) break;
        SMetadataItem item;
        PropVariantInit(&item.Id);
        PropVariantInit(&item.Value);
        if (ReadEntry(entry, depth, &item)) {
          try {
            items.push_back(item);
          } catch (...) {
            // The item is not in the list yet, so Cleanup would miss it. Its Id is a plain VT_UI2
            // and owns nothing.
            PropVariantClear(&item.Value);
            throw;
          }
        }
      }
    }
    std::vector<SMetadataItem> taken;
    taken.swap(items);
    return CreateMetadataReader(format, std::move(taken), reader);
  }

 private:
  // No bounds check here or in U32 and U64: the caller must have checked the range.
  UINT U16(ULONGLONG at) const {
    const BYTE* p = m_data + at;
    return m_little ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
  }
  UINT U32(ULONGLONG at) const {
    const BYTE* p = m_data + at;
    return m_little ? (p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<UINT>(p[3]) << 24))
                    : ((static_cast<UINT>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
  }
  ULONGLONG U64(ULONGLONG at) const {
    const ULONGLONG a = U32(at), b = U32(at + 4);
    return m_little ? (a | (b << 32)) : ((a << 32) | b);
  }

  // Bytes per element by TIFF type number; 0 for type 0 and for types above 13, which makes
  // ReadEntry drop the entry.
  static UINT TypeSize(UINT type) {
    static constexpr UINT kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof kSizes / sizeof kSizes[0] ? kSizes[type] : 0;
  }

  static const GUID* NestedFormat(UINT tag) {
    switch (tag) {
      case 0x8769: return &GUID_MetadataFormatExif;
      case 0x8825: return &GUID_MetadataFormatGps;
      case 0xA005: return &GUID_MetadataFormatInterop;
      default: return nullptr;
    }
  }

  // Fills item from the 12-byte entry at `entry`; false to leave it out.
  bool ReadEntry(ULONGLONG entry, int depth, SMetadataItem* item) {
    const UINT tag = U16(entry), type = U16(entry + 2), count = U32(entry + 4);
    const UINT typeSize = TypeSize(type);
    if (typeSize == 0) return false;
    const ULONGLONG total = static_cast<ULONGLONG>(count) * typeSize;
    // Two 2-byte values fill 4 bytes and sit in the entry itself; three need 6, so the entry holds
    // their offset instead.
    const ULONGLONG at = total <= 4 ? entry + 8 : U32(entry + 8);
    if (at > m_size || total > m_size - at) return false;

    item->Id.vt = VT_UI2;
    item->Id.uiVal = static_cast<USHORT>(tag);

    // A pointer tag with another type or count is not followed but kept as an ordinary value.
    if (const GUID* nested = NestedFormat(tag); nested != nullptr && (type == 4 || type == 13) && count == 1) {
      const ULONGLONG target = U32(at);
      if (depth + 1 > kMaxDepth || m_visited.count(target) != 0 || target + 2 > m_size) return false;
      IWICMetadataReader* reader = nullptr;
      if (FAILED(Parse(target, *nested, depth + 1, &reader))) return false;
      item->Value.vt = VT_UNKNOWN;
      item->Value.punkVal = reader;
      return true;
    }
    return ReadValue(type, count, at, &item->Value);
  }

  // Relies on ReadEntry having checked that the elements lie inside the data and that type is 1 to
  // 13. A failed allocation throws, which Guarded turns into E_OUTOFMEMORY.
  bool ReadValue(UINT type, UINT count, ULONGLONG at, PROPVARIANT* value) {
    if (type == 2) {  // ASCII: up to the first NUL
      std::size_t length = 0;
      while (length < count && m_data[at + length] != 0) ++length;
      auto* text = static_cast<char*>(CoTaskMemAlloc(length + 1));
      if (text == nullptr) throw std::bad_alloc();
      std::memcpy(text, m_data + at, length);
      text[length] = 0;
      value->vt = VT_LPSTR;
      value->pszVal = text;
      return true;
    }
    if (type == 7) {  // UNDEFINED: the bytes as they are
      BYTE* bytes = nullptr;
      if (count != 0) {
        bytes = static_cast<BYTE*>(CoTaskMemAlloc(count));
        if (bytes == nullptr) throw std::bad_alloc();
        std::memcpy(bytes, m_data + at, count);
      }
      value->vt = VT_BLOB;
      value->blob.cbSize = count;
      value->blob.pBlobData = bytes;
      return true;
    }
    static constexpr VARTYPE kTypes[] = {0, VT_UI1, VT_LPSTR, VT_UI2, VT_UI4, VT_UI8, VT_I1,
                                         VT_BLOB, VT_I2, VT_I4, VT_I8, VT_R4, VT_R8, VT_UI4};
    const VARTYPE vt = kTypes[type];
    const UINT elementSize = (type == 5 || type == 10) ? 8 : TypeSize(type);
    BYTE* target = nullptr;
    BYTE* vector = nullptr;
    // A single value goes straight into the PROPVARIANT's union, whose members share one address.
    // Any other count, 0 included, becomes a vector, with a null pointer when empty.
    if (count == 1) {
      target = reinterpret_cast<BYTE*>(&value->bVal);
    } else {
      if (count != 0) {
        vector = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<std::size_t>(count) * elementSize));
        if (vector == nullptr) throw std::bad_alloc();
      }
      target = vector;
    }
    for (UINT i = 0; i < count; ++i) {
      const ULONGLONG from = at + static_cast<ULONGLONG>(i) * TypeSize(type);
      BYTE* to = target + static_cast<std::size_t>(i) * elementSize;
      switch (elementSize) {
        case 1: *to = m_data[from]; break;
        case 2: { const auto v = static_cast<std::uint16_t>(U16(from)); std::memcpy(to, &v, 2); break; }
        case 4: { const UINT v = U32(from); std::memcpy(to, &v, 4); break; }
        // The rational 72/1 becomes 0x0000000100000048 in either byte order; U64 on big-endian
        // data would put the 72 in the high half.
        case 8: {
          // Rationals keep the numerator in the low half; doubles are read whole.
          const ULONGLONG v = (type == 5 || type == 10) ? (static_cast<ULONGLONG>(U32(from + 4)) << 32) | U32(from)
                                                        : U64(from);
          std::memcpy(to, &v, 8);
          break;
        }
        default: break;
      }
    }
    if (count == 1) {
      value->vt = vt;
    } else {
      // The counted arrays of a PROPVARIANT share one layout, a count and a pointer, so caub
      // serves for every element type.
      value->vt = static_cast<VARTYPE>(vt | VT_VECTOR);
      value->caub.cElems = count;
      value->caub.pElems = vector;
    }
    return true;
  }

  const BYTE* m_data;
  std::size_t m_size;
  bool m_little;
  std::set<ULONGLONG> m_visited;
};

}  // namespace

// An offset outside the data is no error in itself: Parse then reads no entries and still asks for
// a reader.
HRESULT ParseIfd(const BYTE* data, std::size_t size, bool littleEndian, ULONGLONG offset, REFGUID format,
                 IWICMetadataReader** reader) {
  if (reader == nullptr) return E_INVALIDARG;
  return Guarded([&] {
    CIfdParser parser(data, size, littleEndian);
    return parser.Parse(offset, format, 1, reader);
  });
}

HRESULT ParseTiffHeaderIfd(const BYTE* data, std::size_t size, REFGUID format, IWICMetadataReader** reader) {
  if (reader == nullptr) return E_INVALIDARG;
  bool little = true;
  ULONGLONG offset = size;  // no directory: an empty block
  if (size >= 8 && std::memcmp(data, "II*\0", 4) == 0) {
    offset = data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<UINT>(data[7]) << 24);
  } else if (size >= 8 && std::memcmp(data, "MM\0*", 4) == 0) {
    little = false;
    offset = (static_cast<UINT>(data[4]) << 24) | (data[5] << 16) | (data[6] << 8) | data[7];
  }
  return ParseIfd(data, size, little, offset, format, reader);
}

}  // namespace Imaging
