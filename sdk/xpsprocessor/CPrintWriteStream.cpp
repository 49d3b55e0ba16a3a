/*
 * Collects written bytes in m_buffer, where m_total is both the length so far and the offset of
 * the next write. WriteBytes accepts data until Close, and GetData hands out the block only after
 * it. Closing is final, as nothing here clears m_closed again.
 */
#include "CPrintWriteStream.h"

#include <cstring>

#include "CException.h"

namespace Korv {

CPrintWriteStream::CPrintWriteStream() {
  if (m_buffer.GetCapacity() == 0) KORV_THROW(E_OUTOFMEMORY);
}

CPrintWriteStream::~CPrintWriteStream() { m_closed = true; }

HRESULT CPrintWriteStream::QueryInterface(REFIID riid, void** object) {
  const HRESULT hr = CPrintWriteStreamBaseT<IXPSWriteStream>::QueryInterface(riid, object);
  return QueryInterfaceAfterBase(hr, static_cast<IXPSWriteStream*>(this), riid, object, {&IID_IXPSWriteStream});
}

// The sum is formed in 64 bits because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in a ULONG and pass
// the limit check.
HRESULT CPrintWriteStream::WriteBytes(const void* data, ULONG count, ULONG* written) {
  KORV_TRY {
    KORV_CHECK(data != nullptr && written != nullptr, E_POINTER);
    KORV_CHECK(!m_closed, E_UNEXPECTED);
    *written = 0;
    const ULONGLONG total = static_cast<ULONGLONG>(m_total) + count;
    KORV_CHECK(total <= 0xFFFFFFFFULL, E_OUTOFMEMORY);
    void* block = nullptr;
    KORV_CHECK_HR(m_buffer.Reserve(static_cast<std::size_t>(total), &block));
    if (count > 0) std::memcpy(static_cast<BYTE*>(block) + m_total, data, count);
    m_total = static_cast<ULONG>(total);
    *written = count;
  }
  KORV_CATCH_RETURN
}

void CPrintWriteStream::Close() { m_closed = true; }

// Both outputs are cleared before the checks, so they hold null and 0 on failure.
HRESULT CPrintWriteStream::GetData(void** data, ULONG* size) {
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  if (data == nullptr || size == nullptr) return E_POINTER;
  if (!m_closed) return E_UNEXPECTED;
  KORV_TRY {
    void* block = nullptr;
    KORV_CHECK_HR(m_buffer.GetPointer(0, m_total, &block));
    *data = block;
    *size = m_total;
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
