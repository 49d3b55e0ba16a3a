/*
 * Writes bytes to a C FILE and keeps a failure in mind until the close. The constructor opens the
 * file, Write appends and remembers a short write, and Finish closes the file and joins that
 * memory with the results of flush and close.
 */
#include "COutputFileStream.h"

namespace Korv {

COutputFileStream::COutputFileStream(const char* path, bool fresh) {
  if (path != nullptr) m_file = std::fopen(path, fresh ? "wbx" : "wb");
}

COutputFileStream::~COutputFileStream() {
  if (m_file != nullptr) std::fclose(m_file);
}

HRESULT COutputFileStream::Read(void*, ULONG, ULONG* read) {
  if (read != nullptr) *read = 0;
  return E_NOTIMPL;
}

HRESULT COutputFileStream::Write(const void* buffer, ULONG count, ULONG* written) {
  if (written != nullptr) *written = 0;
  if (buffer == nullptr && count != 0) return E_POINTER;
  if (m_file == nullptr) return E_UNEXPECTED;
  const std::size_t done = count == 0 ? 0 : std::fwrite(buffer, 1, count, m_file);
  if (written != nullptr) *written = static_cast<ULONG>(done);
  if (done != count) {
    m_failed = true;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT COutputFileStream::Finish() {
  if (m_file == nullptr) return m_failed ? E_FAIL : S_OK;
  // Both calls run before either result is judged, so a failed flush still closes the file.
  const bool flushed = std::fflush(m_file) == 0;
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  return flushed && closed && !m_failed ? S_OK : E_FAIL;
}

}  // namespace Korv
