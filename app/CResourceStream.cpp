/*
 * Serves a resource's bytes straight from the loaded module data, without a buffer of its own. The
 * constructor either fills in data, size and position together or leaves m_data null, which Read,
 * Seek and Stat test through IsLoaded. Read and Seek share m_position, and nothing here locks it.
 */
#include "CResourceStream.h"

#include <cstring>

namespace Korv {

CResourceStream::CResourceStream(WORD id) {
  HMODULE module = GetResourceModule();
  HRSRC found = FindResourceExW(module, u"ICCPROFILE", MAKEINTRESOURCEW(id), LANG_NEUTRAL);
  if (found == nullptr) return;
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return;
  const void* data = LockResource(loaded);
  // m_resource is still null at this point, so the destructor would not free this handle.
  if (data == nullptr) {
    FreeResource(loaded);
    return;
  }
  m_resource = loaded;
  m_data = static_cast<const unsigned char*>(data);
  m_size = SizeofResource(module, found);
  m_position = 0;
}

CResourceStream::~CResourceStream() {
  if (m_resource != nullptr) FreeResource(m_resource);
}

HRESULT CResourceStream::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CStreamImplBase::QueryInterface(riid, object), static_cast<IStream*>(this), riid,
                                 object, {&IID_IStream});
}

HRESULT CResourceStream::Read(void* buffer, ULONG count, ULONG* read) {
  // Cleared before the checks, so a failed read reports 0 bytes.
  if (read != nullptr) *read = 0;
  if (buffer == nullptr) return E_POINTER;
  if (!IsLoaded()) return E_PENDING;
  // The test keeps the unsigned subtraction from wrapping when a seek went past the end. With size
  // 10, position 8 and count 5, left is 2 and 2 bytes are copied; at position 12, left is 0.
  const std::uint64_t left = m_position < m_size ? m_size - m_position : 0;
  const auto copied = static_cast<ULONG>(left < count ? left : count);
  if (copied != 0) std::memcpy(buffer, m_data + m_position, copied);
  m_position += copied;
  if (read != nullptr) *read = copied;
  return S_OK;
}

HRESULT CResourceStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  if (!IsLoaded()) return E_PENDING;
  HRESULT result = S_OK;
  std::uint64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = m_position; break;
    case STREAM_SEEK_END: base = m_size; break;
    default: result = E_INVALIDARG; break;
  }
  if (SUCCEEDED(result)) {
    const std::int64_t offset = move.QuadPart;
    if (offset < 0) {
      // The magnitude of the most negative offset does not fit a signed value.
      const std::uint64_t back = static_cast<std::uint64_t>(-(offset + 1)) + 1;
      // Compared before subtracting, as the unsigned result would wrap. From the end of a 10-byte
      // resource, -3 gives back = 3 and position 7, while -11 is refused.
      if (back > base) {
        result = E_INVALIDARG;  // before the start
      } else {
        m_position = base - back;
      }
    } else {
      const auto forward = static_cast<std::uint64_t>(offset);
      // Tests the room left above base, because the sum itself would wrap to a small offset.
      if (forward > UINT64_MAX - base) {
        result = E_INVALIDARG;  // beyond any offset
      } else {
        m_position = base + forward;
      }
    }
  }
  // Also reached after a refused move or unknown origin, where m_position is unchanged.
  if (newPosition != nullptr) newPosition->QuadPart = m_position;
  return result;
}

HRESULT CResourceStream::Stat(STATSTG* stat, DWORD flag) {
  if (stat == nullptr) return E_POINTER;
  if (!IsLoaded()) return E_PENDING;
  if (flag > STATFLAG_NONAME) return E_INVALIDARG;
  // Leaves the name pointer null, so with either accepted flag the caller has no name to free.
  std::memset(stat, 0, sizeof *stat);
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = m_size;
  stat->grfMode = 0;
  stat->grfLocksSupported = LOCK_WRITE;
  return S_OK;
}

HRESULT CResourceStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT CResourceStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT CResourceStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT CResourceStream::Commit(DWORD) { return E_NOTIMPL; }
HRESULT CResourceStream::Revert() { return E_NOTIMPL; }
HRESULT CResourceStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT CResourceStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT CResourceStream::Clone(IStream**) { return E_NOTIMPL; }

}  // namespace Korv
