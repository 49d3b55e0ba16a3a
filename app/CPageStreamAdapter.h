// The sequential stream through which the page parser reads one page's markup:
// reads go straight to the part's pipeline read stream, whose result and byte
// count come back unchanged. Writing is not offered.
#pragma once

#include "CSequentialStreamBase.h"
#include "atl/CComPtr.h"
#include "pipeline/Pipeline.h"

namespace Korv {

class CPageStreamAdapter final : public CSequentialStreamBase {
 public:
  // Holds a reference to stream; E_POINTER is thrown for null.
  explicit CPageStreamAdapter(IPrintReadStream* stream);

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  // E_NOTIMPL.
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;

 private:
  CComPtr<IPrintReadStream> m_stream;
};

}  // namespace Korv
