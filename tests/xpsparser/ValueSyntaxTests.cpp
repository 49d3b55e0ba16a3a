// The value syntaxes of attribute values: numbers, tuples, lists, integers,
// words, colours, static-resource references and namespace names.
#include <array>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "CSubString.h"
#include "CUnknownImplT.h"
#include "IDataGlyph.h"
#include "MarkupNameTable.h"
#include "MarkupValueTable.h"
#include "ParserTestSupport.h"
#include "SGlyphIndex.h"

using namespace Korv;
using ParserTest::Catch;
using ParserTest::Narrow;
using ParserTest::SOutcome;
using ParserTest::View;

namespace {

// Gives std::nextafter its direction, so that a result can be compared with the next double above
// or below a reference.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Comparing bytes tells -0.0 from 0.0, which == treats as equal. The rows "-0" and "-1e-400" would
// prove nothing about the sign without it.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Reads one number from text: the value, how many code units it took, and
// the outcome.
struct SRead {
  double value = 0;
  // White space skipped before the number counts too: "  42,7" takes 4 units, two spaces and two
  // digits, and stops at the comma.
  int consumed = 0;
  SOutcome outcome;
};

// Reading a number shortens the view from its front, so the units taken are the text's size less
// the length that is left. When the read throws, value keeps its 0 and the outcome carries the
// code.
SRead Read(const std::u16string& text, bool asFloat = false) {
  SRead read;
  CSubString view = View(text);
  read.outcome = Catch([&] { read.value = asFloat ? view.ReadNumberFloat() : view.ReadNumber(); });
  read.consumed = static_cast<int>(text.size()) - view.length;
  return read;
}

// The reference the readers are measured against. It follows the process's LC_NUMERIC locale, so
// these comparisons need the "C" locale, which is why CCommaLocale puts that back.
double Strtod(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

// --- Numbers --------------------------------------------------------------------

TEST(ValueSyntax, NumberTable) {
  // A number may span 127 characters. A one with 126 zeros just fits and is 1e126; one more zero
  // is refused, although its value would still fit a double.
  const std::u16string long127 = u"1" + std::u16string(126, u'0');
  const std::u16string long128 = u"1" + std::u16string(127, u'0');
  struct SRow {
    std::u16string text;
    double value;
    int consumed;
    HRESULT hr;
  };
  // Text that starts with no number, like "x" or ",5", succeeds with 0 and takes nothing; empty or
  // blank text fails. A minus after integer digits still negates, so "1-2" gathers 12 and gives
  // -12. A second point is taken without effect, so "1.2.3" is 1.2 with 5 units taken. Plain
  // fractions are cut to nine digits: "0.1234567891" is 123456789 / 1e9. Overflow fails, while
  // underflow gives a zero that keeps its sign.
  const SRow rows[] = {
      {u"12.5", 12.5, 4, S_OK},
      {u"1e3", 1000, 3, S_OK},
      {u"1234567890.5", 1234567890.5, 12, S_OK},
      {u"0.1234567891", 123456789.0 / 1e9, 12, S_OK},
      {u"1.2.3", 1.2, 5, S_OK},
      {u"-.5", -0.5, 3, S_OK},
      {u".", 0, 1, S_OK},
      {u"-0", -0.0, 2, S_OK},
      {u"5-", -5, 2, S_OK},
      {u"1-2", -12, 3, S_OK},
      {u"+7", 7, 2, S_OK},
      {u"  42,7", 42, 4, S_OK},
      {u"\t\r\n 3 ", 3, 5, S_OK},
      {u"x", 0, 0, S_OK},
      {u",5", 0, 0, S_OK},
      {u"999999999", 999999999, 9, S_OK},
      {u"0000000001", 1, 10, S_OK},
      {u"1.0000000001", 1, 12, S_OK},
      {u"1.5+2", 1.5, 5, S_OK},
      {u"1.5e-3", 1.5e-3, 6, S_OK},
      {u"12e", 12, 3, S_OK},
      {u"e5", 0, 2, S_OK},
      {u"+.5e1", 5, 5, S_OK},
      {u"++5e1", 0, 5, S_OK},
      {u"-1.5E2", -150, 6, S_OK},
      {u"4.9e-324", 4.9e-324, 8, S_OK},
      {u"1e-400", 0.0, 6, S_OK},
      {u"-1e-400", -0.0, 7, S_OK},
      {u"0e999", 0.0, 5, S_OK},
      {u"1.7976931348623157e308", 1.7976931348623157e308, 22, S_OK},
      {long127, 1e126, 127, S_OK},
      {long128, 0, 0, E_INVALIDARG},
      {u"1e400", 0, 0, E_INVALIDARG},
      {u"-1e400", 0, 0, E_INVALIDARG},
      {u"1.8e308", 0, 0, E_INVALIDARG},
      {u"", 0, 0, E_INVALIDARG},
      {u" \t ", 0, 0, E_INVALIDARG},
  };
  for (const SRow& row : rows) {
    const SRead read = Read(row.text);
    EXPECT_EQ(read.outcome.hr, row.hr) << Narrow(row.text);
    // For a refused text the value and count columns are mere fillers, so checking ends here.
    if (row.hr != S_OK) continue;
    EXPECT_TRUE(SameBits(read.value, row.value)) << Narrow(row.text) << " gave " << read.value;
    EXPECT_EQ(read.consumed, row.consumed) << Narrow(row.text);
  }
}

TEST(ValueSyntax, FloatFormNarrowsAndRefusesWhatIsNotFinite) {
  struct SRow {
    std::u16string text;
    float value;
    HRESULT hr;
  };
  // The limit is that of float, not double: 3.5e38 is an ordinary double but lies above the
  // largest float, about 3.4028e38, and is refused. Too small a value becomes zero without an
  // error. 16777217 is 2^24 + 1, which a float cannot hold, and rounds to 16777216.
  const SRow rows[] = {
      {u"0.1", 0.1f, S_OK},     {u"3.4e38", 3.4e38f, S_OK},  {u"-3.4e38", -3.4e38f, S_OK},
      {u"3.5e38", 0, E_INVALIDARG}, {u"-3.5e38", 0, E_INVALIDARG}, {u"1e400", 0, E_INVALIDARG},
      {u"1e-50", 0.0f, S_OK},   {u"16777217", 16777216.0f, S_OK},
  };
  for (const SRow& row : rows) {
    const SRead read = Read(row.text, true);
    EXPECT_EQ(read.outcome.hr, row.hr) << Narrow(row.text);
    if (row.hr == S_OK) {
      // The comparison is made in float because 0.1f widened to double is not the double 0.1.
      EXPECT_EQ(static_cast<float>(read.value), row.value) << Narrow(row.text);
    }
  }
}

TEST(ValueSyntax, FastPathAgreesWithStrtodOfTheTextCutToNineFractionDigits) {
  // The fixed seed repeats the same samples on each run, so a failure can be reproduced.
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int sample = 0; sample < 4000; ++sample) {
    // At most nine integer digits keep the text within the common form, while up to twenty
    // fraction digits go well past the nine that count.
    const int integerDigits = static_cast<int>(random() % 10);
    const int fractionDigits = static_cast<int>(random() % 21);
    // Without digits only a sign, a point or nothing would be left, and that is no number to
    // compare.
    if (integerDigits == 0 && fractionDigits == 0) continue;
    std::string integer;
    std::string fraction;
    for (int i = 0; i < integerDigits; ++i) integer.push_back(static_cast<char>('0' + digit(random)));
    for (int i = 0; i < fractionDigits; ++i) fraction.push_back(static_cast<char>('0' + digit(random)));
    const bool negative = random() % 10 == 0;
    std::string text = (negative ? "-" : "") + integer;
    if (fractionDigits > 0 || random() % 2 == 0) text += "." + fraction;
    // The reference has to drop the same digits as the reader. For "0.1234567891" strtod is given
    // "0.123456789"; with the full text the two could differ by more than rounding.
    const std::string cut = (negative ? "-" : "") + integer + "." + fraction.substr(0, 9);

    const SRead read = Read(ParserTest::U16(text));
    ASSERT_EQ(read.outcome.hr, S_OK) << text;
    EXPECT_EQ(read.consumed, static_cast<int>(text.size())) << text;
    const double reference = Strtod(cut);
    // Nothing other than '0' being found also holds for an empty string, so a missing integer part
    // counts as zero.
    const bool integerZero = integer.find_first_not_of('0') == std::string::npos;
    const bool fractionZero = fraction.substr(0, 9).find_first_not_of('0') == std::string::npos;
    // With one part zero the reading must match strtod bit for bit, the sign of a zero included.
    // When both parts contribute, a result one double above or below the reference is accepted as
    // well.
    if (integerZero || fractionZero) {
      EXPECT_TRUE(SameBits(read.value, reference)) << text << " " << read.value << " " << reference;
    } else {
      EXPECT_TRUE(read.value == reference || read.value == std::nextafter(reference, kInf) ||
                  read.value == std::nextafter(reference, -kInf))
          << text << " " << read.value << " " << reference;
    }
  }
}

// The common form (an optional minus, up to nine digits, a point and up to
// nine digits) is read on a path of its own; a leading plus, which the
// general reader skips, sends the same number through the general reader.
// Both must give the same bits and take the same characters, at the digit
// limits and before every character that ends or continues a number.
TEST(ValueSyntax, CommonFormReadsAsTheGeneralReaderReadsIt) {
  std::mt19937 random(4321);
  // The endings cover the ways a number can stop or go on: nothing, separators, exponents, signs,
  // a second point, a letter, and a further digit that can push the text over a digit limit.
  const char* const after[] = {"", ",", " ", "e5", "E-1", "-1", "+1", ".5", "x", "1"};
  for (int sample = 0; sample < 6000; ++sample) {
    // Zero to eleven digits on either side of the point fall below, on and above the limit of
    // nine.
    const int integerDigits = static_cast<int>(random() % 12);
    const int fractionDigits = static_cast<int>(random() % 12);
    bool negative = random() % 3 == 0;
    std::string text;
    for (int i = 0; i < integerDigits; ++i) text.push_back(static_cast<char>('0' + random() % 10));
    if (fractionDigits > 0 || random() % 2 == 0) {
      text += ".";
      for (int i = 0; i < fractionDigits; ++i) text.push_back(static_cast<char>('0' + random() % 10));
    }
    const std::string ending = after[random() % std::size(after)];
    text += ending;
    if (text.empty()) continue;  // no number at all is refused, "+" is not
    // A minus among the digits makes the number negative whatever came
    // before it, and a number without digits is no number to negate: only
    // the others are negated.
    negative = negative && ending.find('-') == std::string::npos && integerDigits + fractionDigits > 0;
    // A minus after the plus would reach the standard conversion as "+-":
    // the general reading of a negative number is the negated positive one.
    const SRead common = Read(ParserTest::U16((negative ? "-" : "") + text));
    SRead general = Read(ParserTest::U16("+" + text));
    // Negating turns 0.0 into -0.0, which is what a text like "-0" must read as, so zeros pass the
    // bit comparison too.
    if (negative) general.value = -general.value;
    text = (negative ? "-" : "") + text;
    ASSERT_EQ(common.outcome.hr, general.outcome.hr) << text;
    if (FAILED(common.outcome.hr)) continue;
    EXPECT_TRUE(SameBits(common.value, general.value)) << text << " " << common.value << " " << general.value;
    // The plus adds one character to the general text. A minus in the common text makes up for it:
    // "-1.5" and "+1.5" both take 4, while "1.5" takes 3 against 4.
    EXPECT_EQ(common.consumed + (negative ? 0 : 1), general.consumed) << text;
  }
}

// Each generated text strays from the common form, by an exponent, by a sign after the point or by
// ten or more digits, and must then give strtod's result exactly, with no allowance for the
// neighbouring double.
TEST(ValueSyntax, FallbackFormsEqualStrtod) {
  std::mt19937 random(99);
  for (int sample = 0; sample < 3000; ++sample) {
    std::string text;
    if (random() % 3 == 0) text.push_back(random() % 2 ? '-' : '+');
    const int mantissaDigits = 1 + static_cast<int>(random() % 20);
    const int form = static_cast<int>(random() % 3);
    // Form 0: an exponent; form 1: a sign after the point; form 2: ten or
    // more integer digits.
    const int point = form == 2 ? -1 : static_cast<int>(random() % (mantissaDigits + 1));
    // The chosen place may lie past the last digit, and even a reachable one is skipped half of
    // the time. Form 1 needs to know, since its sign has to come after a point.
    bool pointWritten = false;
    for (int i = 0; i < mantissaDigits; ++i) {
      if (i == point && random() % 2) {
        text.push_back('.');
        pointWritten = true;
      }
      text.push_back(static_cast<char>('0' + random() % 10));
    }
    // Form 2 relies on ten or more integer digits. When fewer were drawn, an exponent takes the
    // text out of the common form instead.
    if (form == 0 || (form == 2 && mantissaDigits < 10)) {
      text.push_back(random() % 2 ? 'e' : 'E');
      // The exponent stops at 280. The mantissa has at most 20 digits and so is below 1e20, which
      // keeps the value below 1e300 and within the range of double.
      const int exponent = static_cast<int>(random() % 281);
      if (random() % 2) text.push_back(random() % 2 ? '-' : '+');
      text += std::to_string(exponent);
    } else if (form == 1) {
      if (!pointWritten) text.push_back('.');
      // strtod stops at such a sign, so "12.5-3" is expected to read as 12.5. This differs from a
      // minus among the integer digits, which negates the number in NumberTable.
      text += random() % 2 ? "5-3" : "+1";  // a sign after the point ends the conversion
    }
    const SRead read = Read(ParserTest::U16(text));
    const double reference = Strtod(text);
    ASSERT_TRUE(std::isfinite(reference)) << text;
    ASSERT_EQ(read.outcome.hr, S_OK) << text;
    EXPECT_TRUE(SameBits(read.value, reference)) << text << " " << read.value << " " << reference;
  }
}

namespace {

// A locale whose decimal point is a comma, built for the test from the de_DE
// numeric definition of Debian's locales package into a folder of its own and
// found through LOCPATH, so no root and no locale installed on the machine are
// needed. Empty when it cannot be made.
class CCommaLocale {
 public:
  // The steps depend on each other: a private folder, the source file in it, localedef writing the
  // compiled locale beside that file, and last LOCPATH, through which setlocale finds it by name.
  // If the folder cannot be made, m_folder stays empty and Use() reports failure.
  CCommaLocale() {
    std::error_code error;
    // mkdtemp needs the six X's at the end and replaces them in place, so the string holds the
    // real folder name afterwards.
    std::string folder = (std::filesystem::temp_directory_path(error) / "korv-locale-XXXXXX").string();
    if (error || ::mkdtemp(folder.data()) == nullptr) return;
    m_folder = folder;
    const std::string source = m_folder + "/comma.src";
    if (FILE* file = std::fopen(source.c_str(), "w")) {
      std::fputs("LC_NUMERIC\ncopy \"de_DE\"\nEND LC_NUMERIC\n", file);
      std::fclose(file);
    }
    // -c: the definition has only the numeric category, which localedef
    // warns about; whether the locale works is checked by its use.
    const std::string command = "localedef -c -i '" + source + "' -f ANSI_X3.4-1968 '" + m_folder +
                                "/comma' >/dev/null 2>&1";
    [[maybe_unused]] const int ran = std::system(command.c_str());
    // The text getenv returns may not outlive a change of the environment, so it is copied before
    // LOCPATH is set.
    const char* previous = std::getenv("LOCPATH");
    if (previous != nullptr) m_previous = previous;
    m_hadPrevious = previous != nullptr;
    ::setenv("LOCPATH", m_folder.c_str(), 1);
  }
  ~CCommaLocale() {
    // The numeric locale is process-wide. It goes back to "C" before the locale's files are
    // removed, so that later tests calling strtod read a point as the decimal sign again.
    std::setlocale(LC_NUMERIC, "C");
    if (m_hadPrevious) {
      ::setenv("LOCPATH", m_previous.c_str(), 1);
    } else {
      ::unsetenv("LOCPATH");
    }
    if (!m_folder.empty()) {
      // The overload that takes an error code reports trouble without throwing, which matters in a
      // destructor; a folder that cannot be removed is left behind.
      std::error_code ignored;
      std::filesystem::remove_all(m_folder, ignored);
    }
  }
  // Makes the locale the numeric one; false when that fails.
  bool Use() const {
    // A setlocale that succeeds is not enough: the decimal point is read back as well, so a locale
    // that was found but lacks the comma is reported as a failure. On success the change lasts
    // until someone resets it.
    return !m_folder.empty() && std::setlocale(LC_NUMERIC, "comma") != nullptr &&
           std::strcmp(std::localeconv()->decimal_point, ",") == 0;
  }

 private:
  std::string m_folder;
  std::string m_previous;
  // Tells a LOCPATH that was unset from one set to an empty string; the former has to be removed
  // again, not set to "".
  bool m_hadPrevious = false;
};

}  // namespace

TEST(ValueSyntax, NumbersIgnoreACommaLocale) {
  const CCommaLocale locale;
  ASSERT_TRUE(locale.Use()) << "localedef could not build a locale with a decimal comma (Debian package locales)";
  // Three shapes of number are read under the comma locale: the common form, an exponent, and
  // eleven integer digits, which are more than the common form holds.
  const SRead fast = Read(u"1.5");
  const SRead fallback = Read(u"1.25e1");
  const SRead longer = Read(u"12345678901.5");
  // What a locale-bound conversion would make of the same text.
  const double bound = std::strtod("1.5", nullptr);
  // All readings have been taken, so the locale can go back before the checks run.
  std::setlocale(LC_NUMERIC, "C");
  // Under a decimal comma strtod stops at the point and returns 1. Any other result would mean
  // that the readings above were made under a point locale and prove nothing.
  EXPECT_EQ(bound, 1.0) << "the comma locale was not in effect";
  EXPECT_EQ(fast.value, 1.5);
  EXPECT_EQ(fallback.value, 12.5);
  EXPECT_EQ(longer.value, 12345678901.5);
}

// --- Tuples, lists and integers ---------------------------------------------------

TEST(ValueSyntax, TupleTable) {
  struct SRow {
    int arity;
    std::u16string text;
    std::vector<double> values;
    HRESULT hr;
  };
  // Any run of spaces and commas separates, and text after the last wanted number is ignored, as
  // "extra" is. A character that starts no number gives 0 and is not passed, so "x,1" stays at the
  // x and yields 0 twice. Running out of text is different: "3" and "3, " have no second number
  // and fail.
  const SRow rows[] = {
      {2, u"3, 4 ,extra", {3, 4}, S_OK},
      {2, u"1 2", {1, 2}, S_OK},
      {2, u"1,,  ,2", {1, 2}, S_OK},
      {2, u"1,x", {1, 0}, S_OK},
      {2, u"x,1", {0, 0}, S_OK},
      {2, u"-1.5,2e2 7", {-1.5, 200}, S_OK},
      {2, u"3", {}, E_INVALIDARG},
      {2, u"3, ", {}, E_INVALIDARG},
      {2, u"", {}, E_INVALIDARG},
      {2, u"1,1e400", {}, E_INVALIDARG},
      {4, u"1 2 3 4", {1, 2, 3, 4}, S_OK},
      {4, u"0,0,816,1056", {0, 0, 816, 1056}, S_OK},
      {4, u"1,2,3", {}, E_INVALIDARG},
      {6, u"1,0,0,1,10,20", {1, 0, 0, 1, 10, 20}, S_OK},
      {6, u" 0.5 0 0 0.5 -3 4.25 ", {0.5, 0, 0, 0.5, -3, 4.25}, S_OK},
      {6, u"1,0,0,1,10", {}, E_INVALIDARG},
  };
  for (const SRow& row : rows) {
    const CSubString view = View(row.text);
    std::vector<double> got;
    const SOutcome outcome = Catch([&] {
      // The arity picks the conversion, and its fields are laid out in the order they are written,
      // so one vector comparison serves points, rectangles and matrices.
      if (row.arity == 2) {
        const SPoint p = view.ToPoint();
        got = {p.x, p.y};
      } else if (row.arity == 4) {
        const SRect r = view.ToRect();
        got = {r.X, r.Y, r.Width, r.Height};
      } else {
        const CTransformT<double> m = view.ToMatrix();
        got = {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy};
      }
    });
    EXPECT_EQ(outcome.hr, row.hr) << Narrow(row.text);
    if (row.hr == S_OK) {
      EXPECT_EQ(got, row.values) << Narrow(row.text);
    }
  }
}

TEST(ValueSyntax, ListTable) {
  struct SRow {
    std::u16string text;
    std::vector<double> values;
    HRESULT hr;
  };
  // An empty list is valid, where a tuple would fail. Nothing stands before the comma in ",5", so
  // a 0 is read there and the list is 0, 5. In a list an unreadable character is an error: "1 x 2"
  // fails, although a tuple takes such a place as 0.
  const SRow rows[] = {
      {u"", {}, S_OK},
      {u"  ", {}, S_OK},
      {u"1 2,,3", {1, 2, 3}, S_OK},
      {u" 1 2 3 4 5 6 7 8 9 10 11 12 ", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, S_OK},
      {u",5", {0, 5}, S_OK},
      {u"1 x 2", {}, E_INVALIDARG},
      {u"1 2 ;", {}, E_INVALIDARG},
      {u"1e400", {}, E_INVALIDARG},
  };
  for (const SRow& row : rows) {
    std::vector<double> doubles;
    std::vector<float> floats;
    const SOutcome outcome = Catch([&] { doubles = View(row.text).ToNumberList(); });
    // The float list takes a pointer and a count but has to follow the same syntax, so each row is
    // run through both and shares one expected outcome.
    const SOutcome floatOutcome = Catch([&] {
      floats = CSubString::ToFloatList(row.text.data(), static_cast<std::int32_t>(row.text.size()));
    });
    EXPECT_EQ(outcome.hr, row.hr) << Narrow(row.text);
    EXPECT_EQ(floatOutcome.hr, row.hr) << Narrow(row.text);
    if (row.hr != S_OK) continue;
    EXPECT_EQ(doubles, row.values) << Narrow(row.text);
    // The values are small whole numbers, which a float holds exactly, so widening them back to
    // double gives equality.
    EXPECT_EQ(std::vector<double>(floats.begin(), floats.end()), row.values) << Narrow(row.text);
  }
  EXPECT_EQ(Catch([] { CSubString::ToFloatList(nullptr, 3); }).hr, E_POINTER);
  // 3.5e38 is finite as a double and too large for a float, so it fails here because of the
  // narrowing. The count of 8 is the whole text.
  EXPECT_EQ(Catch([] { CSubString::ToFloatList(u"1 3.5e38", 8); }).hr, E_INVALIDARG);
}

TEST(ValueSyntax, IntegerTable) {
  struct SRow {
    std::u16string text;
    std::int32_t value;
    int consumed;
    HRESULT hr;
  };
  // The sign rule differs from that of ReadNumber: in "5-" the minus is taken but the result stays
  // 5. Two signs in a row, as in "--5", take all the text and give 0. 4294967297 is 2^32 + 1 and
  // would wrap round to 1 in 32 bits, so it has to be refused, not truncated. The limit of 127
  // characters applies here too, even to zeros.
  const SRow rows[] = {
      {u"2147483647", 2147483647, 10, S_OK},
      {u"-2147483648", INT32_MIN, 11, S_OK},
      {u"2147483648", 0, 0, E_INVALIDARG},
      {u"-2147483649", 0, 0, E_INVALIDARG},
      {u"4294967297", 0, 0, E_INVALIDARG},
      {u"+7", 7, 2, S_OK},
      {u" 12x", 12, 3, S_OK},
      {u"5-", 5, 2, S_OK},
      {u"--5", 0, 3, S_OK},
      {u"+-5", 0, 3, S_OK},
      {u"1.5", 1, 1, S_OK},
      {u"x", 0, 0, S_OK},
      {std::u16string(127, u'0'), 0, 127, S_OK},
      {std::u16string(128, u'0'), 0, 0, E_INVALIDARG},
      {u"", 0, 0, E_INVALIDARG},
      {u"   ", 0, 0, E_INVALIDARG},
  };
  for (const SRow& row : rows) {
    CSubString view = View(row.text);
    // No row expects -1, so an expected 0 shows that the conversion really returned it.
    std::int32_t value = -1;
    const SOutcome outcome = Catch([&] { value = view.ToInteger(); });
    EXPECT_EQ(outcome.hr, row.hr) << Narrow(row.text);
    if (row.hr != S_OK) continue;
    EXPECT_EQ(value, row.value) << Narrow(row.text);
    EXPECT_EQ(static_cast<int>(row.text.size()) - view.length, row.consumed) << Narrow(row.text);
  }
}

// --- Words ---------------------------------------------------------------------------

TEST(ValueSyntax, BooleanAndEnumerationTables) {
  enum EReader { Boolean, Cap, Join, Simulations, Interpolation, Spread, Mapping, Tile };
  struct SRow {
    EReader reader;
    std::u16string text;
    int value;  // -1: fails
    std::u16string description;
  };
  // Words must match exactly, in case and without spaces around them; booleans accept three
  // spellings of each value. An unknown word fails with the reader's own description, while empty
  // text fails with the description "None" in every reader. The numbers pin the values of the
  // enumerations, which follow no common order: Round is 1 as a cap and 2 as a join.
  const SRow rows[] = {
      {Boolean, u"true", 1, u""},
      {Boolean, u"True", 1, u""},
      {Boolean, u"TRUE", 1, u""},
      {Boolean, u"false", 0, u""},
      {Boolean, u"False", 0, u""},
      {Boolean, u"FALSE", 0, u""},
      {Boolean, u"yes", -1, u"Error parsing boolean"},
      {Boolean, u"tRUE", -1, u"Error parsing boolean"},
      {Boolean, u" true", -1, u"Error parsing boolean"},
      {Boolean, u"1", -1, u"Error parsing boolean"},
      {Boolean, u"", -1, u"None"},
      {Cap, u"Flat", 0, u""},
      {Cap, u"Round", 1, u""},
      {Cap, u"Square", 2, u""},
      {Cap, u"Triangle", 3, u""},
      {Cap, u"round", -1, u"Error parsing EndLineCap"},
      {Cap, u"Miter", -1, u"Error parsing EndLineCap"},
      {Cap, u" Round", -1, u"Error parsing EndLineCap"},
      {Cap, u"", -1, u"None"},
      {Join, u"Miter", 0, u""},
      {Join, u"Bevel", 1, u""},
      {Join, u"Round", 2, u""},
      {Join, u"Flat", -1, u"Error parsing LineJoin"},
      {Join, u"MiterClipped", -1, u"Error parsing LineJoin"},
      {Join, u"", -1, u"None"},
      {Simulations, u"None", 0, u""},
      {Simulations, u"ItalicSimulation", 1, u""},
      {Simulations, u"BoldSimulation", 2, u""},
      {Simulations, u"BoldItalicSimulation", 3, u""},
      {Simulations, u"Bold", -1, u"Error parsing FontStyleSimulations"},
      {Simulations, u"none", -1, u"Error parsing FontStyleSimulations"},
      {Simulations, u"", -1, u"None"},
      {Mapping, u"Absolute", 0, u""},
      {Mapping, u"RelativeToBoundingBox", -1, u"Error parsing MapUnits"},
      {Mapping, u"absolute", -1, u"Error parsing MapUnits"},
      {Mapping, u"", -1, u"None"},
      {Interpolation, u"SRgbLinearInterpolation", 0, u""},
      {Interpolation, u"ScRgbLinearInterpolation", 1, u""},
      {Interpolation, u"sRGBLinearInterpolation", -1, u"Error parsing color Interpolation"},
      {Interpolation, u"", -1, u"None"},
      {Spread, u"Pad", 0, u""},
      {Spread, u"Reflect", 1, u""},
      {Spread, u"Repeat", 2, u""},
      {Spread, u"Pad ", -1, u"Error parsing GradientSpreadMethod"},
      {Spread, u"", -1, u"None"},
      {Tile, u"None", 0, u""},
      {Tile, u"Tile", 1, u""},
      {Tile, u"FlipX", 2, u""},
      {Tile, u"FlipY", 3, u""},
      {Tile, u"FlipXY", 4, u""},
      {Tile, u"flipxy", -1, u"Error parsing TileMode"},
      {Tile, u"FlipXYZ", -1, u"Error parsing TileMode"},
      {Tile, u"", -1, u"None"},
  };
  for (const SRow& row : rows) {
    const CSubString view = View(row.text);
    // Neither a valid value nor the -1 that marks failing rows, so a reader that set nothing
    // cannot pass for one that did.
    int value = -2;
    const SOutcome outcome = Catch([&] {
      switch (row.reader) {
        case Boolean: value = view.ToBoolean() ? 1 : 0; break;
        case Cap: value = static_cast<int>(view.ToLineCap()); break;
        case Join: value = static_cast<int>(view.ToLineJoin()); break;
        case Simulations: value = static_cast<int>(view.ToStyleSimulations()); break;
        case Mapping: value = static_cast<int>(view.ToMappingMode()); break;
        case Interpolation: value = static_cast<int>(view.ToColorInterpolationMode()); break;
        case Spread: value = static_cast<int>(view.ToSpreadMethod()); break;
        case Tile: value = static_cast<int>(view.ToTileMode()); break;
      }
    });
    if (row.value >= 0) {
      EXPECT_EQ(outcome.hr, S_OK) << Narrow(row.text);
      EXPECT_EQ(value, row.value) << Narrow(row.text);
    } else {
      EXPECT_EQ(outcome.hr, E_INVALIDARG) << Narrow(row.text);
      EXPECT_EQ(outcome.description, row.description) << Narrow(row.text);
    }
  }
}

TEST(ValueSyntax, KeywordComparisonIsExact) {
  // The keyword comes from the parser's own table, so the comparison runs on an entry such as the
  // readers use and not on one made up here.
  const SKeyword& round = MarkupValueTable[ValueRound];
  EXPECT_TRUE(View(u"Round").Equals(round));
  EXPECT_FALSE(View(u"round").Equals(round));
  EXPECT_FALSE(View(u" Round").Equals(round));
  EXPECT_FALSE(View(u"Roun").Equals(round));
  EXPECT_TRUE(View(u"Rounder").Differs(round));
  // Comparing with nothing is an error and not a plain "no": an empty view and an empty keyword
  // both throw, so a caller has to deal with empty text first.
  EXPECT_EQ(Catch([&] { View(u"").Equals(round); }).hr, E_INVALIDARG);
  EXPECT_EQ(Catch([] { View(u"x").Equals(SKeyword{u"", 0}); }).hr, E_INVALIDARG);
}

// --- Colours ---------------------------------------------------------------------------

namespace {

// The channel bytes a colour row expects, held as constant data so that a
// table of rows is data rather than code that builds it.
struct SChannelBytes {
  // Sixteen bytes hold four floats, the longest expectation in the table. A longer row would write
  // outside the array during constant evaluation and so would not compile.
  BYTE bytes[16] = {};
  std::size_t size = 0;
};

constexpr SChannelBytes Bytes(std::initializer_list<BYTE> values) {
  SChannelBytes c;
  for (BYTE v : values) c.bytes[c.size++] = v;
  return c;
}

// The floats' bytes in memory order.
constexpr SChannelBytes Floats(std::initializer_list<float> values) {
  SChannelBytes c;
  for (float v : values) {
    // bit_cast can run at compile time, which copying the bytes with memcpy cannot, and the
    // constant table below depends on that.
    const auto b = std::bit_cast<std::array<BYTE, sizeof(float)>>(v);
    for (BYTE x : b) c.bytes[c.size++] = x;
  }
  return c;
}

}  // namespace

TEST(ValueSyntax, ColourTable) {
  struct SRow {
    const char16_t* text;
    HRESULT hr;
    const char16_t* description;
    // The members from here on have defaults, so a failing row can end after its description.
    SChannelBytes channels = {};
    int channelCount = 0;
    int bytesPerChannel = 0;
    EChannelType type = EChannelType::Unset;
    EAlphaMode alpha = EAlphaMode::None;
    EColorModel model = EColorModel::Unset;
    const char16_t* uri = u"";
  };
  constexpr auto u8 = EChannelType::UInt8;
  constexpr auto f32 = EChannelType::Float;
  constexpr auto none = EAlphaMode::None;
  constexpr auto straight = EAlphaMode::Straight;
  constexpr auto rgb = EColorModel::RGB;
  constexpr auto n = EColorModel::NChannel;
  // An alpha of full strength is dropped: "#FF102030" leaves three channels and no alpha, while
  // "#80102030" keeps 0x80 in front as a fourth. The sc# form does the same with a leading 1
  // before three colour values. In ContextColor the first number after the profile is the alpha,
  // so "1,0.1,0.2,0.3,0.4" gives four channels. A profile without numbers is accepted and gives no
  // channels.
  static constexpr SRow rows[] = {
      {u"#FF102030", S_OK, u"", Bytes({0x10, 0x20, 0x30}), 3, 1, u8, none, rgb, u""},
      {u"#80102030", S_OK, u"", Bytes({0x80, 0x10, 0x20, 0x30}), 4, 1, u8, straight, rgb, u""},
      {u"#102030", S_OK, u"", Bytes({0x10, 0x20, 0x30}), 3, 1, u8, none, rgb, u""},
      {u" \t#a0B0c0 \r\n", S_OK, u"", Bytes({0xA0, 0xB0, 0xC0}), 3, 1, u8, none, rgb, u""},
      {u"#0102", S_OK, u"", Bytes({0x01, 0x02}), 2, 1, u8, none, rgb, u""},
      {u"#FFF", E_INVALIDARG, u"Error parsing hex digit"},
      {u"#1020 30", E_INVALIDARG, u"Error parsing hex digit"},
      {u"#10203g", E_INVALIDARG, u"Error parsing hex digit"},
      {u"#", E_INVALIDARG, u"None"},
      {u"", E_INVALIDARG, u"None"},
      {u"   ", E_INVALIDARG, u"None"},
      {u"Red", E_INVALIDARG, u"None"},
      {u"sc#", E_INVALIDARG, u"None"},
      {u"sc#1,0.5,0.25,0", S_OK, u"", Floats({0.5f, 0.25f, 0.0f}), 3, 4, f32, none, rgb, u""},
      {u"sc#0.5,1,0,0", S_OK, u"", Floats({0.5f, 1.0f, 0.0f, 0.0f}), 4, 4, f32, straight, rgb, u""},
      {u"sc#0.2, 0.3 0.4", S_OK, u"", Floats({0.2f, 0.3f, 0.4f}), 3, 4, f32, none, rgb, u""},
      {u"sc#1,2", S_OK, u"", Floats({1.0f, 2.0f}), 2, 4, f32, none, rgb, u""},
      {u"sc#1e400,0,0", E_INVALIDARG, u"None"},
      {u"sc#a,b", E_INVALIDARG, u"None"},
      {u"ContextColor profile.icc 1,0.1,0.2,0.3,0.4", S_OK, u"", Floats({0.1f, 0.2f, 0.3f, 0.4f}), 4, 4, f32, none,
       n, u"profile.icc"},
      {u"ContextColor profile.icc 0.5,0.1", S_OK, u"", Floats({0.5f, 0.1f}), 2, 4, f32, straight, n,
       u"profile.icc"},
      {u"ContextColor /p.icc", S_OK, u"", {}, 0, 4, f32, straight, n, u"/p.icc"},
      {u"ContextColor  ", E_INVALIDARG, u"None"},
      {u"ContextColor", E_INVALIDARG, u"None"},
      {u"ContextColor p.icc x", E_INVALIDARG, u"None"},
  };
  for (const SRow& row : rows) {
    const std::u16string text = row.text;
    const std::u16string description = row.description;
    // The rows keep their bytes in a fixed array, so only the first size of them are compared and
    // the unused zeros stay out.
    const std::vector<BYTE> rowChannels(row.channels.bytes, row.channels.bytes + row.channels.size);
    const std::u16string rowUri = row.uri;
    SPixelFormat format;
    // ToColor fills in the other fields of the caller's format. This odd value must still be there
    // afterwards, which shows that it leaves Reserved alone.
    format.Reserved = 0xABCD;
    BSTR uri = nullptr;
    std::vector<BYTE> channels;
    const SOutcome outcome = Catch([&] { channels = View(text).ToColor(&format, &uri); });
    EXPECT_EQ(outcome.hr, row.hr) << Narrow(text);
    if (row.hr != S_OK) {
      EXPECT_EQ(outcome.description, description) << Narrow(text);
      // A failed conversion must leave no string behind, because the loop moves on from here
      // without freeing one.
      EXPECT_EQ(uri, nullptr);
      continue;
    }
    EXPECT_EQ(channels, rowChannels) << Narrow(text);
    EXPECT_EQ(format.ChannelCount, static_cast<std::uint64_t>(row.channelCount)) << Narrow(text);
    EXPECT_EQ(format.BytesPerChannel, static_cast<std::uint64_t>(row.bytesPerChannel)) << Narrow(text);
    EXPECT_EQ(format.DataType, row.type) << Narrow(text);
    EXPECT_EQ(format.AlphaMode, row.alpha) << Narrow(text);
    EXPECT_EQ(format.AlphaIndex, 0u) << Narrow(text);
    EXPECT_EQ(format.ColorModel, row.model) << Narrow(text);
    EXPECT_EQ(format.Reserved, 0xABCDu) << Narrow(text);
    if (rowUri.empty()) {
      EXPECT_EQ(uri, nullptr) << Narrow(text);
    } else {
      ASSERT_NE(uri, nullptr) << Narrow(text);
      EXPECT_EQ(std::u16string(uri, SysStringLen(uri)), rowUri);
    }
    // The profile name is handed over as a string that the caller has to free. For colours without
    // a profile this is null, which SysFreeString accepts.
    SysFreeString(uri);
  }
  EXPECT_EQ(Catch([] { View(u"#102030").ToColor(nullptr, nullptr); }).hr, E_POINTER);
  SPixelFormat format;
  // The text names a profile, so there has to be somewhere to put the name.
  EXPECT_EQ(Catch([&] { View(u"ContextColor a 1").ToColor(&format, nullptr); }).hr, E_POINTER);
}

// ReadColor reads what ToColor reads, into one channel holder used again from
// colour to colour: short and long colours in turn (the holder keeps a few
// bytes in place, more on the heap), and failures between them.
TEST(ValueSyntax, ReadColorAgreesWithToColor) {
  // The hex texts include one of 32 bytes, one of 33, and one with FF in front of the same 32.
  // Failing texts stand between long and short ones, so that anything left in the holder from an
  // earlier colour would show.
  const std::u16string texts[] = {
      u"#FF102030",
      u"#80102030",
      u"#0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20",
      u"#0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021",
      u"#FF0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20",
      u"#  0a0b0c",
      u"#10203g",
      u"#FFF",
      u"#102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021222",
      u"sc#1,0.5,0.25,0",
      u"sc#0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9",
      u"#FFABCDEF",
      u"ContextColor p.icc 1,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0",
      u"ContextColor p.icc 0.5,0.1",
      u"ContextColor /p.icc",
      u"Red",
      u"#FF",
  };
  // Declared outside the loop on purpose: with a fresh holder for each text, stale bytes or a
  // stale size could not be noticed.
  CColorChannels channels;
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(Narrow(text));
    SPixelFormat expectedFormat;
    BSTR expectedUri = nullptr;
    std::vector<BYTE> expected;
    const SOutcome expectedOutcome = Catch([&] { expected = View(text).ToColor(&expectedFormat, &expectedUri); });
    SPixelFormat format;
    BSTR uri = nullptr;
    const SOutcome outcome = Catch([&] { View(text).ReadColor(&channels, &format, &uri); });
    EXPECT_EQ(outcome.hr, expectedOutcome.hr);
    EXPECT_EQ(outcome.description, expectedOutcome.description);
    // The channels are compared only after success; for a failure the code and the description
    // have to agree, and nothing is asked of the holder.
    if (outcome.hr == S_OK && expectedOutcome.hr == S_OK) {
      EXPECT_EQ(std::vector<BYTE>(channels.data(), channels.data() + channels.size()), expected);
      EXPECT_EQ(format, expectedFormat);
      // This has to stop the test on a mismatch, since the next step reads both strings once uri
      // is known not to be null.
      ASSERT_EQ(uri == nullptr, expectedUri == nullptr);
      if (uri != nullptr) {
        EXPECT_EQ(std::u16string(uri, SysStringLen(uri)), std::u16string(expectedUri, SysStringLen(expectedUri)));
      }
    }
    SysFreeString(uri);
    SysFreeString(expectedUri);
  }
  SPixelFormat format;
  EXPECT_EQ(Catch([&] { View(u"#102030").ReadColor(nullptr, &format, nullptr); }).hr, E_POINTER);
  EXPECT_EQ(Catch([&] { View(u"#102030").ReadColor(&channels, nullptr, nullptr); }).hr, E_POINTER);
}

TEST(ValueSyntax, HexBytesTable) {
  struct SRow {
    std::u16string text;
    std::vector<BYTE> bytes;
    HRESULT hr;
  };
  // Spaces are skipped in front only, so "00 " fails at its last character. Digits are taken in
  // pairs and in either case; a digit left without a partner, a sign or any other character fails
  // the whole text.
  const SRow rows[] = {
      {u"", {}, S_OK},          {u"   ", {}, S_OK},          {u"  0aFf", {0x0A, 0xFF}, S_OK},
      {u"0123456789abcdefABCDEF", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}, S_OK},
      {u"abc", {}, E_INVALIDARG}, {u"0g", {}, E_INVALIDARG}, {u"00 ", {}, E_INVALIDARG}, {u"+1", {}, E_INVALIDARG},
  };
  for (const SRow& row : rows) {
    std::vector<BYTE> bytes;
    const SOutcome outcome = Catch(
        [&] { bytes = CSubString::ToHexBytes(row.text.data(), static_cast<std::int32_t>(row.text.size())); });
    EXPECT_EQ(outcome.hr, row.hr) << Narrow(row.text);
    if (row.hr == S_OK) {
      EXPECT_EQ(bytes, row.bytes) << Narrow(row.text);
    } else {
      EXPECT_EQ(outcome.description, u"Error parsing hex digit") << Narrow(row.text);
    }
  }
  EXPECT_EQ(Catch([] { CSubString::ToHexBytes(nullptr, 2); }).hr, E_POINTER);
  // The count bounds the read: the digit after it is not taken as a partner.
  const std::u16string odd = u"0a1b";
  EXPECT_EQ(Catch([&] { CSubString::ToHexBytes(odd.data(), 3); }).description, u"Error parsing hex digit");
}

// --- References and names -----------------------------------------------------------

TEST(ValueSyntax, StaticResourceTable) {
  struct SRow {
    std::u16string text;
    bool result;
    std::u16string key;
  };
  // After the 15 opening characters one character is skipped unseen, then spaces, and the last
  // character is dropped. So "{StaticResourcex}" is a reference with an empty key,
  // "{StaticResource x" loses its x to the dropped end, and "{StaticResource ab" gives "a".
  // Whether an empty key is acceptable is left to the lookup.
  const SRow rows[] = {
      {u"{StaticResource brush1}", true, u"brush1"},
      {u"{StaticResource    b2}", true, u"b2"},
      {u"{StaticResource}", true, u""},
      {u"{StaticResourcex}", true, u""},
      {u"{StaticResource x", true, u""},
      {u"{StaticResource ab", true, u"a"},
      {u"{StaticResource", false, u""},
      {u"{staticresource a}", false, u""},
      {u"StaticResource a}", false, u""},
      {u"", false, u""},
  };
  for (const SRow& row : rows) {
    // The negative length cannot come from a real key, so a call that returns true without setting
    // the key fails the length check below.
    CSubString key(nullptr, -7);
    const bool result = View(row.text).IsStaticResource(&key);
    EXPECT_EQ(result, row.result) << Narrow(row.text);
    if (!result) continue;
    ASSERT_GE(key.length, 0) << Narrow(row.text);
    // The key is a view into the value and not a copy. It has to lie within the text, and it can
    // be used only as long as that text lives.
    EXPECT_GE(key.text, row.text.data());
    EXPECT_LE(key.text + key.length, row.text.data() + row.text.size()) << Narrow(row.text);
    EXPECT_EQ(std::u16string(key.View()), row.key) << Narrow(row.text);
  }
}

TEST(ValueSyntax, NamespaceDeclarationTables) {
  // A declaration is any name that starts with "xmlns" and goes on after it. The colon is not
  // looked at here, so "xmlnsx" counts, while "xmlns" alone does not.
  const struct {
    std::u16string name;
    bool declaration;
  } declarations[] = {{u"xmlns", false}, {u"xmln", false}, {u"xmlns:x", true}, {u"xmlnsx", true}, {u"XMLNS:x", false}};
  for (const auto& row : declarations) {
    EXPECT_EQ(View(row.name).IsNamespaceDeclaration(), row.declaration) << Narrow(row.name);
  }

  // The colon is looked for from the sixth character on, and the letters before it are not
  // checked: "abcdef:g" gives "g", but the early colon of "a:cdef" is passed over. The first colon
  // found ends the search, so "xmlns:a:b" gives "a:b". Names shorter than six characters are
  // refused outright.
  const struct {
    std::u16string name;
    HRESULT hr;
    bool found;
    std::u16string prefix;
  } prefixes[] = {
      {u"xmlns:x", S_OK, true, u"x"},       {u"xmlns:mc", S_OK, true, u"mc"},
      {u"xmlns:", S_OK, true, u""},         {u"xmlns:a:b", S_OK, true, u"a:b"},
      {u"xmlnsA", S_OK, false, u"before"},  {u"abcdef:g", S_OK, true, u"g"},
      {u"a:cdef", S_OK, false, u"before"},  {u"xmlns", E_UNEXPECTED, false, u"before"},
      {u"x:y", E_UNEXPECTED, false, u"before"},
  };
  for (const auto& row : prefixes) {
    // The preset text shows that the prefix is written only when one is found; after a false
    // result or a failure the caller's string is unchanged.
    std::u16string prefix = u"before";
    bool found = false;
    const SOutcome outcome = Catch([&] { found = View(row.name).GetDeclaredPrefix(&prefix); });
    EXPECT_EQ(outcome.hr, row.hr) << Narrow(row.name);
    EXPECT_EQ(found, row.found) << Narrow(row.name);
    EXPECT_EQ(prefix, row.prefix) << Narrow(row.name);
  }

  const SKeyword& key = MarkupNameTable[NameKey];
  // The name has to be exactly the prefix, a colon and the keyword. The colon is needed even for
  // an empty prefix, so ":Key" matches there and "Key" does not.
  const struct {
    std::u16string name;
    std::u16string prefix;
    bool equal;
  } prefixed[] = {{u"x:Key", u"x", true},    {u"x:Ke", u"x", false},   {u"y:Key", u"x", false},
                  {u"xKey", u"x", false},    {u"x:Keys", u"x", false}, {u"xx:Key", u"x", false},
                  {u":Key", u"", true},      {u"Key", u"", false},     {u"xps:Key", u"xps", true},
                  {u"xps;Key", u"xps", false}, {u"", u"", false}};
  for (const auto& row : prefixed) {
    EXPECT_EQ(View(row.name).EqualsPrefixedName(row.prefix, key), row.equal) << Narrow(row.name);
  }
}

TEST(ValueSyntax, PrefixRuleAndStringCopies) {
  // The prefix is taken off only when a colon and at least one more character follow it. "xps:"
  // stays whole, since cutting it would leave an empty name, and "xpsFill" has no colon to cut at.
  EXPECT_EQ(std::u16string(View(u"xps:Fill").WithoutPrefix(u"xps").View()), u"Fill");
  EXPECT_EQ(std::u16string(View(u"xps:").WithoutPrefix(u"xps").View()), u"xps:");
  EXPECT_EQ(std::u16string(View(u"Fill").WithoutPrefix(u"").View()), u"Fill");
  EXPECT_EQ(std::u16string(View(u"xpsFill").WithoutPrefix(u"xps").View()), u"xpsFill");
  EXPECT_EQ(std::u16string(View(u"x:Fill").WithoutPrefix(u"xps").View()), u"x:Fill");

  // The copy belongs to the caller and is freed below. Its length is taken from SysStringLen, so a
  // wrong stored length would show up as a different string.
  BSTR copy = View(u"/Resources/a.png").ToBSTR();
  EXPECT_EQ(std::u16string(copy, SysStringLen(copy)), u"/Resources/a.png");
  SysFreeString(copy);
  EXPECT_EQ(Catch([] { View(u"").ToBSTR(); }).hr, E_INVALIDARG);
}

TEST(ValueSyntax, NoSyntaxReadsPastItsInput) {
  // Each value is copied into a block of exactly its length (no terminator),
  // so a read past the view is caught by the address checker; a view that
  // stops early inside a longer text must give what the short text gives.
  const std::u16string inputs[] = {
      u"",       u" ",        u"1",         u"-",          u"1,",        u"1 2 3",     u"#",
      u"#1",     u"#12345",   u"sc#",       u"sc#1,",      u"ContextColor", u"ContextColor ", u"ContextColor a",
      u"{StaticResource", u"{StaticResource}", u"{StaticResource a", u"xmlns", u"xmlns:", u"true",
      u"FlipXY", u"1e",       u"1.5e+",     u"2147483647", u"9999999999",
  };
  for (const std::u16string& input : inputs) {
    const std::size_t size = input.size();
    // Empty input still gets a block of one unit, so the view has length 0 with a real pointer,
    // and the case tested is emptiness and not null.
    std::unique_ptr<char16_t[]> block(new char16_t[size == 0 ? 1 : size]);
    std::copy(input.begin(), input.end(), block.get());
    const CSubString view(block.get(), static_cast<std::int32_t>(size));
    // The tail begins with a digit so that reading too far changes the result: "1" would grow to
    // 15e9, and the odd digit of "#1" would find a partner.
    const std::u16string longer = input + u"5e9,#FF";
    const CSubString prefix(longer.data(), static_cast<std::int32_t>(size));

    // Runs the syntaxes over one view and writes down what each gave. The same input seen through
    // two views must leave the same record.
    auto run = [](const CSubString& v) {
      std::vector<double> seen;
      // The value is noted before the code and only if the call did not throw. A success adds two
      // entries and a failure one, so the lengths of two records can differ.
      auto note = [&](auto f) {
        const SOutcome outcome = Catch([&] { seen.push_back(f()); });
        seen.push_back(static_cast<double>(outcome.hr));
      };
      // Reading a number moves the view it is called on, so the first three readings each work on
      // a copy and v stays whole for the rest.
      note([&] { CSubString c = v; return c.ReadNumber(); });
      note([&] { CSubString c = v; return static_cast<double>(c.ReadNumberFloat()); });
      note([&] { CSubString c = v; return static_cast<double>(c.ToInteger()); });
      note([&] { return v.ToPoint().y; });
      note([&] { return v.ToRect().Height; });
      note([&] { return v.ToMatrix().dy; });
      note([&] { return static_cast<double>(v.ToNumberList().size()); });
      note([&] { return static_cast<double>(CSubString::ToFloatList(v.text, v.length).size()); });
      note([&] { return static_cast<double>(CSubString::ToHexBytes(v.text, v.length).size()); });
      note([&] {
        SPixelFormat format;
        BSTR uri = nullptr;
        const double channels = static_cast<double>(v.ToColor(&format, &uri).size());
        SysFreeString(uri);
        return channels;
      });
      note([&] { return v.ToBoolean() ? 1.0 : 0.0; });
      note([&] { return static_cast<double>(v.ToTileMode()); });
      note([&] {
        CSubString key;
        // -1 stands for no reference, which keeps it apart from a reference with an empty key,
        // whose length is 0. The declared prefix below is noted in the same way.
        return v.IsStaticResource(&key) ? static_cast<double>(key.length) : -1.0;
      });
      note([&] { return v.IsNamespaceDeclaration() ? 1.0 : 0.0; });
      note([&] {
        std::u16string prefixText;
        return v.GetDeclaredPrefix(&prefixText) ? static_cast<double>(prefixText.size()) : -1.0;
      });
      return seen;
    };
    const std::vector<double> exact = run(view);
    const std::vector<double> early = run(prefix);
    // This has to stop the test before the loop, which indexes both records by the length of the
    // first.
    ASSERT_EQ(exact.size(), early.size());
    for (std::size_t i = 0; i < exact.size(); ++i) {
      EXPECT_TRUE(SameBits(exact[i], early[i]) || (std::isnan(exact[i]) && std::isnan(early[i])))
          << Narrow(input) << " reading " << i;
    }
  }
}

// --- Glyph indices ---------------------------------------------------------------------

namespace {

// A glyph-data target that keeps what SetGlyphs hands it and can fail it.
class CGlyphTarget final : public CUnknownImplT<IDataGlyph, IID_IDataGlyph> {
 public:
  HRESULT GetGlyphs(SGlyphIndex**, std::uint64_t*) override { return E_NOTIMPL; }
  HRESULT SetGlyphs(const SGlyphIndex* records, std::uint64_t count) override {
    // Counted before the failure check, so a call that is refused on purpose is still seen.
    ++calls;
    if (FAILED(failWith)) return failWith;
    // The records are copied because the array belongs to the caller. Each call replaces what an
    // earlier one left.
    got.assign(records, records + count);
    return S_OK;
  }
  HRESULT GetUnicodeString(BSTR*) override { return E_NOTIMPL; }
  HRESULT SetUnicodeString(BSTR) override { return E_NOTIMPL; }
  HRESULT CreateIterator(IDataGlyphIterator**) override { return E_NOTIMPL; }
  std::uint32_t GetReservedCount() override { return 0; }

  int calls = 0;
  HRESULT failWith = S_OK;
  std::vector<SGlyphIndex> got;
};

// A record as a comparable tuple: counts, index, advance, offsets, flags.
struct SGlyphRow {
  // The defaults describe a glyph for which nothing was written: one code unit, one glyph, and
  // neither an index nor an advance given.
  std::int32_t units = 1, glyphs = 1, index = 0;
  float advance = 0, u = 0, v = 0;
  int hasIndex = 0, hasAdvance = 0;
  bool operator==(const SGlyphRow&) const = default;
};

// googletest prints rows through this operator when a comparison fails. The letters "i" and "a"
// tell a written index or advance from a zero that stands for none.
std::ostream& operator<<(std::ostream& out, const SGlyphRow& r) {
  return out << "(" << r.units << ":" << r.glyphs << ")" << r.index << (r.hasIndex ? "i" : "") << "," << r.advance
             << (r.hasAdvance ? "a" : "") << "," << r.u << "," << r.v;
}

// The values are listed in the order in which SGlyphRow declares its members; a change to one has
// to be made in the other.
SGlyphRow RowOf(const SGlyphIndex& g) {
  return {g.codeUnitCount, g.glyphCount, g.glyphIndex, g.advance, g.uOffset, g.vOffset, g.hasIndex, g.hasAdvance};
}

SGlyphRow Indexed(std::int32_t index) { return {1, 1, index, 0, 0, 0, 1, 0}; }

}  // namespace

TEST(ValueSyntax, GlyphIndicesTable) {
  const SGlyphRow blank{};
  struct SRow {
    std::u16string text;
    HRESULT hr;
    std::vector<SGlyphRow> records;  // SetGlyphs not called when empty and hr is S_OK
  };
  // A semicolon ends a record and the end of the text closes the last one, so ";;" makes two blank
  // records and "10;11" two filled ones. "(2:1)48,120;49" is two code units to one glyph, index
  // 48, advance 120, then a plain 49. Fields left empty keep their defaults: "5,,,7" sets the
  // second offset and no advance. ",;" and "();" leave nothing to store. No spaces, leading plus
  // or fractional index are allowed.
  const SRow rows[] = {
      {u"", S_OK, {}},
      {u"(2:1)48,120;49", S_OK, {{2, 1, 48, 120, 0, 0, 1, 1}, Indexed(49)}},
      {u"10;11", S_OK, {Indexed(10), Indexed(11)}},
      {u";;", S_OK, {blank, blank}},
      {u",;", S_OK, {}},
      {u"();", S_OK, {}},
      {u";", S_OK, {blank}},
      {u"5,,,7", S_OK, {{1, 1, 5, 0, 0, 7, 1, 0}}},
      {u"5,1.5,-2.25,3e1", S_OK, {{1, 1, 5, 1.5f, -2.25f, 30, 1, 1}}},
      {u"(3)7", S_OK, {{3, 1, 7, 0, 0, 0, 1, 0}}},
      {u"(0:1)", S_OK, {{0, 1, 0, 0, 0, 0, 0, 0}}},  // a cluster count below 1 passes on
      {u"(-2)", S_OK, {{-2, 1, 0, 0, 0, 0, 0, 0}}},
      {u"(1:2", S_OK, {{1, 2, 0, 0, 0, 0, 0, 0}}},  // an unclosed "(" ends with the text
      {u"(1:2;3", S_OK, {{1, 2, 0, 0, 0, 0, 0, 0}, Indexed(3)}},
      {u"1(2)", S_OK, {{2, 1, 1, 0, 0, 0, 1, 0}}},  // "(" is taken in state 0 even after an index
      {u"-1", S_OK, {Indexed(-1)}},
      {u"2147483647", S_OK, {Indexed(2147483647)}},
      {u"-2147483648", S_OK, {Indexed(-2147483647 - 1)}},
      {u",1e-400", S_OK, {{1, 1, 0, 0, 0, 0, 0, 1}}},  // underflow reads as zero
      {u"10 ;11", E_INVALIDARG, {}},
      {u" 10", E_INVALIDARG, {}},
      {u"+5", E_INVALIDARG, {}},
      {u"1.5", E_INVALIDARG, {}},
      {u"5,1,2,3,4", E_INVALIDARG, {}},
      {u"-", E_INVALIDARG, {}},
      {u",.", E_INVALIDARG, {}},
      {u"(1::2)", E_INVALIDARG, {}},
      {u"((1)", E_INVALIDARG, {}},
      {u"(1)(2)", E_INVALIDARG, {}},
      {u"(1)2:3", E_INVALIDARG, {}},
      {u")", E_INVALIDARG, {}},
      {u"2147483648", E_INVALIDARG, {}},
      {u"(2147483648)", E_INVALIDARG, {}},
      {u"(1:4294967297)", E_INVALIDARG, {}},
      {u",1e400", E_INVALIDARG, {}},
      {u",,3.5e38", E_INVALIDARG, {}},
      {u"1\u00e9", E_INVALIDARG, {}},
      {u"1x", E_INVALIDARG, {}},
  };
  for (const SRow& row : rows) {
    CGlyphTarget* target = new CGlyphTarget;
    const SOutcome outcome = Catch([&] { View(row.text).ToGlyphIndices(target); });
    EXPECT_EQ(outcome.hr, row.hr) << Narrow(row.text);
    if (row.hr == S_OK) {
      // With no records SetGlyphs is not called at all; otherwise it gets everything in one call.
      EXPECT_EQ(target->calls, row.records.empty() ? 0 : 1) << Narrow(row.text);
      std::vector<SGlyphRow> got;
      for (const SGlyphIndex& g : target->got) got.push_back(RowOf(g));
      EXPECT_EQ(got, row.records) << Narrow(row.text);
    } else {
      EXPECT_EQ(outcome.description, u"Error parsing glyph indices") << Narrow(row.text);
      // The whole text is read before anything is stored, so an error anywhere leaves the target
      // untouched.
      EXPECT_EQ(target->calls, 0) << Narrow(row.text);
    }
    target->Release();
  }
}

// Advances and offsets of digits alone take a path of their own; with ".0"
// written after them they take the general conversion. Both give the same
// float, leading zeros, nine digits and more included.
TEST(ValueSyntax, GlyphDigitRunsReadAsTheirDecimalForm) {
  std::mt19937 random(77);
  for (int sample = 0; sample < 3000; ++sample) {
    // One to twelve digits cover runs below, at and beyond nine.
    const int digits = 1 + static_cast<int>(random() % 12);
    std::string number;
    for (int i = 0; i < digits; ++i) number.push_back(static_cast<char>('0' + random() % 10));
    const auto read = [](const std::string& text) {
      CComPtr<CGlyphTarget> target;
      // Attach takes over the reference that comes with new without adding another, so the target
      // is released when the lambda returns.
      target.Attach(new CGlyphTarget);
      const SOutcome outcome = Catch([&] { View(ParserTest::U16(text)).ToGlyphIndices(target); });
      EXPECT_EQ(outcome.hr, S_OK) << text;
      return target->got.empty() ? SGlyphRow{} : RowOf(target->got.front());
    };
    // The same digits fill the advance and both offsets, so one text tests all three places. The
    // index stays a plain 3, since it may not have a fraction.
    const SGlyphRow plain = read("3," + number + "," + number + "," + number);
    const SGlyphRow decimal = read("3," + number + ".0," + number + ".0," + number + ".0");
    // Comparing bytes is stricter than the == of the last check, which would accept zeros of
    // different sign.
    EXPECT_EQ(std::memcmp(&plain.advance, &decimal.advance, sizeof(float)), 0) << number;
    EXPECT_EQ(std::memcmp(&plain.u, &decimal.u, sizeof(float)), 0) << number;
    EXPECT_EQ(std::memcmp(&plain.v, &decimal.v, sizeof(float)), 0) << number;
    EXPECT_EQ(plain, decimal) << number;
  }
}

TEST(ValueSyntax, GlyphIndicesPointersTargetFailureAndLongRuns) {
  CGlyphTarget* target = new CGlyphTarget;
  EXPECT_EQ(Catch([&] { CSubString(nullptr, 3).ToGlyphIndices(target); }).hr, E_POINTER);
  EXPECT_EQ(Catch([&] { View(u"1").ToGlyphIndices(nullptr); }).hr, E_POINTER);
  target->failWith = E_ACCESSDENIED;
  // The target's own code has to come through as it is, not turned into the E_INVALIDARG of a
  // syntax error.
  EXPECT_EQ(Catch([&] { View(u"1;2").ToGlyphIndices(target); }).hr, E_ACCESSDENIED);

  // Past the first capacity of 100 records, and a view cut from a longer text
  // reads nothing beyond its length.
  target->failWith = S_OK;
  std::u16string many;
  // The last record ends with a semicolon too, and nothing follows it, so exactly 1000 records are
  // expected and not a blank one more.
  for (int i = 0; i < 1000; ++i) many += ParserTest::U16(std::to_string(i)) + u";";
  EXPECT_EQ(Catch([&] { View(many).ToGlyphIndices(target); }).hr, S_OK);
  ASSERT_EQ(target->got.size(), 1000u);
  EXPECT_EQ(target->got[999].glyphIndex, 999);
  const std::u16string cut = u"12x";
  // The view covers "12" alone. Reading on to the x would make the text invalid, as "1x" is in the
  // table above.
  EXPECT_EQ(Catch([&] { CSubString(cut.data(), 2).ToGlyphIndices(target); }).hr, S_OK);
  // A size of 1 also shows that the thousand records of the call before have been replaced and not
  // added to.
  ASSERT_EQ(target->got.size(), 1u);
  EXPECT_EQ(target->got[0].glyphIndex, 12);
  target->Release();
}
