// The segments a geometry reader offers, in order, as it would append them to
// a point buffer: kept in two arrays the page handler reuses from one
// geometry to the next, then stored once into a buffer made in one block
// (PointBufferOfSegments).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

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

  CSegmentListT() = default;
  CSegmentListT(const CSegmentListT&) = delete;
  CSegmentListT& operator=(const CSegmentListT&) = delete;

  // Empties the list; nothing of an earlier geometry is read again.
  void Clear() {
    if (m_valueCapacity > kKeptValues) {
      m_values.reset();
      m_valueCapacity = 0;
    }
    if (m_typeCapacity > kKeptTypes) {
      m_types.reset();
      m_typeCapacity = 0;
    }
    m_valueCount = 0;
    m_typeCount = 0;
  }

  // Capacity held, for checks.
  std::size_t GetValueCapacity() const { return m_valueCapacity; }
  std::size_t GetTypeCapacity() const { return m_typeCapacity; }

  // Records one segment of count values. Only the kinds a geometry reader
  // makes (move, close and the drawing kinds, without flags) are taken; any
  // other byte, or a count that is not the kind's, is E_INVALIDARG.
  void Add(const T* values, int count, int type) {
    if (type < SegmentMove || type > SegmentElliptArc || count != static_cast<int>(kSegmentValueCounts[type])) {
      KORV_THROW(E_INVALIDARG);
    }
    if (count > 0) {
      KORV_CHECK_POINTER(values);
      if (m_valueCapacity - m_valueCount < static_cast<std::size_t>(count)) {
        GrowValues(m_valueCount + static_cast<std::size_t>(count));
      }
      // At most seven: copied one by one, without a call to copy them.
      T* const out = m_values.get() + m_valueCount;
      for (int i = 0; i < count; ++i) out[i] = values[i];
      m_valueCount += static_cast<std::size_t>(count);
    }
    if (m_typeCapacity == m_typeCount) GrowTypes(m_typeCount + 1);
    m_types[m_typeCount++] = static_cast<std::uint8_t>(type);
  }

  // Room for at least values more values and types more type bytes past what
  // is held, for a reader that writes them in place and then commits what it
  // wrote with Commit; the room's contents are unspecified until written.
  T* ValueRoom(std::size_t values) {
    if (m_valueCapacity - m_valueCount < values) GrowValues(m_valueCount + values);
    return m_values.get() + m_valueCount;
  }
  std::uint8_t* TypeRoom(std::size_t types) {
    if (m_typeCapacity - m_typeCount < types) GrowTypes(m_typeCount + types);
    return m_types.get() + m_typeCount;
  }
  // Takes values and types more entries, written into the room given last,
  // as held. Each run of types must be whole segments of plain kinds, the
  // values theirs, as Add would have recorded them.
  void Commit(std::size_t values, std::size_t types) {
    m_valueCount += values;
    m_typeCount += types;
  }

  std::size_t GetValueCount() const { return m_valueCount; }
  std::size_t GetTypeCount() const { return m_typeCount; }
  // The values of every segment in order, and one type byte per segment.
  const T* GetValues() const { return m_values.get(); }
  const std::uint8_t* GetTypes() const { return m_types.get(); }

 private:
  // Doubling, so that a long geometry's arrays are copied few times.
  static std::size_t GrownCapacity(std::size_t held, std::size_t needed) {
    const std::size_t grown = held * 2;
    return grown > needed ? grown : needed < 16 ? 16 : needed;
  }
  void GrowValues(std::size_t needed) {
    const std::size_t capacity = GrownCapacity(m_valueCapacity, needed);
    std::unique_ptr<T[]> grown(new T[capacity]);
    if (m_valueCount > 0) std::memcpy(grown.get(), m_values.get(), m_valueCount * sizeof(T));
    m_values = std::move(grown);
    m_valueCapacity = capacity;
  }
  void GrowTypes(std::size_t needed) {
    const std::size_t capacity = GrownCapacity(m_typeCapacity, needed);
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
    if (m_typeCount > 0) std::memcpy(grown.get(), m_types.get(), m_typeCount);
    m_types = std::move(grown);
    m_typeCapacity = capacity;
  }

  std::unique_ptr<T[]> m_values;
  std::unique_ptr<std::uint8_t[]> m_types;
  std::size_t m_valueCount = 0;
  std::size_t m_valueCapacity = 0;
  std::size_t m_typeCount = 0;
  std::size_t m_typeCapacity = 0;
};

}  // namespace Korv
