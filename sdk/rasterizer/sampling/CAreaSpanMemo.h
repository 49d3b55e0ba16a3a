// What the area strategies of one render keep from span to span for spans
// whose pixels all share one y (a paint without rotation or shear): for each
// output pixel of the span, the x half of its walk's start and the visible
// columns it cuts from there on each of the walk's two paths. Every row of
// such a paint cuts the same columns for the same pixel, so only the first
// span of a render cuts them. They stay valid while every value they come
// from (the span's first x, its step and origin offset, and the state's x
// values: the key) is bitwise the same; a span with another key starts them
// again. Besides, the last span whose pixels all came from kept columns is
// kept with its colours and the source bytes it read (Last), for a next span
// of the same key, rows and bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "CAreaWalkScratch.h"

namespace Korv {

class CAreaSpanMemo {
 public:
  static constexpr std::size_t kKeyWords = 18;
  using SKey = std::array<std::uint64_t, kKeyWords>;
  // Pixels beyond the first kMaxPixels of a span, and columns beyond
  // kMaxCells in all, are not kept (those pixels take the general walk).
  static constexpr std::size_t kMaxPixels = std::size_t{1} << 16;
  static constexpr std::size_t kMaxCells = std::size_t{1} << 18;

  // The visible columns of one pixel on one path: Head listed cells from
  // entry From of Offsets and Sizes, the run of RunCount whole cells from
  // RunOffset, then Tail listed cells.
  struct SColumns {
    static constexpr std::int32_t kUnknown = -1;
    static constexpr std::int32_t kUnlisted = -2;  // more cells than a list holds
    std::int32_t From = kUnknown;
    std::int32_t Head = 0;
    std::int32_t Tail = 0;
    std::int32_t RunCount = 0;
    std::ptrdiff_t RunOffset = 0;
    // The lowest and highest byte offset of the cells.
    std::ptrdiff_t Low = 0;
    std::ptrdiff_t High = 0;
    // Whether the pixel before has the same columns on this path: -1 not
    // known yet, 0 or 1.
    std::int8_t SameAsPrevious = -1;
  };
  struct SPixel {
    bool Known = false;  // the x half below is set
    bool Ok = false;
    bool FastOk = false;
    double Start = 0;
    double FastStart = 0;
    SColumns Columns[2];  // general path, fast path
  };

  std::vector<SPixel> Pixels;
  std::vector<std::ptrdiff_t> Offsets;
  std::vector<double> Sizes;

  // The last span whose every pixel came from kept columns (or visited
  // nothing): its colours, what they came from besides the kept columns (the
  // span's words, its rows on each path and the source bytes those rows hold
  // from the lowest to the highest cell) and those bytes. A span whose words,
  // rows and bytes are all bitwise the same has the same colours.
  struct SLastSpan {
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
    bool Valid = false;
    std::array<std::uint64_t, 10> Words{};
    std::ptrdiff_t Low = 0;
    std::ptrdiff_t High = 0;
    std::vector<std::ptrdiff_t> RowOffsets;
    std::vector<double> RowSizes;
    std::vector<std::uint8_t> Bytes;
    std::vector<std::uint8_t> Colors;
  };
  SLastSpan Last;

  // Keeps what is kept for `key`, or starts again for it, with room for the
  // first `count` pixels (at most kMaxPixels).
  void Use(const SKey& key, std::size_t count) {
    if (!(m_valid && key == m_key)) {
      Pixels.clear();
      Offsets.clear();
      Sizes.clear();
      Last.Valid = false;
      m_key = key;
      m_valid = true;
    }
    const std::size_t wanted = count < kMaxPixels ? count : kMaxPixels;
    if (Pixels.size() < wanted) Pixels.resize(wanted);
  }

  // Keeps the visible columns of one pixel; false (nothing kept) when the
  // lists are full.
  bool Keep(SColumns& at, const std::ptrdiff_t* headOffset, const double* headSize, int head,
            const std::ptrdiff_t* tailOffset, const double* tailSize, int tail, std::ptrdiff_t runOffset,
            int runCount, std::ptrdiff_t pixelSize) {
    const std::size_t n = static_cast<std::size_t>(head) + static_cast<std::size_t>(tail);
    if (Offsets.size() + n > kMaxCells) return false;
    at.From = static_cast<std::int32_t>(Offsets.size());
    Offsets.insert(Offsets.end(), headOffset, headOffset + head);
    Offsets.insert(Offsets.end(), tailOffset, tailOffset + tail);
    Sizes.insert(Sizes.end(), headSize, headSize + head);
    Sizes.insert(Sizes.end(), tailSize, tailSize + tail);
    at.Head = head;
    at.Tail = tail;
    at.RunOffset = runOffset;
    at.RunCount = runCount;
    std::ptrdiff_t low = PTRDIFF_MAX, high = PTRDIFF_MIN;
    const auto spread = [&](std::ptrdiff_t v) {
      low = v < low ? v : low;
      high = v > high ? v : high;
    };
    for (int j = 0; j < head; ++j) spread(headOffset[j]);
    for (int j = 0; j < tail; ++j) spread(tailOffset[j]);
    if (runCount > 0) {
      spread(runOffset);
      spread(runOffset + static_cast<std::ptrdiff_t>(runCount - 1) * pixelSize);
    }
    at.Low = low;
    at.High = high;
    return true;
  }

  // Whether two kept column lists are the same cells with bitwise the same
  // sizes.
  bool Same(const SColumns& a, const SColumns& b) const {
    if (a.Head != b.Head || a.Tail != b.Tail || a.RunCount != b.RunCount) return false;
    if (a.RunCount != 0 && a.RunOffset != b.RunOffset) return false;
    const std::size_t n = static_cast<std::size_t>(a.Head) + static_cast<std::size_t>(a.Tail);
    if (n == 0) return true;
    return std::memcmp(Offsets.data() + a.From, Offsets.data() + b.From, n * sizeof(std::ptrdiff_t)) == 0 &&
           std::memcmp(Sizes.data() + a.From, Sizes.data() + b.From, n * sizeof(double)) == 0;
  }

  // The rows of the current span on each path (kept here, off the stack).
  CAreaWalkScratch::SRows& Rows(bool fast) {
    if (!m_rows) m_rows = std::make_unique<CAreaWalkScratch::SRows[]>(2);
    return m_rows[fast ? 1 : 0];
  }

 private:
  SKey m_key{};
  bool m_valid = false;
  std::unique_ptr<CAreaWalkScratch::SRows[]> m_rows;
};

}  // namespace Korv
