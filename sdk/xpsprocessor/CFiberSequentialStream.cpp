/*
 * Passes blocks from the main fiber to a reader on another fiber: SetData stores a block, and Read
 * hands it out in portions. Blocks are not copied, so their memory must stay valid until used up.
 */
#include "CFiberSequentialStream.h"

#include <cstring>

#include "fibers/Fibers.h"

namespace Korv {

CFiberSequentialStream::CFiberSequentialStream(void* mainFiber) : m_mainFiber(mainFiber) {}

CFiberSequentialStream::~CFiberSequentialStream() = default;

HRESULT CFiberSequentialStream::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CUnknownImplT::QueryInterface(riid, object), this, riid, object,
                                 {&IID_IFiberSequentialStream});
}

HRESULT CFiberSequentialStream::Read(void* buffer, ULONG count, ULONG* read) {
  if (buffer == nullptr || read == nullptr) return E_POINTER;
  if (m_mainFiber == nullptr) return E_PENDING;
  if (m_left == 0 && !m_ended) {
    if (GetCurrentFiber() == m_mainFiber || GetCurrentFiber() == nullptr) return E_PENDING;
    // Wait on the main fiber: it comes back with the next block or the end.
    SwitchToFiber(m_mainFiber);
  }
  // The fields are read after the switch because SetData changes them meanwhile. With 10 bytes
  // left and a count of 4, three calls give 4, 4 and 2; a short rest is not topped up from the
  // next block.
  const ULONG n = count < m_left ? count : m_left;
  if (n != 0) std::memcpy(buffer, m_data, n);
  m_data += n;
  m_left -= n;
  *read = n;
  return S_OK;
}

HRESULT CFiberSequentialStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT CFiberSequentialStream::SetMainFiber(void* fiber) {
  if (fiber == nullptr) return E_POINTER;
  m_mainFiber = fiber;
  return S_OK;
}

HRESULT CFiberSequentialStream::SetData(const void* data, ULONG length) {
  if (data == nullptr) return E_POINTER;
  m_data = static_cast<const BYTE*>(data);
  m_left = length;
  // A later block with data clears the end mark again.
  m_ended = length == 0;
  return S_OK;
}

}  // namespace Korv
