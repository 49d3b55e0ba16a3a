#include "PartNames.h"

#include <climits>
#include <string>
#include <vector>

#include "CException.h"
#include "com/Unicode.h"

namespace Korv {

BSTR AnsiToBstr(const char* text) {
  if (text == nullptr) return nullptr;
  const int count = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
  if (count <= 0) return nullptr;
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(count - 1));
  if (result == nullptr) return nullptr;
  if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, result, count) != count) {
    SysFreeString(result);
    return nullptr;
  }
  return result;
}

namespace {

// The byte-wise (or code-unit-wise) walk shared by the two forms. UTF-8 never
// puts "/" or "\" inside a multibyte sequence, so the walk is exact.
template <class TChar>
HRESULT NormaliseText(std::basic_string<TChar>& name) {
  using String = std::basic_string<TChar>;
  if (name.empty()) return E_INVALIDARG;
  for (TChar& ch : name) {
    if (ch == TChar('\\')) ch = TChar('/');
  }

  bool absolute = name[0] == TChar('/');
  const String work = absolute ? name.substr(1) : name;

  std::vector<String> segments;
  std::size_t start = 0;
  for (std::size_t i = 0; i < work.size(); ++i) {
    if (work[i] == TChar('/')) {
      segments.push_back(work.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  const String tail = work.substr(start);

  const String dot{TChar('.'), TChar('/')};
  const String dotDot{TChar('.'), TChar('.'), TChar('/')};

  bool changed = false;
  std::vector<String> kept;
  kept.reserve(segments.size());
  for (String& segment : segments) {
    if (segment == dot) {
      changed = true;
    } else {
      kept.push_back(std::move(segment));
    }
  }

  // Each ".." removes itself and the nearest segment before it still standing;
  // the standing segments are kept on a stack, so a name of many ".." segments
  // costs one pass.
  std::vector<std::size_t> standing;
  standing.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] != dotDot) {
      standing.push_back(i);
      continue;
    }
    kept[i].clear();
    changed = true;
    if (i == 0) {
      absolute = true;
      continue;
    }
    if (standing.empty()) return E_UNEXPECTED;
    kept[standing.back()].clear();
    standing.pop_back();
  }

  if (!changed) return S_OK;
  String rebuilt;
  if (absolute) rebuilt.push_back(TChar('/'));
  for (const String& segment : kept) rebuilt += segment;
  rebuilt += tail;
  // A name made only of "./" segments would come out empty, which no name may be.
  if (rebuilt.empty()) return E_INVALIDARG;
  name = std::move(rebuilt);
  return S_OK;
}

template <class TString>
HRESULT NormaliseString(TString& name) {
  KORV_TRY {
    auto text = name.Str();
    const HRESULT hr = NormaliseText(text);
    // The backslashes stay replaced even when the rest fails.
    name = TString(std::move(text));
    if (FAILED(hr)) return hr;
  }
  KORV_CATCH_RETURN
}

bool IsSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

}  // namespace

HRESULT NormalisePartName(CStringA& name) { return NormaliseString(name); }

HRESULT NormalisePartNameW(CStringW& name) { return NormaliseString(name); }

int GetPieceIndex(const CStringA& name) {
  if (name.Find(".piece") < 0) return -1;
  const int open = name.ReverseFind('[');
  const int close = name.ReverseFind(']');
  if (open >= close || close <= 0) return -1;

  // The C library's atoi rules (blanks, a sign, digits up to the first other
  // character, no digits giving 0), with a number outside 32 bits refused.
  const std::string_view text = name.View().substr(open + 1, close - open - 1);
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) return -1;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return -1;
  return static_cast<int>(value);
}

bool IsPieceName(const CStringA& name) {
  const int slash = name.ReverseFind('/');
  if (slash <= 0) return false;
  return name.View().substr(slash).find(".piece") != std::string_view::npos;
}

bool IsLastPiece(const CStringA& name) {
  if (!IsPieceName(name)) return true;
  const int slash = name.ReverseFind('/');
  return name.View().substr(slash).find(".last") != std::string_view::npos;
}

void StripPieceSuffix(CStringA& name) {
  if (name.Find(".piece") < 0) return;
  const int slash = name.ReverseFind('/');
  if (slash < 0) KORV_THROW(E_INVALIDARG);
  name.Truncate(slash);
}

void MakePieceName(CStringA& name, unsigned index, bool last) {
  StripPieceSuffix(name);
  name.AppendFormat("/[%u]", index);
  if (last) name += ".last";
  name += ".piece";
}

}  // namespace Korv
