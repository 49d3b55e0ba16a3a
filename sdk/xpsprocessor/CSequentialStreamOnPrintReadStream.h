// Presents a pipeline IPrintReadStream as a COM ISequentialStream (read only).
// Over a package part it also tells a SAX reader when the part can be read
// whole (ISaxWholeInput).
#pragma once

#include "CSequentialStreamBase.h"
#include "pipeline/Pipeline.h"
#include "sax/Sax.h"

namespace Korv {

class CSequentialStreamOnPrintReadStream : public CSequentialStreamBase, public ISaxWholeInput {
 public:
  // E_INVALIDARG in *result for a null stream; the object exists regardless.
  CSequentialStreamOnPrintReadStream(IPrintReadStream* stream, HRESULT* result);
  ~CSequentialStreamOnPrintReadStream() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return CSequentialStreamBase::AddRef(); }
  ULONG Release() override { return CSequentialStreamBase::Release(); }

  // The wrapped ReadBytes without its end flag; S_OK with 0 bytes at the end.
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  // E_NOTIMPL.
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;
  // The package part's answer (IXPSReadFile::GetWholeLength); S_FALSE over
  // any other stream.
  HRESULT GetWholeLength(ULONGLONG* length) override;

 private:
  IPrintReadStream* m_stream = nullptr;
};

}  // namespace Korv
