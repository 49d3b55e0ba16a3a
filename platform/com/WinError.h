// HRESULT values, Win32 error numbers and the rules between them.
#pragma once

#include "WinTypes.h"

// Tests the sign bit alone, so S_FALSE (1) counts as success. Code that must tell it from S_OK has
// to compare the value itself.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// The constants below have the top bit set and do not fit a signed 32-bit literal; the conversion
// makes them negative, which is what FAILED looks for.
inline constexpr HRESULT MakeHResult(std::uint32_t v) { return static_cast<HRESULT>(v); }

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL MakeHResult(0x80004001u)
#define E_NOINTERFACE MakeHResult(0x80004002u)
#define E_POINTER MakeHResult(0x80004003u)
#define E_ABORT MakeHResult(0x80004004u)
#define E_FAIL MakeHResult(0x80004005u)
#define E_UNEXPECTED MakeHResult(0x8000FFFFu)
#define E_PENDING MakeHResult(0x8000000Au)
// The 0x8007xxxx values are Win32 numbers in HRESULT form: the low 16 bits here are 5,
// ERROR_ACCESS_DENIED.
#define E_ACCESSDENIED MakeHResult(0x80070005u)
#define E_HANDLE MakeHResult(0x80070006u)
// Carries 14, ERROR_OUTOFMEMORY. ERROR_NOT_ENOUGH_MEMORY (8) converts to 0x80070008 instead, so a
// comparison with E_OUTOFMEMORY misses it.
#define E_OUTOFMEMORY MakeHResult(0x8007000Eu)
#define E_INVALIDARG MakeHResult(0x80070057u)
// 0x7A is 122, so this equals HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER).
#define STRSAFE_E_INSUFFICIENT_BUFFER MakeHResult(0x8007007Au)
#define CLASS_E_NOAGGREGATION MakeHResult(0x80040110u)
#define REGDB_E_CLASSNOTREG MakeHResult(0x80040154u)
#define DISP_E_TYPEMISMATCH MakeHResult(0x80020005u)
#define DISP_E_BADVARTYPE MakeHResult(0x80020008u)
#define DISP_E_OVERFLOW MakeHResult(0x8002000Au)
#define STG_E_INVALIDFUNCTION MakeHResult(0x80030001u)
#define STG_E_INVALIDPOINTER MakeHResult(0x80030009u)

// Imaging component failures.
#define WINCODEC_ERR_WRONGSTATE MakeHResult(0x88982F04u)
#define WINCODEC_ERR_ALREADYLOCKED MakeHResult(0x88982F0Du)
#define WINCODEC_ERR_PROPERTYNOTFOUND MakeHResult(0x88982F40u)
#define WINCODEC_ERR_COMPONENTNOTFOUND MakeHResult(0x88982F50u)
#define WINCODEC_ERR_COMPONENTINITIALIZEFAILURE MakeHResult(0x88982F51u)
#define WINCODEC_ERR_BADIMAGE MakeHResult(0x88982F60u)
#define WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT MakeHResult(0x88982F80u)
#define WINCODEC_ERR_UNSUPPORTEDOPERATION MakeHResult(0x88982F81u)
#define WINCODEC_ERR_INSUFFICIENTBUFFER MakeHResult(0x88982F8Cu)
#define WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE MakeHResult(0x88982F8Eu)

// Win32 error numbers the system observes.
#define ERROR_SUCCESS 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_DATA 13u
#define ERROR_OUTOFMEMORY 14u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_BROKEN_PIPE 109u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_MORE_DATA 234u
#define WAIT_TIMEOUT 258u
#define ERROR_ARITHMETIC_OVERFLOW 534u
#define ERROR_NOACCESS 998u
#define ERROR_FILE_INVALID 1006u
#define ERROR_INVALID_USER_BUFFER 1784u
#define ERROR_NOT_FOUND 1168u
#define ERROR_TIMEOUT 1460u
#define ERROR_COLORSPACE_MISMATCH 2021u
#define ERROR_INVALID_PROFILE 2011u
#define ERROR_INVALID_COLORSPACE 2017u
#define ERROR_INVALID_TRANSFORM 2020u

// The published rule: codes <= 0 pass through, others keep their low 16 bits
// under facility WIN32 with the failure bit.
inline constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t code) {
  // Code 2 becomes 0x80070002. 0 stays S_OK, and a value that is already a failing HRESULT is
  // negative when signed and comes back unchanged, so converting twice does no harm.
  return static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code)
                                         : static_cast<HRESULT>((code & 0x0000FFFFu) | 0x80070000u);
}

// Undoes the conversion only for facility 7; for other facilities the low 16 bits are not a Win32
// number. 0x80070005 gives 5.
inline constexpr std::uint32_t HRESULT_CODE(HRESULT hr) { return static_cast<std::uint32_t>(hr) & 0xFFFFu; }
inline constexpr std::uint32_t HRESULT_FACILITY(HRESULT hr) {
  // The mask drops the failure bit and the two bits below it: 0x80070005 shifts to 0x8007 and
  // leaves 7.
  return (static_cast<std::uint32_t>(hr) >> 16) & 0x1FFFu;
}
