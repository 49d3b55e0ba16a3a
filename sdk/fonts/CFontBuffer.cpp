#include "CFontBuffer.h"

#include <cstring>

#include "CException.h"
#include "CLockHandler.h"
#include "COpenTypeFontTags.h"
#include "CreateObject.h"
#include "com/Unicode.h"

namespace Korv {

namespace {

// A write that moved fewer bytes than asked.
constexpr std::uint32_t kErrorPartialCopy = 299u;

constexpr ULONGLONG kOffsetTableSize = 12;
constexpr ULONG kMinimumOs2Length = 78;

ULONG ReadBigEndian32(const BYTE* p) {
  return (ULONG{p[0]} << 24) | (ULONG{p[1]} << 16) | (ULONG{p[2]} << 8) | ULONG{p[3]};
}

USHORT ReadBigEndian16(const BYTE* p) { return static_cast<USHORT>((p[0] << 8) | p[1]); }

// The slot the directory parser gives a tag, or -1 for a tag it ignores. The
// slots of "OTTO", "ttcf", "OS2 ", "JSTF", "bsln" and "gdir" are left to
// callers of SetTableEntry.
LONG DirectorySlot(const BYTE* tag) {
  const LONG id = COpenTypeFontTags::IndexOf(tag);
  switch (id) {
    case FontTable_OTTO:
    case FontTable_ttcf:
    case FontTable_OS2Alt:
    case FontTable_JSTF:
    case FontTable_bsln:
    case FontTable_gdir:
      return -1;
    default:
      return id;
  }
}

// Writes all of size bytes, or throws.
void WriteAll(ISequentialStream* target, const void* data, ULONG size) {
  ULONG written = 0;
  KORV_CHECK_HR(target->Write(data, size, &written));
  KORV_CHECK(written == size, HRESULT_FROM_WIN32(kErrorPartialCopy));
}

}  // namespace

CFontBuffer::CFontBuffer(ILockStream* fontData, const WCHAR* faceName, ULONG faceIndex)
    : m_faceIndex(faceIndex), m_fontData(fontData) {
  KORV_CHECK_POINTER(fontData);
  if (faceName != nullptr) m_faceName.assign(faceName, WideLength(faceName));
  ParseTableDirectory();
  BindGlyphAccessor();
}

CFontBuffer::~CFontBuffer() = default;

void CFontBuffer::ParseTableDirectory() {
  CLockHandler<ILockStream> lock(m_fontData);
  const BYTE* data = nullptr;
  const ULONGLONG size = lock.GetContent(&data);
  KORV_CHECK(data != nullptr, E_FAIL);
  KORV_CHECK(size >= kOffsetTableSize, E_FAIL);

  // The face's offset table: at the start, or where the collection's offset
  // entry for the face points.
  ULONGLONG faceOffset = 0;
  if (std::memcmp(data, "ttcf", 4) == 0) {
    const ULONG count = ReadBigEndian32(data + 8);
    KORV_CHECK(m_faceIndex < count, E_FAIL);
    const ULONGLONG entry = 12 + 4 * ULONGLONG{m_faceIndex};
    KORV_CHECK(entry + 4 <= size, E_FAIL);
    faceOffset = ReadBigEndian32(data + entry);
    m_isCollection = 1;
    m_fontCount = count;
  } else {
    m_fontCount = 1;
  }
  KORV_CHECK(faceOffset + kOffsetTableSize <= size, E_FAIL);
  const BYTE* face = data + faceOffset;

  if (std::memcmp(data, "OTTO", 4) == 0) {
    m_isCFF = 1;
  } else {
    KORV_CHECK(ReadBigEndian32(face) == 0x00010000u, E_FAIL);
  }

  STableOffsets offsets;
  const ULONG numTables = ReadBigEndian16(face + 4);
  for (ULONG i = 0; i < numTables; ++i) {
    const ULONGLONG recordOffset = faceOffset + kOffsetTableSize + ULONGLONG{kFontTableRecordSize} * i;
    KORV_CHECK(recordOffset + kFontTableRecordSize <= size, E_FAIL);
    const BYTE* record = data + recordOffset;
    const LONG slot = DirectorySlot(record);
    if (slot < 0) continue;
    const EFontTable id = static_cast<EFontTable>(slot);
    const ULONG tableOffset = ReadBigEndian32(record + 8);
    switch (id) {
      case FontTable_OS2:
        if (ReadBigEndian32(record + 12) < kMinimumOs2Length) continue;
        KORV_CHECK_HR(SetTableEntry(id, record));
        offsets.os2 = tableOffset;
        continue;
      case FontTable_name:
        ReadNameTable(id, record);
        continue;
      case FontTable_head: offsets.head = tableOffset; break;
      case FontTable_maxp: offsets.maxp = tableOffset; break;
      case FontTable_hhea: offsets.hhea = tableOffset; break;
      case FontTable_hmtx: offsets.hmtx = tableOffset; break;
      case FontTable_vhea: offsets.vhea = tableOffset; break;
      case FontTable_vmtx: offsets.vmtx = tableOffset; break;
      case FontTable_loca: offsets.loca = tableOffset; break;
      case FontTable_glyf: offsets.glyf = tableOffset; break;
      case FontTable_cmap: m_cmapOffset = tableOffset; break;
      default: break;
    }
    KORV_CHECK_HR(SetTableEntry(id, record));
  }

  ReadMetrics(offsets);
}

void CFontBuffer::ReadNameTable(EFontTable id, const BYTE* record) { KORV_CHECK_HR(SetTableEntry(id, record)); }

void CFontBuffer::ReadMetrics(const STableOffsets& /*offsets*/) {}

void CFontBuffer::BindGlyphAccessor() {}

HRESULT CFontBuffer::GetFontData(IUnknown** data) {
  if (data == nullptr) return E_POINTER;
  if (m_fontData == nullptr) return E_PENDING;
  *data = m_fontData;
  (*data)->AddRef();
  return S_OK;
}

HRESULT CFontBuffer::LockData(void** data, ULONGLONG* size) {
  if (data == nullptr || size == nullptr) return E_POINTER;
  if (m_fontData == nullptr) return E_PENDING;
  return m_fontData->Lock(data, size);
}

void CFontBuffer::UnlockData() {
  if (m_fontData != nullptr) m_fontData->Unlock();
}

HRESULT CFontBuffer::GetFaceName(BSTR* /*name*/) { return E_PENDING; }

HRESULT CFontBuffer::GetCharForGlyph(USHORT /*glyph*/, USHORT* /*character*/) { return E_PENDING; }

HRESULT CFontBuffer::GetGlyphForChar(USHORT /*character*/, USHORT* /*glyph*/) { return E_PENDING; }

HRESULT CFontBuffer::SetTableEntry(EFontTable id, const BYTE* entry) {
  if (!IsSlot(id)) return E_INVALIDARG;
  if (entry == nullptr) return E_POINTER;
  std::memcpy(m_tables[id].data(), entry, kFontTableRecordSize);
  return S_OK;
}

BOOL CFontBuffer::HasTable(EFontTable id) {
  return IsSlot(id) && ReadBigEndian32(m_tables[id].data() + 8) != 0 ? TRUE : FALSE;
}

ULONG CFontBuffer::IsCollection() { return m_isCollection; }

ULONG CFontBuffer::GetFontCount() { return m_fontCount; }

ULONG CFontBuffer::GetFaceIndex() { return m_faceIndex; }

ULONG CFontBuffer::IsCFF() { return m_isCFF; }

USHORT CFontBuffer::GetGlyphCount() { return m_glyphCount; }

HRESULT CFontBuffer::GetTableEntry(EFontTable id, BYTE* entry) {
  if (!IsSlot(id)) return E_INVALIDARG;
  if (entry == nullptr) return E_POINTER;
  std::memcpy(entry, m_tables[id].data(), kFontTableRecordSize);
  return S_OK;
}

HRESULT CFontBuffer::GetTableOffset(EFontTable id, ULONG* offset) {
  if (!IsSlot(id)) return E_INVALIDARG;
  if (offset == nullptr) return E_POINTER;
  *offset = ReadBigEndian32(m_tables[id].data() + 8);
  return S_OK;
}

HRESULT CFontBuffer::GetTableLength(EFontTable id, ULONG* length) {
  if (!IsSlot(id)) return E_INVALIDARG;
  if (length == nullptr) return E_POINTER;
  *length = ReadBigEndian32(m_tables[id].data() + 12);
  return S_OK;
}

HRESULT CFontBuffer::GetGlyphDataLocation(USHORT /*glyph*/, ULONG* /*offset*/, ULONG* /*length*/) {
  return E_PENDING;
}

HRESULT CFontBuffer::ReadData(ULONG offset, ULONG count, void* buffer, ULONG bufferSize) {
  if (bufferSize < count) return E_INVALIDARG;
  if (buffer == nullptr) return E_POINTER;
  if (m_fontData == nullptr) return E_PENDING;
  KORV_TRY {
    // The stretch must lie within the data: a memory stream sought past its
    // end grows, which would change the font data.
    ULARGE_INTEGER end;
    end.QuadPart = 0;
    KORV_CHECK_HR(m_fontData->Seek(MakeLargeInteger(0), STREAM_SEEK_END, &end));
    KORV_CHECK(ULONGLONG{offset} + count <= end.QuadPart, E_FAIL);
    KORV_CHECK_HR(m_fontData->Seek(MakeLargeInteger(offset), STREAM_SEEK_SET, nullptr));
    ULONG read = 0;
    KORV_CHECK_HR(m_fontData->Read(buffer, count, &read));
    KORV_CHECK(read == count, E_FAIL);
  }
  KORV_CATCH_RETURN
}

HRESULT CFontBuffer::ReadTable(EFontTable id, void* buffer, ULONG bufferSize) {
  if (!IsSlot(id) || !HasTable(id)) return E_INVALIDARG;
  return ReadData(ReadBigEndian32(m_tables[id].data() + 8), ReadBigEndian32(m_tables[id].data() + 12), buffer,
                  bufferSize);
}

HRESULT CFontBuffer::WriteData(ISequentialStream* target, ULONG offset, ULONG size, ULONG fillCount) {
  if (target == nullptr) return E_POINTER;
  if (m_fontData == nullptr) return E_PENDING;
  KORV_TRY {
    CLockHandler<ILockStream> lock(m_fontData);
    const BYTE* data = nullptr;
    const ULONGLONG dataSize = lock.GetContent(&data);
    KORV_CHECK(data != nullptr, E_FAIL);
    KORV_CHECK(ULONGLONG{offset} + size <= dataSize, E_FAIL);
    if (size != 0) WriteAll(target, data + offset, size);
    if (fillCount >= 1 && fillCount <= 3) {
      static constexpr BYTE kZeros[3] = {};
      WriteAll(target, kZeros, fillCount);
    }
  }
  KORV_CATCH_RETURN
}

HRESULT CFontBuffer::GetAdvanceWidth(USHORT /*glyph*/, SHORT* /*advance*/) { return E_PENDING; }

HRESULT CFontBuffer::GetLeftSideBearing(USHORT /*glyph*/, SHORT* /*bearing*/) { return E_PENDING; }

HRESULT CFontBuffer::GetAdvanceHeight(USHORT /*glyph*/, SHORT* /*advance*/) { return E_PENDING; }

HRESULT CFontBuffer::GetTopSideBearing(USHORT /*glyph*/, SHORT* /*bearing*/) { return E_PENDING; }

HRESULT CFontBuffer::GetGlyphOutline(bool, bool, bool, bool, double, const SGlyphIndex*, const float[2],
                                     CTransformT<double>*, IPointBuffer**, float[2]) {
  return E_PENDING;
}

HRESULT CFontBuffer::GetGlyphPlacement(bool, bool, bool, bool, double, const SGlyphIndex*, const float[2],
                                       float[2], double[2]) {
  return E_PENDING;
}

HRESULT CreateFontBuffer(ILockStream* fontData, const WCHAR* faceName, ULONG faceIndex, IFontBuffer** out) {
  if (out == nullptr) return E_POINTER;
  if (fontData == nullptr) return E_POINTER;
  return CreateObject<CFontBuffer, IFontBuffer>(out, fontData, faceName, faceIndex);
}

}  // namespace Korv
