/*
 * Checks that misuse of the ATL classes surfaces as a Korv::CException with the right HRESULT,
 * description and source position. A table pairs small failing actions with the code each must
 * raise, and one loop runs them all. A second test covers the outer edge, where the KORV_TRY
 * macros turn the same exception into a returned HRESULT.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "atl/Atl.h"

namespace {

struct FailureCase {
  const char* name;
  std::function<void()> action;
  HRESULT expected;
};

TEST(AtlFailureHook, RaisesKorvExceptionWithAtlDescription) {
  const FailureCase cases[] = {
      {"GetAt past the end", [] { CStringA("abc").GetAt(3); }, E_INVALIDARG},
      {"SetAt before the start", [] { CStringW s(u"abc"); s.SetAt(-1, u'x'); }, E_INVALIDARG},
      {"Truncate beyond the length", [] { CStringA s("abc"); s.Truncate(4); }, E_INVALIDARG},
      {"ReleaseBuffer beyond the buffer", [] { CStringA s("abc"); s.GetBuffer(); s.ReleaseBuffer(8); }, E_INVALIDARG},
      {"negative length", [] { CStringA s("abc", -1); }, E_INVALIDARG},
      {"null text with a length", [] { CStringW s(static_cast<const char16_t*>(nullptr), 2); }, E_INVALIDARG},
      {"Format with a null format", [] { CStringA s; s.Format(nullptr); }, E_INVALIDARG},
      {"Format with %n", [] { CStringA s; int n = 0; s.Format("ab%n", &n); }, E_INVALIDARG},
      {"Format with too few arguments", [] { CStringW s; s.Format(u"%d %d", 1); }, E_INVALIDARG},
      {"Format of a number as text", [] { CStringW s; s.Format(u"%s", 5); }, E_INVALIDARG},
      {"Format of text as a number", [] { CStringA s; s.Format("%d", "five"); }, E_INVALIDARG},
      {"unfinished conversion", [] { CStringA s; s.Format("100%"); }, E_INVALIDARG},
      {"empty CComPtr dereferenced", [] { CComPtr<IUnknown> p; p->AddRef(); }, E_POINTER},
      {"CComVariant with a wrong type", [] { CComVariant v(5, VT_R8); }, E_INVALIDARG},
      {"CComBSTR of negative length", [] { CComBSTR b(-1); }, E_INVALIDARG},
  };
  // Each action builds its own objects, so the cases are independent and can be added or reordered
  // freely.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this flag an action that throws nothing would skip the checks in the handler and
    // pass unnoticed.
    bool caught = false;
    try {
      c.action();
    } catch (const Korv::CException& e) {
      caught = true;
      EXPECT_EQ(e.hr, c.expected);
      // ASSERT rather than EXPECT, because building a std::u16string from a null pointer is
      // undefined. A failure here leaves the whole test, so later cases do not run.
      ASSERT_NE(e.description, nullptr);
      EXPECT_EQ(std::u16string(e.description), u"Atl exception.");
      ASSERT_NE(e.file, nullptr);
      // The recorded path must contain "atl", which ties the reported position to the ATL sources.
      EXPECT_NE(std::u16string(e.file).find(u"atl"), std::u16string::npos);
      EXPECT_GT(e.line, 0);
    }
    EXPECT_TRUE(caught);
  }
}

TEST(AtlFailureHook, BoundaryTurnsItIntoTheHresult) {
  // The return type is spelled out because the body shows no return statement of its own; the
  // HRESULT comes from the macros.
  auto method = []() -> HRESULT {
    KORV_TRY { CStringA("x").GetAt(7); }
    KORV_CATCH_RETURN
  };
  EXPECT_EQ(method(), E_INVALIDARG);
}

}  // namespace
