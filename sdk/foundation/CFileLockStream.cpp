/*
 * Serves a file either through stream calls or as one mapped block of memory. Lock maps the whole
 * file and hands out the view; until Unlock, Read, Write and a second Lock fail with
 * E_ACCESSDENIED, while Seek and Stat keep working. Exceptions from the file object are turned
 * into HRESULTs at the interface.
 */
#include "CFileLockStream.h"

#include "CException.h"
#include "CReadOnlyFile.h"
#include "files/Files.h"

namespace Korv {

CFileLockStream::CFileLockStream(const WCHAR* path) : m_file(std::make_unique<CReadOnlyFile>(path)) {}

CFileLockStream::~CFileLockStream() {
  // A holder that never unlocked must not leave the view and mapping behind.
  if (IsLocked()) Unlock();
}

HRESULT CFileLockStream::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CLockStreamBase::QueryInterface(riid, object), static_cast<ILockStream*>(this),
                                 riid, object, {&IID_ILockStream, &IID_IStream});
}

HRESULT CFileLockStream::Read(void* buffer, ULONG count, ULONG* read) {
  KORV_TRY {
    KORV_CHECK(!IsLocked(), E_ACCESSDENIED);
    m_file->Read(buffer, count, read);
  }
  KORV_CATCH_RETURN
}

HRESULT CFileLockStream::Write(const void* buffer, ULONG count, ULONG* written) {
  KORV_TRY {
    KORV_CHECK(!IsLocked(), E_ACCESSDENIED);
    m_file->Write(buffer, count, written);
  }
  KORV_CATCH_RETURN
}

HRESULT CFileLockStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  KORV_TRY { m_file->Seek(move, origin, newPosition); }
  KORV_CATCH_RETURN
}

// This and the other unsupported stream calls return E_NOTIMPL without touching their arguments.
HRESULT CFileLockStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }

HRESULT CFileLockStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }

HRESULT CFileLockStream::Commit(DWORD) { return E_NOTIMPL; }

HRESULT CFileLockStream::Revert() { return E_NOTIMPL; }

HRESULT CFileLockStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT CFileLockStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT CFileLockStream::Stat(STATSTG* stat, DWORD flag) {
  KORV_TRY { m_file->Stat(stat, flag); }
  KORV_CATCH_RETURN
}

HRESULT CFileLockStream::Clone(IStream**) { return E_NOTIMPL; }

// The members and the caller's outputs are set only after both the mapping and the view exist, so
// a failed Lock changes neither. The size check keeps the cast to SIZE_T from cutting off a large
// file's length on a 32-bit build.
HRESULT CFileLockStream::Lock(void** data, ULONGLONG* size) {
  KORV_TRY {
    KORV_CHECK_POINTER(data);
    KORV_CHECK_POINTER(size);
    KORV_CHECK(m_file != nullptr && m_file->IsOpen(), E_PENDING);
    KORV_CHECK(!IsLocked(), E_ACCESSDENIED);
    const ULONGLONG fileSize = m_file->GetSize();
    KORV_CHECK(fileSize <= static_cast<ULONGLONG>(static_cast<SIZE_T>(-1)), E_OUTOFMEMORY);

    DWORD viewAccess = FILE_MAP_WRITE;
    HANDLE mapping = CreateFileMappingW(m_file->GetHandle(), nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (mapping == nullptr) {
      // If a writable mapping is refused, a read-only one is tried. The view must then ask for
      // read access too, and the caller must not write through the pointer.
      mapping = CreateFileMappingW(m_file->GetHandle(), nullptr, PAGE_READONLY, 0, 0, nullptr);
      if (mapping == nullptr) KORV_THROW_LAST_ERROR();
      viewAccess = FILE_MAP_READ;
    }
    void* view = MapViewOfFileEx(mapping, viewAccess, 0, 0, static_cast<SIZE_T>(fileSize), nullptr);
    if (view == nullptr) {
      // Drop the mapping so that a failed Lock does not leave the stream locked.
      const HRESULT hr = HResultFromLastError();
      // The error was saved first, as CloseHandle may change the last error.
      CloseHandle(mapping);
      KORV_THROW(hr);
    }
    m_mapping = mapping;
    m_view = view;
    *data = view;
    *size = fileSize;
  }
  KORV_CATCH_RETURN
}

// Ends the life of the pointer Lock gave out. Clearing both members makes a repeated call
// harmless.
void CFileLockStream::Unlock() {
  if (m_view != nullptr) UnmapViewOfFile(m_view);
  if (m_mapping != nullptr) CloseHandle(m_mapping);
  m_view = nullptr;
  m_mapping = nullptr;
}

}  // namespace Korv
