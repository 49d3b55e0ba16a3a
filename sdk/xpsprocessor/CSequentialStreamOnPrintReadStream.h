// Presents a pipeline IPrintReadStream as a COM ISequentialStream (read only).
#pragma once

#include "CSequentialStreamBase.h"
#include "pipeline/Pipeline.h"

namespace Korv {

class CSequentialStreamOnPrintReadStream : public CSequentialStreamBase {
 public:
  // E_INVALIDARG in *result for a null stream; the object exists regardless.
  CSequentialStreamOnPrintReadStream(IPrintReadStream* stream, HRESULT* result);
  ~CSequentialStreamOnPrintReadStream() override;

  // The wrapped ReadBytes without its end flag; S_OK with 0 bytes at the end.
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  // E_NOTIMPL.
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;

 private:
  IPrintReadStream* m_stream = nullptr;
};

}  // namespace Korv
