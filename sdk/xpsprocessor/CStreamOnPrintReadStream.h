// An IStream view over a pipeline read stream: Read and Seek go to the wrapped
// stream, everything else is E_NOTIMPL. Over a part's read file it also lends
// the part's content (IPartContentStream).
#pragma once

#include "CStreamImplBase.h"
#include "IPartContentStream.h"
#include "pipeline/Pipeline.h"

namespace Korv {

class CStreamOnPrintReadStream : public CStreamImplBaseT<IPartContentStream> {
 public:
  // Holds a reference to stream (which may not be null: E_POINTER is thrown).
  explicit CStreamOnPrintReadStream(IPrintReadStream* stream);
  ~CStreamOnPrintReadStream() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  HRESULT SetSize(ULARGE_INTEGER newSize) override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
  HRESULT Stat(STATSTG* stat, DWORD flag) override;
  HRESULT Clone(IStream** clone) override;

  // E_NOINTERFACE when the wrapped stream is not a part's read file.
  HRESULT GetContent(BYTE** data, ULONG* size) override;

 private:
  IPrintReadStream* m_stream = nullptr;
};

}  // namespace Korv
