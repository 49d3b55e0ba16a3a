// The 1 MiB write cache in front of the archive's output stream: the stream sees
// few, large writes; a block larger than the cache goes out directly after the
// cached bytes.
#pragma once

#include "pipeline/Pipeline.h"

namespace Korv {

class CCachedWriteStream {
 public:
  static constexpr ULONG kCapacity = 0x100000;

  CCachedWriteStream() = default;
  // Frees the cache and releases the stream without writing cached bytes.
  ~CCachedWriteStream();
  CCachedWriteStream(const CCachedWriteStream&) = delete;
  CCachedWriteStream& operator=(const CCachedWriteStream&) = delete;

  // A stream already set is flushed first (its failure is returned) and released.
  HRESULT SetStream(IPrintWriteStream* stream);
  // A new, empty cache block. E_OUTOFMEMORY.
  HRESULT Allocate();
  // *written counts the bytes handed to the stream by this call plus those
  // cached. A stream that takes fewer bytes than offered fails the call.
  HRESULT Write(const void* data, ULONG length, ULONG* written);
  // Writes the cached bytes, if any, with one WriteBytes.
  HRESULT Flush();

  bool HasBuffer() const noexcept { return m_buffer != nullptr; }
  ULONG GetUsed() const noexcept { return m_used; }

 private:
  HRESULT WriteThrough(const void* data, ULONG length, ULONG* written);

  IPrintWriteStream* m_stream = nullptr;
  BYTE* m_buffer = nullptr;
  ULONG m_used = 0;
};

}  // namespace Korv
