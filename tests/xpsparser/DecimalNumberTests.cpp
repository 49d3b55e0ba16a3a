// The arbitrary-precision decimal number behind the exact reduction of arc
// rotations.
#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CDecimalNumber.h"
#include "ParserTestSupport.h"

using namespace Korv;
using ParserTest::Catch;

namespace {

// The limbs are digits in base 10000, most significant first, scaled by a power of ten: {3, 6001}
// with exponent 0 is 36001. Trailing decimal zeros move into the exponent, so 360 is {36} with
// exponent 1. Zero has one form: positive, exponent 0, a single limb 0.
struct SExpected {
  bool positive;
  std::int32_t exponent;
  std::deque<std::uint16_t> limbs;
};

void ExpectNumber(const CDecimalNumber& number, const SExpected& expected, const std::string& what) {
  EXPECT_EQ(number.IsPositive(), expected.positive) << what;
  EXPECT_EQ(number.GetExponent(), expected.exponent) << what;
  EXPECT_EQ(number.GetLimbs(), expected.limbs) << what;
}

// The precision is the number of decimal places kept, so at 10 the text 1e-20 rounds to zero. It
// is set before the text is read.
CDecimalNumber Parse(const std::string& text, std::int32_t precision = 10) {
  CDecimalNumber number = CDecimalNumber::WithPrecision(precision);
  number.FromString(text.c_str(), static_cast<std::int32_t>(text.size()));
  return number;
}

}  // namespace

TEST(DecimalNumber, FromStringTable) {
  struct SRow {
    std::string text;
    std::int32_t precision;
    SExpected expected;
  };
  // A minus sign counts in the middle too (12-3 is -123), a second point is ignored while the
  // digits after it still count as decimals (1.2.5 is 125 x 10^-2), and x ends the number.
  // Rounding drops one digit at a time, half up: at five places 0.1234449 becomes 0.123445 and
  // then 0.12345, where a single step would give 0.12344.
  const SRow rows[] = {
      {"-0", 10, {true, 0, {0}}},
      {"", 10, {true, 0, {0}}},
      {"12-3", 10, {false, 0, {123}}},
      {"1.2.5", 10, {true, -2, {125}}},
      {"2E3", 10, {true, 3, {2}}},
      {"2.5e-1", 10, {true, -2, {25}}},
      {"360", 10, {true, 1, {36}}},
      {"12.50", 10, {true, -1, {125}}},
      {"36001", 10, {true, 0, {3, 6001}}},
      {"+7x9", 10, {true, 0, {7}}},
      {"100000000", 10, {true, 8, {1}}},
      {"0.000", 10, {true, 0, {0}}},
      {"1e+3", 10, {true, 3, {1}}},
      {"123456789", 10, {true, 0, {1, 2345, 6789}}},
      {"36000.1234567", 5, {true, -5, {36, 1, 2346}}},
      {"0.1234449", 5, {true, -5, {1, 2345}}},
      {"0.999995", 5, {true, 0, {1}}},
      {"-0.000004", 5, {true, 0, {0}}},
      {"-0.000005", 5, {false, -5, {1}}},
      {"1e-20", 10, {true, 0, {0}}},
  };
  for (const SRow& row : rows) ExpectNumber(Parse(row.text, row.precision), row.expected, row.text);

  const std::u16string wide = u"-12.5e1";
  CDecimalNumber number;
  number.FromString(wide.data(), static_cast<std::int32_t>(wide.size()));
  ExpectNumber(number, {false, 0, {125}}, "wide");
  EXPECT_EQ(number.GetPrecision(), 10);
  ExpectNumber(CDecimalNumber(360), {true, 1, {36}}, "360 from an integer");
  // Written as a difference because 2147483648 does not fit an int. The magnitude does not either,
  // so a plain negation inside the constructor would overflow.
  ExpectNumber(CDecimalNumber(-2147483647 - 1), {false, 0, {21, 4748, 3648}}, "smallest integer");
  EXPECT_EQ(Catch([&] { number.FromString(static_cast<const char*>(nullptr), 3); }).hr, E_POINTER);
}

TEST(DecimalNumber, HugeExponentsFailAtOnceAndChangeNothing) {
  CDecimalNumber number = Parse("42");
  // Exponents are accepted up to 1000 in either direction. Two of these are too large for 32 and
  // 64 bits and must be refused, not wrapped round into the accepted range.
  for (const std::string text : {"1e999999999999", "1e1001", "5E-1001", "1e99999999999999999999999999999999"}) {
    EXPECT_EQ(Catch([&] { number.FromString(text.c_str(), static_cast<std::int32_t>(text.size())); }).hr,
              E_INVALIDARG)
        << text;
    ExpectNumber(number, {true, 0, {42}}, text);
  }
  ExpectNumber(Parse("1e1000"), {true, 1000, {1}}, "1e1000");
}

TEST(DecimalNumber, DivideTable) {
  struct SRow {
    std::string dividend;
    std::string divisor;
    SExpected quotient;
    SExpected remainder;
  };
  // Quotients are cut towards zero and the remainder takes the dividend's sign: -36001 by 360
  // gives -100 and -1, while 36001 by -360 gives -100 and 1.
  const SRow rows[] = {
      {"36001", "360", {true, 2, {1}}, {true, 0, {1}}},
      {"-36001", "360", {false, 2, {1}}, {false, 0, {1}}},
      {"36001", "-360", {false, 2, {1}}, {true, 0, {1}}},
      {"100.5", "360", {true, 0, {0}}, {true, -1, {1005}}},
      {"720", "360", {true, 0, {2}}, {true, 0, {0}}},
      {"360", "360", {true, 0, {1}}, {true, 0, {0}}},
      {"0", "360", {true, 0, {0}}, {true, 0, {0}}},
      {"123456789012345678.25", "360", {true, 0, {342, 9355, 2503, 4293}}, {true, -2, {1, 9825}}},
      {"99999999999999999999", "99999999", {true, 4, {1, 0, 1}}, {true, 0, {9999}}},
      {"1e40", "123456789.123456789", {true, 0, {8100, 0, 6561, 0, 6051, 5100, 5498, 7741}},
       {true, -9, {6, 1786, 3510, 6177, 6351}}},
  };
  for (const SRow& row : rows) {
    const CDecimalNumber dividend = Parse(row.dividend);
    CDecimalNumber quotient;
    CDecimalNumber remainder;
    dividend.Divide(Parse(row.divisor), &quotient, &remainder);
    ExpectNumber(quotient, row.quotient, row.dividend + " quotient");
    ExpectNumber(remainder, row.remainder, row.dividend + " remainder");
  }
  // The remainder may be the dividend itself, as the rotation reduction does.
  CDecimalNumber rotation = Parse("-36001.5", 5);
  CDecimalNumber quotient = CDecimalNumber::WithPrecision(10);
  // -36001.5 is -100 x 360 - 1.5. The dividend is overwritten by its own remainder, so Divide must
  // not write it while it still needs the old value. The object keeps its precision of 5.
  rotation.Divide(CDecimalNumber(360), &quotient, &rotation);
  ExpectNumber(rotation, {false, -1, {15}}, "in place");
  EXPECT_EQ(rotation.GetPrecision(), 5);
  EXPECT_EQ(rotation.ToDouble(), -1.5);
}

TEST(DecimalNumber, DivisionByZeroLeavesBothOperandsUnchanged) {
  const CDecimalNumber dividend = Parse("12.5");
  // Both outputs start with values other than zero, so that clearing them before the divisor is
  // checked would show.
  CDecimalNumber quotient = Parse("7");
  CDecimalNumber remainder = Parse("-3.25");
  EXPECT_EQ(Catch([&] { dividend.Divide(Parse("0"), &quotient, &remainder); }).hr, E_INVALIDARG);
  EXPECT_EQ(Catch([&] { dividend.Divide(CDecimalNumber(), &quotient, &remainder); }).hr, E_INVALIDARG);
  ExpectNumber(dividend, {true, -1, {125}}, "dividend");
  ExpectNumber(quotient, {true, 0, {7}}, "quotient");
  ExpectNumber(remainder, {false, -2, {325}}, "remainder");
}

TEST(DecimalNumber, CompareMagnitudeAndToDouble) {
  EXPECT_EQ(Parse("360").CompareMagnitude(Parse("-360.000")), 0);
  EXPECT_EQ(Parse("360.00001").CompareMagnitude(Parse("360")), 1);
  EXPECT_EQ(Parse("-1").CompareMagnitude(Parse("10000")), -1);
  EXPECT_EQ(Parse("0.0001").CompareMagnitude(Parse("0")), 1);
  EXPECT_EQ(Parse("-1").ToDouble(), -1.0);
  EXPECT_EQ(Parse("12.5").ToDouble(), 12.5);
  EXPECT_EQ(Parse("0.12346").ToDouble(), 12346.0 / 100000.0f);
  EXPECT_EQ(Parse("25e3").ToDouble(), 25000.0);
  EXPECT_EQ(Parse("0").ToDouble(), 0.0);
}

namespace {

// The oracle: digits of a decimal text rounded to five places one digit at a
// time, half up on the magnitude, then the remainder modulo 360 as a count of
// 10^-5 units.
struct SOracle {
  bool negative = false;
  std::int64_t remainderUnits = 0;  // |remainder| x 10^5, below 36,000,000
};

// Works on single digits and not on limbs, so it shares no arithmetic with CDecimalNumber. It
// expects what the sampling test builds: an optional minus sign, digits with at most one point,
// and an optional exponent.
SOracle Oracle(const std::string& text) {
  SOracle oracle;
  std::vector<int> digits;
  long exponent = 0;
  bool fraction = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '-') {
      oracle.negative = true;
    } else if (c == '.') {
      fraction = true;
    } else if (c >= '0' && c <= '9') {
      digits.push_back(c - '0');
      if (fraction) --exponent;
    } else if (c == 'e') {
      // The exponent adds to the decimals already counted: 12.5e3 has digits 125 and exponent -1 +
      // 3 = 2. Without the break, the exponent's own sign and digits would be read as part of the
      // number.
      exponent += std::stol(text.substr(i + 1));
      break;
    }
  }
  // Drop digits below 10^-5, each drop rounding half up.
  while (exponent < -5) {
    // Once the digits run out a zero is dropped each time, so a very small number just counts its
    // exponent up to -5.
    const int dropped = digits.empty() ? 0 : digits.back();
    if (!digits.empty()) digits.pop_back();
    ++exponent;
    if (dropped >= 5) {
      int at = static_cast<int>(digits.size()) - 1;
      while (at >= 0 && digits[at] == 9) digits[at--] = 0;
      // A carry that finds no digit to raise becomes a new leading 1. For 9e-6 the only digit is
      // dropped, the list is empty, and the result is 1, one unit of 10^-5.
      if (at >= 0) {
        ++digits[at];
      } else {
        digits.insert(digits.begin(), 1);
      }
    }
  }
  // Units of 10^-5: the digits followed by exponent + 5 zeros.
  for (long i = 0; i < exponent + 5; ++i) digits.push_back(0);
  std::int64_t remainder = 0;
  // 36000000 is 360 x 10^5. Reducing after each digit keeps the value below 360000000 before the
  // modulo, so hundreds of digits cannot overflow. 361.5 becomes 36150000, which leaves 150000
  // units, or 1.5.
  for (int d : digits) remainder = (remainder * 10 + d) % 36000000;
  oracle.remainderUnits = remainder;
  if (remainder == 0) oracle.negative = false;
  return oracle;
}

}  // namespace

TEST(DecimalNumber, RemaindersModulo360MatchADigitStringOracle) {
  std::mt19937 random(360);
  for (int sample = 0; sample < 10000; ++sample) {
    std::string text = random() % 2 ? "-" : "";
    const int digitCount = 1 + static_cast<int>(random() % 120);
    const int point = static_cast<int>(random() % (digitCount + 1));
    for (int i = 0; i < digitCount; ++i) {
      if (i == point) text.push_back('.');
      text.push_back(static_cast<char>('0' + random() % 10));
    }
    // Three samples in four, on average, carry an exponent from -50 to 300, inside the 1000 that
    // FromString accepts.
    if (random() % 4 != 0) text += "e" + std::to_string(static_cast<int>(random() % 351) - 50);

    CDecimalNumber rotation = Parse(text, 5);
    CDecimalNumber quotient = CDecimalNumber::WithPrecision(10);
    rotation.Divide(CDecimalNumber(360), &quotient, &rotation);
    const SOracle oracle = Oracle(text);

    // The remainder read back as units of 10^-5.
    std::int64_t mantissa = 0;
    for (const std::uint16_t limb : rotation.GetLimbs()) mantissa = mantissa * 10000 + limb;
    // The loop below can only scale up, so an exponent under -5 has to stop the test first. For
    // 1.5 the mantissa 15 with exponent -1 is multiplied by ten four times, giving 150000.
    ASSERT_GE(rotation.GetExponent(), -5) << text;
    std::int64_t units = mantissa;
    for (int i = 0; i < rotation.GetExponent() + 5; ++i) units *= 10;
    ASSERT_EQ(units, oracle.remainderUnits) << text;
    ASSERT_EQ(!rotation.IsPositive(), oracle.negative && oracle.remainderUnits != 0) << text;

    // The double: the oracle's remainder in normal form (trailing zeros in
    // the exponent), its mantissa divided by the single-precision power of ten.
    std::int64_t oracleMantissa = oracle.remainderUnits;
    int oracleExponent = -5;
    // The test for zero ends the loop, as 0 % 10 is 0 as well. 150000 units become 15 with
    // exponent -1.
    while (oracleMantissa != 0 && oracleMantissa % 10 == 0) {
      oracleMantissa /= 10;
      ++oracleExponent;
    }
    if (oracleMantissa == 0) oracleExponent = 0;
    float power = 1.0f;
    for (int i = 0; i < std::abs(oracleExponent); ++i) power *= 10.0f;
    double expected = oracleExponent < 0 ? static_cast<double>(oracleMantissa) / power
                                         : static_cast<double>(oracleMantissa) * power;
    if (oracle.negative && oracleMantissa != 0) expected = -expected;
    ASSERT_EQ(rotation.ToDouble(), expected) << text;
    const double oracleValue = static_cast<double>(oracle.remainderUnits) / 1e5;
    ASSERT_NEAR(std::fabs(rotation.ToDouble()), oracleValue, 1e-9) << text;
  }
}
