/*
 * Builds the error text of a failed parse in two stages. NoteFailedAttribute stores the attribute
 * in a thread-local record while the exception is still travelling; DescribeParseFailure, called
 * from a catch block, turns the exception into an HRESULT, uses up the record and sets the
 * composed text as the error description. Both are noexcept, so a failure in here costs only the
 * detail.
 */
#include "ParseFailure.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include "CException.h"
#include "com/ErrorInfo.h"

namespace Korv {

namespace {

// Values are quoted up to this many UTF-16 code units.
constexpr std::size_t kValueLimit = 64;

struct SFailedAttribute {
  bool noted = false;
  std::u16string name;
  std::u16string value;
};

thread_local SFailedAttribute t_attribute;

}  // namespace

void NoteFailedAttribute(CSubString name, CSubString value) noexcept {
  try {
    const std::u16string_view text = value.View();
    // Keeps one unit more than the limit, so that ComposeParseFailure can tell a longer value from
    // one of exactly 64: of 100 units 65 are kept, shown as 64 and an ellipsis.
    std::size_t cut = std::min(text.size(), kValueLimit + 1);
    // Never between the halves of a surrogate pair.
    if (cut > 0 && cut < text.size() && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    t_attribute.name.assign(name.View());
    t_attribute.value.assign(text.substr(0, cut));
    // Set last, so a failed assignment never leaves a half-written pair marked as valid.
    t_attribute.noted = true;
  } catch (...) {
    t_attribute.noted = false;
  }
}

void ForgetFailedAttribute() noexcept { t_attribute.noted = false; }

std::u16string ComposeParseFailure(std::u16string_view text, std::u16string_view element,
                                   std::u16string_view attribute, std::u16string_view value, bool hasAttribute) {
  std::u16string out(text);
  const auto part = [&](std::u16string_view label, std::u16string_view what) {
    // Nothing goes before the very first part, a colon follows the bare text, and commas come
    // after that.
    out += out.empty() ? u"" : (out.size() == text.size() ? u": " : u", ");
    out += label;
    out += what;
  };
  if (!element.empty()) part(u"element ", element);
  if (hasAttribute) {
    part(u"attribute ", attribute);
    std::u16string quoted = u"\"";
    if (value.size() > kValueLimit) {
      quoted.append(value.substr(0, kValueLimit));
      quoted += u"\u2026";
    } else {
      quoted.append(value);
    }
    quoted += u"\"";
    part(u"value ", quoted);
  }
  return out;
}

HRESULT DescribeParseFailure(CSubString element) noexcept {
  HRESULT hr = E_FAIL;
  const WCHAR* description = nullptr;
  try {
    // Rethrows the caller's current exception to sort it by type; with none being handled, this
    // would terminate the process.
    throw;
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (const std::exception&) {
    hr = E_FAIL;
  } catch (const CException& error) {
    hr = error.hr;
    description = error.description;
  } catch (...) {
    hr = E_FAIL;
  }
  const bool noted = t_attribute.noted;
  t_attribute.noted = false;
  try {
    std::u16string_view text;
    if (description != nullptr && std::u16string_view(description) != u"None") text = description;
    if (text.empty()) {
      IErrorInfo* deeper = nullptr;
      if (GetErrorInfo(0, &deeper) == S_OK && deeper != nullptr) {
        // GetErrorInfo takes the object off the thread, so it must be put back for the caller to
        // find it.
        SetErrorInfo(0, deeper);
        deeper->Release();
        return hr;
      }
    }
    const std::u16string composed = ComposeParseFailure(text, element.View(), t_attribute.name, t_attribute.value, noted);
    SetErrorDescription(composed.c_str());
  } catch (...) {
    // The HRESULT still tells the failure.
  }
  return hr;
}

}  // namespace Korv
