/*
 * Collects small writes in one heap block and hands them to the stream in their original order
 * once the next write no longer fits. SetStream and Allocate must both succeed before Write, and
 * the last bytes reach the stream only through a final Flush.
 */
#include "CCachedWriteStream.h"

#include <cstring>

#include "memory/Memory.h"

namespace Korv {

CCachedWriteStream::~CCachedWriteStream() {
  if (m_buffer != nullptr) HeapFree(GetProcessHeap(), 0, m_buffer);
  if (m_stream != nullptr) m_stream->Release();
}

HRESULT CCachedWriteStream::SetStream(IPrintWriteStream* stream) {
  if (stream == nullptr) return E_POINTER;
  if (m_stream != nullptr) {
    // The cached bytes belong to the old stream; if they cannot be written, that stream stays set.
    const HRESULT hr = Flush();
    if (FAILED(hr)) return hr;
    m_stream->Release();
  }
  m_stream = stream;
  m_stream->AddRef();
  return S_OK;
}

HRESULT CCachedWriteStream::Allocate() {
  // Allocated before the old block is freed, so a failure leaves the cache and its bytes intact.
  BYTE* block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, kCapacity));
  if (block == nullptr) return E_OUTOFMEMORY;
  if (m_buffer != nullptr) HeapFree(GetProcessHeap(), 0, m_buffer);
  m_buffer = block;
  m_used = 0;
  return S_OK;
}

HRESULT CCachedWriteStream::WriteThrough(const void* data, ULONG length, ULONG* written) {
  *written = 0;
  if (m_stream == nullptr) return E_PENDING;
  const HRESULT hr = m_stream->WriteBytes(data, length, written);
  if (FAILED(hr)) return hr;
  // Bytes the stream did not take would be lost without a word.
  return *written == length ? S_OK : E_FAIL;
}

HRESULT CCachedWriteStream::Write(const void* data, ULONG length, ULONG* written) {
  if (data == nullptr || written == nullptr) return E_POINTER;
  *written = 0;
  if (m_buffer == nullptr || m_stream == nullptr) return E_PENDING;
  ULONG total = 0;
  // 64-bit sum: a block near 4 GiB must not slip past the cached bytes.
  if (static_cast<ULONGLONG>(m_used) + length > kCapacity) {
    ULONG flushed = 0;
    const HRESULT hr = WriteThrough(m_buffer, m_used, &flushed);
    if (FAILED(hr)) return hr;
    m_used = 0;
    total += flushed;
  }
  // The cache is empty by now, because such a length always exceeds the sum check above, so the
  // direct write keeps the byte order.
  if (length > kCapacity) {
    ULONG direct = 0;
    const HRESULT hr = WriteThrough(data, length, &direct);
    if (FAILED(hr)) return hr;
    total += direct;
  } else {
    // Always fits: either the sum was within capacity, or m_used was just reset to 0. A write that
    // fills the block exactly stays cached.
    std::memcpy(m_buffer + m_used, data, length);
    m_used += length;
    total += length;
  }
  *written = total;
  return S_OK;
}

HRESULT CCachedWriteStream::Flush() {
  // Succeeds without a stream or block, which lets SetStream call this before Allocate.
  if (m_used == 0) return S_OK;
  if (m_buffer == nullptr) return E_PENDING;
  ULONG flushed = 0;
  const HRESULT hr = WriteThrough(m_buffer, m_used, &flushed);
  if (FAILED(hr)) return hr;
  m_used = 0;
  return S_OK;
}

}  // namespace Korv
