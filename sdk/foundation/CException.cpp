/*
 * Carries an HRESULT with its source position, build date and description. Each exception owns
 * heap copies of its strings, so copies can outlive one another, and the strings are freed in
 * FreeStrings.
 */
#include "CException.h"

#include <cstring>

#include "com/LastError.h"
#include "com/Unicode.h"
#include "memory/Memory.h"

namespace Korv {

namespace {
// The date on which this source file was compiled, not the time of the throw.
const WCHAR kBuildDate[] = KORV_WIDE(__DATE__);
const WCHAR kNone[] = u"None";
}  // namespace

CException::CException(HRESULT hr, const WCHAR* file, int line) : CException(hr, file, line, kNone) {}

// The fields start as null and stay null where a copy cannot be allocated, so running out of
// memory here does not raise a second exception.
CException::CException(HRESULT hr, const WCHAR* file, int line, const WCHAR* description)
    : hr(hr), line(line), file(nullptr), date(nullptr), description(nullptr) {
  if (file != nullptr) this->file = DuplicateString(file);
  this->date = DuplicateString(kBuildDate);
  this->description = DuplicateString(description);
}

CException::CException(const CException& other)
    : hr(other.hr), line(other.line), file(nullptr), date(nullptr), description(nullptr) {
  // SetStrings frees the old fields first, which is why they must be null by now.
  SetStrings(other.file, other.date, other.description);
}

CException& CException::operator=(const CException& other) {
  if (this != &other) {
    hr = other.hr;
    line = other.line;
    SetStrings(other.file, other.date, other.description);
  }
  return *this;
}

CException::~CException() { FreeStrings(); }

void CException::FreeStrings() {
  for (WCHAR** field : {&file, &date, &description}) {
    if (*field != nullptr) {
      HeapFree(GetProcessHeap(), 0, *field);
      *field = nullptr;
    }
  }
}

void CException::SetStrings(const WCHAR* newFile, const WCHAR* newDate, const WCHAR* newDescription) {
  // Copy before freeing, so that passing our own strings back in works.
  WCHAR* f = DuplicateString(newFile);
  WCHAR* d = DuplicateString(newDate);
  WCHAR* s = DuplicateString(newDescription);
  FreeStrings();
  file = f;
  date = d;
  description = s;
}

WCHAR* CException::DuplicateString(const WCHAR* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = WideLength(text);
  // Two bytes per character plus the terminator: "abc" takes 2 * (3 + 1) = 8 bytes.
  auto* copy = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, 2 * (length + 1)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, 2 * (length + 1));
  return copy;
}

void ThrowLastError(const WCHAR* file, int line) { throw CException(HResultFromLastError(), file, line); }

}  // namespace Korv
