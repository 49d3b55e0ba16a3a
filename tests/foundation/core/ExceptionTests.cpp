/*
 * Checks that an exception carrying an HRESULT owns its strings, and that the throwing macros and
 * the catching macro agree on error codes. The table test sends small bodies through one boundary
 * function, which turns whatever they throw into a returned HRESULT. The last test catches the
 * exception directly and reads the recorded throw site.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "CException.h"
#include "com/LastError.h"

namespace {

using Korv::CException;

// Takes a plain function pointer, so the bodies must be lambdas without captures. A body that
// throws nothing makes the boundary return S_OK.
HRESULT Boundary(void (*body)()) {
  KORV_TRY { body(); }
  KORV_CATCH_RETURN
}

TEST(Exception, KeepsOwnCopiesOfItsStrings) {
  WCHAR path[] = u"some/file.cpp";
  CException original(E_INVALIDARG, path, 42);
  path[0] = u'X';  // the exception holds a copy, not the caller's buffer
  EXPECT_EQ(std::u16string(original.file), u"some/file.cpp");
  EXPECT_EQ(std::u16string(original.description), u"None");
  EXPECT_NE(original.date, nullptr);

  auto* copy = new CException(original);
  EXPECT_EQ(copy->hr, E_INVALIDARG);
  EXPECT_EQ(copy->line, 42);
  // Compares addresses, not text: the copy needs blocks of its own, or deleting it would take the
  // original's strings along.
  EXPECT_NE(copy->file, original.file);
  EXPECT_NE(copy->date, original.date);
  EXPECT_NE(copy->description, original.description);
  EXPECT_EQ(std::u16string(copy->file), u"some/file.cpp");
  delete copy;  // the original stays intact
  EXPECT_EQ(std::u16string(original.file), u"some/file.cpp");

  CException nullFile(E_FAIL, nullptr, 1);
  EXPECT_EQ(nullFile.file, nullptr);
  CException nullCopy(nullFile);
  EXPECT_EQ(nullCopy.file, nullptr);
  EXPECT_EQ(CException::DuplicateString(nullptr), nullptr);

  CException described(E_FAIL, u"f", 1, u"Atl exception.");
  EXPECT_EQ(std::u16string(described.description), u"Atl exception.");
  described = original;  // assignment replaces, self-assignment is harmless
  described = described;
  EXPECT_EQ(std::u16string(described.description), u"None");
}

TEST(Exception, BoundaryConvertsEachKind) {
  // A success code such as S_FALSE passes the check macro without a throw and is not handed on, so
  // that case ends as S_OK.
  struct Case {
    void (*body)();
    HRESULT expected;
  } cases[] = {
      {[] {}, S_OK},
      {[] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
      {[] { KORV_THROW(E_OUTOFMEMORY); }, E_OUTOFMEMORY},
      {[] { throw std::runtime_error("x"); }, E_FAIL},
      {[] { throw std::out_of_range("x"); }, E_FAIL},
      {[] { KORV_THROW(E_PENDING); }, E_PENDING},
      {[] { KORV_THROW(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)); }, MakeHResult(0x80070490u)},
      {[] { KORV_CHECK_HR(E_ACCESSDENIED); }, E_ACCESSDENIED},
      {[] { KORV_CHECK_HR(S_FALSE); }, S_OK},
      {[] { KORV_CHECK_POINTER(static_cast<void*>(nullptr)); }, E_POINTER},
      {[] {
         // Win32 error 2 becomes 0x80070002: failure bit, facility 7, and the code in the low 16
         // bits.
         SetLastError(ERROR_FILE_NOT_FOUND);
         KORV_THROW_LAST_ERROR();
       },
       MakeHResult(0x80070002u)},
      {[] {
         SetLastError(0);  // a failure with no last error still fails
         KORV_THROW_LAST_ERROR();
       },
       E_FAIL},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Boundary(cases[i].body), cases[i].expected) << "case " << i;
  }
}

TEST(Exception, ThrowSiteRecordsLine) {
  try {
    KORV_THROW(E_NOTIMPL);
  } catch (const CException& e) {
    EXPECT_EQ(e.hr, E_NOTIMPL);
    // The throw stands three lines above this one; adding or removing a line between them breaks
    // the check.
    EXPECT_EQ(e.line, __LINE__ - 3);
    EXPECT_NE(std::u16string(e.file).find(u"ExceptionTests.cpp"), std::u16string::npos);
  }
}

}  // namespace
