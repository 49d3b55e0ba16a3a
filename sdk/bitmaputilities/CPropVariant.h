// An owned copy of one PROPVARIANT: built with PropVariantCopy, copied out the
// same way, cleared when destroyed. Copy failures are thrown.
#pragma once

#include "CException.h"
#include "com/PropVariant.h"

namespace Korv {

class CPropVariant {
 public:
  CPropVariant() { PropVariantInit(&m_value); }
  explicit CPropVariant(const PROPVARIANT& source) {
    PropVariantInit(&m_value);
    KORV_CHECK_HR(PropVariantCopy(&m_value, &source));
  }
  CPropVariant(const CPropVariant&) = delete;
  CPropVariant& operator=(const CPropVariant&) = delete;
  ~CPropVariant() { PropVariantClear(&m_value); }

  // Copies the value into *out (an empty PROPVARIANT); nothing when out is the
  // holder itself. E_POINTER for a null out.
  void CopyTo(PROPVARIANT* out) const {
    KORV_CHECK_POINTER(out);
    if (out == &m_value) return;
    KORV_CHECK_HR(PropVariantCopy(out, &m_value));
  }
  const PROPVARIANT& Get() const { return m_value; }

 private:
  PROPVARIANT m_value;
};

}  // namespace Korv
