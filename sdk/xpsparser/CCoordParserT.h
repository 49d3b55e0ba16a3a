// The reader state shared by the point lists of the poly segments and the
// abbreviated geometry syntax: the target point buffer, a cursor into the
// text, the start of the current group of numbers and the coordinate limit of
// the reader's precision.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "CException.h"
#include "CSegmentListT.h"
#include "CSubString.h"
#include "IPointBuffer.h"

namespace Korv {

template <class T>
class CCoordParserT {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double coordinates");

 public:
  static constexpr EPointPrecision kPrecision = std::is_same_v<T, float> ? PointPrecisionFloat : PointPrecisionDouble;
  // The largest coordinate a single-precision buffer takes: 2^23 / 10^2 in
  // float (83886.078125), keeping two decimal places exact; 2^52 for double.
  static constexpr T kLimit = std::is_same_v<T, float> ? static_cast<T>(8388608.0f / 100.0f) : static_cast<T>(4503599627370496.0);

  // Null text or buffer: E_POINTER; a buffer of another precision: E_INVALIDARG.
  CCoordParserT(const WCHAR* text, std::int32_t length, IPointBuffer* buffer)
      : m_cursor(text, length), m_groupStart(text, length) {
    KORV_CHECK_POINTER(text);
    KORV_CHECK_POINTER(buffer);
    if (buffer->GetPrecision() != kPrecision) KORV_THROW(E_INVALIDARG);
    m_buffer = buffer;
    m_buffer->AddRef();
  }
  // A reader that records its segments into list instead (appended as they
  // come; the caller clears it). Null text or list: E_POINTER.
  CCoordParserT(const WCHAR* text, std::int32_t length, CSegmentListT<T>* list)
      : m_cursor(text, length), m_groupStart(text, length) {
    KORV_CHECK_POINTER(text);
    KORV_CHECK_POINTER(list);
    m_list = list;
  }
  ~CCoordParserT() {
    if (m_buffer != nullptr) m_buffer->Release();
  }
  CCoordParserT(const CCoordParserT&) = delete;
  CCoordParserT& operator=(const CCoordParserT&) = delete;

  const CSubString& GetCursor() const { return m_cursor; }
  const CSubString& GetGroupStart() const { return m_groupStart; }

 protected:
  void SaveGroupStart() { m_groupStart = m_cursor; }
  void RestoreGroupStart() { m_cursor = m_groupStart; }

  // Reads the next value of a group: false when no character is left (the
  // group is incomplete). Otherwise skips white space, collects the number
  // characters (none give 0) and converts them as written, then skips white
  // space and commas. The value may be infinite; m_number keeps where its
  // characters stand for a caller that reads them again.
  bool ReadRawValue(double* value) {
    if (m_cursor.IsEmpty()) return false;
    m_cursor.SkipWhiteSpace();
    m_number = m_cursor.text;
    *value = m_cursor.ScanNumber(&m_numberLength);
    m_cursor.SkipSeparators();
    return true;
  }

  // Whether a value is beyond what this reader's precision stores.
  bool ExceedsLimit(double value) const { return m_checkRange && std::fabs(value) > static_cast<double>(kLimit); }

  // Appends one segment of count values of T.
  void AddSegment(const T* values, int count, int kind) {
    if (m_list != nullptr) {
      m_list->Add(values, count, kind);
      return;
    }
    KORV_CHECK_HR(m_buffer->AddSegment(values, static_cast<std::size_t>(count) * sizeof(T),
                                       static_cast<std::size_t>(count), kind));
  }

  IPointBuffer* m_buffer = nullptr;
  CSegmentListT<T>* m_list = nullptr;
  CSubString m_cursor;
  CSubString m_groupStart;
  bool m_checkRange = std::is_same_v<T, float>;
  // The text of the last number read and its length.
  const WCHAR* m_number = nullptr;
  int m_numberLength = 0;
};

}  // namespace Korv
