/*
 * Creates the pipeline's page object once its page is marked complete. Init leaves m_pool null, so
 * the parsing steps inherited from the base parse nothing for this level.
 */
#include "CXPSPagePartData.h"

#include "CException.h"
#include "CXPSFixedPage.h"
#include "CXPSReadFile.h"

namespace Korv {

CXPSPagePartData::CXPSPagePartData() = default;

CXPSPagePartData::~CXPSPagePartData() = default;

HRESULT CXPSPagePartData::Init(CSAXParserPool*, CXPSReadArchive* archive) {
  m_archive = archive;
  return S_OK;
}

// A failed read or a failed construction leaves the complete flag set, so a later call tries the
// same page again.
HRESULT CXPSPagePartData::CreatePart(IXPSPartRelationships* relationships, IUnknown** part) {
  if (!m_complete) return S_OK;
  if (m_created) {
    ClearFlags();
    return S_OK;
  }
  if (relationships == nullptr || part == nullptr) return E_POINTER;
  KORV_TRY {
    KORV_CHECK(m_archive != nullptr, E_PENDING);
    IXPSReadFile* file = new CXPSReadFile();
    HRESULT hr = m_archive->ReadInterleavedPart(file, m_partName.GetString());
    if (SUCCEEDED(hr)) {
      try {
        *part = static_cast<IFixedPage*>(new CXPSFixedPage(relationships, m_partName.GetString(), file, nullptr));
      } catch (...) {
        // The page has not taken over the file when its constructor throws, so the creating
        // reference must be dropped here.
        file->Release();
        throw;
      }
      m_created = true;
    }
    file->Release();
    KORV_CHECK_HR(hr);
    ClearFlags();
  }
  KORV_CATCH_RETURN
}

HRESULT CXPSPagePartData::SetParent(const CStringA& parentName) {
  KORV_TRY {
    const int slash = parentName.ReverseFind('/');
    if (!m_partName.IsEmpty() && m_partName[0] != '/' && slash >= 0) {
      // With the parent "/D/1/F.fdoc" the last slash is at 4, so "P/1.fpage" becomes
      // "/D/1/P/1.fpage".
      m_partName = parentName.Left(slash + 1) + m_partName;
    }
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
