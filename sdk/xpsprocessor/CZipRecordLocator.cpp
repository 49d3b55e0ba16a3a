/*
 * Recognises a ZIP record from its first bytes, works out where it ends, and reads its contents
 * back from the stream on request. Parse runs Classify, CheckLength and ComputeSize in that order
 * because each relies on the one before: the kind selects the minimum length, and that minimum
 * covers the fields ComputeSize reads. Header fields are not kept, so the reading methods go back
 * to the stream at m_offset. Copies share the stream, each with its own reference, and start
 * without a tag.
 */
#include "CZipRecordLocator.h"

#include "CException.h"
#include "ReadStreamAt.h"

namespace Korv {

namespace {

// These are the fixed parts of the records, before any variable-length fields. A new kind needs a
// value here that covers every field ComputeSize reads for it; the default covers only the
// signature.
ULONG MinimumLength(EZipRecordType kind) {
  switch (kind) {
    case ZipRecordLocalFileHeader:
      return 30;
    case ZipRecordDataDescriptor:
      return 16;
    case ZipRecordZip64DataDescriptor:
      return 24;
    case ZipRecordCentralDirectoryHeader:
      return 46;
    case ZipRecordDigitalSignature:
      return 6;
    case ZipRecordEndOfCentralDirectory:
      return 22;
    case ZipRecordArchiveExtraData:
      return 8;
    case ZipRecordZip64EndOfCentralDirectory:
      return 56;
    case ZipRecordZip64EndOfCentralDirectoryLocator:
      return 20;
    default:
      return 4;
  }
}

}  // namespace

CZipRecordLocator::CZipRecordLocator(IPrintReadStream* stream) : m_stream(stream) {
  if (m_stream == nullptr) KORV_THROW(E_INVALIDARG);
  m_stream->AddRef();
}

CZipRecordLocator::CZipRecordLocator(const CZipRecordLocator& other)
    : m_kind(other.m_kind),
      m_offset(other.m_offset),
      m_length(other.m_length),
      m_lengthKnown(other.m_lengthKnown),
      m_tag(kNoTag),
      m_stream(other.m_stream) {
  if (m_stream != nullptr) m_stream->AddRef();
}

CZipRecordLocator& CZipRecordLocator::operator=(const CZipRecordLocator& other) {
  // Without this test, assigning an object to itself would clear its tag.
  if (this == &other) return *this;
  // The new stream is referenced before the old one is released, so a stream shared by both
  // objects cannot be destroyed in between.
  if (other.m_stream != nullptr) other.m_stream->AddRef();
  if (m_stream != nullptr) m_stream->Release();
  m_stream = other.m_stream;
  m_kind = other.m_kind;
  m_offset = other.m_offset;
  m_length = other.m_length;
  m_lengthKnown = other.m_lengthKnown;
  m_tag = kNoTag;
  return *this;
}

CZipRecordLocator::~CZipRecordLocator() {
  if (m_stream != nullptr) m_stream->Release();
}

// Sets m_kind from the signature alone, except for data descriptors, whose two layouts share one
// signature. An unrecognised signature still succeeds, with the kind ZipRecordUnknown.
HRESULT CZipRecordLocator::Classify(const BYTE* data, ULONG available) {
  if (available < 5) return STRSAFE_E_INSUFFICIENT_BUFFER;
  switch (ReadZipU32(data)) {
    case kZipCentralDirectorySignature:
      m_kind = ZipRecordCentralDirectoryHeader;
      break;
    case kZipLocalFileHeaderSignature:
      m_kind = ZipRecordLocalFileHeader;
      break;
    case kZipDigitalSignatureSignature:
      m_kind = ZipRecordDigitalSignature;
      break;
    case kZipEndOfCentralDirectorySignature:
      m_kind = ZipRecordEndOfCentralDirectory;
      break;
    case kZipZip64EndOfCentralDirectorySignature:
      m_kind = ZipRecordZip64EndOfCentralDirectory;
      break;
    case kZipZip64LocatorSignature:
      m_kind = ZipRecordZip64EndOfCentralDirectoryLocator;
      break;
    case kZipArchiveExtraDataSignature:
      m_kind = ZipRecordArchiveExtraData;
      break;
    case kZipDataDescriptorSignature: {
      m_kind = ZipRecordDataDescriptor;
      if (available < 29) return STRSAFE_E_INSUFFICIENT_BUFFER;
      // The wide descriptor has 4 bytes of signature, 4 of CRC and two 8-byte sizes, so the next
      // record would start at byte 24. A local or central header signature there selects the
      // 24-byte form; anything else leaves the 16-byte form, whose sizes take 4 bytes each.
      const DWORD next = ReadZipU32(data + 24);
      if (next == kZipLocalFileHeaderSignature || next == kZipCentralDirectorySignature) {
        m_kind = ZipRecordZip64DataDescriptor;
      }
      break;
    }
    default:
      m_kind = ZipRecordUnknown;
      break;
  }
  return S_OK;
}

HRESULT CZipRecordLocator::CheckLength(ULONG available) const {
  // The range test depends on the enumeration keeping the local file header first and the unknown
  // kind last.
  if (m_kind < ZipRecordLocalFileHeader || m_kind > ZipRecordUnknown) return E_INVALIDARG;
  return available < MinimumLength(m_kind) ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

void CZipRecordLocator::ComputeSize(const BYTE* data) {
  // Every length is computed in 64 bits, so no field value can make it wrap.
  m_lengthKnown = 1;
  switch (m_kind) {
    case ZipRecordLocalFileHeader:
      // The length covers the header, name, extra field and compressed data, so the end is where
      // the next record may begin. A name of 8 bytes, no extra field and 100 bytes of data give
      // 138.
      m_length = 30ULL + ReadZipU16(data + 26) + ReadZipU16(data + 28) + ReadZipU32(data + 18);
      // With this flag the real sizes follow the data in a descriptor, so the length from the
      // header is only provisional.
      if ((ReadZipU16(data + 6) & kZipFlagDataDescriptor) != 0) m_lengthKnown = 0;
      break;
    case ZipRecordDataDescriptor:
      m_length = 16;
      break;
    case ZipRecordZip64DataDescriptor:
      m_length = 24;
      break;
    case ZipRecordCentralDirectoryHeader:
      m_length = 46ULL + ReadZipU16(data + 28) + ReadZipU16(data + 30) + ReadZipU16(data + 32);
      break;
    case ZipRecordDigitalSignature:
      m_length = 6ULL + ReadZipU16(data + 4);
      break;
    case ZipRecordEndOfCentralDirectory:
      m_length = 22ULL + ReadZipU16(data + 20);
      break;
    case ZipRecordArchiveExtraData:
      m_length = 8ULL + ReadZipU32(data + 4);
      break;
    case ZipRecordZip64EndOfCentralDirectory:
      // The size field does not count the signature or itself, which are the 12 bytes added here.
      // A value of 44 gives 56, the minimum length of this record. Keeping the low 32 bits holds
      // the length below the 2^33 bound that GetEnd relies on.
      m_length = 12ULL + static_cast<DWORD>(ReadZipU64(data + 4));
      break;
    case ZipRecordZip64EndOfCentralDirectoryLocator:
      m_length = 20;
      break;
    default:
      // An unknown record spans just its signature, and its length is marked as not known.
      m_length = 4;
      m_lengthKnown = 0;
      break;
  }
}

// The offset and length change only after the kind and the available bytes have been accepted, so
// a failed call leaves both as they were.
HRESULT CZipRecordLocator::Parse(ULONGLONG offset, const BYTE* data, ULONG available) {
  if (data == nullptr) return E_POINTER;
  HRESULT hr = Classify(data, available);
  if (FAILED(hr)) return hr;
  hr = CheckLength(available);
  if (FAILED(hr)) return hr;
  ComputeSize(data);
  m_offset = offset;
  return S_OK;
}

EZipRecordType CZipRecordLocator::GetType() const { return m_kind; }

// Changes the kind alone: the length stays as last computed, while ReadDataDescriptor and SetTag
// follow the new kind.
HRESULT CZipRecordLocator::SetType(EZipRecordType type) {
  if (type < ZipRecordLocalFileHeader || type > ZipRecordUnknown) return E_INVALIDARG;
  m_kind = type;
  return S_OK;
}

ULONGLONG CZipRecordLocator::GetOffset() const { return m_offset; }

ULONGLONG CZipRecordLocator::GetEnd() const {
  // Offsets come from a stream position (below 2^63) and lengths stay below
  // 2^33, so the sum cannot wrap.
  return m_offset + m_length;
}

ULONG CZipRecordLocator::GetSize() const {
  return m_length > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<ULONG>(m_length);
}

BOOL CZipRecordLocator::IsSizeKnown() const { return m_lengthKnown != 0 ? TRUE : FALSE; }

// Compares the full 64-bit length, so a record longer than 0xFFFFFFFF matches no size, not even
// the saturated value from GetSize.
BOOL CZipRecordLocator::HasSize(ULONG size) const { return m_length == size ? TRUE : FALSE; }

ULONGLONG CZipRecordLocator::GetTag() const { return m_tag; }

// A read that succeeds but comes back short is turned into E_FAIL, so callers never use a partly
// filled header.
HRESULT CZipRecordLocator::ReadLocalHeader(SZipLocalFileHeader* header) {
  ULONG read = 0;
  const HRESULT hr = ReadStreamAt(m_stream, m_offset, header, sizeof *header, &read);
  if (FAILED(hr)) return hr;
  return read == sizeof *header ? S_OK : E_FAIL;
}

HRESULT CZipRecordLocator::ReadEntryData(const SZipCentralDirectoryHeader* header, void* buffer,
                                         ULONG bufferLength) {
  if (m_stream == nullptr || header == nullptr || buffer == nullptr) return E_POINTER;
  // ZIP64 archives put 0xFFFFFFFF in the 32-bit field when the real offset is stored elsewhere, so
  // that value is accepted without comparison.
  if (header->localHeaderOffset != 0xFFFFFFFFu && header->localHeaderOffset != m_offset) return E_INVALIDARG;
  SZipLocalFileHeader local;
  HRESULT hr = ReadLocalHeader(&local);
  if (FAILED(hr)) return hr;
  if (bufferLength < local.compressedSize) return STRSAFE_E_INSUFFICIENT_BUFFER;
  if (bufferLength == 0) return S_OK;
  ULONG read = 0;
  // The name and extra lengths come from the local header, since the central directory's extra
  // field can differ in length. For a record at 1000 with an 8-byte name and a 4-byte extra field,
  // the data starts at 1042.
  hr = ReadStreamAt(m_stream, m_offset + 30 + local.nameLength + local.extraLength, buffer, bufferLength,
                    &read);
  if (FAILED(hr)) return hr;
  return read == bufferLength ? S_OK : E_FAIL;
}

HRESULT CZipRecordLocator::ReadEntryName(const SZipCentralDirectoryHeader* header, void* buffer,
                                         ULONG bufferLength) {
  if (m_stream == nullptr || header == nullptr || buffer == nullptr) return E_POINTER;
  // The central header must point at this record, because the name length is taken from it while
  // the name bytes are read after the local header.
  if (header->localHeaderOffset != m_offset) return E_INVALIDARG;
  if (bufferLength < header->nameLength) return STRSAFE_E_INSUFFICIENT_BUFFER;
  ULONG read = 0;
  const HRESULT hr = ReadStreamAt(m_stream, m_offset + 30, buffer, header->nameLength, &read);
  if (FAILED(hr)) return hr;
  return read == bufferLength ? S_OK : E_FAIL;
}

HRESULT CZipRecordLocator::ReadLocalExtra(const SZipCentralDirectoryHeader* header, void* buffer,
                                          ULONG bufferLength) {
  if (m_stream == nullptr || header == nullptr || buffer == nullptr) return E_POINTER;
  if (header->localHeaderOffset != m_offset) return E_INVALIDARG;
  SZipLocalFileHeader local;
  HRESULT hr = ReadLocalHeader(&local);
  if (FAILED(hr)) return hr;
  if (bufferLength < local.extraLength) return STRSAFE_E_INSUFFICIENT_BUFFER;
  ULONG read = 0;
  // The extra field follows the name: with the record at 1000 and an 8-byte name, it starts at
  // 1038.
  hr = ReadStreamAt(m_stream, m_offset + 30 + local.nameLength, buffer, local.extraLength, &read);
  if (FAILED(hr)) return hr;
  return read == bufferLength ? S_OK : E_FAIL;
}

HRESULT CZipRecordLocator::ReadDataDescriptor(SZipDataDescriptor* record) {
  if (record == nullptr || m_stream == nullptr) return E_POINTER;
  ULONG read = 0;
  // The kind chosen by Classify decides which layout is read, and both are returned in the narrow
  // structure.
  if (m_kind == ZipRecordZip64DataDescriptor) {
    SZipZip64DataDescriptor wide;
    const HRESULT hr = ReadStreamAt(m_stream, m_offset, &wide, sizeof wide, &read);
    if (FAILED(hr)) return hr;
    if (read != sizeof wide) return E_FAIL;
    record->crc32 = wide.crc32;
    // A wide size of 0x100000005 is returned as 5, so callers that need sizes over 32 bits cannot
    // take them from here.
    record->compressedSize = static_cast<DWORD>(wide.compressedSize);
    record->uncompressedSize = static_cast<DWORD>(wide.uncompressedSize);
    return S_OK;
  }
  if (m_kind == ZipRecordDataDescriptor) {
    SZipDataDescriptor narrow;
    const HRESULT hr = ReadStreamAt(m_stream, m_offset, &narrow, sizeof narrow, &read);
    if (FAILED(hr)) return hr;
    if (read != sizeof narrow) return E_FAIL;
    *record = narrow;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT CZipRecordLocator::SetTag(ULONGLONG tag) {
  // The tag belongs to this object alone, as copying and assignment reset it; set it on the stored
  // locator, not on one that will be copied later.
  if (m_kind != ZipRecordCentralDirectoryHeader) return E_INVALIDARG;
  m_tag = tag;
  return S_OK;
}

}  // namespace Korv
