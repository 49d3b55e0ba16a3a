/*
 * Adapts a file object to IStream: Read, Write, Seek and Stat are forwarded, and exceptions become
 * HRESULTs so that none crosses the COM interface. The file object keeps the position.
 */
#include "CFileStream.h"

#include "CException.h"
#include "CReadOnlyFile.h"

namespace Korv {

CFileStream::CFileStream(const WCHAR* path) : m_file(std::make_unique<CReadOnlyFile>(path)) {}

// Defined here because unique_ptr needs the complete CReadOnlyFile to delete it, and the header
// only declares that class.
CFileStream::~CFileStream() = default;

HRESULT CFileStream::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CStreamImplBase::QueryInterface(riid, object), static_cast<IStream*>(this), riid,
                                 object, {&IID_IStream});
}

HRESULT CFileStream::Read(void* buffer, ULONG count, ULONG* read) {
  // Cleared before the attempt, so a read that throws at once still reports 0 bytes.
  if (read != nullptr) *read = 0;
  KORV_TRY { m_file->Read(buffer, count, read); }
  KORV_CATCH_RETURN
}

HRESULT CFileStream::Write(const void* buffer, ULONG count, ULONG* written) {
  KORV_TRY { m_file->Write(buffer, count, written); }
  KORV_CATCH_RETURN
}

HRESULT CFileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  KORV_TRY { m_file->Seek(move, origin, newPosition); }
  KORV_CATCH_RETURN
}

// The operations that return E_NOTIMPL leave their output arguments unwritten.
HRESULT CFileStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }

HRESULT CFileStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }

HRESULT CFileStream::Commit(DWORD) { return E_NOTIMPL; }

HRESULT CFileStream::Revert() { return E_NOTIMPL; }

HRESULT CFileStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT CFileStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT CFileStream::Stat(STATSTG* stat, DWORD flag) {
  KORV_TRY { m_file->Stat(stat, flag); }
  KORV_CATCH_RETURN
}

HRESULT CFileStream::Clone(IStream**) { return E_NOTIMPL; }

}  // namespace Korv
