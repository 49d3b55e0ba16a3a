/*
 * Delivers the uncompressed bytes of one ZIP entry, followed by those of the pieces attached to
 * it, as one continuous run. Both the size queries and Read go through SumPieces, which first has
 * CheckEntry compare the declared sizes with the method and the stream, so no entry data is read
 * before those checks pass. The entry's own bytes come first, then the pieces in index order from
 * 0. AddPiece accepts pieces in any order and sets m_complete from their count and the last index.
 * The object holds a reference to its stream and to its pieces.
 */
#include "CZipFile.h"

#include <zlib.h>

#include <memory>

#include "CException.h"
#include "ReadStreamAt.h"
#include "ZipFormat.h"

namespace Korv {

CZipFile::CZipFile() = default;

CZipFile::CZipFile(IPrintReadStream* stream, ULONG compressedSize, ULONG uncompressedSize, ULONGLONG dataOffset,
                   LONG method)
    : m_stream(stream),
      m_compressedSize(compressedSize),
      m_uncompressedSize(uncompressedSize),
      m_dataOffset(dataOffset),
      m_method(method) {
  if (m_stream != nullptr) m_stream->AddRef();
}

CZipFile::~CZipFile() {
  for (auto& piece : m_pieces) {
    if (piece.second != nullptr) piece.second->Release();
  }
  m_pieces.clear();
  if (m_stream != nullptr) m_stream->Release();
}

// Success is remembered in m_checked, so the stream is measured once; a failed check is repeated
// on the next call. An uncompressed size of 0 passes unexamined, which is how a container without
// a stream gets through.
void CZipFile::CheckEntry() {
  if (m_checked || m_uncompressedSize == 0) return;
  if (m_method == kZipMethodStored) {
    KORV_CHECK(m_compressedSize == m_uncompressedSize, E_UNEXPECTED);
  } else if (m_method == kZipMethodDeflated) {
    // The constant is 64-bit, so the product cannot wrap. Ten compressed bytes allow at most
    // 10,320 uncompressed ones.
    KORV_CHECK(m_uncompressedSize <= kMaxDeflateRatio * m_compressedSize, E_UNEXPECTED);
  } else {
    KORV_THROW(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  }
  KORV_CHECK(m_stream != nullptr, E_INVALIDARG);
  ULONGLONG end = 0;
  KORV_CHECK_HR(m_stream->Seek(0, 2, &end));
  // The first test makes the subtraction valid, and no sum is formed that could wrap. With end
  // 1000 and data at 900, a compressed size of 100 passes and 101 fails.
  KORV_CHECK(m_dataOffset <= end && m_compressedSize <= end - m_dataOffset, E_UNEXPECTED);
  m_checked = true;
}

// The flag only selects which method the pieces are asked through; the entry's own share is
// m_uncompressedSize either way.
ULONG CZipFile::SumPieces(bool lengths) {
  CheckEntry();
  ULONGLONG total = m_uncompressedSize;
  for (auto& piece : m_pieces) {
    KORV_CHECK(piece.second != nullptr, E_UNEXPECTED);
    ULONG size = 0;
    KORV_CHECK_HR(lengths ? piece.second->GetLength(&size) : piece.second->GetSize(&size));
    total += size;
    // Testing after each addition keeps the running total within 32 bits, so the cast below loses
    // nothing.
    KORV_CHECK(total <= 0xFFFFFFFFULL, E_UNEXPECTED);
  }
  return static_cast<ULONG>(total);
}

HRESULT CZipFile::GetSize(ULONG* size) {
  KORV_TRY {
    KORV_CHECK(size != nullptr, E_INVALIDARG);
    *size = SumPieces(false);
  }
  KORV_CATCH_RETURN
}

HRESULT CZipFile::GetLength(ULONG* size) {
  KORV_TRY {
    KORV_CHECK(size != nullptr, E_INVALIDARG);
    *size = SumPieces(true);
  }
  KORV_CATCH_RETURN
}

// Needs a passed CheckEntry and room for m_uncompressedSize bytes in buffer; Read establishes both
// through SumPieces.
void CZipFile::ReadOwnData(BYTE* buffer) {
  if (m_method == kZipMethodStored) {
    ULONG read = 0;
    KORV_CHECK_HR(ReadStreamAt(m_stream, m_dataOffset, buffer, m_uncompressedSize, &read));
    KORV_CHECK(read == m_uncompressedSize, E_UNEXPECTED);
    return;
  }

  // Deflated: the compressed bytes are read a block at a time and inflated
  // straight into the caller's buffer, so a large part never holds its
  // compressed bytes whole beside the inflated ones. Every block is read even
  // after the stream has ended or failed, so that a short read is reported
  // before a data error, as when the bytes came in with one read. The stream
  // must end exactly where the declared size does.
  static constexpr ULONG kBlock = 64u << 10;
  // 150,000 compressed bytes are read as blocks of 65,536, 65,536 and 18,928.
  const ULONG blockSize = m_compressedSize < kBlock ? m_compressedSize : kBlock;
  const std::unique_ptr<BYTE[]> block = std::make_unique_for_overwrite<BYTE[]>(blockSize == 0 ? 1 : blockSize);
  z_stream zs{};
  zs.next_out = buffer;
  // Caps the output at the declared size, so inflate cannot write beyond the entry's share of the
  // buffer.
  zs.avail_out = m_uncompressedSize;
  // Frees the zlib state when a failed read throws out of the loop.
  struct SInflater {
    z_stream* zs;
    bool started;
    ~SInflater() {
      if (started) inflateEnd(zs);
    }
  } inflater{&zs, inflateInit2(&zs, -MAX_WBITS) == Z_OK};
  int result = Z_BUF_ERROR;
  bool inflating = inflater.started;
  for (ULONG done = 0; done < m_compressedSize;) {
    const ULONG count = m_compressedSize - done < blockSize ? m_compressedSize - done : blockSize;
    ULONG read = 0;
    KORV_CHECK_HR(ReadStreamAt(m_stream, m_dataOffset + done, block.get(), count, &read));
    KORV_CHECK(read == count, E_UNEXPECTED);
    done += count;
    if (!inflating) continue;
    zs.next_in = block.get();
    zs.avail_in = count;
    // Z_FINISH tells zlib that the last block ends the input. Z_BUF_ERROR only means no progress
    // was possible, so the loop goes on after it.
    result = inflate(&zs, done == m_compressedSize ? Z_FINISH : Z_NO_FLUSH);
    // Past the stream's end, or an error more input cannot mend, nothing
    // more is inflated.
    if (result != Z_OK && result != Z_BUF_ERROR) inflating = false;
  }
  KORV_CHECK(inflater.started, E_FAIL);
  const uLong produced = zs.total_out;
  // Cleared first so that the destructor does not call inflateEnd a second time.
  inflater.started = false;
  const int ended = inflateEnd(&zs);
  KORV_CHECK(result == Z_STREAM_END && ended == Z_OK && produced == m_uncompressedSize, E_FAIL);
}

HRESULT CZipFile::Read(BYTE* buffer, ULONG bufferLength, ULONG* read) {
  KORV_TRY {
    KORV_CHECK(buffer != nullptr && read != nullptr, E_INVALIDARG);
    *read = 0;
    const ULONG length = SumPieces(true);
    KORV_CHECK(bufferLength >= length, STRSAFE_E_INSUFFICIENT_BUFFER);

    ULONG delivered = 0;
    if (m_uncompressedSize != 0) {
      KORV_CHECK(m_stream != nullptr, E_INVALIDARG);
      ReadOwnData(buffer);
      delivered = m_uncompressedSize;
    }
    const LONG count = static_cast<LONG>(m_pieces.size());
    for (LONG index = 0; index < count; ++index) {
      // Looking up each index from 0 exposes gaps: pieces 0 and 2 give a count of 2, and the
      // search for index 1 fails.
      const auto found = m_pieces.find(index);
      KORV_CHECK(found != m_pieces.end() && found->second != nullptr, E_UNEXPECTED);
      ULONG pieceRead = 0;
      KORV_CHECK_HR(found->second->Read(buffer + delivered, bufferLength - delivered, &pieceRead));
      KORV_CHECK(pieceRead <= bufferLength - delivered, E_UNEXPECTED);
      delivered += pieceRead;
    }
    *read = delivered;
  }
  KORV_CATCH_RETURN
}

HRESULT CZipFile::AddPiece(IZipFile* piece, LONG index, BOOL isLast) {
  KORV_TRY {
    KORV_CHECK(piece != nullptr && index >= 0, E_INVALIDARG);
    if (m_pieces.empty()) {
      // An entry without pieces counts as complete; the first piece makes it incomplete until the
      // last index is known and the count matches.
      m_complete = FALSE;
    } else {
      KORV_CHECK(!m_complete, E_UNEXPECTED);
    }
    auto& slot = m_pieces[index];
    piece->AddRef();
    if (slot != nullptr) slot->Release();
    slot = piece;
    if (isLast) {
      KORV_CHECK(m_lastIndex < 0, E_INVALIDARG);
      m_lastIndex = index;
    }
    if (m_lastIndex >= 0) {
      // If the piece at index 2 is marked last, three stored pieces complete the part. The 64-bit
      // sum keeps the largest LONG index from overflowing.
      m_complete = static_cast<ULONGLONG>(m_pieces.size()) == static_cast<ULONGLONG>(m_lastIndex) + 1 ? TRUE
                                                                                                     : FALSE;
    }
  }
  KORV_CATCH_RETURN
}

BOOL CZipFile::IsComplete() { return m_complete; }

}  // namespace Korv
