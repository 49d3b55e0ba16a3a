/*
 * Serves the bytes of one package part to readers, pulling its ZIP pieces in order into a single
 * block only as far as a read or seek needs them. m_loaded counts the bytes in the block and
 * m_position is the reader's place in it. A part made of one piece that fits a first read goes
 * straight to the caller instead, which sets m_readWhole and leaves the block empty; calls that
 * need the block run Restore first. The part name is set before pieces are added, and Reset comes
 * before the object takes another part.
 */
#include "CXPSReadFile.h"

#include <cstring>

#include "CException.h"
#include "CStreamOnPrintReadStream.h"

namespace Korv {

CXPSReadFile::CXPSReadFile() {
  if (m_buffer.GetCapacity() == 0) KORV_THROW(E_OUTOFMEMORY);
}

CXPSReadFile::~CXPSReadFile() { Reset(); }

HRESULT CXPSReadFile::QueryInterface(REFIID riid, void** object) {
  const HRESULT hr = CPrintReadStreamBaseT<IXPSReadFile>::QueryInterface(riid, object);
  return QueryInterfaceAfterBase(hr, static_cast<IXPSReadFile*>(this), riid, object, {&IID_IXPSReadFile});
}

void CXPSReadFile::LoadPiece(IZipFile* entry) {
  KORV_CHECK(entry != nullptr, E_UNEXPECTED);
  ULONG length = 0;
  KORV_CHECK_HR(entry->GetLength(&length));
  // 64-bit sum; a part never exceeds what a 32-bit size can report.
  const ULONGLONG total = m_loaded + length;
  KORV_CHECK(total <= 0xFFFFFFFFULL, E_UNEXPECTED);
  void* block = nullptr;
  // The block is grown to the new total before the target range is asked for, so that the range
  // from m_loaded on lies inside it.
  KORV_CHECK_HR(m_buffer.Reserve(static_cast<std::size_t>(total), &block));
  void* target = nullptr;
  KORV_CHECK_HR(m_buffer.GetPointer(m_loaded, length, &target));
  if (length == 0) return;
  ULONG read = 0;
  KORV_CHECK_HR(entry->Read(static_cast<BYTE*>(target), length, &read));
  KORV_CHECK(read <= length, E_UNEXPECTED);
  // Advances by the bytes delivered, not by the announced length, so after a short read the next
  // piece still joins on without a gap.
  m_loaded += read;
}

// Loads one piece per call. The end is noticed only by the call after the last piece: with two
// pieces the third call sets m_allLoaded, which is what ends the callers' loops.
void CXPSReadFile::LoadNextPiece() {
  if (m_allLoaded) return;
  for (SReadFilePiece& piece : m_pieces) {
    if (piece.read) continue;
    LoadPiece(piece.entry);
    // Marked only after the load succeeded; when LoadPiece throws, the piece stays unread and
    // m_loaded unchanged, so a later call can try it again.
    piece.read = true;
    return;
  }
  m_allLoaded = TRUE;
}

void CXPSReadFile::LoadRemaining() {
  bool loaded = false;
  for (SReadFilePiece& piece : m_pieces) {
    if (piece.read) continue;
    LoadPiece(piece.entry);
    piece.read = true;
    loaded = true;
  }
  m_allLoaded = TRUE;
  // The block's growth by doubling leaves room past the part that is never
  // written, but for the rest of the page the part ends in: given back.
  if (loaded) m_buffer.ReleaseBeyond(static_cast<std::size_t>(m_loaded));
}

// True only for an untouched part of a single, non-empty piece that fits the buffer. A 500-byte
// piece with a count of 4096 qualifies; with a count of 100 it goes through the block, because the
// rest has to be kept for later reads.
bool CXPSReadFile::TakesWhole(ULONG count) {
  if (m_readWhole || m_allLoaded || m_position != 0 || m_loaded != 0 || m_pieces.size() != 1) return false;
  const SReadFilePiece& piece = m_pieces.front();
  ULONG length = 0;
  return !piece.read && piece.entry != nullptr && SUCCEEDED(piece.entry->GetLength(&length)) && length != 0 &&
         length <= count;
}

// The piece as LoadPiece reads it, into the caller's buffer; a failure leaves
// the part as it was, unread.
void CXPSReadFile::ReadWhole(void* buffer, ULONG* read) {
  IZipFile* const entry = m_pieces.front().entry;
  ULONG length = 0;
  KORV_CHECK_HR(entry->GetLength(&length));
  ULONG got = 0;
  KORV_CHECK_HR(entry->Read(static_cast<BYTE*>(buffer), length, &got));
  KORV_CHECK(got <= length, E_UNEXPECTED);
  // The position moves to the end while m_loaded stays 0, so the two don't agree until Restore has
  // loaded the block.
  m_position = got;
  m_readWhole = true;
  *read = got;
}

void CXPSReadFile::Restore() {
  if (!m_readWhole) return;
  const ULONGLONG position = m_position;
  LoadRemaining();
  // Lowered only after the load: if LoadRemaining throws, the part still counts as read whole and
  // the next call tries again.
  m_readWhole = false;
  m_position = position <= m_loaded ? position : m_loaded;
}

HRESULT CXPSReadFile::Seek(LONGLONG offset, DWORD origin, ULONGLONG* newPosition) {
  KORV_TRY {
    KORV_CHECK(origin <= 2, E_INVALIDARG);
    KORV_CHECK_POINTER(newPosition);
    Restore();
    if (origin == 0) {
      // An absolute target needs only the pieces up to it. With 100 bytes in the whole part, a
      // target of 250 loads everything and lands at 100.
      const ULONGLONG target = offset < 0 ? 0 : static_cast<ULONGLONG>(offset);
      while (m_loaded < target && !m_allLoaded) LoadNextPiece();
      m_position = target > m_loaded ? m_loaded : target;
    } else if (origin == 1) {
      // The result is clamped to the part's end, which is known only once every piece is loaded.
      LoadRemaining();
      // A move before the start wraps and, like one past the end, lands at the end.
      const ULONGLONG target = m_position + static_cast<ULONGLONG>(offset);
      m_position = target > m_loaded ? m_loaded : target;
    } else {
      LoadRemaining();
      if (offset >= 0) {
        m_position = m_loaded;
      } else {
        // Negating INT64_MIN would overflow, so its magnitude is given directly. In a 100-byte
        // part an offset of -30 lands at 70 and one of -200 at 0.
        const ULONGLONG back = offset == INT64_MIN ? (1ULL << 63) : static_cast<ULONGLONG>(-offset);
        m_position = back > m_loaded ? 0 : m_loaded - back;
      }
    }
    *newPosition = m_position;
  }
  KORV_CATCH_RETURN
}

// Loads pieces until count bytes lie beyond the position or none are left: with pieces of 1000 and
// 5000 bytes, a read of 4096 loads both and returns 4096. endOfFile is only raised here, never
// lowered, so the caller sets it to FALSE beforehand.
HRESULT CXPSReadFile::ReadBytes(void* buffer, ULONG count, ULONG* read, BOOL* endOfFile) {
  KORV_TRY {
    KORV_CHECK(buffer != nullptr && read != nullptr && endOfFile != nullptr, E_POINTER);
    if (count == 0) return S_OK;
    if (m_readWhole) {
      // At the end of the part, as a read through the block would be.
      *read = 0;
      *endOfFile = TRUE;
      return S_OK;
    }
    if (TakesWhole(count)) {
      ReadWhole(buffer, read);
      // A part exactly as long as count doesn't report its end yet; the next read does, with 0
      // bytes. Reads through the block behave the same way.
      if (*read < count) *endOfFile = TRUE;
      return S_OK;
    }
    while (m_loaded - m_position < count && !m_allLoaded) LoadNextPiece();
    const ULONGLONG available = m_position <= m_loaded ? m_loaded - m_position : 0;
    const ULONG n = available < count ? static_cast<ULONG>(available) : count;
    *read = n;
    if (n > 0) {
      void* source = nullptr;
      KORV_CHECK_HR(m_buffer.GetPointer(m_position, n, &source));
      std::memcpy(buffer, source, n);
      m_position += n;
    }
    if (n < count) *endOfFile = TRUE;
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSReadFile::SetPartName(const char* name) {
  KORV_TRY {
    KORV_CHECK_POINTER(name);
    KORV_CHECK(m_pieces.empty(), E_INVALIDARG);
    m_partName = name;
  }
  KORV_CATCH_RETURN
}

// The block isn't touched. With m_loaded at 0 the next part simply overwrites it from the start.
HRESULT CXPSReadFile::Reset() {
  m_pieces.clear();
  m_partName.Empty();
  m_position = 0;
  m_loaded = 0;
  m_allLoaded = FALSE;
  m_readWhole = false;
  return S_OK;
}

// The name has to equal the one given to SetPartName byte for byte, capitals included, or the call
// answers E_FAIL.
HRESULT CXPSReadFile::AddPiece(const char* name, IZipFile* entry) {
  KORV_TRY {
    KORV_CHECK(name != nullptr && entry != nullptr, E_POINTER);
    KORV_CHECK(std::strcmp(name, m_partName.GetString()) == 0, E_FAIL);
    Restore();
    m_pieces.push_back(SReadFilePiece{entry, false});
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSReadFile::GetPieces(CReadFilePieces** pieces) {
  if (pieces == nullptr) return E_POINTER;
  *pieces = &m_pieces;
  return S_OK;
}

// Answers E_PENDING until all pieces are loaded, so LoadAll comes first. Both outs are cleared
// before the null check, so a caller that passes only one of them still gets it zeroed.
HRESULT CXPSReadFile::GetBuffer(void** data, ULONG* size) {
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  if (data == nullptr || size == nullptr) return E_POINTER;
  KORV_TRY {
    Restore();
    if (!m_allLoaded) return E_PENDING;
    void* block = nullptr;
    KORV_CHECK_HR(m_buffer.Reserve(static_cast<std::size_t>(m_loaded), &block));
    *data = block;
    *size = static_cast<ULONG>(m_loaded);
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSReadFile::GetPartName(const char** name) {
  if (name == nullptr) return E_POINTER;
  if (m_partName.IsEmpty()) return E_INVALIDARG;
  *name = m_partName.GetString();
  return S_OK;
}

HRESULT CXPSReadFile::GetStream(IStream** stream) {
  if (stream == nullptr) return E_POINTER;
  *stream = nullptr;
  KORV_TRY { *stream = new CStreamOnPrintReadStream(this); }
  KORV_CATCH_RETURN
}

bool CXPSReadFile::IsEmpty() { return m_pieces.empty(); }

// Adds up the lengths the entries announce, so it loads nothing and also counts pieces not read
// yet. The out is written only when every entry has answered.
HRESULT CXPSReadFile::GetSize(ULONGLONG* size) {
  KORV_TRY {
    KORV_CHECK_POINTER(size);
    ULONGLONG total = 0;
    for (const SReadFilePiece& piece : m_pieces) {
      KORV_CHECK(piece.entry != nullptr, E_UNEXPECTED);
      ULONG length = 0;
      KORV_CHECK_HR(piece.entry->GetLength(&length));
      total += length;
    }
    *size = total;
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSReadFile::LoadAll() {
  KORV_TRY {
    Restore();
    LoadRemaining();
  }
  KORV_CATCH_RETURN
}

// Answers S_OK with the length a single read could take directly, S_OK with 0 once that read has
// happened, and S_FALSE when the part has to go through the block.
HRESULT CXPSReadFile::GetWholeLength(ULONGLONG* length) {
  if (length == nullptr) return E_POINTER;
  *length = 0;
  if (m_readWhole) return S_OK;
  ULONG whole = 0;
  // The largest ULONG as count makes the size test in TakesWhole pass for every length, leaving
  // only the conditions on the part's state.
  if (!TakesWhole(~ULONG{0}) || FAILED(m_pieces.front().entry->GetLength(&whole))) return S_FALSE;
  *length = whole;
  return S_OK;
}

}  // namespace Korv
