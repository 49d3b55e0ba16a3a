/*
 * Copies, compares and hands out view settings, counting the page's references by hand: SetPage
 * and Assign take a new reference before dropping the old one, and whoever calls GetPage must
 * release what it returns.
 */
#include "CRenderSettings.h"

#include "CCritSecLock.h"

namespace Korv {

CRenderSettings::CRenderSettings() = default;

CRenderSettings::~CRenderSettings() {
  if (m_page != nullptr) m_page->Release();
}

void CRenderSettings::Assign(const CRenderSettings& other) {
  if (&other == this) return;
  CCritSecLock lock(m_lock);
  m_rotation.exchange(other.m_rotation.load());
  m_zoom.exchange(other.m_zoom.load());
  m_aliased.exchange(other.m_aliased.load());
  m_profilePath = other.m_profilePath;
  m_intent.exchange(other.m_intent.load());
  IPageGraphics* page = other.m_page;
  // Taken before the old page is released: when both records hold the same page, its count goes up
  // and back down without reaching zero.
  if (page != nullptr) page->AddRef();
  IPageGraphics* old = m_page;
  m_page = page;
  if (old != nullptr) old->Release();
}

bool CRenderSettings::Equals(const CRenderSettings& other) {
  if (&other == this) return true;
  CCritSecLock lock(m_lock);
  return m_rotation.load() == other.m_rotation.load() && m_zoom.load() == other.m_zoom.load() &&
         m_aliased.load() == other.m_aliased.load() && m_intent.load() == other.m_intent.load() &&
         m_page == other.m_page && m_profilePath == other.m_profilePath;
}

void CRenderSettings::SetPage(IPageGraphics* page) {
  if (page != nullptr) page->AddRef();
  IPageGraphics* old = nullptr;
  {
    CCritSecLock lock(m_lock);
    old = m_page;
    m_page = page;
  }
  // Released outside the lock: the last release of a page may take a while.
  if (old != nullptr) old->Release();
}

IPageGraphics* CRenderSettings::GetPage() {
  CCritSecLock lock(m_lock);
  // Counted under the lock, or SetPage on another thread could release the page between the read
  // and the AddRef.
  if (m_page != nullptr) m_page->AddRef();
  return m_page;
}

std::u16string CRenderSettings::GetProfilePath() {
  CCritSecLock lock(m_lock);
  return m_profilePath;
}

void CRenderSettings::SetProfilePath(const std::u16string& path) {
  std::u16string copy(path);  // an allocation failure leaves the record as it was
  CCritSecLock lock(m_lock);
  // copy now holds the old path, freed only after unlocking because locals are destroyed in
  // reverse order.
  m_profilePath.swap(copy);
}

}  // namespace Korv
