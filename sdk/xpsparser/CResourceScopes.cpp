#include "CResourceScopes.h"

#include "CException.h"

namespace Korv {

void CResourceScopes::Store(const CComBSTR& key, SResourceEntry entry) {
  // Another holder shares the map: change a copy of it.
  if (m_current.use_count() > 1) m_current = std::make_shared<Map>(*m_current);
  (*m_current)[key] = std::move(entry);
}

const SResourceEntry* CResourceScopes::Find(const CComBSTR& key) const {
  if (const auto at = m_current->find(key); at != m_current->end()) return &at->second;
  for (auto scope = m_saved.rbegin(); scope != m_saved.rend(); ++scope) {
    if (const auto at = (*scope)->find(key); at != (*scope)->end()) return &at->second;
  }
  return nullptr;
}

void CResourceScopes::Open() {
  m_marks.push_back(m_saved.size());
  m_saved.push_back(m_current);
}

void CResourceScopes::Restore() {
  if (m_marks.empty()) KORV_THROW(E_UNEXPECTED);
  const std::size_t mark = m_marks.back();
  if (mark >= m_saved.size()) KORV_THROW(E_UNEXPECTED);
  // The saved map is shared and never changed; the current scope takes it
  // back and copies it when it next stores.
  m_current = std::const_pointer_cast<Map>(m_saved[mark]);
  m_saved.resize(mark);
  m_marks.pop_back();
}

void CResourceScopes::PushShared(const CResourceScopes& other) { m_saved.push_back(other.m_current); }

}  // namespace Korv
