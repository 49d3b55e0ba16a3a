/*
 * Passes reads on to the ZIP archive and translates names on the way: Read strips leading slashes
 * and NextPartName puts one back. Both reading methods go through Read, which opens an entry and
 * adds it to the caller's file object. Failures come back as HRESULTs; only the constructor can
 * throw.
 */
#include "CXPSReadArchive.h"

#include "CException.h"
#include "CZipArchive.h"
#include "PartNames.h"

namespace Korv {

CXPSReadArchive::CXPSReadArchive() { m_archive = new CZipArchive(); }

CXPSReadArchive::~CXPSReadArchive() {
  if (m_archive != nullptr) {
    m_archive->Finish();
    m_archive->Release();
  }
}

HRESULT CXPSReadArchive::SetStream(IPrintReadStream* stream) {
  if (m_archive == nullptr) return E_POINTER;
  if (stream == nullptr) return S_OK;
  return m_archive->SetReadStream(stream);
}

// With wholePart false, "/a.xml/[0].piece" opens just that one entry. Any other name, or wholePart
// true, goes to OpenInterleavedPart, which can join pieces. If no entry comes back, the file keeps
// its name but gets no piece.
HRESULT CXPSReadArchive::Read(IXPSReadFile* file, const char* name, bool wholePart) {
  KORV_TRY {
    KORV_CHECK(name != nullptr && file != nullptr, E_POINTER);
    KORV_CHECK(m_archive != nullptr, E_NOINTERFACE);
    while (*name == '/') ++name;
    const CStringA entryName(name);
    KORV_CHECK_HR(file->SetPartName(entryName.GetString()));
    IZipFile* entry = nullptr;
    if (!wholePart && IsPieceName(entryName)) {
      KORV_CHECK_HR(m_archive->OpenEntry(entryName.GetString(), &entry, FALSE));
    } else {
      KORV_CHECK_HR(m_archive->OpenInterleavedPart(entryName, &entry));
    }
    if (entry != nullptr) {
      const HRESULT hr = file->AddPiece(entryName.GetString(), entry);
      // The local reference is dropped before hr is checked, so a failing AddPiece does not leak
      // the entry.
      entry->Release();
      KORV_CHECK_HR(hr);
    }
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSReadArchive::ReadPart(IXPSReadFile* file, const char* name) { return Read(file, name, false); }

HRESULT CXPSReadArchive::ReadInterleavedPart(IXPSReadFile* file, const char* name) {
  return Read(file, name, true);
}

// The name is emptied before the archive is asked, so a failure does not leave the previous
// entry's name behind. "docs/a.xml" comes out as "/docs/a.xml".
HRESULT CXPSReadArchive::NextPartName(CStringA* name) {
  KORV_TRY {
    KORV_CHECK_POINTER(name);
    KORV_CHECK(m_archive != nullptr, E_NOINTERFACE);
    name->Empty();
    CStringA entryName;
    KORV_CHECK_HR(m_archive->NextEntryName(&entryName));
    if (!entryName.IsEmpty()) *name = "/" + entryName;
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSReadArchive::ResetFile(IXPSReadFile* file) {
  if (file == nullptr) return E_POINTER;
  return file->Reset();
}

HRESULT CXPSReadArchive::ReadPiece(const CStringA& name, LONG index, LONG* lastIndex, bool* found) {
  if (m_archive == nullptr) return E_NOINTERFACE;
  return m_archive->ReadPiece(name, index, lastIndex, found);
}

}  // namespace Korv
