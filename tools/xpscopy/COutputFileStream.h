// A new file written from the start as a sequential stream. Write failures
// are answered as STG_E_MEDIUMFULL-like E_FAIL codes; Finish flushes and
// closes the file and reports what the C library reported.
#pragma once

#include <cstdio>

#include "CSequentialStreamBase.h"

namespace Korv {

class COutputFileStream : public CSequentialStreamBase {
 public:
  // Creates (or truncates) the file; IsOpen tells whether that worked. With
  // fresh set only a file that does not exist yet is created.
  explicit COutputFileStream(const char* path, bool fresh = false);
  ~COutputFileStream() override;

  bool IsOpen() const noexcept { return m_file != nullptr; }

  // E_NOTIMPL: the stream only writes.
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  // E_FAIL when the file takes fewer bytes; E_UNEXPECTED once finished.
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
  // Flushes and closes the file: E_FAIL when either fails or a write failed.
  HRESULT Finish();

 private:
  std::FILE* m_file = nullptr;
  bool m_failed = false;
};

}  // namespace Korv
