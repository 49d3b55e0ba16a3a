// The path store: a flat array of coordinate values in one precision and one
// segment-type byte per segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "CAutoBufferT.h"
#include "CException.h"
#include "ESegmentType.h"

namespace Korv {

// A path store's buffer: a heap buffer, or one that starts in memory the
// store's owner lends and keeps alive for the store's life. The first growth
// past lent memory moves the elements to a heap block of the size a heap
// buffer of that capacity would grow to; lent memory is never freed.
template <class E>
class CPathStoreBufferT final : public CAutoBufferT<E> {
 public:
  using CAutoBufferT<E>::CAutoBufferT;
  CPathStoreBufferT() = default;
  CPathStoreBufferT(E* lent, std::size_t count) {
    if (lent == nullptr || count == 0) return;
    this->data = lent;
    this->capacity = count;
    m_lent = true;
  }
  ~CPathStoreBufferT() override {
    if (m_lent) {
      this->data = nullptr;
      this->capacity = 0;
    }
  }

  // Room that is there already is answered inline; growth goes out of line.
  E* Reserve(std::size_t count) override {
    if (count != 0 && count <= this->capacity && this->data != nullptr) return this->data;
    return Grow(count);
  }

 private:
  [[gnu::noinline]] E* Grow(std::size_t count) {
    if (!m_lent || count <= this->capacity) return CAutoBufferT<E>::Reserve(count);
    std::size_t newCapacity = this->capacity;
    while (newCapacity < count) {
      if (newCapacity > static_cast<std::size_t>(-1) / 2) KORV_THROW(E_OUTOFMEMORY);
      newCapacity *= 2;
    }
    CPathStoreBufferT grown(newCapacity);
    std::memcpy(grown.data, this->data, this->capacity * sizeof(E));
    this->data = nullptr;
    this->capacity = 0;
    m_lent = false;
    CAutoBufferT<E>::operator=(std::move(grown));
    return this->data;
  }

  bool m_lent = false;
};

template <class T>
class CPathBuilderT {
 public:
  static constexpr std::size_t kFirstValueCapacity = sizeof(T) == 4 ? 16 : 32;
  static constexpr std::size_t kFirstTypeCapacity = 2;

  CPathBuilderT() : m_values(kFirstValueCapacity), m_types(kFirstTypeCapacity) {}
  // An empty store whose buffers are made once, at exactly valueCapacity
  // values and typeCapacity segments (no block for 0). Appending past them
  // grows the buffers as usual. A size that overflows is E_OUTOFMEMORY.
  CPathBuilderT(std::size_t valueCapacity, std::size_t typeCapacity)
      : m_values(valueCapacity), m_types(typeCapacity) {}
  // An empty store over room its owner lends for valueCapacity values and
  // typeCapacity segments; the owner keeps that memory alive as long as the
  // store, and appending past it moves the values or types to the heap.
  CPathBuilderT(T* values, std::size_t valueCapacity, std::uint8_t* types, std::size_t typeCapacity)
      : m_values(values, valueCapacity), m_types(types, typeCapacity) {}
  CPathBuilderT(const CPathBuilderT&) = delete;
  CPathBuilderT& operator=(const CPathBuilderT&) = delete;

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
    m_types.Reserve(m_typeCount + 1);
    if (count > 0) m_values.Reserve(m_valueCount + count);

    if (type == SegmentClose) {
      RemoveRedundantLine();
    } else {
      if (type == SegmentMove || type == SegmentNotFilled) {
        m_figureStart = m_valueCount;
        m_hasMove = true;
      }
      T* target = m_values.GetData() + m_valueCount;
      if constexpr (std::is_same_v<T, U>) {
        std::memcpy(target, values, count * sizeof(T));
      } else {
        for (std::size_t i = 0; i < count; ++i) target[i] = static_cast<T>(values[i]);
      }
      m_valueCount += count;
    }
    m_types.GetData()[m_typeCount++] = static_cast<std::uint8_t>(type);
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
    if (pointCount > (static_cast<std::size_t>(-1) / sizeof(T) - m_valueCount) / 2) KORV_THROW(E_OUTOFMEMORY);
    m_types.Reserve(m_typeCount + pointCount);
    return m_values.Reserve(m_valueCount + 2 * pointCount) + m_valueCount;
  }

  // Appends pointCount lines whose values were written where the last
  // ReserveLines said. More than the room made is E_INVALIDARG, with nothing
  // appended.
  void CommitLines(std::size_t pointCount) {
    if (pointCount == 0) return;
    if (pointCount > m_types.GetCapacity() - m_typeCount || pointCount > (m_values.GetCapacity() - m_valueCount) / 2)
      KORV_THROW(E_INVALIDARG);
    std::memset(m_types.GetData() + m_typeCount, SegmentLine, pointCount);
    m_valueCount += 2 * pointCount;
    m_typeCount += pointCount;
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
    if (count > (static_cast<std::size_t>(-1) / sizeof(T) - m_valueCount) / perSegment) KORV_THROW(E_OUTOFMEMORY);
    m_types.Reserve(m_typeCount + count);
    return m_values.Reserve(m_valueCount + perSegment * count) + m_valueCount;
  }

  // Appends count segments of the type whose values were written where the
  // last ReserveSegments said. More than the room made is E_INVALIDARG, with
  // nothing appended; count 0 appends nothing.
  void CommitSegments(int type, std::size_t count) {
    const std::size_t perSegment = DrawingValueCount(type);
    if (count == 0) return;
    if (count > m_types.GetCapacity() - m_typeCount ||
        count > (m_values.GetCapacity() - m_valueCount) / perSegment)
      KORV_THROW(E_INVALIDARG);
    std::memset(m_types.GetData() + m_typeCount, type, count);
    m_valueCount += perSegment * count;
    m_typeCount += count;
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
    if (typeCount > m_types.GetCapacity() - m_typeCount || valueCount > m_values.GetCapacity() - m_valueCount ||
        (lastMove != static_cast<std::size_t>(-1) && (valueCount < 2 || lastMove > valueCount - 2)))
      KORV_THROW(E_INVALIDARG);
    if (lastMove != static_cast<std::size_t>(-1)) {
      m_figureStart = m_valueCount + lastMove;
      m_hasMove = true;
    }
    m_valueCount += valueCount;
    m_typeCount += typeCount;
    m_kindMask = static_cast<std::uint16_t>(m_kindMask | (kinds & PathKindAll));
  }

  // The coordinate buffer; *size receives the bytes in use.
  T* GetPoints(std::size_t* size) const {
    KORV_CHECK_POINTER(size);
    *size = m_valueCount * sizeof(T);
    return m_values.GetData();
  }

  // The type buffer; *count receives the number of segments.
  std::uint8_t* GetTypes(std::size_t* count) const {
    KORV_CHECK_POINTER(count);
    *count = m_typeCount;
    return m_types.GetData();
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
    m_hasMove = false;
  }
  // The index of the last move's first value, or -1 when no move was appended:
  // what CommitWritten takes to make another store continue as this one would.
  std::size_t GetLastMove() const { return m_hasMove ? m_figureStart : static_cast<std::size_t>(-1); }

  std::size_t GetValueCount() const { return m_valueCount; }
  std::size_t GetTypeCount() const { return m_typeCount; }
  std::size_t GetValueCapacity() const { return m_values.GetCapacity(); }
  std::size_t GetTypeCapacity() const { return m_types.GetCapacity(); }
  T* GetValueData() const { return m_values.GetData(); }
  std::uint8_t* GetTypeData() const { return m_types.GetData(); }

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
    const std::uint8_t last = m_types.GetData()[m_typeCount - 1];
    if ((last & 0x7F) != SegmentLine) return;
    const std::uint8_t before = m_types.GetData()[m_typeCount - 2];
    if ((before & 0x7F) == SegmentMove || (before & 0x7F) == SegmentNotFilled) return;
    const T* values = m_values.GetData();
    const T startX = m_hasMove ? values[m_figureStart] : T(0);
    const T startY = m_hasMove ? values[m_figureStart + 1] : T(0);
    if (values[m_valueCount - 2] == startX && values[m_valueCount - 1] == startY) {
      m_valueCount -= 2;
      m_typeCount -= 1;
    }
  }

  // The kind mask and move flag sit in the padding after the values buffer,
  // which keeps a store at 88 bytes (a path placed in one block is mostly its
  // store).
  [[no_unique_address]] CPathStoreBufferT<T> m_values;
  std::uint16_t m_kindMask = 0;
  bool m_hasMove = false;
  std::size_t m_valueCount = 0;
  CPathStoreBufferT<std::uint8_t> m_types;
  std::size_t m_typeCount = 0;
  std::size_t m_figureStart = 0;
};

}  // namespace Korv
