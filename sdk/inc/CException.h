// The one exception type of the SDK and the rule that turns it into an HRESULT at
// every interface boundary.
#pragma once

#include <exception>
#include <new>

#include "com/WinError.h"

namespace Korv {

class CException {
 public:
  // Records hr and line, and copies of file, the build date and "None".
  CException(HRESULT hr, const WCHAR* file, int line);
  // Same, with a description of the throw site's own.
  CException(HRESULT hr, const WCHAR* file, int line, const WCHAR* description);
  CException(const CException& other);
  CException& operator=(const CException& other);
  ~CException();

  void FreeStrings();
  void SetStrings(const WCHAR* file, const WCHAR* date, const WCHAR* description);
  // A process-heap copy of text; null for null or when out of memory. Never throws.
  static WCHAR* DuplicateString(const WCHAR* text);

  HRESULT hr;
  int line;
  WCHAR* file;
  WCHAR* date;
  WCHAR* description;
};

// Throws the last Win32 error of the calling thread as HRESULT_FROM_WIN32.
[[noreturn]] void ThrowLastError(const WCHAR* file, int line);

}  // namespace Korv

#define KORV_WIDE_(text) u"" text
#define KORV_WIDE(text) KORV_WIDE_(text)

// Raise a failure at this source line.
#define KORV_THROW(hr) throw ::Korv::CException((hr), KORV_WIDE(__FILE__), __LINE__)
#define KORV_THROW_DESC(hr, desc) throw ::Korv::CException((hr), KORV_WIDE(__FILE__), __LINE__, (desc))
#define KORV_THROW_LAST_ERROR() ::Korv::ThrowLastError(KORV_WIDE(__FILE__), __LINE__)
// Throws when a call failed.
#define KORV_CHECK_HR(expr)                   \
  do {                                        \
    const HRESULT korvHr_ = (expr);           \
    if (FAILED(korvHr_)) KORV_THROW(korvHr_); \
  } while (0)
// Throws hr when the condition does not hold.
#define KORV_CHECK(cond, hr) \
  do {                       \
    if (!(cond)) KORV_THROW(hr); \
  } while (0)
#define KORV_CHECK_POINTER(p) KORV_CHECK((p) != nullptr, E_POINTER)

// The boundary of every interface method and factory:
//   KORV_TRY { ...; } KORV_CATCH_RETURN
// returns S_OK after the body, or the HRESULT of what was thrown.
#define KORV_TRY try
#define KORV_CATCH_HR(target)                    \
  catch (const std::bad_alloc&) {                \
    (target) = E_OUTOFMEMORY;                    \
  }                                              \
  catch (const std::exception&) {                \
    (target) = E_FAIL;                           \
  }                                              \
  catch (const ::Korv::CException& korvError_) { \
    (target) = korvError_.hr;                    \
  }
#define KORV_CATCH_RETURN                        \
  catch (const std::bad_alloc&) {                \
    return E_OUTOFMEMORY;                        \
  }                                              \
  catch (const std::exception&) {                \
    return E_FAIL;                               \
  }                                              \
  catch (const ::Korv::CException& korvError_) { \
    return korvError_.hr;                        \
  }                                              \
  return S_OK;
// For methods that answer a truth value: any failure answers `value`.
#define KORV_CATCH_RETURN_VALUE(value) \
  catch (const std::bad_alloc&) {      \
    return (value);                    \
  }                                    \
  catch (const std::exception&) {      \
    return (value);                    \
  }                                    \
  catch (const ::Korv::CException&) {  \
    return (value);                    \
  }
