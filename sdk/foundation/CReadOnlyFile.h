// A file opened for reading and the IStream operations on it, shared by the file
// streams. Failures are thrown as Korv::CException.
#pragma once

#include "com/Streams.h"

namespace Korv {

class CReadOnlyFile {
 public:
  // E_POINTER for a null path; the last error when the file cannot be opened.
  explicit CReadOnlyFile(const WCHAR* path);
  ~CReadOnlyFile();
  CReadOnlyFile(const CReadOnlyFile&) = delete;
  CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;

  HANDLE GetHandle() const { return m_file; }
  bool IsOpen() const;

  // *read (when given) is set to 0 first; reading at the end gives 0 bytes.
  void Read(void* buffer, ULONG count, ULONG* read);
  // The file is opened for reading: writes fail with access denied.
  void Write(const void* buffer, ULONG count, ULONG* written);
  // *newPosition (when given) is set to 0 first.
  void Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition);
  // Type, size, times, grfMode (read-only only for a file whose one attribute is
  // read-only) and LOCK_WRITE; no name.
  void Stat(STATSTG* stat, DWORD flag);
  // The file's full size.
  ULONGLONG GetSize();

 private:
  HANDLE m_file;
};

}  // namespace Korv
