// A read-ahead window over a pipeline read stream, so that byte-by-byte
// searches cost no stream calls.
#pragma once

#include <vector>

#include "pipeline/Pipeline.h"

namespace Korv {

class CCachedReadStream {
 public:
  static constexpr ULONGLONG kCapacity = 32768;

  CCachedReadStream();
  ~CCachedReadStream();
  CCachedReadStream(const CCachedReadStream&) = delete;
  CCachedReadStream& operator=(const CCachedReadStream&) = delete;

  // Holds stream (a reference of its own) with an empty window.
  void SetStream(IPrintReadStream* stream);
  // Moves to offset: within the window only the position moves, otherwise a new
  // empty window starts there. *position receives the new stream position.
  HRESULT Seek(ULONGLONG offset, ULONGLONG* position);
  // Copies up to count bytes. *endOfStream is true only when fewer bytes than
  // asked were copied and the stream reported its end.
  HRESULT Read(void* buffer, ULONG count, ULONG* read, BOOL* endOfStream);

 private:
  HRESULT Refill();

  ULONGLONG m_windowStart = 0;
  ULONGLONG m_capacity = kCapacity;
  ULONGLONG m_position = 0;
  ULONGLONG m_length = 0;
  IPrintReadStream* m_stream = nullptr;
  std::vector<BYTE> m_buffer;
  bool m_streamEnded = false;
};

}  // namespace Korv
