// A small arbitrary-precision decimal number: sign, decimal exponent and a
// mantissa of base-10000 limbs. It reduces large arc rotations modulo 360
// exactly, where the converted double would have lost the low digits.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "com/WinTypes.h"

namespace Korv {

class CDecimalNumber {
 public:
  // An exponent written after "E" may not pass this magnitude.
  static constexpr std::int32_t kMaxWrittenExponent = 1000;

  // Empty (no limbs), positive, exponent 0, precision 10.
  CDecimalNumber() = default;
  // The value of an integer, precision 10.
  explicit CDecimalNumber(std::int32_t value);
  // Empty, with the given number of decimal places kept.
  static CDecimalNumber WithPrecision(std::int32_t precision);

  // Replaces the value by the number written at the start of the text, then
  // normalises; the precision stays. Null text: E_POINTER. An exponent whose
  // magnitude passes kMaxWrittenExponent: E_INVALIDARG.
  void FromString(const char* text, std::int32_t count);
  void FromString(const WCHAR* text, std::int32_t count);

  // Truncated division: quotient = integer part of |this| / |divisor| with the
  // sign rule of division, remainder = this - quotient x divisor with this
  // number's sign. remainder (or quotient) may be this number. A zero divisor:
  // E_INVALIDARG, nothing changed.
  void Divide(const CDecimalNumber& divisor, CDecimalNumber* quotient, CDecimalNumber* remainder) const;

  double ToDouble() const;
  // 1, 0 or -1 as |this| is greater than, equal to or smaller than |other|.
  int CompareMagnitude(const CDecimalNumber& other) const;

  bool IsPositive() const { return m_positive; }
  std::int32_t GetExponent() const { return m_exponent; }
  std::int32_t GetPrecision() const { return m_precision; }
  // Most significant limb first, each 0 to 9999.
  const std::deque<std::uint16_t>& GetLimbs() const { return m_limbs; }

 private:
  template <class TChar>
  void ParseText(const TChar* text, std::int32_t count);
  template <class TChar>
  static std::int32_t ParseExponent(const TChar* text, std::int32_t count);
  void PackDigits(const std::vector<std::uint8_t>& digits);
  void Normalize();
  bool DropDigit();
  void MultiplyByTen();
  void LowerExponent(std::int32_t count);
  void AlignWith(CDecimalNumber& other);
  void AddLimbs(const std::deque<std::uint16_t>& limbs);
  // Long division in base 10000 of limbs given least significant first; the
  // dividend has at least as many limbs as the divisor, whose top limb is not 0.
  static void DivideLimbs(const std::vector<std::uint16_t>& dividend, const std::vector<std::uint16_t>& divisor,
                          std::vector<std::uint16_t>* quotient, std::vector<std::uint16_t>* remainder);
  // Brings count limbs of a work array (least significant first) back into 0
  // to 9999, passing carries and borrows upwards; returns the carry out.
  static std::int64_t NormalizeCarries(std::int64_t* limbs, std::size_t count);
  void SetZero();

  bool m_positive = true;
  std::int32_t m_exponent = 0;
  std::deque<std::uint16_t> m_limbs;
  std::int32_t m_precision = 10;
};

}  // namespace Korv
