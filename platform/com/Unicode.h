// Conversion between the "ANSI code page" (UTF-8 here) and UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "WinTypes.h"

#define CP_ACP 0u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u

// UTF-8 to UTF-16. Invalid or truncated sequences become U+FFFD; nothing past
// the input is read.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Length of a NUL-terminated UTF-16 string.
std::size_t WideLength(const WCHAR* text);

// The Win32 shapes. A source length of -1 means NUL-terminated, the NUL counted.
// With a zero output size the needed size is returned. Returns 0 on failure with
// the last error set (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER,
// ERROR_NO_UNICODE_TRANSLATION with MB_ERR_INVALID_CHARS).
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceLength, WCHAR* target,
                        int targetLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceLength, char* target,
                        int targetLength, const char* defaultChar, BOOL* usedDefault);

#define ERROR_NO_UNICODE_TRANSLATION 1113u
