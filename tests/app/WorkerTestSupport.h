// Small helpers of the worker suites.
#pragma once

#include <functional>

#include "CException.h"

namespace Korv::Testing {

// The HRESULT a call throws, or S_OK when it returns.
inline HRESULT ThrownBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const CException& error) {
    return error.hr;
  }
  return S_OK;
}

}  // namespace Korv::Testing
