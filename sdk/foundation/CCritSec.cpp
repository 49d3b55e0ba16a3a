/*
 * Ties a critical section to an object's lifetime; construction throws if initialization fails.
 */
#include "CCritSec.h"

namespace Korv {

CCritSec::CCritSec() : m_section{} {
  if (!InitializeCriticalSectionAndSpinCount(&m_section, kSpinCount)) ThrowLastError();
}

CCritSec::~CCritSec() { DeleteCriticalSection(&m_section); }

void CCritSec::ThrowLastError() { KORV_THROW_LAST_ERROR(); }

}  // namespace Korv
