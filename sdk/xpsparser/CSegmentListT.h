// The segments a geometry reader offers, in order, as it would append them to
// a point buffer: kept in two arrays the page handler reuses from one
// geometry to the next, then stored once into a buffer made in one block
// (PointBufferOfSegments).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CException.h"
#include "ESegmentType.h"

namespace Korv {

template <class T>
class CSegmentListT final {
 public:
  // What Clear keeps for the next geometry; arrays grown past it by one large
  // geometry are given back rather than held for the rest of the page.
  static constexpr std::size_t kKeptValues = 4096;
  static constexpr std::size_t kKeptTypes = 2048;

  // Empties the list; nothing of an earlier geometry is read again.
  void Clear() {
    if (m_values.capacity() > kKeptValues) {
      std::vector<T>().swap(m_values);
    } else {
      m_values.clear();
    }
    if (m_types.capacity() > kKeptTypes) {
      std::vector<std::uint8_t>().swap(m_types);
    } else {
      m_types.clear();
    }
  }

  // Capacity held, for checks.
  std::size_t GetValueCapacity() const { return m_values.capacity(); }
  std::size_t GetTypeCapacity() const { return m_types.capacity(); }

  // Records one segment of count values. Only the kinds a geometry reader
  // makes (move, close and the drawing kinds, without flags) are taken; any
  // other byte, or a count that is not the kind's, is E_INVALIDARG.
  void Add(const T* values, int count, int type) {
    if (type < SegmentMove || type > SegmentElliptArc || count != static_cast<int>(kSegmentValueCounts[type])) {
      KORV_THROW(E_INVALIDARG);
    }
    if (count > 0) {
      KORV_CHECK_POINTER(values);
      // At most seven: appended one by one, without a call to copy them.
      for (int i = 0; i < count; ++i) m_values.push_back(values[i]);
    }
    m_types.push_back(static_cast<std::uint8_t>(type));
  }

  std::size_t GetValueCount() const { return m_values.size(); }
  std::size_t GetTypeCount() const { return m_types.size(); }
  // The values of every segment in order, and one type byte per segment.
  const T* GetValues() const { return m_values.data(); }
  const std::uint8_t* GetTypes() const { return m_types.data(); }

 private:
  std::vector<T> m_values;
  std::vector<std::uint8_t> m_types;
};

}  // namespace Korv
