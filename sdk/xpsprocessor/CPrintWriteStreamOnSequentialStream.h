// Presents a COM ISequentialStream as the pipeline's IPrintWriteStream.
#pragma once

#include "CPrintWriteStreamBase.h"
#include "com/Streams.h"

namespace Korv {

class CPrintWriteStreamOnSequentialStream : public CPrintWriteStreamBase {
 public:
  // E_INVALIDARG in *result for a null stream; the object exists regardless.
  CPrintWriteStreamOnSequentialStream(ISequentialStream* stream, HRESULT* result);
  ~CPrintWriteStreamOnSequentialStream() override;

  // buffer and written are required; any success of the stream gives S_OK.
  HRESULT WriteBytes(const void* buffer, ULONG size, ULONG* written) override;
  // Does nothing: the wrapped stream is neither flushed nor closed.
  void Close() override;

 private:
  ISequentialStream* m_stream = nullptr;
};

}  // namespace Korv
