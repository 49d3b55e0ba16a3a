// The ZIP archive of a package. Reading never uses the central directory: the
// stream is read front to back in two independent walks, the name walk
// (NextEntryName) over the local file headers and the entry walk (OpenEntry and
// the piece operations), which turns each local file header into a CZipFile
// kept by name. Writing puts local headers and data through a 1 MiB cache and
// the central directory at the end.
//
// Every size, offset and count read from the stream is checked before use: the
// walks only move forward, record lengths are 64-bit, and entry data is read
// only when it lies inside the stream.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CCachedReadStream.h"
#include "CCachedWriteStream.h"
#include "CCentralDirectory.h"
#include "CUnknownImplT.h"
#include "CWorkingBuffer.h"
#include "CZipRecordLocator.h"
#include "IZipArchive.h"
#include "com/WinTypes.h"

namespace Korv {

class CZipArchive : public CUnknownImplT<IZipArchive, IID_IZipArchive> {
 public:
  // Limits of the written format: 16-bit names and counts, 32-bit offsets.
  static constexpr ULONG kMaxNameLength = 0xFFFF;
  static constexpr std::size_t kMaxEntries = 0xFFFF;

  CZipArchive();
  ~CZipArchive() override;

  HRESULT SetReadStream(IPrintReadStream* stream) override;
  HRESULT SetWriteStream(IPrintWriteStream* stream) override;
  HRESULT OpenEntry(const char* name, IZipFile** entry, BOOL stepOnce) override;
  // A name over 65,535 bytes is E_INVALIDARG; the 65,536th entry, or an entry
  // that would take an offset past 0xFFFFFFFF, is
  // HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED). Both are refused before anything
  // is written. A size of 0 writes a stored entry of length 0 (CRC 0),
  // whatever method was asked. A name holding a byte of 0x80 or more is
  // marked as UTF-8 in both headers.
  //
  // The first failure of the output stream is kept: AddEntry, Flush and
  // Finish return it from then on and write nothing more, since the offsets
  // of any later entry would no longer match the stream.
  HRESULT AddEntry(const char* name, const void* data, ULONG size, ULONG method) override;
  HRESULT Flush() override;
  HRESULT Finish() override;
  HRESULT NextEntryName(CStringA* name) override;
  HRESULT OpenInterleavedPart(const CStringA& name, IZipFile** entry) override;
  HRESULT ReadPiece(const CStringA& name, LONG index, LONG* lastIndex, bool* found) override;

  // The MS-DOS date and time of a UTC system time; both 0 when it cannot be
  // expressed (years outside 1980..2107).
  static void DosDateTimeFromSystemTime(const SYSTEMTIME& time, WORD* date, WORD* dosTime);

 private:
  static std::string LowerCase(std::string_view name);

  void FindEntry(const char* name, IZipFile** entry);
  // 0 when a record was added or the stream ended there, 1 when no signature
  // stands at position.
  int ReadRecordAt(ULONGLONG position, bool* inputEnd);
  void ScanForRecord(ULONGLONG position, bool* inputEnd);
  void OnRecordAdded();
  void ReadLocalHeader(const CZipRecordLocator& record, SZipLocalFileHeader* header, std::string* name);
  void AddSizedEntry(const CZipRecordLocator& record);
  void AddDescribedEntry(const CZipRecordLocator& local, const CZipRecordLocator& descriptor);
  void CreateEntry(const CZipRecordLocator& local, const SZipLocalFileHeader& header, const std::string& name,
                   ULONG compressedSize, ULONG uncompressedSize);
  void RegisterEntry(const std::string& name, IZipFile* entry);
  void FindPiece(const CStringA& name, LONG index, IZipFile** piece, LONG* lastIndex);
  DWORD FindNextSignature();
  void WriteCached(const void* data, ULONG length);

  // Reading.
  IPrintReadStream* m_readStream = nullptr;
  std::deque<CZipRecordLocator> m_records;
  std::map<std::string, IZipFile*> m_entries;
  // Entries whose name a later entry took over. Read files hold entries without
  // a reference, so the archive keeps these alive until it is destroyed.
  std::vector<IZipFile*> m_replaced;
  bool m_pending = false;
  BOOL m_stepOnce = FALSE;
  bool m_entryAdded = false;
  ULONG m_scanSize = 32768;
  CWorkingBuffer m_buffer;
  ULONGLONG m_namePosition = 0;
  DWORD m_lastSignature = 0;
  // Whether the name walk has met any ZIP record signature in the stream.
  bool m_recordSeen = false;
  CCachedReadStream m_readCache;
  bool m_end = true;

  // Writing.
  CCachedWriteStream m_writeCache;
  std::deque<std::unique_ptr<CCentralDirectory>> m_directory;
  ULONGLONG m_writeOffset = 0;
  HRESULT m_writeFailure = S_OK;
};

}  // namespace Korv
