// The package writer's way into the ZIP file of a new package: one ZIP archive
// in write mode over the output stream, written at most once per entry name.
// Names are compared as part names are: one leading "/" dropped (the ZIP
// entry drops it too) and ASCII letters folded, so "/A.xml", "a.xml" and
// "/a.XML" are one entry.
//
// Finish writes the central directory and the end record and flushes; after
// it no entry can be added. The destructor finishes an archive that was not
// finished (dropping the result) and closes the output stream.
#pragma once

#include <map>
#include <string>

#include "IZipArchive.h"
#include "atl/CString.h"
#include "pipeline/Pipeline.h"

namespace Korv {

class CXPSWriteArchive {
 public:
  // Throws E_OUTOFMEMORY when the ZIP archive cannot be made.
  CXPSWriteArchive();
  virtual ~CXPSWriteArchive();
  CXPSWriteArchive(const CXPSWriteArchive&) = delete;
  CXPSWriteArchive& operator=(const CXPSWriteArchive&) = delete;

  // Holds stream and makes it the archive's output. A null stream changes
  // nothing and succeeds.
  virtual HRESULT SetStream(IPrintWriteStream* stream);
  // Writes one entry unless one of the same name was written (S_OK then).
  // Checks, in order: E_POINTER for a null name or null data (also for size
  // 0), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) for a method other than 0 or
  // 8, E_UNEXPECTED once finished. A failed entry may be written again.
  virtual HRESULT WriteEntry(const char* name, const void* data, ULONG size, int method);
  // Passes the cached bytes to the output stream.
  virtual HRESULT Flush();
  // Central directory, end record, flush; a second call answers the first
  // call's result.
  virtual HRESULT Finish();

  IPrintWriteStream* GetStream() const noexcept { return m_stream; }
  bool IsFinished() const noexcept { return m_finished; }

  // The key under which a part name is known: one leading "/" dropped, ASCII
  // letters lower-cased.
  static std::string NameKey(const char* name);

 private:
  IZipArchive* m_archive = nullptr;
  // Key -> whether the entry was written.
  std::map<std::string, bool> m_written;
  IPrintWriteStream* m_stream = nullptr;
  bool m_finished = false;
  HRESULT m_finishResult = S_OK;
};

}  // namespace Korv
