#include "CXPSStreamWriter.h"

#include "CException.h"

namespace Korv {

CXPSStreamWriter::CXPSStreamWriter(IPrintWriteStream* output) {
  KORV_CHECK_POINTER(output);
  m_output = output;
  m_output->AddRef();
}

CXPSStreamWriter::~CXPSStreamWriter() { m_output->Release(); }

HRESULT CXPSStreamWriter::WritePart(const char*, const void*, ULONG, EXPSContentType) { return E_NOTIMPL; }

}  // namespace Korv
