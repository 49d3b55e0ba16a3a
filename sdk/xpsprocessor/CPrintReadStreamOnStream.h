// Presents a COM IStream as the pipeline's IPrintReadStream. The stream is
// rewound to offset 0 on construction.
#pragma once

#include "CPrintReadStreamBase.h"
#include "com/Streams.h"

namespace Korv {

class CPrintReadStreamOnStream : public CPrintReadStreamBase {
 public:
  // The object exists whatever *result says; the creator releases it on failure.
  // E_INVALIDARG for a null stream; a failing rewind is passed on.
  CPrintReadStreamOnStream(IStream* stream, HRESULT* result);
  ~CPrintReadStreamOnStream() override;

  // newPosition is required; origin 0, 1 or 2.
  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override;
  // endOfFile is TRUE exactly when no byte was read.
  HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override;

 private:
  IStream* m_stream = nullptr;
};

}  // namespace Korv
