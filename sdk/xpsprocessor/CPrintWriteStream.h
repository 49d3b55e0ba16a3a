// The write stream of a part object: what is written collects in one growable
// block and is handed over once the stream is closed.
#pragma once

#include "CPrintWriteStreamBase.h"
#include "CWorkingBuffer.h"
#include "IXPSWriteStream.h"

namespace Korv {

class CPrintWriteStream : public CPrintWriteStreamBaseT<IXPSWriteStream> {
 public:
  // Throws E_OUTOFMEMORY when the first block cannot be allocated.
  CPrintWriteStream();
  ~CPrintWriteStream() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;

  // E_UNEXPECTED once closed; E_OUTOFMEMORY, with nothing written, when the
  // total would pass 0xFFFFFFFF. Writing 0 bytes succeeds.
  HRESULT WriteBytes(const void* data, ULONG count, ULONG* written) override;
  void Close() override;
  HRESULT GetData(void** data, ULONG* size) override;

 private:
  CWorkingBuffer m_buffer;
  ULONG m_total = 0;
  bool m_closed = false;
};

}  // namespace Korv
