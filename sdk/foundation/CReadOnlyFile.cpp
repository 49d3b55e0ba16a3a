/*
 * Opens one file for reading and carries out stream-style operations on its Win32 handle. The
 * constructor acquires the handle and the destructor closes it. Read and Seek share the handle's
 * one file pointer, so the result of a read depends on the calls before it. Failed checks and
 * failed system calls are thrown, with E_PENDING when no handle is held.
 */
#include "CReadOnlyFile.h"

#include <cstring>

#include "CException.h"
#include "files/Files.h"

namespace Korv {

CReadOnlyFile::CReadOnlyFile(const WCHAR* path) : m_file(INVALID_HANDLE_VALUE) {
  KORV_CHECK_POINTER(path);
  // While this handle is open, others may open the file for reading, but their attempts to open it
  // for writing fail.
  m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) KORV_THROW_LAST_ERROR();
}

CReadOnlyFile::~CReadOnlyFile() {
  if (IsOpen()) CloseHandle(m_file);
}

bool CReadOnlyFile::IsOpen() const { return m_file != INVALID_HANDLE_VALUE && m_file != nullptr; }

void CReadOnlyFile::Read(void* buffer, ULONG count, ULONG* read) {
  if (read != nullptr) *read = 0;
  KORV_CHECK(IsOpen(), E_PENDING);
  DWORD done = 0;
  if (!ReadFile(m_file, buffer, count, &done, nullptr)) KORV_THROW_LAST_ERROR();
  if (read != nullptr) *read = done;
}

void CReadOnlyFile::Write(const void* buffer, ULONG count, ULONG* written) {
  if (written != nullptr) *written = 0;
  KORV_CHECK(IsOpen(), E_PENDING);
  DWORD done = 0;
  if (!WriteFile(m_file, buffer, count, &done, nullptr)) KORV_THROW_LAST_ERROR();
  if (written != nullptr) *written = done;
}

// A target before the start of the file fails and is thrown; one beyond the end is accepted.
void CReadOnlyFile::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  if (newPosition != nullptr) newPosition->QuadPart = 0;
  KORV_CHECK(IsOpen(), E_PENDING);
  // The stream origins are the file pointer's methods.
  static_assert(STREAM_SEEK_SET == FILE_BEGIN && STREAM_SEEK_CUR == FILE_CURRENT && STREAM_SEEK_END == FILE_END);
  LARGE_INTEGER position;
  position.QuadPart = 0;
  if (!SetFilePointerEx(m_file, move, &position, origin)) KORV_THROW_LAST_ERROR();
  if (newPosition != nullptr) newPosition->QuadPart = static_cast<ULONGLONG>(position.QuadPart);
}

void CReadOnlyFile::Stat(STATSTG* stat, DWORD flag) {
  KORV_CHECK_POINTER(stat);
  std::memset(stat, 0, sizeof(*stat));
  // The structure is already zeroed here, so a refused flag leaves zeros behind. The name stays
  // null for STATFLAG_DEFAULT too.
  KORV_CHECK(flag == STATFLAG_DEFAULT || flag == STATFLAG_NONAME, E_INVALIDARG);
  KORV_CHECK(IsOpen(), E_PENDING);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(m_file, &info)) KORV_THROW_LAST_ERROR();
  stat->type = STGTY_STREAM;
  // The high half is widened before the shift, which a 32-bit value could not take: high 1 and low
  // 5 give 4294967301.
  stat->cbSize.QuadPart = (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stat->mtime = info.ftLastWriteTime;
  stat->ctime = info.ftCreationTime;
  stat->atime = info.ftLastAccessTime;
  stat->grfMode = info.dwFileAttributes == FILE_ATTRIBUTE_READONLY ? STGM_READ : STGM_READWRITE;
  stat->grfLocksSupported = LOCK_WRITE;
}

// Asks the system afresh on each call and leaves the file pointer where it is.
ULONGLONG CReadOnlyFile::GetSize() {
  KORV_CHECK(IsOpen(), E_PENDING);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(m_file, &info)) KORV_THROW_LAST_ERROR();
  return (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

}  // namespace Korv
