/*
 * Guards a ZIP archive in write mode so that each part name is written once and the archive is
 * finished once. SetStream comes first, then any number of WriteEntry calls, then Finish, whose
 * result is kept for later calls.
 */
#include "CXPSWriteArchive.h"

#include "CException.h"
#include "CZipArchive.h"
#include "ZipFormat.h"

namespace Korv {

CXPSWriteArchive::CXPSWriteArchive() {
  m_archive = new (std::nothrow) CZipArchive();
  KORV_CHECK(m_archive != nullptr, E_OUTOFMEMORY);
}

CXPSWriteArchive::~CXPSWriteArchive() {
  if (m_archive != nullptr) {
    if (!m_finished) Finish();
    m_archive->Release();
    m_archive = nullptr;
  }
  // The stream is closed only after the archive has finished and been released, because finishing
  // still writes to it.
  if (m_stream != nullptr) {
    m_stream->Close();
    m_stream->Release();
    m_stream = nullptr;
  }
}

std::string CXPSWriteArchive::NameKey(const char* name) {
  std::string key(name);
  if (!key.empty() && key[0] == '/') key.erase(0, 1);
  for (char& ch : key) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return key;
}

HRESULT CXPSWriteArchive::SetStream(IPrintWriteStream* stream) {
  if (m_archive == nullptr) return E_POINTER;
  if (stream == nullptr) return S_OK;
  if (stream != m_stream) {
    // The new stream is held before the old one is let go. Setting the same stream again takes no
    // second reference.
    stream->AddRef();
    if (m_stream != nullptr) m_stream->Release();
    m_stream = stream;
  }
  return m_archive->SetWriteStream(m_stream);
}

HRESULT CXPSWriteArchive::WriteEntry(const char* name, const void* data, ULONG size, int method) {
  if (m_archive == nullptr) return E_NOINTERFACE;
  if (name == nullptr || data == nullptr) return E_POINTER;
  if (method != kZipMethodStored && method != kZipMethodDeflated) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  if (m_finished) return E_UNEXPECTED;
  KORV_TRY {
    bool& written = m_written[NameKey(name)];
    if (written) return S_OK;
    KORV_CHECK_HR(m_archive->AddEntry(name, data, size, static_cast<ULONG>(method)));
    written = true;
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSWriteArchive::Flush() {
  if (m_archive == nullptr) return E_NOINTERFACE;
  return m_archive->Flush();
}

HRESULT CXPSWriteArchive::Finish() {
  if (m_archive == nullptr) return E_NOINTERFACE;
  if (!m_finished) {
    // Set before the call, so a failed finish isn't repeated by a later call or by the destructor.
    m_finished = true;
    m_finishResult = m_archive->Finish();
  }
  return m_finishResult;
}

}  // namespace Korv
