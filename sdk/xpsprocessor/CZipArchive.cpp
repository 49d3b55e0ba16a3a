/*
 * Reads and writes ZIP files over print streams. Reading is lazy and moves forward: OpenEntry
 * looks a name up in m_entries and, while it is missing, finds one more record, which
 * OnRecordAdded turns into an entry once its sizes are known. Interleaved parts are joined from
 * pieces met on that same walk, while NextEntryName walks the local headers with a position of its
 * own. Writing appends header, name and data for each entry and keeps a directory record that
 * Finish writes out; the first write failure is kept and returned by later writing calls.
 */
#include "CZipArchive.h"

#include <zlib.h>

#include <climits>
#include <cstring>

#include "CException.h"
#include "CZipFile.h"
#include "ReadStreamAt.h"
#include "osversion/OsVersion.h"
#include "osversion/SystemTime.h"

namespace Korv {

namespace {

// Releases a held interface at the end of a scope.
template <class T>
struct SReleaseOnExit {
  // Often filled through an out parameter, as in OpenEntry(..., &opened.p, TRUE). While it is null
  // nothing is released.
  T* p = nullptr;
  ~SReleaseOnExit() {
    if (p != nullptr) p->Release();
  }
};

}  // namespace

CZipArchive::CZipArchive() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  // With an allocation granularity of 65536 the scan reads 32768 bytes at a time. If half the
  // granularity is less than two probes, m_scanSize keeps its default.
  const ULONG half = info.dwAllocationGranularity >> 1;
  // The scan needs room for the largest record probe beyond a candidate.
  if (half >= 2 * kZipProbeSize) m_scanSize = half;
}

CZipArchive::~CZipArchive() {
  // Each map slot and each replaced entry holds one reference of the archive's own; readers that
  // took their own reference keep the entry alive past this point.
  for (auto& entry : m_entries) {
    if (entry.second != nullptr) entry.second->Release();
  }
  m_entries.clear();
  for (IZipFile* entry : m_replaced) entry->Release();
  m_replaced.clear();
  m_records.clear();
  // The cache and the records work on the read stream, so they let go of it before the archive
  // drops its reference.
  m_readCache.SetStream(nullptr);
  if (m_readStream != nullptr) m_readStream->Release();
}

// Makes the keys of m_entries. Only ASCII letters are folded, so the bytes of a UTF-8 name above
// 0x7F pass through unchanged; a leading "/" is kept.
std::string CZipArchive::LowerCase(std::string_view name) {
  std::string lower(name);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}

HRESULT CZipArchive::SetReadStream(IPrintReadStream* stream) {
  if (stream == nullptr) return E_POINTER;
  // One archive reads one stream for its whole life; a second call is refused, since the records
  // and entries found so far refer to the first.
  if (m_readStream != nullptr) return E_UNEXPECTED;
  m_readStream = stream;
  m_readStream->AddRef();
  m_end = false;
  m_namePosition = 0;
  m_recordSeen = false;
  m_readCache.SetStream(stream);
  return S_OK;
}

// ---------------------------------------------------------------------------
// The name walk.

DWORD CZipArchive::FindNextSignature() {
  // Slides a 4-byte window over the stream until it holds a record signature, and answers 0 at the
  // end of the stream. On success m_namePosition lies just past the signature.
  m_lastSignature = 0;
  ULONGLONG position = 0;
  // Seeks on each call because NextEntryName moves m_namePosition over names and data without
  // reading them.
  KORV_CHECK_HR(m_readCache.Seek(m_namePosition, &position));
  BYTE bytes[4];
  ULONG read = 0;
  BOOL end = FALSE;
  KORV_CHECK_HR(m_readCache.Read(bytes, 4, &read, &end));
  m_namePosition += read;
  if (read < 4) return 0;
  DWORD window = ReadZipU32(bytes);
  while (!IsZipSignature(window)) {
    BYTE next = 0;
    KORV_CHECK_HR(m_readCache.Read(&next, 1, &read, &end));
    if (read == 0) return 0;
    ++m_namePosition;
    // The window is little-endian: the oldest byte drops out at the bottom and the new one enters
    // at the top. After 00 50 4B 03 the window is 0x034B5000, and the byte 04 makes it 0x04034B50,
    // the local header signature.
    window = (window >> 8) | (static_cast<DWORD>(next) << 24);
  }
  m_lastSignature = window;
  m_recordSeen = true;
  return window;
}

HRESULT CZipArchive::NextEntryName(CStringA* name) {
  // Each call yields the name of the next local header. The end of the archive is S_OK with an
  // empty name.
  if (name == nullptr) return E_POINTER;
  KORV_TRY {
    name->Empty();
    KORV_CHECK(m_readStream != nullptr, E_PENDING);
    for (;;) {
      const DWORD signature = FindNextSignature();
      if (signature == 0) {
        // Not even an end record: whatever the stream holds, it is no ZIP
        // archive, and handing out no entries would pass it off as an empty one.
        KORV_CHECK(m_recordSeen, HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
        break;
      }
      if (signature != kZipLocalFileHeaderSignature) {
        // The 4 signature bytes are already counted, so only the rest of the fixed part is
        // skipped. A name or extra field behind it is passed over by the signature search.
        m_namePosition += GetFixedRecordLength(signature) - 4;
        continue;
      }
      // The local header without its 4 signature bytes, so every offset below is 4 less than in
      // the header: the flags at 6 are read at 2, the compressed size at 18 is read at 14.
      BYTE rest[26];
      ULONG read = 0;
      BOOL end = FALSE;
      KORV_CHECK_HR(m_readCache.Read(rest, sizeof rest, &read, &end));
      m_namePosition += read;
      KORV_CHECK(read == sizeof rest, E_UNEXPECTED);
      const WORD flags = ReadZipU16(rest + 2);
      const DWORD compressedSize = ReadZipU32(rest + 14);
      const WORD nameLength = ReadZipU16(rest + 22);
      const WORD extraLength = ReadZipU16(rest + 24);
      std::string text(nameLength, '\0');
      KORV_CHECK_HR(m_readCache.Read(text.data(), nameLength, &read, &end));
      m_namePosition += read;
      // A name cut off by the end of the stream is still handed out as far as it goes, together
      // with the failure.
      if (read != nameLength) {
        text.resize(read);
        *name = CStringA(std::move(text));
        KORV_THROW(E_UNEXPECTED);
      }
      *name = CStringA(std::move(text));
      m_namePosition += extraLength;
      // With a data descriptor the size is known only after the data, so the search runs through
      // the data instead. Otherwise a header at 0 with a 5-byte name, no extra field and 100 data
      // bytes moves the position to 30 + 5 + 100 = 135.
      if ((flags & kZipFlagDataDescriptor) == 0) m_namePosition += compressedSize;
      break;
    }
  }
  KORV_CATCH_RETURN
}

// ---------------------------------------------------------------------------
// The entry walk.

void CZipArchive::FindEntry(const char* name, IZipFile** entry) {
  // Looks only at what the walk has already met. The caller gets a reference of its own.
  KORV_CHECK(entry != nullptr, E_INVALIDARG);
  *entry = nullptr;
  const auto found = m_entries.find(LowerCase(name));
  if (found == m_entries.end()) return;
  KORV_CHECK(found->second != nullptr, E_UNEXPECTED);
  // An incomplete entry counts as not found, so OpenEntry goes on reading.
  if (!found->second->IsComplete()) return;
  *entry = found->second;
  (*entry)->AddRef();
}

// Answers 0 when the position is dealt with, by a new record or by the end of the input, and 1
// when no record is recognised there, which sends OpenEntry to ScanForRecord.
int CZipArchive::ReadRecordAt(ULONGLONG position, bool* inputEnd) {
  KORV_CHECK(m_readStream != nullptr, E_PENDING);
  KORV_CHECK(inputEnd != nullptr, E_POINTER);
  void* probe = nullptr;
  // m_buffer also serves the scan and the compressed output, so this pointer is good only until
  // the next Reserve.
  KORV_CHECK_HR(m_buffer.Reserve(kZipProbeSize, &probe));
  const BYTE* bytes = static_cast<const BYTE*>(probe);
  ULONG count = 0;
  BOOL end = FALSE;
  KORV_CHECK_HR(ReadStreamAt(m_readStream, position, probe, kZipProbeSize, &count, &end));
  *inputEnd = end != FALSE;
  if (count < 4) {
    *inputEnd = true;
    return 0;
  }
  if (count == 4 || !IsZipSignature(ReadZipU32(bytes))) return 1;

  // The record is parsed in its place in the list and taken out again on failure, so OnRecordAdded
  // and OpenEntry see only records that parsed.
  m_records.emplace_back(m_readStream);
  const HRESULT hr = m_records.back().Parse(position, bytes, count);
  if (hr == STRSAFE_E_INSUFFICIENT_BUFFER) {
    // The record runs past the end of the stream.
    m_records.pop_back();
    *inputEnd = true;
    return 0;
  }
  if (FAILED(hr)) {
    m_records.pop_back();
    KORV_THROW(hr);
  }
  // The probe may have touched the end of the stream although the record stops earlier. With 60
  // bytes read and a 40-byte record, 20 bytes are still to be walked, so the end is taken back.
  if (m_records.back().GetLength() < count) *inputEnd = false;
  OnRecordAdded();
  return 0;
}

// Finds the next record at or after position when its place isn't known, as behind data of unknown
// length. It ends with one record added or with inputEnd set.
void CZipArchive::ScanForRecord(ULONGLONG position, bool* inputEnd) {
  KORV_CHECK(inputEnd != nullptr, E_POINTER);
  KORV_CHECK(m_readStream != nullptr, E_PENDING);
  ULONGLONG base = position;
  bool found = false;
  while (!*inputEnd && !found) {
    void* block = nullptr;
    KORV_CHECK_HR(m_buffer.Reserve(m_scanSize, &block));
    const BYTE* bytes = static_cast<const BYTE*>(block);
    ULONG count = 0;
    BOOL end = FALSE;
    KORV_CHECK_HR(ReadStreamAt(m_readStream, base, block, m_scanSize, &count, &end));
    *inputEnd = end != FALSE;
    if (count < 4) {
      *inputEnd = true;
      break;
    }

    // Without a record the next buffer overlaps this one by 3 bytes, so that a
    // signature cut by the end is met whole.
    ULONGLONG next = base + count - 3;
    // The last start tested is count - 4. With 32768 bytes read that is 32764, and the next buffer
    // begins at 32765, so no start is left out.
    for (ULONG i = 0; i + 4 <= count; ++i) {
      const ULONG available = count - i;
      if (IsRecordStart(bytes + i, available)) {
        m_records.emplace_back(m_readStream);
        const HRESULT hr = m_records.back().Parse(base + i, bytes + i, available);
        if (hr == STRSAFE_E_INSUFFICIENT_BUFFER) {
          m_records.pop_back();
          // At the front of the buffer the record already had all the bytes a read can give.
          // Further in, it may only have been cut by the buffer's end, so it is read again from
          // its first byte.
          if (i == 0) {
            // The record runs past the end of the stream.
            *inputEnd = true;
          } else {
            next = base + i;
          }
          break;
        }
        if (FAILED(hr)) {
          m_records.pop_back();
          KORV_THROW(hr);
        }
        *inputEnd = false;
        OnRecordAdded();
        found = true;
        break;
      }
      // Once the input has ended no further bytes can settle the question, so an undecided
      // candidate is then passed over.
      if (!*inputEnd && IsRecordStartUndecided(bytes + i, available)) {
        // Refused only for lack of bytes: tested again at the start of the next
        // buffer, which always lies at least one byte further on.
        next = base + (i > 0 ? i : 1);
        break;
      }
    }
    // The new base always lies beyond the old one when the loop goes on: even a read of only 4
    // bytes advances it by 4 - 3 = 1.
    base = next;
  }
}

// Turns records into entries. A local header with known sizes becomes one at once; one without
// sizes sets m_pending and waits for the record that follows.
void CZipArchive::OnRecordAdded() {
  if (m_pending && m_records.size() >= 2) {
    // Cleared before the call, which throws if the record isn't a data descriptor; the same header
    // is then not tried again with a later record.
    m_pending = false;
    AddDescribedEntry(m_records[m_records.size() - 2], m_records.back());
  }
  const CZipRecordLocator& last = m_records.back();
  switch (last.GetType()) {
    case ZipRecordLocalFileHeader:
      if (last.IsSizeKnown()) {
        m_pending = false;
        AddSizedEntry(last);
      } else {
        m_pending = true;
      }
      break;
    // Nothing left to create: the entry was made above when this descriptor met its pending
    // header.
    case ZipRecordDataDescriptor:
    case ZipRecordZip64DataDescriptor:
      m_pending = false;
      break;
    default:
      break;
  }
}

// Fetches header and name from the stream at the record's offset. The bytes land directly in the
// struct, so its layout has to match the file's. A short read of either is E_UNEXPECTED.
void CZipArchive::ReadLocalHeader(const CZipRecordLocator& record, SZipLocalFileHeader* header,
                                  std::string* name) {
  ULONG read = 0;
  KORV_CHECK_HR(ReadStreamAt(m_readStream, record.GetOffset(), header, sizeof *header, &read));
  KORV_CHECK(read == sizeof *header, E_UNEXPECTED);
  name->assign(header->nameLength, '\0');
  KORV_CHECK_HR(ReadStreamAt(m_readStream, record.GetOffset() + sizeof *header, name->data(),
                             header->nameLength, &read));
  KORV_CHECK(read == header->nameLength, E_UNEXPECTED);
}

void CZipArchive::CreateEntry(const CZipRecordLocator& local, const SZipLocalFileHeader& header,
                              const std::string& name, ULONG compressedSize, ULONG uncompressedSize) {
  // The data follows the name and the extra field. A header at 100 with a 5-byte name and no extra
  // field puts it at 100 + 30 + 5 = 135.
  const ULONGLONG dataOffset = local.GetOffset() + sizeof header + header.nameLength + header.extraLength;
  SReleaseOnExit<IZipFile> entry;
  entry.p = new CZipFile(m_readStream, compressedSize, uncompressedSize, dataOffset, header.method);
  // The map takes its own reference, and the holder drops the creating one at the end of the
  // scope, also when registering throws.
  RegisterEntry(name, entry.p);
  // Tells OpenEntry that this step produced an entry, whatever its name, so that a stepOnce call
  // can return.
  m_entryAdded = true;
}

void CZipArchive::AddSizedEntry(const CZipRecordLocator& record) {
  KORV_CHECK(record.GetType() == ZipRecordLocalFileHeader, E_UNEXPECTED);
  SZipLocalFileHeader header;
  std::string name;
  ReadLocalHeader(record, &header, &name);
  // Zip64 sizes are not supported.
  KORV_CHECK(header.compressedSize != 0xFFFFFFFFu && header.uncompressedSize != 0xFFFFFFFFu, E_UNEXPECTED);
  CreateEntry(record, header, name, header.compressedSize, header.uncompressedSize);
}

void CZipArchive::AddDescribedEntry(const CZipRecordLocator& local, const CZipRecordLocator& descriptor) {
  KORV_CHECK(local.GetType() == ZipRecordLocalFileHeader, E_UNEXPECTED);
  const EZipRecordType kind = descriptor.GetType();
  KORV_CHECK(kind == ZipRecordDataDescriptor || kind == ZipRecordZip64DataDescriptor, E_UNEXPECTED);
  SZipLocalFileHeader header;
  std::string name;
  // The local header supplies the name, the method and the place of the data; only the sizes come
  // from the descriptor.
  ReadLocalHeader(local, &header, &name);

  ULONG compressedSize = 0;
  ULONG uncompressedSize = 0;
  ULONG read = 0;
  if (kind == ZipRecordDataDescriptor) {
    KORV_CHECK(descriptor.GetLength() >= sizeof(SZipDataDescriptor), E_UNEXPECTED);
    SZipDataDescriptor record;
    KORV_CHECK_HR(ReadStreamAt(m_readStream, descriptor.GetOffset(), &record, sizeof record, &read));
    KORV_CHECK(read == sizeof record, E_UNEXPECTED);
    compressedSize = record.compressedSize;
    uncompressedSize = record.uncompressedSize;
  } else {
    KORV_CHECK(descriptor.GetLength() >= sizeof(SZipZip64DataDescriptor), E_UNEXPECTED);
    SZipZip64DataDescriptor record;
    KORV_CHECK_HR(ReadStreamAt(m_readStream, descriptor.GetOffset(), &record, sizeof record, &read));
    KORV_CHECK(read == sizeof record, E_UNEXPECTED);
    compressedSize = static_cast<ULONG>(record.compressedSize);
    uncompressedSize = static_cast<ULONG>(record.uncompressedSize);
  }
  KORV_CHECK(compressedSize != 0xFFFFFFFFu && uncompressedSize != 0xFFFFFFFFu, E_UNEXPECTED);
  CreateEntry(local, header, name, compressedSize, uncompressedSize);
}

void CZipArchive::RegisterEntry(const std::string& name, IZipFile* entry) {
  KORV_CHECK(entry != nullptr, E_INVALIDARG);
  // A new name gets a null slot here. Neither the reserve nor the push runs for it, so it is
  // filled before anything can throw, and FindEntry may treat a null slot as an error.
  IZipFile*& slot = m_entries[LowerCase(name)];
  // Registering the same entry again must not add a reference, as the slot is released only once.
  if (slot == entry) return;
  // The later entry of a name wins; the earlier one may still be held by a
  // read file and stays alive with the archive.
  // Room is made before the reference is taken, so the push cannot throw;
  // by doubling, as growing by one copied the list for every repeat.
  if (slot != nullptr && m_replaced.size() == m_replaced.capacity()) m_replaced.reserve(2 * m_replaced.size() + 1);
  entry->AddRef();
  if (slot != nullptr) m_replaced.push_back(slot);
  slot = entry;
}

// Reads only as far as needed: in an archive of a, b and c, asking for b stops after b, and asking
// for a afterwards is answered from the map. A missing name is S_OK with a null entry. With
// stepOnce the call also returns after the first entry added, so the caller can look at the map
// itself.
HRESULT CZipArchive::OpenEntry(const char* name, IZipFile** entry, BOOL stepOnce) {
  KORV_TRY {
    KORV_CHECK(name != nullptr && entry != nullptr, E_INVALIDARG);
    *entry = nullptr;
    KORV_CHECK(m_readStream != nullptr, E_PENDING);
    m_stepOnce = stepOnce;
    m_entryAdded = false;
    bool inputEnd = false;
    for (;;) {
      // The lookup comes before the end test, so an entry made from the last record is still found
      // although inputEnd is already set.
      FindEntry(name, entry);
      if (*entry != nullptr || (stepOnce && m_entryAdded)) break;
      if (inputEnd) {
        // Remembered beyond this call: ReadPiece and FindPiece stop asking for more entries once
        // it is set.
        m_end = true;
        break;
      }
      // Each record lies beyond the end of the one before, so the walk only
      // moves forward.
      const ULONGLONG position = m_records.empty() ? 0 : m_records.back().GetEnd();
      // Behind a header without sizes lies data of unknown length, so the next record has to be
      // searched for. Otherwise it is expected right at the position, and the scan is only the
      // fallback.
      if (!m_records.empty() && !m_records.back().IsSizeKnown()) {
        ScanForRecord(position, &inputEnd);
      } else if (ReadRecordAt(position, &inputEnd) == 1) {
        ScanForRecord(position, &inputEnd);
      }
      // The end record closes the walk even if more bytes follow it in the stream.
      if (!m_records.empty() && m_records.back().GetType() == ZipRecordEndOfCentralDirectory) inputEnd = true;
    }
  }
  KORV_CATCH_RETURN
}

// ---------------------------------------------------------------------------
// Interleaved parts.

HRESULT CZipArchive::ReadPiece(const CStringA& name, LONG index, LONG* lastIndex, bool* found) {
  // Tells whether the part has a piece of this index, stepping through the archive until that is
  // settled. For "/Pages/1.fpage" and index 0 it looks for "pages/1.fpage/[0].piece" and
  // "pages/1.fpage/[0].last.piece". lastIndex stays -1 unless the piece found is the last one.
  if (lastIndex == nullptr || found == nullptr) return E_POINTER;
  KORV_TRY {
    *lastIndex = -1;
    *found = false;
    KORV_CHECK(index >= 0, E_INVALIDARG);
    std::string_view text = name.View();
    if (!text.empty() && text[0] == '/') text.remove_prefix(1);
    const std::string part = LowerCase(text);
    const std::string number = "/[" + std::to_string(index) + "]";
    const std::string pieceName = part + number + ".piece";
    const std::string lastName = part + number + ".last.piece";
    // The map is consulted before the end flag, so a piece met earlier is
    // found after the archive was read to its end.
    for (;;) {
      // An entry stored under the plain part name settles the matter first: the part is then not
      // taken as interleaved, and found stays false.
      if (m_entries.count(part) != 0) break;
      if (m_entries.count(pieceName) != 0) {
        *found = true;
        break;
      }
      if (m_entries.count(lastName) != 0) {
        *found = true;
        *lastIndex = index;
        break;
      }
      if (m_end) break;
      SReleaseOnExit<IZipFile> opened;
      // Goes one entry further and looks at the map again. The reference that may come back is
      // dropped at the end of the turn; the map keeps the piece alive.
      KORV_CHECK_HR(OpenEntry(pieceName.c_str(), &opened.p, TRUE));
    }
  }
  KORV_CATCH_RETURN
}

// Hands out the piece itself with a reference for the caller, reading on until it turns up. A null
// piece without a throw means that the archive ended before it came.
void CZipArchive::FindPiece(const CStringA& name, LONG index, IZipFile** piece, LONG* lastIndex) {
  KORV_CHECK(!name.IsEmpty() && index >= 0, E_INVALIDARG);
  KORV_CHECK(piece != nullptr && lastIndex != nullptr, E_POINTER);
  *piece = nullptr;
  *lastIndex = -1;
  const std::string part = LowerCase(name.View());
  const std::string number = "/[" + std::to_string(index) + "]";
  const std::string pieceName = part + number + ".piece";
  const std::string lastName = part + number + ".last.piece";
  for (;;) {
    auto found = m_entries.find(pieceName);
    if (found == m_entries.end()) {
      found = m_entries.find(lastName);
      // Set only for the name ending in ".last.piece", which is how OpenInterleavedPart knows that
      // the container is full.
      if (found != m_entries.end()) *lastIndex = index;
    }
    if (found != m_entries.end()) {
      KORV_CHECK(found->second != nullptr, E_UNEXPECTED);
      *piece = found->second;
      (*piece)->AddRef();
      return;
    }
    if (m_end) return;
    SReleaseOnExit<IZipFile> opened;
    KORV_CHECK_HR(OpenEntry(pieceName.c_str(), &opened.p, TRUE));
  }
}

HRESULT CZipArchive::OpenInterleavedPart(const CStringA& name, IZipFile** entry) {
  KORV_TRY {
    KORV_CHECK(entry != nullptr, E_INVALIDARG);
    *entry = nullptr;
    KORV_CHECK(m_readStream != nullptr, E_PENDING);
    LONG lastIndex = -1;
    bool found = false;
    KORV_CHECK_HR(ReadPiece(name, 0, &lastIndex, &found));
    if (found) {
      SReleaseOnExit<IZipFile> container;
      // Collects the pieces as one entry. Its creating reference goes at the end of the scope, so
      // a container that was never registered disappears there.
      container.p = new CZipFile();
      for (LONG index = 0; index >= 0; ++index) {
        SReleaseOnExit<IZipFile> piece;
        LONG pieceLast = -1;
        FindPiece(name, index, &piece.p, &pieceLast);
        // A gap in the numbering ends the collection without registering anything, and the lookup
        // below then decides by the plain name alone.
        if (piece.p == nullptr) break;
        KORV_CHECK_HR(container.p->AddPiece(piece.p, index, pieceLast == index ? TRUE : FALSE));
        if (pieceLast == index) {
          // Registered under the part's own name only with the last piece in, so the OpenEntry
          // below finds it in the map. With pieces 0, 1 and 2, the last being 2, that happens in
          // the third turn.
          RegisterEntry(std::string(name.View()), container.p);
          break;
        }
      }
    }
    KORV_CHECK_HR(OpenEntry(name.GetString(), entry, FALSE));
  }
  KORV_CATCH_RETURN
}

// ---------------------------------------------------------------------------
// Writing.

HRESULT CZipArchive::SetWriteStream(IPrintWriteStream* stream) {
  // The other writing methods test HasBuffer to learn whether this call has succeeded: without a
  // buffer AddEntry and Flush answer E_PENDING, and Finish has nothing to do.
  if (stream == nullptr) return E_POINTER;
  HRESULT hr = m_writeCache.SetStream(stream);
  if (FAILED(hr)) return hr;
  return m_writeCache.Allocate();
}

void CZipArchive::DosDateTimeFromSystemTime(const SYSTEMTIME& time, WORD* date, WORD* dosTime) {
  *date = 0;
  *dosTime = 0;
  FILETIME fileTime{};
  if (!SystemTimeToFileTime(&time, &fileTime)) return;
  WORD d = 0;
  WORD t = 0;
  // DOS dates begin in 1980, so the conversion can fail. The results go through locals, which
  // leaves date and time both 0 in that case.
  if (!FileTimeToDosDateTime(&fileTime, &d, &t)) return;
  *date = d;
  *dosTime = t;
}

void CZipArchive::WriteCached(const void* data, ULONG length) {
  if (length == 0) return;
  ULONG written = 0;
  const HRESULT hr = m_writeCache.Write(data, length, &written);
  if (FAILED(hr)) {
    // Part of the data may already be out, so m_writeOffset can no longer be relied on. The
    // failure is kept, and AddEntry, Flush and Finish return it from then on.
    m_writeFailure = hr;
    KORV_THROW(hr);
  }
}

// Everything that can be refused, from the name and the compression to the 32-bit limits and the
// directory record, is settled before the first byte is written, so such a failure leaves the
// archive as it was. The directory and m_writeOffset advance only after all three writes.
HRESULT CZipArchive::AddEntry(const char* name, const void* data, ULONG size, ULONG method) {
  KORV_TRY {
    KORV_CHECK(name != nullptr && data != nullptr, E_POINTER);
    KORV_CHECK(method == kZipMethodStored || method == kZipMethodDeflated,
               HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    KORV_CHECK(m_writeCache.HasBuffer(), E_PENDING);
    KORV_CHECK_HR(m_writeFailure);
    // An empty part is still a part: it gets a stored entry of length 0.
    if (size == 0) method = kZipMethodStored;

    std::string_view entryName(name);
    if (!entryName.empty() && entryName[0] == '/') entryName.remove_prefix(1);
    KORV_CHECK(entryName.size() <= kMaxNameLength, E_INVALIDARG);
    KORV_CHECK(m_directory.size() < kMaxEntries, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    const WORD nameLength = static_cast<WORD>(entryName.size());
    WORD flags = 0;
    for (const char ch : entryName) {
      // One byte outside ASCII is enough to mark the whole name as UTF-8.
      if (static_cast<unsigned char>(ch) >= 0x80) {
        flags = kZipFlagUtf8Name;
        break;
      }
    }

    const uLong crc = size == 0 ? 0 : crc32(crc32(0L, Z_NULL, 0), static_cast<const Bytef*>(data), size);

    const void* payload = data;
    ULONGLONG compressedSize = size;
    if (method == kZipMethodDeflated) {
      z_stream zs{};
      // Negative window bits make zlib produce raw deflate data without its own header and
      // checksum, which is the form a ZIP entry holds.
      if (deflateInit2(&zs, 8, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) KORV_THROW(E_FAIL);
      // The whole output must fit, as deflate is called only once. For 100000 bytes this gives
      // 100000 + 100 + 12 = 100112, raised to deflateBound if that is larger and capped at what
      // avail_out can hold.
      ULONGLONG room = static_cast<ULONGLONG>(size) + size / 1000 + 12;
      const ULONGLONG bound = deflateBound(&zs, size);
      if (bound > room) room = bound;
      if (room > UINT_MAX) room = UINT_MAX;
      void* output = nullptr;
      HRESULT hr = m_buffer.Reserve(static_cast<std::size_t>(room), &output);
      if (FAILED(hr) || output == nullptr) {
        // The zlib state has to be freed before the throw, as nothing else would do it.
        deflateEnd(&zs);
        KORV_THROW(FAILED(hr) ? hr : E_POINTER);
      }
      zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
      zs.avail_in = size;
      zs.next_out = static_cast<Bytef*>(output);
      zs.avail_out = static_cast<uInt>(room);
      // With Z_FINISH a single call has to reach Z_STREAM_END; any other result means the output
      // is incomplete, and the entry is refused before anything is written.
      const int result = deflate(&zs, Z_FINISH);
      compressedSize = zs.total_out;
      const int ended = deflateEnd(&zs);
      KORV_CHECK(result == Z_STREAM_END && ended == Z_OK, E_FAIL);
      payload = output;
    }

    const ULONGLONG end = m_writeOffset + sizeof(SZipLocalFileHeader) + nameLength + compressedSize;
    KORV_CHECK(end <= 0xFFFFFFFFULL, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));

    SYSTEMTIME now{};
    GetSystemTime(&now);
    WORD date = 0;
    WORD time = 0;
    DosDateTimeFromSystemTime(now, &date, &time);

    SZipLocalFileHeader local{};
    local.signature = kZipLocalFileHeaderSignature;
    local.versionNeeded = 20;
    local.flags = flags;
    local.method = static_cast<WORD>(method);
    local.time = time;
    local.date = date;
    local.crc32 = static_cast<DWORD>(crc);
    local.compressedSize = static_cast<DWORD>(compressedSize);
    local.uncompressedSize = size;
    local.nameLength = nameLength;
    local.extraLength = 0;

    SZipCentralDirectoryHeader central{};
    central.signature = kZipCentralDirectorySignature;
    central.versionMadeBy = 20;
    central.versionNeeded = 20;
    central.flags = flags;
    central.method = local.method;
    central.time = time;
    central.date = date;
    central.crc32 = local.crc32;
    central.compressedSize = local.compressedSize;
    central.uncompressedSize = size;
    central.nameLength = nameLength;
    central.localHeaderOffset = static_cast<DWORD>(m_writeOffset);
    const std::string nameText(entryName);
    auto record = std::make_unique<CCentralDirectory>(&central, nameText.c_str());

    WriteCached(&local, sizeof local);
    WriteCached(nameText.data(), nameLength);
    WriteCached(payload, static_cast<ULONG>(compressedSize));
    m_directory.push_back(std::move(record));
    m_writeOffset = end;
  }
  KORV_CATCH_RETURN
}

// Passes on what is cached without writing a directory, so entries can still be added afterwards.
// A failure here is kept like a failed write.
HRESULT CZipArchive::Flush() {
  if (!m_writeCache.HasBuffer()) return E_PENDING;
  if (FAILED(m_writeFailure)) return m_writeFailure;
  const HRESULT hr = m_writeCache.Flush();
  if (FAILED(hr)) m_writeFailure = hr;
  return hr;
}

// Without a write stream or without entries it succeeds and writes nothing. The directory is
// measured in a first pass and written in a second, so exceeding the 32-bit limits is noticed
// before any of it goes out. It doesn't guard against being called twice; CXPSWriteArchive::Finish
// does that.
HRESULT CZipArchive::Finish() {
  KORV_TRY {
    if (!m_writeCache.HasBuffer()) return S_OK;
    KORV_CHECK_HR(m_writeFailure);
    if (m_directory.empty()) return S_OK;

    const ULONGLONG directoryOffset = m_writeOffset;
    ULONGLONG directorySize = 0;
    for (const auto& record : m_directory) {
      const SZipCentralDirectoryHeader* header = nullptr;
      KORV_CHECK(record != nullptr, E_FAIL);
      KORV_CHECK_HR(record->GetRecord(&header));
      // An entry with a 5-byte name and no extra field adds 46 + 5 = 51 bytes.
      directorySize += sizeof *header + header->nameLength + header->extraLength;
    }
    KORV_CHECK(directoryOffset <= 0xFFFFFFFFULL && directorySize <= 0xFFFFFFFFULL,
               HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));

    for (const auto& record : m_directory) {
      const SZipCentralDirectoryHeader* header = nullptr;
      KORV_CHECK_HR(record->GetRecord(&header));
      CStringA name;
      KORV_CHECK_HR(record->GetName(&name));
      KORV_CHECK(header != nullptr && !name.IsEmpty(), E_FAIL);
      // A reader finds the next directory record by these lengths, so the name written must be
      // exactly as long as its header says.
      KORV_CHECK(static_cast<ULONG>(name.GetLength()) == header->nameLength, E_FAIL);
      WriteCached(header, sizeof *header);
      WriteCached(name.GetString(), header->nameLength);
      // AddEntry sets no extra length, so its records skip this; a record that has an extra field
      // must deliver exactly the length already counted in directorySize.
      if (header->extraLength != 0) {
        const void* extra = nullptr;
        ULONG extraLength = 0;
        KORV_CHECK_HR(record->GetExtra(&extra, &extraLength));
        KORV_CHECK(extra != nullptr && extraLength == header->extraLength, E_FAIL);
        WriteCached(extra, extraLength);
      }
    }
    m_writeOffset += directorySize;

    SZipEndOfCentralDirectory endRecord{};
    endRecord.signature = kZipEndOfCentralDirectorySignature;
    endRecord.recordsOnDisk = static_cast<WORD>(m_directory.size());
    endRecord.recordsTotal = static_cast<WORD>(m_directory.size());
    endRecord.directorySize = static_cast<DWORD>(directorySize);
    endRecord.directoryOffset = static_cast<DWORD>(directoryOffset);
    WriteCached(&endRecord, sizeof endRecord);
    m_writeOffset += sizeof endRecord;
    const HRESULT flushed = m_writeCache.Flush();
    if (FAILED(flushed)) m_writeFailure = flushed;
    KORV_CHECK_HR(flushed);
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
