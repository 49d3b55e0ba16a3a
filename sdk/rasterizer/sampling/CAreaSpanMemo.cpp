// The area span memo's book-keeping, compiled once: every strategy class of
// every output and tile mode shares it.
#include "CAreaSpanMemo.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace Korv {

namespace {

// Copies `count` colours of `bytes` each from `from`, `fromStep` bytes apart,
// to `to`, `toStep` bytes apart: at once where both lie packed, else one by
// one with the copy's size known for the common colour sizes.
template <std::size_t Bytes>
void CopyColorsOf(const std::uint8_t* from, std::size_t fromStep, std::uint8_t* to, std::size_t toStep,
                  std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i, from += fromStep, to += toStep) std::memcpy(to, from, Bytes);
}

void CopyColors(const std::uint8_t* from, std::size_t fromStep, std::uint8_t* to, std::size_t toStep,
                std::uint32_t count, std::size_t bytes) {
  if (fromStep == bytes && toStep == bytes) {
    // The zero test matters because memcpy may not be given a null pointer even for no bytes, and
    // an empty vector's data() can be null.
    if (count != 0) std::memcpy(to, from, static_cast<std::size_t>(count) * bytes);
    return;
  }
  switch (bytes) {
    case 1: return CopyColorsOf<1>(from, fromStep, to, toStep, count);
    case 2: return CopyColorsOf<2>(from, fromStep, to, toStep, count);
    case 4: return CopyColorsOf<4>(from, fromStep, to, toStep, count);
    case 8: return CopyColorsOf<8>(from, fromStep, to, toStep, count);
    // Any other size, 16 bytes for example, is copied with its length known only at run time.
    default:
      for (std::uint32_t i = 0; i < count; ++i, from += fromStep, to += toStep) std::memcpy(to, from, bytes);
  }
}

}  // namespace

void CAreaSpanMemo::Use(const SKey& key, std::size_t count, double x, double dx) {
  // The key is compared as integers, so 0.0 and -0.0 count as different keys. m_valid keeps a
  // fresh memo from passing for one already filled for a key of zeros.
  if (!(m_valid && key == m_key)) {
    Pixels.clear();
    Offsets.clear();
    Sizes.clear();
    Xs.clear();
    // The words MatchLast compares do not include the key, so the last span has to be dropped here
    // or it could match under columns cut for another key.
    Last.Valid = false;
    m_bytesMatched = false;
    m_key = key;
    m_valid = true;
  }
  const std::size_t wanted = count < kMaxPixels ? count : kMaxPixels;
  // The list only grows under one key: a shorter span leaves the later pixels' columns in place
  // for the next long one, and new entries start as not Known.
  if (Pixels.size() < wanted) Pixels.resize(wanted);
  // Growth resumes from the last x instead of computing x + i * dx, which could round differently.
  // Going from 3 to 5 pixels extends 4 entries to 6, the same values one pass would give.
  if (Xs.empty()) Xs.push_back(x);
  while (Xs.size() < Pixels.size() + 1) Xs.push_back(Xs.back() + dx);
}

bool CAreaSpanMemo::Keep(SColumns& at, const std::ptrdiff_t* headOffset, const double* headSize, int head,
                         const std::ptrdiff_t* tailOffset, const double* tailSize, int tail,
                         std::ptrdiff_t runOffset, int runCount, std::ptrdiff_t pixelSize) {
  const std::size_t n = static_cast<std::size_t>(head) + static_cast<std::size_t>(tail);
  // Tested before anything is written, so a refused pixel leaves `at` and both lists untouched.
  // Only listed cells count against the limit; a run takes no entries however long it is.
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
  // A pixel without cells keeps these extremes, so its Low lies above its High. Such a pair
  // changes nothing when merged into a span's range by minimum and maximum, and KeepLast reads it
  // as no cells.
  std::ptrdiff_t low = PTRDIFF_MAX, high = PTRDIFF_MIN;
  const auto spread = [&](std::ptrdiff_t v) {
    low = v < low ? v : low;
    high = v > high ? v : high;
  };
  for (int j = 0; j < head; ++j) spread(headOffset[j]);
  for (int j = 0; j < tail; ++j) spread(tailOffset[j]);
  if (runCount > 0) {
    spread(runOffset);
    // The run's offsets are evenly spaced, so its two ends bound it: from offset 40, 3 cells of 4
    // bytes span 40 to 48. An empty run has no last cell, hence the test above.
    spread(runOffset + static_cast<std::ptrdiff_t>(runCount - 1) * pixelSize);
  }
  at.Low = low;
  at.High = high;
  return true;
}

void CAreaSpanMemo::OneCell(const SColumns& at, std::ptrdiff_t& place, double& size) const {
  // The list must hold exactly one cell, as FindFollows checks first. A lone tail cell also sits
  // at From, since no head entries come before it; a run's cell is whole, so its size is 1.
  if (at.Head == 1 || at.Tail == 1) {
    place = Offsets[static_cast<std::size_t>(at.From)];
    size = Sizes[static_cast<std::size_t>(at.From)];
  } else {
    place = at.RunOffset;
    size = 1.0;
  }
}

void CAreaSpanMemo::FindFollows(std::size_t kept) {
  if (kept > Pixels.size()) kept = Pixels.size();
  for (int path = 0; path < 2; ++path) {
    const SPixel* next = nullptr;  // the pixel after, when one cell there
    std::ptrdiff_t nextPlace = 0;
    double nextSize = 0;
    // Goes backwards so that the next pixel's Follow is final when this one adds to it. If pixels
    // 5, 6 and 7 are the last kept and share one place with clear sizes, they get 2, 1 and 0.
    for (std::size_t i = kept; i-- > 0;) {
      SPixel& p = Pixels[i];
      SColumns& at = p.Columns[path];
      at.Follow = 0;
      // From is negative for columns that are unknown or too many to list, so those pixels break
      // the chain like pixels of several cells.
      const bool one = p.Known && p.Ok && at.From >= 0 && at.Head + at.Tail + at.RunCount == 1;
      if (!one) {
        next = nullptr;
        continue;
      }
      std::ptrdiff_t place = 0;
      double size = 0;
      OneCell(at, place, size);
      // The size tested is the next pixel's; this pixel's own size is not looked at, so a Follow
      // above 0 says nothing about it.
      if (next != nullptr && next->FastOk == p.FastOk && nextPlace == place && SizeClear(nextSize))
        at.Follow = next->Columns[path].Follow + 1;
      next = &p;
      nextPlace = place;
      nextSize = size;
    }
  }
}

bool CAreaSpanMemo::Same(const SColumns& a, const SColumns& b) const {
  // The split into head, run and tail must agree too, so equal cells divided differently count as
  // different. From is not tested: both lists must have been kept.
  if (a.Head != b.Head || a.Tail != b.Tail || a.RunCount != b.RunCount) return false;
  // Without a run the offset has no meaning and must not make two lists differ.
  if (a.RunCount != 0 && a.RunOffset != b.RunOffset) return false;
  const std::size_t n = static_cast<std::size_t>(a.Head) + static_cast<std::size_t>(a.Tail);
  if (n == 0) return true;
  return std::memcmp(Offsets.data() + a.From, Offsets.data() + b.From, n * sizeof(std::ptrdiff_t)) == 0 &&
         std::memcmp(Sizes.data() + a.From, Sizes.data() + b.From, n * sizeof(double)) == 0;
}

bool CAreaSpanMemo::MeansClear(const double* sums, int count, double weight, int terms, double maximum) {
  // Written as a negated condition so that a NaN weight fails as well; the tests on sums and means
  // below do the same.
  if (!(terms > 0 && terms <= kAreaAxisCells && weight >= 0x1p-1000 && weight <= 0x1p500)) return false;
  // 4 (maximum + 1) (2n + 4) 2^-53 is above 2 (maximum + 1/2) gamma(2n + 4).
  const double margin = (maximum + 1.0) * (2.0 * terms + 4.0) * 0x1p-51;
  for (int i = 0; i < count; ++i) {
    if (!(sums[i] >= 0 && sums[i] <= 0x1p500)) return false;
    const double mean = (sums[i] + weight * 0.5) / weight;
    if (!(mean <= maximum + 1.0)) return false;
    const double fraction = mean - std::floor(mean);
    // With sum 765 and weight 10 the mean is 77.0: a slight change could truncate it to 76, so it
    // is refused. Sum 768 gives 77.3, which passes. For maximum 255 and one term the margin is
    // about 7e-13.
    if (!(fraction > margin && fraction < 1.0 - margin)) return false;
  }
  return true;
}

bool CAreaSpanMemo::SizesClear(const double* sizes, int count) {
  for (int i = 0; i < count; ++i)
    if (!(sizes[i] == 0 || SizeClear(sizes[i]))) return false;
  return true;
}

bool CAreaSpanMemo::TakesSingle(SSingle& single, const CAreaWalkScratch::SRows& rows, bool fast,
                                std::ptrdiff_t offset, double size, const std::uint8_t* out) {
  std::int8_t& clear = single.RowsClear[fast ? 1 : 0];
  // Worked out once per path and then remembered in the single, so one SSingle may serve only as
  // long as the rows stay the same.
  if (clear < 0) clear = SizesClear(rows.VisibleSize, rows.Visible) ? 1 : 0;
  if (clear == 0 || !SizeClear(size)) return false;
  // A single that is not clear stays in place, so later pixels at its offset are refused too,
  // until one at another offset or path replaces it.
  if (single.From != nullptr && single.Fast == fast && single.Offset == offset) return single.Clear;
  // The new single carries over what is known of the rows and starts as not clear, so no pixel
  // takes its colour before the caller has judged its means.
  single = SSingle{out, offset, fast, false, {single.RowsClear[0], single.RowsClear[1]}};
  return true;
}

int CAreaSpanMemo::OnlyRow(const CAreaWalkScratch::SRows& rows) {
  int only = -1;
  for (int r = 0; r < rows.Visible; ++r) {
    if (rows.VisibleSize[r] == 0) continue;
    // A second row with height ends the search: heights 0, 0.3, 0 give index 1, while 0.3, 0.7
    // give -1.
    if (only >= 0) return -1;
    only = r;
  }
  return only;
}

CAreaWalkScratch::SRows& CAreaSpanMemo::Rows(bool fast) {
  // Both paths' rows are allocated together on first use and start with no rows. Later spans reuse
  // them, so they hold the previous span's rows until filled again.
  if (!m_rows) m_rows = std::make_unique<CAreaWalkScratch::SRows[]>(2);
  return m_rows[fast ? 1 : 0];
}

// The last span's rows are kept as one list: for each path its row count and
// visible count (the count's bits in the size), then its visible rows.
bool CAreaSpanMemo::SameRowsAsLast(bool fastRows, bool& heights) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  heights = false;
  std::size_t k = 0;
  for (int path = 0; path < (fastRows ? 2 : 1); ++path) {
    const CAreaWalkScratch::SRows& rows = Rows(path == 1);
    // Checks that the header entry and all visible rows fit in the kept list before any of them is
    // read.
    if (k + 1 + static_cast<std::size_t>(rows.Visible) > Last.RowOffsets.size()) return false;
    if (Last.RowOffsets[k] != rows.Count || bits(Last.RowSizes[k]) != static_cast<std::uint64_t>(rows.Visible))
      return false;
    ++k;
    for (int r = 0; r < rows.Visible; ++r, ++k) {
      if (Last.RowOffsets[k] != rows.VisibleOffset[r]) return false;
      if (bits(Last.RowSizes[k]) == bits(rows.VisibleSize[r])) continue;
      // Heights 0, 0.25 kept and 0, 0.5 now differ only in the one row that counts, so they pass.
      // Kept 0.25, 0 against 0, 0.5 fails at row 0, because the only row now is row 1.
      if (!(OnlyRow(rows) == r && SizeClear(Last.RowSizes[k]) && SizeClear(rows.VisibleSize[r]))) return false;
      heights = true;
    }
  }
  // Entries left over mean the last span also had rows on the fast path, which this span does not
  // take.
  return k == Last.RowOffsets.size();
}

template <class TEach>
void CAreaSpanMemo::EachRowBytes(bool fastRows, const std::uint8_t* row0, std::ptrdiff_t pixelSize,
                                 std::ptrdiff_t low, std::ptrdiff_t high, const TEach& each) {
  for (int path = 0; path < (fastRows ? 2 : 1); ++path) {
    const CAreaWalkScratch::SRows& rows = Rows(path == 1);
    // `high` is the start of the last pixel, so its width is added: low 8, high 16 and 4-byte
    // pixels give 12 bytes a row.
    for (int r = 0; r < rows.Visible; ++r)
      each(row0 + rows.VisibleOffset[r] + low, static_cast<std::size_t>(high - low + pixelSize));
  }
}

CAreaSpanMemo::EMatch CAreaSpanMemo::MatchLast(const SWords& words, bool fastRows, const std::uint8_t* row0,
                                               std::ptrdiff_t pixelSize) {
  m_bytesMatched = false;
  bool heights = false;
  // Comes before the byte comparison because the last span's byte range may be applied to this
  // span's rows only once their offsets are known to agree.
  if (!(Last.Valid && Last.Words == words && SameRowsAsLast(fastRows, heights))) return EMatch::None;
  bool same = true;
  std::size_t at = 0;
  EachRowBytes(fastRows, row0, pixelSize, Last.Low, Last.High, [&](const std::uint8_t* from, std::size_t n) {
    // The callback cannot stop the walk, so `same` skips further comparisons after a mismatch. The
    // length test keeps memcmp within the kept bytes.
    if (same && (at + n > Last.Bytes.size() || (n != 0 && std::memcmp(from, Last.Bytes.data() + at, n) != 0)))
      same = false;
    at += n;
  });
  if (!(same && at == Last.Bytes.size())) return EMatch::None;
  m_bytesMatched = true;
  return heights ? EMatch::Heights : EMatch::Same;
}

void CAreaSpanMemo::CopyLastColors(std::uint32_t count, std::uint32_t colorSize, std::size_t colorBytes,
                                   std::uint8_t* out) const {
  // The kept colours lie packed, and `count` is not checked against them: it must be the length of
  // the span that was kept.
  CopyColors(Last.Colors.data(), colorBytes, out, colorSize, count, colorBytes);
}

bool CAreaSpanMemo::ScaledClear(const double* sums, int count, double weight, const CAreaWalkScratch::SRows& rows,
                                const double* headSize, int head, const double* tailSize, int tail, int runCount,
                                double maximum) {
  const int only = OnlyRow(rows);
  // The run's cells need no size test, since each is whole.
  return only >= 0 && SizeClear(rows.VisibleSize[only]) && SizesClear(headSize, head) &&
         SizesClear(tailSize, tail) && MeansClear(sums, count, weight, head + tail + runCount, maximum);
}

void CAreaSpanMemo::KeepLast(bool allKept, const SWords& words, bool fastRows, const std::uint8_t* row0,
                             std::ptrdiff_t pixelSize, std::ptrdiff_t low, std::ptrdiff_t high, std::uint32_t count,
                             std::uint32_t colorSize, std::size_t colorBytes, const std::uint8_t* first,
                             bool clearFlags) {
  // Read before Last.Valid is cleared just below, because the kept bytes can be reused only if the
  // last span was still valid.
  const bool bytesMatched = m_bytesMatched && Last.Valid;
  m_bytesMatched = false;
  // Stays false until everything is stored, so an early return never leaves a half-kept span that
  // could match.
  Last.Valid = false;
  Last.HasClear = false;
  if (!allKept) return;
  // Turns the empty range into one of zero bytes per row: with 4-byte pixels, -4 - 0 + 4 = 0.
  // Subtracting the extremes themselves would overflow.
  if (low > high) {
    low = 0;
    high = -pixelSize;
  }
  // The bytes MatchLast found the same are those the span would keep when
  // its words (the source raster among them) and byte range are the last's:
  // its rows then lie at the same offsets.
  const bool sameBytes = bytesMatched && words == Last.Words && low == Last.Low && high == Last.High;
  // The bytes are counted before any are copied, so a span over the limit costs no copying.
  std::size_t bytes = 0;
  EachRowBytes(fastRows, row0, pixelSize, low, high, [&](const std::uint8_t*, std::size_t n) { bytes += n; });
  if (bytes > SLastSpan::kMaxBytes) return;
  Last.Words = words;
  Last.Low = low;
  Last.High = high;
  Last.RowOffsets.clear();
  Last.RowSizes.clear();
  for (int path = 0; path < (fastRows ? 2 : 1); ++path) {
    const CAreaWalkScratch::SRows& rows = Rows(path == 1);
    // The order of entries must stay the one SameRowsAsLast reads: a header for each path, then
    // its visible rows.
    Last.RowOffsets.push_back(rows.Count);
    Last.RowSizes.push_back(std::bit_cast<double>(static_cast<std::uint64_t>(rows.Visible)));
    for (int r = 0; r < rows.Visible; ++r) {
      Last.RowOffsets.push_back(rows.VisibleOffset[r]);
      Last.RowSizes.push_back(rows.VisibleSize[r]);
    }
  }
  if (!sameBytes) {
    Last.Bytes.clear();
    EachRowBytes(fastRows, row0, pixelSize, low, high, [&](const std::uint8_t* from, std::size_t n) {
      Last.Bytes.insert(Last.Bytes.end(), from, from + n);
    });
  }
  Last.Colors.resize(static_cast<std::size_t>(count) * colorBytes);
  CopyColors(first, colorSize, Last.Colors.data(), colorBytes, count, colorBytes);
  // With too few flags HasClear stays false and AllClear keeps an old value, so AllClear counts
  // only together with HasClear.
  if (clearFlags && NextClear.size() >= count) {
    Last.Clear.assign(NextClear.begin(), NextClear.begin() + count);
    Last.HasClear = true;
    Last.AllClear = true;
    for (std::uint32_t i = 0; i < count; ++i) Last.AllClear = Last.AllClear && Last.Clear[i] != 0;
  }
  Last.Valid = true;
}

}  // namespace Korv
