// The sequential stream through which the page parser reads one page's markup:
// reads go straight to the part's pipeline read stream, whose result and byte
// count come back unchanged. Writing is not offered. Over a package part it
// also tells the SAX reader when the part can be read whole (ISaxWholeInput).
#pragma once

#include "CSequentialStreamBase.h"
#include "atl/CComPtr.h"
#include "pipeline/Pipeline.h"
#include "sax/Sax.h"

namespace Korv {

class CPageStreamAdapter final : public CSequentialStreamBase, public ISaxWholeInput {
 public:
  // Holds a reference to stream; E_POINTER is thrown for null.
  explicit CPageStreamAdapter(IPrintReadStream* stream);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return CSequentialStreamBase::AddRef(); }
  ULONG Release() override { return CSequentialStreamBase::Release(); }

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  // E_NOTIMPL.
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
  // The package part's answer; S_FALSE over any other stream.
  HRESULT GetWholeLength(ULONGLONG* length) override;

 private:
  CComPtr<IPrintReadStream> m_stream;
};

}  // namespace Korv
