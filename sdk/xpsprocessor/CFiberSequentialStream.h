// The stream a fiber-run SAX reader pulls its input from. Read copies from the
// current block; when the block is used up it switches to the main fiber, which
// sets the next block and switches back. Once a zero-length block has been set
// the input has ended: Read answers 0 bytes at once, without switching, so the
// reader always runs to its end.
#pragma once

#include "CUnknownImplT.h"
#include "IFiberSequentialStream.h"

namespace Korv {

class CFiberSequentialStream : public CUnknownImplT<IFiberSequentialStream, IID_ISequentialStream> {
 public:
  explicit CFiberSequentialStream(void* mainFiber = nullptr);
  ~CFiberSequentialStream() override;

  // IUnknown and ISequentialStream, then IFiberSequentialStream.
  HRESULT QueryInterface(REFIID riid, void** object) override;

  // E_POINTER for a null buffer or count; E_PENDING without a main fiber, or
  // when the block is used up and the caller is the main fiber itself (it
  // cannot wait for itself).
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  // E_NOTIMPL.
  HRESULT Write(const void* data, ULONG count, ULONG* written) override;

  HRESULT SetMainFiber(void* fiber) override;
  HRESULT SetData(const void* data, ULONG length) override;

  // Whether a zero-length block has ended the input.
  bool IsEnded() const noexcept { return m_ended; }

 private:
  const BYTE* m_data = nullptr;
  ULONG m_left = 0;
  void* m_mainFiber = nullptr;
  bool m_ended = false;
};

}  // namespace Korv
