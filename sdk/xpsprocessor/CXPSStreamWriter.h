// The raw part writer over a processor's output stream. The package writer
// is not there yet: the writer holds the output and writes nothing.
#pragma once

#include "CUnknownImplT.h"
#include "IXPSStreamWriter.h"
#include "pipeline/Pipeline.h"

namespace Korv {

class CXPSStreamWriter : public CUnknownImplT<IXPSStreamWriter, IID_IXPSStreamWriter> {
 public:
  // Holds output; none throws E_POINTER.
  explicit CXPSStreamWriter(IPrintWriteStream* output);
  ~CXPSStreamWriter() override;

  // E_NOTIMPL: nothing is written yet.
  HRESULT WritePart(const char* name, const void* data, ULONG size, EXPSContentType type) override;

  IPrintWriteStream* GetOutput() const noexcept { return m_output; }

 private:
  IPrintWriteStream* m_output = nullptr;
};

}  // namespace Korv
