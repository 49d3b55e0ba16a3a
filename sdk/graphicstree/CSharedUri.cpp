#include "CSharedUri.h"

#include <cstring>
#include <new>

#include "CException.h"

namespace Korv {

// Held per thread, so that no lock guards it; the reference it keeps goes
// when the thread ends.
class CSharedUri::CLast {
 public:
  ~CLast() {
    if (m_uri != nullptr) m_uri->Release();
  }
  CSharedUri* Get() const { return m_uri; }
  // Keeps uri (a reference passed in) in place of the string held.
  void Keep(CSharedUri* uri) noexcept {
    if (m_uri != nullptr) m_uri->Release();
    m_uri = uri;
  }

 private:
  CSharedUri* m_uri = nullptr;
};

CSharedUri::CLast& CSharedUri::Last() {
  thread_local CLast last;
  return last;
}

bool CSharedUri::Holds(BSTR text) const {
  const UINT length = SysStringLen(text);
  return length == SysStringLen(m_text) && std::memcmp(text, m_text, length * sizeof(OLECHAR)) == 0;
}

CSharedUri* CSharedUri::Acquire(BSTR text) {
  CLast& kept = Last();
  CSharedUri* const last = kept.Get();
  if (last != nullptr && last->Holds(text)) {
    last->AddRef();
    return last;
  }
  BSTR copy = SysAllocStringLen(text, SysStringLen(text));
  KORV_CHECK(copy != nullptr, E_OUTOFMEMORY);
  CSharedUri* made = new (std::nothrow) CSharedUri(copy);
  if (made == nullptr) {
    SysFreeString(copy);
    KORV_THROW(E_OUTOFMEMORY);
  }
  // One reference for the caller, one for this thread.
  made->AddRef();
  kept.Keep(made);
  return made;
}

void CSharedUri::Release() noexcept {
  if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace Korv
