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
    // How many pixels right after this one (FindFollows) take this path
    // whenever it does and have one visible cell there, at this one's place
    // and of a clear size (SizeClear).
    std::int32_t Follow = 0;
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
  // The x of each pixel of the key's spans, one more than Pixels: entry i is
  // the first x with the step added to it i times, one addition after the
  // other, as a span steps from pixel to pixel.
  std::vector<double> Xs;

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
    // Whether each pixel's colour stays for any other clear height of its
    // path's only visible row (ScaledClear), when HasClear; AllClear when
    // every one does.
    bool HasClear = false;
    bool AllClear = false;
    std::vector<std::uint8_t> Clear;
  };
  SLastSpan Last;
  // The flags of the span being sampled, which KeepLast keeps as the last's.
  std::vector<std::uint8_t> NextClear;

  // Keeps what is kept for `key`, or starts again for it, with room for the
  // first `count` pixels (at most kMaxPixels) and their x (Xs) from the
  // span's first x and step, which the key holds.
  void Use(const SKey& key, std::size_t count, double x, double dx);

  // Sets the Follow of the first `kept` pixels on both paths from their
  // kept columns: a pixel whose columns on a path are known and one cell
  // is followed by the next pixel of the same x half flags (Ok, FastOk, so
  // on the same path in every span) whose columns there are one cell at the
  // same place and of a clear size, and by those that follow that one.
  void FindFollows(std::size_t kept);
  // The place (byte offset in its rows) and size of a kept column list of
  // one cell.
  void OneCell(const SColumns& at, std::ptrdiff_t& place, double& size) const;

  // Keeps the visible columns of one pixel; false (nothing kept) when the
  // lists are full.
  bool Keep(SColumns& at, const std::ptrdiff_t* headOffset, const double* headSize, int head,
            const std::ptrdiff_t* tailOffset, const double* tailSize, int tail, std::ptrdiff_t runOffset,
            int runCount, std::ptrdiff_t pixelSize);

  // Whether two kept column lists are the same cells with bitwise the same
  // sizes.
  bool Same(const SColumns& a, const SColumns& b) const;

  // The rows of the current span on each path (kept here, off the stack).
  CAreaWalkScratch::SRows& Rows(bool fast);

  // What a span is besides its kept columns: its length, colour size,
  // strategy class, source raster, and its y half and the paths it takes.
  using SWords = std::array<std::uint64_t, 10>;
  // How a span stands to the last span kept: `words`, the span's rows (Rows,
  // on the fast path too when `fastRows`) and the source bytes under them
  // (from `row0`, pixels `pixelSize` bytes wide) bitwise those it was kept
  // with (Same: its colours are the last's), or so but for the heights of
  // rows that are their path's only visible row of a height other than 0
  // (OnlyRow), each height on both sides SizeClear (Heights: for a visitor
  // that ignores zero weights, its pixels whose last colour is Clear take
  // it), or neither.
  enum class EMatch : std::uint8_t { None, Same, Heights };
  EMatch MatchLast(const SWords& words, bool fastRows, const std::uint8_t* row0, std::ptrdiff_t pixelSize);
  // Copies the last span's colours (`colorBytes` each, `colorSize` apart) to
  // `out`.
  void CopyLastColors(std::uint32_t count, std::uint32_t colorSize, std::size_t colorBytes, std::uint8_t* out) const;
  // A pixel whose visible cells are one cell on one axis (a magnified axis
  // over a source one pixel across) weighs each of its cells by that cell's
  // size u times the other axis's size a_k: its means, (sum + weight / 2) /
  // weight, are those of the same cells with any other u, but for rounding.
  // Every one of the 2n + 4 roundings (n cells: the weights, the products,
  // the sums, the half, the quotient or reciprocal) moves a mean below the
  // maximum plus one by a relative 2^-53 at most while no value falls below
  // the normal range, so two such means lie within 2 (maximum + 1/2)
  // gamma(2n + 4) of each other. MeansClear tells whether the means of sums
  // over `weight` (n = `terms` cells) lie farther than that from every whole
  // number: then the same cells with any clear size (SizeClear) truncate to
  // the same output.
  static bool MeansClear(const double* sums, int count, double weight, int terms, double maximum);
  // Whether a cell size keeps every weight and product of such a pixel in the
  // normal range: sizes from 2^-500 to 2^500.
  static bool SizeClear(double size) { return size >= 0x1p-500 && size <= 0x1p500; }
  // Whether every one of `count` sizes is clear or 0 (a cell that visitors
  // ignoring zero weights are not handed).
  static bool SizesClear(const double* sizes, int count);
  // The one visible row of `rows` whose height is not 0 (the others are not
  // visited by visitors that ignore zero weights); -1 when there are none or
  // several.
  static int OnlyRow(const CAreaWalkScratch::SRows& rows);
  // Whether a pixel whose means come from `sums` over `weight` has the same
  // colour with any other SizeClear height of its only visible row (OnlyRow,
  // for a visitor that ignores zero weights): that row's height is clear,
  // its listed columns' sizes are clear and its means over its head + tail +
  // runCount cells are clear (MeansClear). Each of its cells then weighs the
  // cell's size times the height, and the argument of MeansClear holds with
  // the height as u.
  static bool ScaledClear(const double* sums, int count, double weight, const CAreaWalkScratch::SRows& rows,
                          const double* headSize, int head, const double* tailSize, int tail, int runCount,
                          double maximum);

  // The pixel of a span whose colour the span's later pixels of one visible
  // cell at the same place and on the same path take (when Clear).
  struct SSingle {
    const std::uint8_t* From = nullptr;  // none while null
    std::ptrdiff_t Offset = 0;
    bool Fast = false;
    bool Clear = false;  // its means are clear (MeansClear)
    std::int8_t RowsClear[2] = {-1, -1};  // whether each path's rows are SizesClear: -1 not known yet
  };
  // Whether a pixel of one visible cell (at byte offset `offset` of its rows,
  // of size `size`) on path `fast`, whose colour goes to `out`, takes the
  // single's colour (From is not `out`), or is visited and becomes the single
  // (From is `out`; its caller sets Clear). False when its rows or size are
  // not clear, or the single at its place is not clear.
  static bool TakesSingle(SSingle& single, const CAreaWalkScratch::SRows& rows, bool fast, std::ptrdiff_t offset,
                          double size, const std::uint8_t* out);

  // Forgets the last span, then keeps this one (its colours at `first`) when
  // all its pixels came from kept columns, whose cells lie from byte offset
  // `low` to `high` of their rows, and its bytes fit; with NextClear's first
  // `count` flags as its Clear when `clearFlags`.
  void KeepLast(bool allKept, const SWords& words, bool fastRows, const std::uint8_t* row0,
                std::ptrdiff_t pixelSize, std::ptrdiff_t low, std::ptrdiff_t high, std::uint32_t count,
                std::uint32_t colorSize, std::size_t colorBytes, const std::uint8_t* first, bool clearFlags);

 private:
  SKey m_key{};
  bool m_valid = false;
  // MatchLast found the span's source bytes those of the last span (with its
  // words and rows but for heights): KeepLast, which forgets it, need not
  // take them again when the span's words and byte range are the last's.
  bool m_bytesMatched = false;
  std::unique_ptr<CAreaWalkScratch::SRows[]> m_rows;

  // Whether the span's rows on its paths are those the last span kept, but
  // for the clear heights of a path's only visible row (`heights` tells
  // whether any differs).
  bool SameRowsAsLast(bool fastRows, bool& heights);
  // Calls `each(row start, byte count)` for the source bytes from offset
  // `low` to `high` of the span's rows.
  template <class TEach>
  void EachRowBytes(bool fastRows, const std::uint8_t* row0, std::ptrdiff_t pixelSize, std::ptrdiff_t low,
                    std::ptrdiff_t high, const TEach& each);
};

}  // namespace Korv
