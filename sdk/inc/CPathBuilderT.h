// The path store: a flat array of coordinate values in one precision and one
// segment-type byte per segment. Each array lives in a heap block grown by
// doubling, or starts in memory the store's owner lends and keeps alive for the
// store's life: the first growth past lent memory moves the elements to a heap
// block of the size a heap block of that capacity would grow to; lent memory
// is never freed. Counts and capacities are 32-bit (a path of more than
// 2^32 - 1 values or segments is E_OUTOFMEMORY), which keeps a store at 40
// bytes: a small path placed in one block is mostly its store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "CAutoBufferT.h"
#include "CException.h"
#include "ESegmentType.h"

namespace Korv {

template <class T>
class CPathBuilderT {
 public:
  static constexpr std::size_t kFirstValueCapacity = sizeof(T) == 4 ? 16 : 32;
  static constexpr std::size_t kFirstTypeCapacity = 2;

  CPathBuilderT() : CPathBuilderT(kFirstValueCapacity, kFirstTypeCapacity) {}
  // An empty store whose buffers are made once, at exactly valueCapacity
  // values and typeCapacity segments (no block for 0). Appending past them
  // grows the buffers as usual. A size that overflows is E_OUTOFMEMORY.
  CPathBuilderT(std::size_t valueCapacity, std::size_t typeCapacity) {
    m_valueData = Allocate<T>(valueCapacity);
    m_valueCapacity = static_cast<std::uint32_t>(valueCapacity);
    try {
      m_typeData = Allocate<std::uint8_t>(typeCapacity);
    } catch (...) {
      std::free(m_valueData);
      throw;
    }
    m_typeCapacity = static_cast<std::uint32_t>(typeCapacity);
  }
  // An empty store over room its owner lends for valueCapacity values and
  // typeCapacity segments; the owner keeps that memory alive as long as the
  // store, and appending past it moves the values or types to the heap. Null
  // or empty room is none; room past the 32-bit counts is E_OUTOFMEMORY.
  CPathBuilderT(T* values, std::size_t valueCapacity, std::uint8_t* types, std::size_t typeCapacity) {
    if (valueCapacity > kMaxCount || typeCapacity > kMaxCount) KORV_THROW(E_OUTOFMEMORY);
    if (values != nullptr && valueCapacity != 0) {
      m_valueData = values;
      m_valueCapacity = static_cast<std::uint32_t>(valueCapacity);
      m_flags |= kValuesLent;
    }
    if (types != nullptr && typeCapacity != 0) {
      m_typeData = types;
      m_typeCapacity = static_cast<std::uint32_t>(typeCapacity);
      m_flags |= kTypesLent;
    }
  }
  CPathBuilderT(const CPathBuilderT&) = delete;
  CPathBuilderT& operator=(const CPathBuilderT&) = delete;
  // A store that takes over other's contents and buffers, lent ones included
  // (their lender keeps them alive for this store then); other is left empty
  // without buffers.
  CPathBuilderT(CPathBuilderT&& other) noexcept { Steal(other); }
  CPathBuilderT& operator=(CPathBuilderT&& other) noexcept {
    if (this != &other) {
      FreeBuffers();
      Steal(other);
    }
    return *this;
  }
  ~CPathBuilderT() { FreeBuffers(); }

  // The number of values a type byte requires, or -1 when the store refuses the
  // byte. The whole int is checked, so 0x102 is refused although its low byte
  // is a line.
  static int RequiredValueCount(int type) {
    if (type < 0 || type > 0xFF) return -1;
    if (type == SegmentMove || type == SegmentNotFilled) return 2;
    if (type == SegmentClose) return 0;
    const int kind = type & 0x7F;
    if ((type & ~0x80) != kind || kind < SegmentLine || kind > SegmentElliptArc) return -1;
    return static_cast<int>(kSegmentValueCounts[kind]);
  }

  // Appends one segment whose values are in the store's precision.
  void AddSegment(const T* values, std::size_t count, int type) { AddSegmentFrom<T>(values, count, type); }

  // Appends one segment whose values are of precision U; each value is
  // converted on the way in (double to float rounds to the nearest float).
  template <class U>
  void AddSegmentFrom(const U* values, std::size_t count, int type) {
    if (values == nullptr && type != SegmentClose) KORV_THROW(E_POINTER);
    const int required = RequiredValueCount(type);
    if (required < 0 || count != static_cast<std::size_t>(required)) KORV_THROW(E_INVALIDARG);

    // Both buffers are grown before anything is written, so a failed growth
    // leaves the store as it was.
    ReserveTypes(static_cast<std::size_t>(m_typeCount) + 1);
    if (count > 0) ReserveValues(static_cast<std::size_t>(m_valueCount) + count);

    if (type == SegmentClose) {
      RemoveRedundantLine();
    } else {
      if (type == SegmentMove || type == SegmentNotFilled) {
        m_figureStart = m_valueCount;
        m_flags |= kHasMove;
      }
      T* target = m_valueData + m_valueCount;
      if constexpr (std::is_same_v<T, U>) {
        std::memcpy(target, values, count * sizeof(T));
      } else {
        for (std::size_t i = 0; i < count; ++i) target[i] = static_cast<T>(values[i]);
      }
      m_valueCount += static_cast<std::uint32_t>(count);
    }
    m_typeData[m_typeCount++] = static_cast<std::uint8_t>(type);
    m_kindMask = static_cast<std::uint16_t>(m_kindMask | (1u << (type & 0x0F)));
  }

  // Appends pointCount lines, one to each (x, y) pair of values, as that many
  // AddSegment calls with the line type would, but growing the buffers once.
  // Null values are E_POINTER unless pointCount is 0.
  void AddLines(const T* values, std::size_t pointCount) {
    if (pointCount == 0) return;
    if (values == nullptr) KORV_THROW(E_POINTER);
    std::memcpy(ReserveLines(pointCount), values, 2 * pointCount * sizeof(T));
    CommitLines(pointCount);
  }

  // Makes room for pointCount more lines and returns where their values go;
  // CommitLines then appends the first of them. Nothing is appended until then,
  // and a failed growth leaves the store as it was.
  T* ReserveLines(std::size_t pointCount) {
    if (pointCount == 0) pointCount = 1;
    if (pointCount > (kMaxCount - m_valueCount) / 2) KORV_THROW(E_OUTOFMEMORY);
    ReserveTypes(static_cast<std::size_t>(m_typeCount) + pointCount);
    return ReserveValues(static_cast<std::size_t>(m_valueCount) + 2 * pointCount) + m_valueCount;
  }

  // Appends pointCount lines whose values were written where the last
  // ReserveLines said. More than the room made is E_INVALIDARG, with nothing
  // appended.
  void CommitLines(std::size_t pointCount) {
    if (pointCount == 0) return;
    if (pointCount > m_typeCapacity - m_typeCount || pointCount > (m_valueCapacity - m_valueCount) / 2)
      KORV_THROW(E_INVALIDARG);
    std::memset(m_typeData + m_typeCount, SegmentLine, pointCount);
    m_valueCount += static_cast<std::uint32_t>(2 * pointCount);
    m_typeCount += static_cast<std::uint32_t>(pointCount);
    m_kindMask = static_cast<std::uint16_t>(m_kindMask | (1u << SegmentLine));
  }

  // Makes room for count more segments of one drawing type (a line or curve
  // kind, with or without the not-stroked flag; never a move, a figure start or
  // a close) and returns where their values go, RequiredValueCount(type) per
  // segment in order. CommitSegments then appends the first of them, as that
  // many AddSegment calls with the type would. Nothing is appended until then,
  // and a failed growth leaves the store as it was. Other types are
  // E_INVALIDARG.
  T* ReserveSegments(int type, std::size_t count) {
    const std::size_t perSegment = DrawingValueCount(type);
    if (count == 0) count = 1;
    if (count > (kMaxCount - m_valueCount) / perSegment) KORV_THROW(E_OUTOFMEMORY);
    ReserveTypes(static_cast<std::size_t>(m_typeCount) + count);
    return ReserveValues(static_cast<std::size_t>(m_valueCount) + perSegment * count) + m_valueCount;
  }

  // Appends count segments of the type whose values were written where the
  // last ReserveSegments said. More than the room made is E_INVALIDARG, with
  // nothing appended; count 0 appends nothing.
  void CommitSegments(int type, std::size_t count) {
    const std::size_t perSegment = DrawingValueCount(type);
    if (count == 0) return;
    if (count > m_typeCapacity - m_typeCount || count > (m_valueCapacity - m_valueCount) / perSegment)
      KORV_THROW(E_INVALIDARG);
    std::memset(m_typeData + m_typeCount, type, count);
    m_valueCount += static_cast<std::uint32_t>(perSegment * count);
    m_typeCount += static_cast<std::uint32_t>(count);
    m_kindMask = static_cast<std::uint16_t>(m_kindMask | (1u << (type & 0x0F)));
  }

  // Appends segments the caller wrote itself in the room past the store's
  // contents (at GetValueData() + GetValueCount() and GetTypeData() +
  // GetTypeCount(), within the capacities), as AddSegment calls for them in
  // order would, except that a close removes no line (the caller leaves such
  // a line out). The caller vouches for what it wrote: typeCount type bytes
  // the store takes, with exactly valueCount values for them; kinds holds the
  // kind of each (and of each line left out, as the mask keeps those), and
  // lastMove the index among the new values of the last move's first value,
  // or -1 for no move. More than the room, or a move past the values, is
  // E_INVALIDARG with nothing appended.
  void CommitWritten(std::size_t valueCount, std::size_t typeCount, EPathKindMask kinds, std::size_t lastMove) {
    if (typeCount > m_typeCapacity - m_typeCount || valueCount > m_valueCapacity - m_valueCount ||
        (lastMove != static_cast<std::size_t>(-1) && (valueCount < 2 || lastMove > valueCount - 2)))
      KORV_THROW(E_INVALIDARG);
    if (lastMove != static_cast<std::size_t>(-1)) {
      m_figureStart = static_cast<std::uint32_t>(m_valueCount + lastMove);
      m_flags |= kHasMove;
    }
    m_valueCount += static_cast<std::uint32_t>(valueCount);
    m_typeCount += static_cast<std::uint32_t>(typeCount);
    m_kindMask = static_cast<std::uint16_t>(m_kindMask | (kinds & PathKindAll));
  }

  // The coordinate buffer; *size receives the bytes in use.
  T* GetPoints(std::size_t* size) const {
    KORV_CHECK_POINTER(size);
    *size = m_valueCount * sizeof(T);
    return m_valueData;
  }

  // The type buffer; *count receives the number of segments.
  std::uint8_t* GetTypes(std::size_t* count) const {
    KORV_CHECK_POINTER(count);
    *count = m_typeCount;
    return m_typeData;
  }

  // Copies the kind flags into bits 0 to 8 of *mask, keeping bits 9 to 15.
  void GetKindMask(EPathKindMask* mask) const {
    KORV_CHECK_POINTER(mask);
    *mask = static_cast<EPathKindMask>((*mask & ~PathKindAll) | m_kindMask);
  }

  // Empties the store, keeping its buffers for what is appended next.
  void Clear() {
    m_valueCount = m_typeCount = m_figureStart = 0;
    m_kindMask = 0;
    m_flags &= static_cast<std::uint8_t>(~kHasMove);
  }
  // The index of the last move's first value, or -1 when no move was appended:
  // what CommitWritten takes to make another store continue as this one would.
  std::size_t GetLastMove() const { return (m_flags & kHasMove) != 0 ? m_figureStart : static_cast<std::size_t>(-1); }

  std::size_t GetValueCount() const { return m_valueCount; }
  std::size_t GetTypeCount() const { return m_typeCount; }
  std::size_t GetValueCapacity() const { return m_valueCapacity; }
  std::size_t GetTypeCapacity() const { return m_typeCapacity; }
  T* GetValueData() const { return m_valueData; }
  std::uint8_t* GetTypeData() const { return m_typeData; }

 private:
  // The values per segment of a type ReserveSegments takes, or E_INVALIDARG.
  static std::size_t DrawingValueCount(int type) {
    const int required = RequiredValueCount(type);
    if (required <= 0 || type == SegmentMove || type == SegmentNotFilled) KORV_THROW(E_INVALIDARG);
    return static_cast<std::size_t>(required);
  }

  // A close makes a final line back to the figure's first point redundant,
  // unless that line is the figure's only drawing segment. Before the first
  // move the figure starts at (0, 0), where the walk starts it.
  void RemoveRedundantLine() {
    if (m_typeCount < 2) return;
    const std::uint8_t last = m_typeData[m_typeCount - 1];
    if ((last & 0x7F) != SegmentLine) return;
    const std::uint8_t before = m_typeData[m_typeCount - 2];
    if ((before & 0x7F) == SegmentMove || (before & 0x7F) == SegmentNotFilled) return;
    const T* values = m_valueData;
    const bool hasMove = (m_flags & kHasMove) != 0;
    const T startX = hasMove ? values[m_figureStart] : T(0);
    const T startY = hasMove ? values[m_figureStart + 1] : T(0);
    if (values[m_valueCount - 2] == startX && values[m_valueCount - 1] == startY) {
      m_valueCount -= 2;
      m_typeCount -= 1;
    }
  }

  static constexpr std::size_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint8_t kHasMove = 0x01;
  static constexpr std::uint8_t kValuesLent = 0x02;
  static constexpr std::uint8_t kTypesLent = 0x04;

  // A heap block of exactly count elements, or null for 0.
  template <class E>
  static E* Allocate(std::size_t count) {
    if (count == 0) return nullptr;
    if (count > kMaxCount) KORV_THROW(E_OUTOFMEMORY);
    void* block = std::malloc(count * sizeof(E));
    if (block == nullptr) KORV_THROW(E_OUTOFMEMORY);
    return static_cast<E*>(block);
  }

  // Room that is there already is answered inline; growth goes out of line.
  T* ReserveValues(std::size_t count) {
    if (count <= m_valueCapacity && m_valueData != nullptr) return m_valueData;
    Grow(m_valueData, m_valueCapacity, kValuesLent, count);
    return m_valueData;
  }
  std::uint8_t* ReserveTypes(std::size_t count) {
    if (count <= m_typeCapacity && m_typeData != nullptr) return m_typeData;
    Grow(m_typeData, m_typeCapacity, kTypesLent, count);
    return m_typeData;
  }

  // Makes data hold at least count elements, keeping its contents: an empty
  // buffer is made at count, a filled one doubles until count fits (at most
  // to the 32-bit limit). Lent room
  // moves to a heap block; a heap block is reallocated. A size past the 32-bit
  // counts, or one the allocator refuses, leaves the buffer unchanged.
  template <class E>
  [[gnu::noinline]] void Grow(E*& data, std::uint32_t& capacity, std::uint8_t lentFlag, std::size_t count) {
    if (count == 0) KORV_THROW(E_INVALIDARG);
    if (count <= capacity) return;
    if (count > kMaxCount) KORV_THROW(E_OUTOFMEMORY);
    std::size_t newCapacity = count;
    if (capacity > 0) {
      newCapacity = capacity;
      while (newCapacity < count) newCapacity *= 2;
      if (newCapacity > kMaxCount) newCapacity = kMaxCount;
    }
    E* grown = nullptr;
    if ((m_flags & lentFlag) != 0 || data == nullptr) {
      grown = Allocate<E>(newCapacity);
      if (data != nullptr) std::memcpy(grown, data, capacity * sizeof(E));
      m_flags &= static_cast<std::uint8_t>(~lentFlag);
    } else {
      grown = static_cast<E*>(std::realloc(data, newCapacity * sizeof(E)));
      if (grown == nullptr) KORV_THROW(E_OUTOFMEMORY);
    }
    data = grown;
    capacity = static_cast<std::uint32_t>(newCapacity);
  }

  void FreeBuffers() noexcept {
    if ((m_flags & kValuesLent) == 0) std::free(m_valueData);
    if ((m_flags & kTypesLent) == 0) std::free(m_typeData);
  }

  void Steal(CPathBuilderT& other) noexcept {
    m_valueData = std::exchange(other.m_valueData, nullptr);
    m_typeData = std::exchange(other.m_typeData, nullptr);
    m_valueCount = std::exchange(other.m_valueCount, 0);
    m_valueCapacity = std::exchange(other.m_valueCapacity, 0);
    m_typeCount = std::exchange(other.m_typeCount, 0);
    m_typeCapacity = std::exchange(other.m_typeCapacity, 0);
    m_figureStart = std::exchange(other.m_figureStart, 0);
    m_kindMask = std::exchange(other.m_kindMask, 0);
    m_flags = std::exchange(other.m_flags, 0);
  }

  T* m_valueData = nullptr;
  std::uint8_t* m_typeData = nullptr;
  std::uint32_t m_valueCount = 0;
  std::uint32_t m_valueCapacity = 0;
  std::uint32_t m_typeCount = 0;
  std::uint32_t m_typeCapacity = 0;
  std::uint32_t m_figureStart = 0;
  std::uint16_t m_kindMask = 0;
  // kHasMove, kValuesLent, kTypesLent.
  std::uint8_t m_flags = 0;
};

}  // namespace Korv
