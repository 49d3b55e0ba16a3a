// The reader of a poly segment's Points: groups of 2 (line), 6 (cubic) or 4
// (quadratic) numbers, each complete group appended as one segment. A single-
// precision reader stops at a group beyond its limit so that the caller can
// promote the buffer and read that group again in double precision.
#pragma once

#include <cstdint>

#include "CCoordParserT.h"

namespace Korv {

template <class T>
class CPolySegParserT : public CCoordParserT<T> {
  using Base = CCoordParserT<T>;

 public:
  // kind: 2, 5 or 6, optionally with 0x80 (not stroked); anything else
  // E_INVALIDARG.
  CPolySegParserT(const WCHAR* text, std::int32_t length, std::int32_t kind, IPointBuffer* buffer)
      : Base(text, length, buffer), m_kind(kind) {
    if (kind != (kind & (0x7F | SegmentNotStroked))) KORV_THROW(E_INVALIDARG);
    switch (kind & ~SegmentNotStroked) {
      case SegmentLine: m_valueCount = 2; break;
      case SegmentCBez: m_valueCount = 6; break;
      case SegmentQBez: m_valueCount = 4; break;
      default: KORV_THROW(E_INVALIDARG);
    }
  }

  void SetReady() { m_ready = true; }

  // Reads the whole text. False when a single-precision reader stopped at a
  // group beyond its limit: its group start (GetGroupStart) is where to go
  // on. A group cut short by the end is dropped. A character that is neither
  // a number character nor a separator where a value is due: E_INVALIDARG,
  // and nothing of its group is appended. Not ready: E_PENDING.
  bool Parse() {
    if (!m_ready) KORV_THROW(E_PENDING);
    this->m_cursor.SkipWhiteSpace();
    while (!this->m_cursor.IsEmpty()) {
      this->SaveGroupStart();
      T values[6];
      bool exceeds = false;
      for (int i = 0; i < m_valueCount; ++i) {
        CSubString next = this->m_cursor;
        next.SkipWhiteSpace();
        if (!next.IsEmpty() && !CSubString::IsNumberChar(next.Front()) && !CSubString::IsSeparator(next.Front())) {
          KORV_THROW(E_INVALIDARG);
        }
        double value = 0.0;
        if (!this->ReadRawValue(&value)) return true;  // an incomplete group is dropped
        value = CSubString::CheckFinite(value);
        exceeds = exceeds || this->ExceedsLimit(value);
        values[i] = static_cast<T>(value);
      }
      if (exceeds) {
        this->RestoreGroupStart();
        return false;
      }
      this->AddSegment(values, m_valueCount, m_kind);
    }
    return true;
  }

 private:
  std::int32_t m_kind;
  int m_valueCount = 0;
  bool m_ready = false;
};

}  // namespace Korv
