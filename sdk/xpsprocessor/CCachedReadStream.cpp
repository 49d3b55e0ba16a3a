/*
 * Serves reads from a 32768-byte window. Read drains the window and calls Refill for the bytes
 * right behind it, while Seek only adjusts the window and leaves the stream alone until the next
 * Read. SetStream must come first, or both answer E_PENDING.
 */
#include "CCachedReadStream.h"

#include <cstring>

#include "CException.h"

namespace Korv {

CCachedReadStream::CCachedReadStream() : m_buffer(kCapacity) {}

CCachedReadStream::~CCachedReadStream() {
  if (m_stream != nullptr) m_stream->Release();
}

void CCachedReadStream::SetStream(IPrintReadStream* stream) {
  // Taken before the old reference is dropped, so setting the same stream again cannot destroy it.
  if (stream != nullptr) stream->AddRef();
  if (m_stream != nullptr) m_stream->Release();
  m_stream = stream;
  m_windowStart = 0;
  m_position = 0;
  m_length = 0;
  m_streamEnded = false;
}

HRESULT CCachedReadStream::Seek(ULONGLONG offset, ULONGLONG* position) {
  if (position == nullptr) return E_POINTER;
  if (m_stream == nullptr) return E_PENDING;
  // With a window at 1000 holding 500 bytes, offset 1499 moves to position 499, while 1500 starts
  // a new window.
  if (offset >= m_windowStart && offset - m_windowStart < m_length) {
    m_position = offset - m_windowStart;
  } else {
    m_windowStart = offset;
    m_position = 0;
    m_length = 0;
    m_streamEnded = false;
  }
  *position = m_windowStart + m_position;
  return S_OK;
}

HRESULT CCachedReadStream::Refill() {
  const ULONGLONG next = m_windowStart + m_length;
  // The stream's Seek takes a signed offset, so nothing beyond this can be reached.
  if (next > static_cast<ULONGLONG>(INT64_MAX)) {
    m_streamEnded = true;
    return S_OK;
  }
  // Never seek past the end of the stream: some streams grow when they are.
  ULONGLONG size = 0;
  HRESULT hr = m_stream->Seek(0, 2, &size);
  if (FAILED(hr)) return hr;
  // The window moves before the stream is read: if the read fails, it is empty at next, and
  // another Refill tries the same offset.
  m_windowStart = next;
  m_position = 0;
  m_length = 0;
  if (next >= size) {
    m_streamEnded = true;
    return S_OK;
  }
  ULONGLONG reported = 0;
  hr = m_stream->Seek(static_cast<LONGLONG>(next), 0, &reported);
  if (FAILED(hr)) return hr;
  if (reported != next) return E_UNEXPECTED;
  ULONG got = 0;
  BOOL end = FALSE;
  hr = m_stream->ReadBytes(m_buffer.data(), static_cast<ULONG>(m_capacity), &got, &end);
  if (FAILED(hr)) return hr;
  if (got > m_capacity) return E_UNEXPECTED;
  m_length = got;
  // A read that delivers nothing ends the stream even when it did not say so.
  m_streamEnded = end != FALSE || got == 0;
  return S_OK;
}

HRESULT CCachedReadStream::Read(void* buffer, ULONG count, ULONG* read, BOOL* endOfStream) {
  if (buffer == nullptr || read == nullptr || endOfStream == nullptr) return E_POINTER;
  if (m_stream == nullptr) return E_PENDING;
  *read = 0;
  *endOfStream = FALSE;
  ULONG copied = 0;
  while (copied < count) {
    const ULONGLONG held = m_length - m_position;
    if (held > 0) {
      // Bounded by both the window and the request: 40000 bytes from an empty window come as
      // 32768, then 7232 after a second full refill.
      const ULONG take = static_cast<ULONG>(held < count - copied ? held : count - copied);
      std::memcpy(static_cast<BYTE*>(buffer) + copied, m_buffer.data() + m_position, take);
      m_position += take;
      copied += take;
      continue;
    }
    if (m_streamEnded) break;
    const HRESULT hr = Refill();
    // Bytes already copied are still reported, as the position has moved past them.
    if (FAILED(hr)) {
      *read = copied;
      return hr;
    }
  }
  *read = copied;
  *endOfStream = copied < count && m_streamEnded ? TRUE : FALSE;
  return S_OK;
}

}  // namespace Korv
