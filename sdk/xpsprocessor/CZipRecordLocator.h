// One record met in the input stream: its kind, where it starts and how long it
// is (from its signature to where the next record may begin). The archive
// reader keeps its locators by value in stream order.
#pragma once

#include "EZipRecordType.h"
#include "ZipFormat.h"
#include "pipeline/Pipeline.h"

namespace Korv {

class CZipRecordLocator {
 public:
  static constexpr ULONGLONG kNoTag = ~0ULL;

  // Throws E_INVALIDARG for a null stream; keeps a reference to it.
  explicit CZipRecordLocator(IPrintReadStream* stream);
  // A copy shares the stream and has no tag.
  CZipRecordLocator(const CZipRecordLocator& other);
  CZipRecordLocator& operator=(const CZipRecordLocator& other);
  virtual ~CZipRecordLocator();

  // Classifies the bytes at data (the record's first byte, at stream position
  // offset), checks that the kind's minimum length is there and computes the
  // record's length. STRSAFE_E_INSUFFICIENT_BUFFER when the bytes do not
  // suffice (the kind may be set already); E_POINTER for null data.
  virtual HRESULT Parse(ULONGLONG offset, const BYTE* data, ULONG available);
  virtual EZipRecordType GetType() const;
  // E_INVALIDARG outside 0..9.
  virtual HRESULT SetType(EZipRecordType type);
  virtual ULONGLONG GetOffset() const;
  // offset + length, in 64 bits.
  virtual ULONGLONG GetEnd() const;
  // The length, saturated at 0xFFFFFFFF.
  virtual ULONG GetSize() const;
  virtual BOOL IsSizeKnown() const;
  virtual BOOL HasSize(ULONG size) const;
  virtual ULONGLONG GetTag() const;
  // The data of the entry whose local header this record is.
  virtual HRESULT ReadEntryData(const SZipCentralDirectoryHeader* header, void* buffer, ULONG bufferLength);
  virtual HRESULT ReadEntryName(const SZipCentralDirectoryHeader* header, void* buffer, ULONG bufferLength);
  virtual HRESULT ReadLocalExtra(const SZipCentralDirectoryHeader* header, void* buffer, ULONG bufferLength);
  // CRC-32 and the low 32 bits of the sizes of a data descriptor record.
  virtual HRESULT ReadDataDescriptor(SZipDataDescriptor* record);
  // Stored on central directory headers only, else E_INVALIDARG.
  virtual HRESULT SetTag(ULONGLONG tag);

  // The 64-bit length (the exact value GetSize saturates).
  ULONGLONG GetLength() const noexcept { return m_length; }

 private:
  HRESULT Classify(const BYTE* data, ULONG available);
  HRESULT CheckLength(ULONG available) const;
  void ComputeSize(const BYTE* data);
  HRESULT ReadLocalHeader(SZipLocalFileHeader* header);

  EZipRecordType m_kind = ZipRecordUnknown;
  ULONGLONG m_offset = 0;
  ULONGLONG m_length = 0;
  ULONG m_lengthKnown = 1;
  ULONGLONG m_tag = kNoTag;
  IPrintReadStream* m_stream = nullptr;
};

}  // namespace Korv
