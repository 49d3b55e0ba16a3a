/*
 * Keeps a whole stream in one growable memory block, with a length, a position and three file
 * times. Writes and seeks past the end go through GrowTo, which enforces the size limit and keeps
 * the position within the length. CopyFrom fills the block from another stream, and Lock exposes
 * it directly.
 */
#include "CMemoryStream.h"

#include <cstring>

#include "CException.h"
#include "MemoryStreamSteps.h"
#include "com/ComTime.h"

namespace Korv {

namespace {
// Also the most that CopyFrom asks of a source in one Read.
constexpr ULONG kCopyBlockSize = 0x10000;
// First reservation for a source that offers no IStream and so cannot be asked for its size.
constexpr std::size_t kUnsizedReserve = 256;
}  // namespace

CMemoryStream::CMemoryStream(ULONGLONG size) {
  KORV_CHECK(size <= kMaxLength, E_OUTOFMEMORY);
  if (size > 0) m_content.Reserve(static_cast<std::size_t>(size));
  m_length = size;
  m_created = Now();
  m_modified = m_created;
  m_accessed = m_created;
}

FILETIME CMemoryStream::Now() {
  FILETIME now{};
  KORV_CHECK_HR(CoFileTimeNow(&now));
  return now;
}

void CMemoryStream::GrowTo(ULONGLONG length) {
  // The stream never shrinks here; a shorter target leaves it as it is.
  if (length <= m_length) return;
  KORV_CHECK(length <= kMaxLength, E_OUTOFMEMORY);
  m_content.Reserve(static_cast<std::size_t>(length));
  m_length = length;
}

void CMemoryStream::WriteAtPosition(const void* buffer, ULONG count) {
  if (count == 0) return;
  // The position never passes the length, which is below 4 GB, so this sum
  // cannot wrap; the limit itself is checked by GrowTo.
  const ULONGLONG end = m_position + count;
  GrowTo(end);
  // The data pointer is fetched after GrowTo, so it refers to the buffer as grown.
  std::memcpy(m_content.GetData() + m_position, buffer, count);
  m_position = end;
}

void CMemoryStream::CopyFrom(ISequentialStream* source) {
  KORV_CHECK_POINTER(source);

  IStream* stream = nullptr;
  if (SUCCEEDED(source->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream))) && stream != nullptr) {
    // A failure is held in hr until the stream has been released, then thrown again. The copy loop
    // below treats source the same way.
    HRESULT hr = S_OK;
    KORV_TRY {
      ULARGE_INTEGER size;
      size.QuadPart = 0;
      if (SUCCEEDED(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr)) &&
          SUCCEEDED(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_END, &size))) {
        // A source of 4 GB or more cannot be held: refuse it instead of keeping
        // only its low 32 bits.
        KORV_CHECK(size.QuadPart <= kMaxLength, E_OUTOFMEMORY);
        // Reserving the full size up front lets the loop read straight into the content, without
        // passing through the block.
        if (size.QuadPart > 0) m_content.Reserve(static_cast<std::size_t>(size.QuadPart));
        m_length = size.QuadPart;
        m_position = 0;
      }
      KORV_CHECK_HR(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr));
    }
    KORV_CATCH_HR(hr)
    stream->Release();
    KORV_CHECK_HR(hr);
  } else {
    m_content.Reserve(kUnsizedReserve);
  }

  // Keeps the source alive through the whole copy.
  source->AddRef();
  HRESULT hr = S_OK;
  KORV_TRY {
    CAutoBufferT<BYTE> block(kCopyBlockSize);
    for (;;) {
      ULONG read = 0;
      // Into the content while it has room (a sized source's whole length),
      // then through the block.
      const std::size_t capacity = m_content.GetCapacity();
      const std::size_t room = capacity > m_position ? capacity - static_cast<std::size_t>(m_position) : 0;
      if (room > 0) {
        // For a 100000-byte source and an equal capacity, the reads ask for 65536 and then 34464
        // bytes. With no room left, the next read goes through the block, gets 0 and ends the
        // loop.
        const ULONG ask = room < kCopyBlockSize ? static_cast<ULONG>(room) : kCopyBlockSize;
        KORV_CHECK_HR(source->Read(m_content.GetData() + m_position, ask, &read));
        // Only a read of 0 bytes ends the copy; a short read just moves the position on.
        if (read == 0) break;
        KORV_CHECK(read <= ask, E_FAIL);
        const ULONGLONG end = m_position + read;
        // Does nothing while a sized source stays within its announced length; for an unsized one
        // it raises the length to cover the new bytes.
        GrowTo(end);
        m_position = end;
        continue;
      }
      KORV_CHECK_HR(source->Read(block.GetData(), kCopyBlockSize, &read));
      if (read == 0) break;
      // A source that claims more than it was asked for is refused.
      KORV_CHECK(read <= kCopyBlockSize, E_FAIL);
      WriteAtPosition(block.GetData(), read);
    }
    m_position = 0;
    m_modified = Now();
    m_created = m_modified;
    m_accessed = m_modified;
  }
  KORV_CATCH_HR(hr)
  source->Release();
  KORV_CHECK_HR(hr);
}

HRESULT CMemoryStream::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CLockStreamBase::QueryInterface(riid, object), static_cast<ILockStream*>(this),
                                 riid, object, {&IID_ILockStream, &IID_IStream});
}

HRESULT CMemoryStream::Read(void* buffer, ULONG count, ULONG* read) {
  KORV_TRY {
    KORV_CHECK_POINTER(buffer);
    ULONG n = 0;
    if (count > 0) {
      // A zero-byte read leaves the access time alone, though a null buffer is refused even then.
      m_accessed = Now();
      n = MemoryStreamRead(m_content.GetData(), m_length, &m_position, buffer, count);
    }
    if (read != nullptr) *read = n;
  }
  KORV_CATCH_RETURN
}

HRESULT CMemoryStream::Write(const void* buffer, ULONG count, ULONG* written) {
  KORV_TRY {
    KORV_CHECK_POINTER(buffer);
    if (written != nullptr) *written = 0;
    if (count > 0) {
      m_accessed = Now();
      // If growing fails, written is still 0 and the position has not moved.
      WriteAtPosition(buffer, count);
    }
    if (written != nullptr) *written = count;
  }
  KORV_CATCH_RETURN
}

// Seeking past the end lengthens the stream: with length 10, a target of 25 makes both length and
// position 25. GrowTo runs first, so a refused target leaves the position unchanged.
HRESULT CMemoryStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  KORV_TRY {
    const ULONGLONG target = MemoryStreamSeekTarget(move, origin, m_position, m_length);
    GrowTo(target);
    m_position = target;
    if (newPosition != nullptr) newPosition->QuadPart = m_position;
  }
  KORV_CATCH_RETURN
}

HRESULT CMemoryStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }

HRESULT CMemoryStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }

HRESULT CMemoryStream::Commit(DWORD) { return E_NOTIMPL; }

HRESULT CMemoryStream::Revert() { return E_NOTIMPL; }

HRESULT CMemoryStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT CMemoryStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT CMemoryStream::Stat(STATSTG* stat, DWORD flag) {
  KORV_TRY { MemoryStreamStat(stat, flag, m_length, m_modified, m_created, m_accessed); }
  KORV_CATCH_RETURN
}

HRESULT CMemoryStream::Clone(IStream**) { return E_NOTIMPL; }

// Hands out the content's own memory, not a copy, so the pointer must not be used after the stream
// grows or is destroyed.
HRESULT CMemoryStream::Lock(void** data, ULONGLONG* size) {
  KORV_TRY {
    KORV_CHECK_POINTER(data);
    KORV_CHECK_POINTER(size);
    *data = m_content.GetData();
    *size = m_length;
  }
  KORV_CATCH_RETURN
}

// Lock acquires nothing, so there is nothing to give back.
void CMemoryStream::Unlock() {}

}  // namespace Korv
