/*
 * Holds a decimal number as a sign, base-10000 limbs and a power of ten, and parses, compares,
 * divides and converts it. ParseText collects digits, PackDigits groups them into limbs and
 * Normalize brings the result into its stored form. Comparison and division work on copies whose
 * exponents are first lowered to the smaller of the two, so that the limbs can be treated as plain
 * integers. Divide normalises what it computes, because zero being positive and the limb list not
 * being empty both come from that step.
 */
#include "CDecimalNumber.h"

#include <algorithm>
#include <cstdio>

#include "CException.h"

namespace Korv {

namespace {
// One limb is four decimal digits; the steps of four in PackDigits, Normalize and LowerExponent
// depend on this.
constexpr std::int32_t kLimbBase = 10000;
}

// Going through the parser leaves the value normalised: 360 is stored as the limb 36 with exponent
// 1.
CDecimalNumber::CDecimalNumber(std::int32_t value) {
  char text[16];
  const int count = std::snprintf(text, sizeof(text), "%i", value);
  FromString(text, count);
}

CDecimalNumber CDecimalNumber::WithPrecision(std::int32_t precision) {
  CDecimalNumber number;
  number.m_precision = precision;
  return number;
}

void CDecimalNumber::FromString(const char* text, std::int32_t count) { ParseText(text, count); }
void CDecimalNumber::FromString(const WCHAR* text, std::int32_t count) { ParseText(text, count); }

template <class TChar>
void CDecimalNumber::ParseText(const TChar* text, std::int32_t count) {
  KORV_CHECK_POINTER(text);
  bool positive = true;
  bool fraction = false;
  std::int64_t exponent = 0;
  std::vector<std::uint8_t> digits;
  for (std::int32_t i = 0; i < count; ++i) {
    const TChar c = text[i];
    if (c == '+') continue;
    if (c == '-') {
      positive = false;
    } else if (c == '.') {
      fraction = true;
    } else if (c >= '0' && c <= '9') {
      digits.push_back(static_cast<std::uint8_t>(c - '0'));
      // The point itself is not stored: 1.25e3 gives the digits 125 and the exponent -2 + 3 = 1.
      if (fraction) --exponent;
    } else if (c == 'E' || c == 'e') {
      exponent += ParseExponent(text + i + 1, count - i - 1);
      break;
    } else {
      break;
    }
  }
  // Leaves headroom in 32 bits for the later steps that move the exponent by one or four.
  if (exponent < INT32_MIN / 2 || exponent > INT32_MAX / 2) KORV_THROW(E_INVALIDARG);
  m_positive = positive;
  m_exponent = static_cast<std::int32_t>(exponent);
  PackDigits(digits);
  Normalize();
}

template <class TChar>
std::int32_t CDecimalNumber::ParseExponent(const TChar* text, std::int32_t count) {
  KORV_CHECK_POINTER(text);
  bool negative = false;
  std::int32_t value = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const TChar c = text[i];
    if (c == '+') continue;
    if (c == '-') {
      negative = true;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      // Stops before anything overflows; limbs are added per four places.
      if (value > kMaxWrittenExponent) KORV_THROW(E_INVALIDARG);
    } else {
      break;
    }
  }
  return negative ? -value : value;
}

// Groups from the right, so only the top limb can come from fewer than four digits: 12345 becomes
// 1, 2345. Without digits no limb is made, and Normalize then stores zero.
void CDecimalNumber::PackDigits(const std::vector<std::uint8_t>& digits) {
  m_limbs.clear();
  std::size_t end = digits.size();
  while (end > 0) {
    const std::size_t begin = end >= 4 ? end - 4 : 0;
    std::uint16_t limb = 0;
    for (std::size_t i = begin; i < end; ++i) limb = static_cast<std::uint16_t>(limb * 10 + digits[i]);
    m_limbs.push_front(limb);
    end = begin;
  }
}

void CDecimalNumber::SetZero() {
  m_positive = true;
  m_exponent = 0;
  m_limbs.assign(1, 0);
}

// Places beyond the precision go first, since rounding can leave new trailing zeros for the later
// loops to strip. Those loops change only the form: 5000000 is packed as 500, 0000, loses the zero
// limb and ends as 5 with exponent 6.
void CDecimalNumber::Normalize() {
  while (m_exponent < -m_precision) DropDigit();
  while (!m_limbs.empty() && m_limbs.back() == 0) {
    m_limbs.pop_back();
    m_exponent += 4;
  }
  while (!m_limbs.empty() && m_limbs.back() % 10 == 0) DropDigit();
  while (!m_limbs.empty() && m_limbs.front() == 0) m_limbs.pop_front();
  // Also resets the sign, so a negative number that was rounded away does not become a negative
  // zero.
  if (m_limbs.empty()) SetZero();
}

// Divides the mantissa by ten from the top limb down, passing each remainder on as ten-thousands
// of the next limb. 125 gives 12 with 5 left over, which rounds to 13.
bool CDecimalNumber::DropDigit() {
  ++m_exponent;
  std::uint32_t carry = 0;
  for (std::uint16_t& limb : m_limbs) {
    const std::uint32_t value = carry * kLimbBase + limb;
    limb = static_cast<std::uint16_t>(value / 10);
    carry = value % 10;
  }
  // Half up on the magnitude.
  if (carry >= 5) AddLimbs(std::deque<std::uint16_t>(1, 1));
  return carry == 0;
}

// Keeps the value, as the exponent falls while the mantissa grows. A carry out of the top becomes
// a new limb: 1234 turns into 1, 2340.
void CDecimalNumber::MultiplyByTen() {
  std::uint32_t carry = 0;
  for (auto limb = m_limbs.rbegin(); limb != m_limbs.rend(); ++limb) {
    const std::uint32_t value = *limb * 10u + carry;
    *limb = static_cast<std::uint16_t>(value % kLimbBase);
    carry = value / kLimbBase;
  }
  if (carry != 0) m_limbs.push_front(static_cast<std::uint16_t>(carry));
  --m_exponent;
}

// Rewrites the same value with an exponent lower by count. For 6 it appends one zero limb and then
// multiplies by ten twice.
void CDecimalNumber::LowerExponent(std::int32_t count) {
  for (std::int32_t i = 0; i < count / 4; ++i) {
    m_limbs.push_back(0);
    m_exponent -= 4;
  }
  for (std::int32_t i = 0; i < count % 4; ++i) MultiplyByTen();
}

// Changes the form of both numbers but not their values. Equal exponents and equal limb counts
// make limbs at the same index comparable.
void CDecimalNumber::AlignWith(CDecimalNumber& other) {
  const std::int32_t common = std::min(m_exponent, other.m_exponent);
  LowerExponent(m_exponent - common);
  other.LowerExponent(other.m_exponent - common);
  while (m_limbs.size() < other.m_limbs.size()) m_limbs.push_front(0);
  while (other.m_limbs.size() < m_limbs.size()) other.m_limbs.push_front(0);
}

// Copies are needed because aligning leaves trailing and leading zeros that the stored form does
// not have.
int CDecimalNumber::CompareMagnitude(const CDecimalNumber& other) const {
  CDecimalNumber a = *this;
  CDecimalNumber b = other;
  a.AlignWith(b);
  for (std::size_t i = 0; i < a.m_limbs.size(); ++i) {
    if (a.m_limbs[i] != b.m_limbs[i]) return a.m_limbs[i] > b.m_limbs[i] ? 1 : -1;
  }
  return 0;
}

// Adds from the least significant end and stops once neither a carry nor an added limb is left.
// Two limbs and a carry reach at most 19999, so the carry is 0 or 1; 9999 plus 1 becomes 1, 0000.
void CDecimalNumber::AddLimbs(const std::deque<std::uint16_t>& limbs) {
  while (m_limbs.size() < limbs.size()) m_limbs.push_front(0);
  std::uint32_t carry = 0;
  auto own = m_limbs.rbegin();
  for (auto added = limbs.rbegin(); own != m_limbs.rend(); ++own) {
    std::uint32_t sum = *own + carry;
    if (added != limbs.rend()) sum += *added++;
    carry = sum >= static_cast<std::uint32_t>(kLimbBase) ? 1 : 0;
    *own = static_cast<std::uint16_t>(sum - carry * kLimbBase);
    if (carry == 0 && added == limbs.rend()) break;
  }
  if (carry != 0) m_limbs.push_front(1);
}

std::int64_t CDecimalNumber::NormalizeCarries(std::int64_t* limbs, std::size_t count) {
  std::int64_t carry = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int64_t value = limbs[i] + carry;
    carry = value / kLimbBase;
    value -= carry * kLimbBase;
    // Division truncates towards zero, so a negative limb needs a borrow: -5 becomes 9995 with a
    // carry of -1.
    if (value < 0) {
      value += kLimbBase;
      --carry;
    }
    limbs[i] = value;
  }
  return carry;
}

void CDecimalNumber::DivideLimbs(const std::vector<std::uint16_t>& dividend, const std::vector<std::uint16_t>& divisor,
                                 std::vector<std::uint16_t>* quotient, std::vector<std::uint16_t>* remainder) {
  std::size_t m = divisor.size();
  while (m > 0 && divisor[m - 1] == 0) --m;
  if (m == 0) KORV_THROW(E_INVALIDARG);
  std::size_t n = dividend.size();
  while (n > m && dividend[n - 1] == 0) --n;
  quotient->assign(n >= m ? n - m + 1 : 1, 0);
  // The extra limb gives the first window a top position, where a borrow shows as a negative
  // value.
  std::vector<std::int64_t> work(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) work[i] = dividend[i];

  // Leading limbs of the divisor as one number, for the quotient estimates.
  const std::int64_t divisorTop =
      static_cast<std::int64_t>(divisor[m - 1]) * kLimbBase + (m >= 2 ? divisor[m - 2] : 0);

  // Subtracts (or with a negative factor adds) factor x divisor from the
  // window of m + 1 limbs at offset; the top limb keeps the sign.
  auto subtract = [&](std::size_t offset, std::int64_t factor) {
    for (std::size_t i = 0; i < m; ++i) work[offset + i] -= factor * divisor[i];
    work[offset + m] += NormalizeCarries(&work[offset], m);
  };
  // Whether the window at offset is at least the divisor.
  auto atLeastDivisor = [&](std::size_t offset) {
    if (work[offset + m] != 0) return work[offset + m] > 0;
    for (std::size_t i = m; i-- > 0;) {
      if (work[offset + i] != divisor[i]) return work[offset + i] > divisor[i];
    }
    return true;
  };

  for (std::size_t j = n >= m ? n - m + 1 : 0; j-- > 0;) {
    // Estimates the quotient limb from the leading limbs only. For 765 / 360 this is 7650000 /
    // 3600000 = 2, and subtracting 720 leaves 45.
    const std::int64_t top = (work[j + m] * kLimbBase + work[j + m - 1]) * kLimbBase + (m >= 2 ? work[j + m - 2] : 0);
    std::int64_t q = std::min<std::int64_t>(top / divisorTop, kLimbBase - 1);
    subtract(j, q);
    // The estimate ignores the divisor's lower limbs and can be too large, so the divisor is added
    // back until the window is no longer negative. With the loop below, the window ends below the
    // divisor, as the next position requires.
    while (work[j + m] < 0) {
      subtract(j, -1);
      --q;
    }
    while (atLeastDivisor(j)) {
      subtract(j, 1);
      ++q;
    }
    (*quotient)[j] = static_cast<std::uint16_t>(q);
  }
  remainder->assign(m, 0);
  for (std::size_t i = 0; i < m && i < n; ++i) (*remainder)[i] = static_cast<std::uint16_t>(work[i]);
}

void CDecimalNumber::Divide(const CDecimalNumber& divisor, CDecimalNumber* quotient,
                            CDecimalNumber* remainder) const {
  KORV_CHECK_POINTER(quotient);
  KORV_CHECK_POINTER(remainder);
  CDecimalNumber zero;
  zero.SetZero();
  // Normalize makes zero positive, so testing the sign first misses no normalised zero.
  if (divisor.m_positive && divisor.CompareMagnitude(zero) == 0) KORV_THROW(E_INVALIDARG);

  // The quotient is zero here and the number itself is the remainder. It is copied before either
  // output is written, because an output may be this number.
  if (CompareMagnitude(divisor) < 0) {
    CDecimalNumber rest = *this;
    CDecimalNumber none;
    none.SetZero();
    *quotient = none;
    *remainder = rest;
    return;
  }

  CDecimalNumber a = *this;
  CDecimalNumber b = divisor;
  // With a common exponent both mantissas count the same unit. The unit cancels in the quotient,
  // which gets exponent 0, but stays in the remainder, which keeps the common exponent.
  const std::int32_t common = std::min(a.m_exponent, b.m_exponent);
  a.LowerExponent(a.m_exponent - common);
  b.LowerExponent(b.m_exponent - common);
  const std::vector<std::uint16_t> dividendLimbs(a.m_limbs.rbegin(), a.m_limbs.rend());
  const std::vector<std::uint16_t> divisorLimbs(b.m_limbs.rbegin(), b.m_limbs.rend());
  std::vector<std::uint16_t> quotientLimbs;
  std::vector<std::uint16_t> remainderLimbs;
  DivideLimbs(dividendLimbs, divisorLimbs, &quotientLimbs, &remainderLimbs);

  // Both results are built aside and assigned last, since this number's sign and the outputs'
  // precisions are still read here. -765 / 360 gives -2 and remainder -45.
  CDecimalNumber q = CDecimalNumber::WithPrecision(quotient->m_precision);
  q.m_positive = m_positive == divisor.m_positive;
  q.m_exponent = 0;
  q.m_limbs.assign(quotientLimbs.rbegin(), quotientLimbs.rend());
  q.Normalize();
  CDecimalNumber r = CDecimalNumber::WithPrecision(remainder->m_precision);
  r.m_positive = m_positive;
  r.m_exponent = common;
  r.m_limbs.assign(remainderLimbs.rbegin(), remainderLimbs.rend());
  r.Normalize();
  *quotient = std::move(q);
  *remainder = std::move(r);
}

double CDecimalNumber::ToDouble() const {
  double sum = 0.0;
  for (const std::uint16_t limb : m_limbs) sum = sum * kLimbBase + limb;
  // The power of ten is formed in single precision; past 10^38 it stays
  // infinite, so the loop stops there.
  const std::int32_t magnitude = m_exponent < 0 ? -m_exponent : m_exponent;
  // Powers up to 10^10 are exact in a float, which covers the negative exponents of a number
  // normalised to 10 places.
  float power = 1.0f;
  for (std::int32_t i = 0; i < magnitude && i < 64; ++i) power *= 10.0f;
  const double value = m_exponent < 0 ? sum / power : sum * power;
  return m_positive ? value : -value;
}

}  // namespace Korv
