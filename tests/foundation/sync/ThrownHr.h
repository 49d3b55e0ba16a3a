// The HRESULT that a call throws as Korv::CException, S_OK when it throws nothing.
#pragma once

#include "CException.h"

template <class F>
HRESULT ThrownHr(F&& call) {
  try {
    call();
  } catch (const Korv::CException& error) {
    return error.hr;
  }
  return S_OK;
}
