// Helpers of the package reader's tests: memory streams, a recording write
// stream and a small builder of ZIP bytes for cases the fixtures do not cover.
#pragma once

#include <string>
#include <vector>

#include "CZipFile.h"
#include "atl/CComPtr.h"
#include "pipeline/Pipeline.h"

namespace KorvTest {

using Bytes = std::vector<BYTE>;

Bytes ReadFileBytes(const std::string& path);
Bytes ToBytes(const std::string& text);
// Deterministic pseudo-random bytes.
Bytes NoiseBytes(std::size_t count, unsigned seed);
// Markup-like text that deflates well.
Bytes MarkupBytes(std::size_t count, unsigned seed);

// A read stream over a copy of bytes (the foundation's memory stream behind the
// read adaptor).
CComPtr<IPrintReadStream> MakeReadStream(const Bytes& bytes);

// A write stream that appends to a byte vector and records the size of every
// WriteBytes call.
class CVectorWriteStream : public IPrintWriteStream {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;
  HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override;
  void Close() override { ++closes; }

  Bytes data;
  std::vector<ULONG> calls;
  int closes = 0;
  // When set, WriteBytes answers this failure.
  HRESULT failWith = S_OK;
  // When above 0, the WriteBytes call of this number (counted from 1) and
  // every later one answer failAtResult, as a full disk would.
  ULONG failAt = 0;
  HRESULT failAtResult = E_FAIL;
  // WriteBytes calls made, failed ones included.
  ULONG attempts = 0;
  // When set, only the bytes are counted, not kept.
  bool countOnly = false;
  ULONGLONG counted = 0;

 private:
  ULONG m_refs = 1;
};

// Raw deflate of data, produced by the archive writer itself.
Bytes DeflateWithArchive(const Bytes& data);

struct SLocalEntry {
  std::string name;
  Bytes stored;              // the bytes placed after the header
  WORD method = 0;
  WORD flags = 0;
  DWORD compressedSize = 0;  // header fields as written
  DWORD uncompressedSize = 0;
};

// Appends ZIP records byte by byte.
class CZipBuilder {
 public:
  // A local file header, name and data; sizes as given.
  void AddLocal(const SLocalEntry& entry);
  // A stored entry with correct sizes.
  void AddStored(const std::string& name, const Bytes& data);
  // A deflated entry with correct sizes.
  void AddDeflated(const std::string& name, const Bytes& data);
  // A local header with flag bit 3 and zero sizes, the data, and a data
  // descriptor with signature.
  void AddDescribed(const std::string& name, const Bytes& data, bool zip64Descriptor = false);
  void AddRaw(const Bytes& bytes);
  // An end of central directory record (no directory).
  void AddEnd();

  Bytes bytes;
};

}  // namespace KorvTest
