// The storage every scanline rasterizer kind keeps its cells in: fixed blocks
// of 4096 records that survive resets, the bounds of the segments added, and
// the index the sweep reads (cell pointers bucketed by pixel row, each row
// sorted by the kind's order). Nothing is allocated per cell, and nothing is
// cleared in advance: a record is constructed when it is handed out, each
// build writes every index entry a row holds. A big store takes its blocks
// sixteen at a time in one large block, backed with the index by huge pages:
// a fresh store's first fill otherwise spends much time in page faults.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "CAutoBufferT.h"
#include "CException.h"
#include "CLargeBlockPolicy.h"

namespace Korv {

// Ranges of up to this many cells SortCells sorts by insertion alone.
inline constexpr std::size_t kSortCellsInsertionLimit = 9;

// Sorts [base, limit) by insertion: each element moves down past the greater
// ones before it, which shift up one place each, so equal ones keep their
// order. SortCells' order for a range of kSortCellsInsertionLimit or fewer.
template <class TElement, class TLess>
inline void InsertCells(TElement* base, TElement* limit, TLess less) {
  for (TElement* i = base + 1; i < limit; ++i) {
    if (!less(*i, i[-1])) continue;
    const TElement moving = *i;
    TElement* j = i;
    do {
      *j = j[-1];
      --j;
    } while (j > base && less(moving, j[-1]));
    *j = moving;
  }
}

// Sorts cells[0, count) with the rasterizers' quicksort: an explicit stack of
// 40 ranges, insertion sort for 9 or fewer, the middle element as pivot after
// ordering the second, first and last. The sweep reads row masks that earlier
// cells of a pixel wrote, so this exact order is part of the result.
template <class TElement, class TLess>
void SortCells(TElement* cells, std::size_t count, TLess less) {
  SortCells(cells, count, less, [&less](TElement* base, TElement* limit) { InsertCells(base, limit, less); });
}

// SortCells with the ranges of kSortCellsInsertionLimit or fewer sorted by
// insertShort(base, limit), which must leave InsertCells' order.
template <class TElement, class TLess, class TInsertShort>
void SortCells(TElement* cells, std::size_t count, TLess less, TInsertShort insertShort) {
  constexpr auto kInsertionLimit = static_cast<std::ptrdiff_t>(kSortCellsInsertionLimit);
  TElement* stack[80];
  TElement** top = stack;
  TElement* base = cells;
  TElement* limit = cells + count;
  for (;;) {
    const std::ptrdiff_t length = limit - base;
    if (length > kInsertionLimit) {
      std::swap(*base, base[length / 2]);
      TElement* i = base + 1;
      TElement* j = limit - 1;
      // second <= front <= last
      if (less(*j, *i)) std::swap(*i, *j);
      if (less(*base, *i)) std::swap(*base, *i);
      if (less(*j, *base)) std::swap(*base, *j);
      const TElement pivot = *base;
      for (;;) {
        do ++i;
        while (less(*i, pivot));
        do --j;
        while (less(pivot, *j));
        if (i > j) break;
        std::swap(*i, *j);
      }
      std::swap(*base, *j);
      // Keep the larger part for later, go on with the smaller.
      if (j - base > limit - i) {
        top[0] = base;
        top[1] = j;
        base = i;
      } else {
        top[0] = i;
        top[1] = limit;
        limit = j;
      }
      top += 2;
    } else {
      insertShort(base, limit);
      if (top == stack) break;
      top -= 2;
      base = top[0];
      limit = top[1];
    }
  }
}

// Ranges of up to this many entries RankCells sorts.
inline constexpr std::ptrdiff_t kRankCellsLimit = 8;

#if defined(__SSE2__)
// The 32-bit keys RankCellsOf ranks, four entries to a register: for the
// entries at a, a + 1 (key pair ab) and c, c + 1 (pair cd), their keys' low
// 32 bits of offset from base (two copies), times 16, plus their numbers in
// numbers. spread gets each offset plus 2^26 or-ed in.
inline __m128i RankKeysOf(__m128i ab, __m128i cd, __m128i base, __m128i numbers, __m128i& spread) {
  const __m128i bias = _mm_set1_epi64x(std::int64_t{1} << 26);
  const __m128i first = _mm_sub_epi64(ab, base);
  const __m128i second = _mm_sub_epi64(cd, base);
  spread = _mm_or_si128(spread, _mm_or_si128(_mm_add_epi64(first, bias), _mm_add_epi64(second, bias)));
  const __m128i low = _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second), _MM_SHUFFLE(2, 0, 2, 0)));
  return _mm_or_si128(_mm_slli_epi32(low, 4), numbers);
}

// Writes the first four and the last four entries of a range of four to
// eight (the two overlap in a range of fewer than eight), loaded before it
// was ranked, each to its place.
template <class TEntry, class TPlace>
[[gnu::always_inline]] inline void StoreRangeEnds(TEntry* entries, const TPlace* places, __m128i e0, __m128i e1,
                                                  __m128i e2, __m128i e3, __m128i t0, __m128i t1, __m128i t2,
                                                  __m128i t3) {
  const auto store = [entries](TPlace at, __m128i entry) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + at), entry);
  };
  store(places[0], e0);
  store(places[1], e1);
  store(places[2], e2);
  store(places[3], e3);
  store(places[4], t0);
  store(places[5], t1);
  store(places[6], t2);
  store(places[7], t3);
}

// Minus the number of lanes of against, rotated by 1, 2 and 3 places, whose
// keys are less than each lane's of keys, added to counts.
inline __m128i CountRotatedBelow(__m128i keys, __m128i against, __m128i counts) {
  counts = _mm_add_epi32(counts, _mm_cmpgt_epi32(keys, _mm_shuffle_epi32(against, _MM_SHUFFLE(0, 3, 2, 1))));
  counts = _mm_add_epi32(counts, _mm_cmpgt_epi32(keys, _mm_shuffle_epi32(against, _MM_SHUFFLE(1, 0, 3, 2))));
  return _mm_add_epi32(counts, _mm_cmpgt_epi32(keys, _mm_shuffle_epi32(against, _MM_SHUFFLE(2, 1, 0, 3))));
}

// RankCells of TRanked / 2 <= count <= TRanked entries (TRanked 4 or 8).
// The first TRanked / 2 entries and the last TRanked / 2 are ranked whatever
// the count, so that no step depends on it: a last one that is also among
// the first (count below TRanked) is a copy, whose key is counted as none's
// greater but whose own rank is that of the entry it copies, so that both
// write the same entry to the same place. Each key is the offset from the
// first key, times 16, plus the entry's number; no two are equal.
template <std::ptrdiff_t TRanked, class TEntry>
[[gnu::always_inline]] inline bool RankCellsOf(TEntry* entries, std::ptrdiff_t count) {
  static_assert(TRanked == 4 || TRanked == 8, "ranks four or eight");
  static_assert(sizeof(TEntry) == 16 && offsetof(TEntry, key) == 0, "an entry is its key and a pointer");
  constexpr std::ptrdiff_t kHalf = TRanked / 2;
  const auto load = [entries](std::ptrdiff_t i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + i));
  };
  const auto store = [entries](std::int32_t at, __m128i entry) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + at), entry);
  };
  const TEntry* const last = entries + count - kHalf;
  const auto loadLast = [last](std::ptrdiff_t i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(last + i));
  };
  const auto tail = static_cast<std::int32_t>(count - kHalf);
  const __m128i greatest = _mm_set1_epi32(0x7FFFFFFF);
  __m128i spread = _mm_setzero_si128();
  alignas(16) std::int32_t ranks[TRanked];
  if constexpr (TRanked == 4) {
    const __m128i e0 = load(0);
    const __m128i e1 = load(1);
    const __m128i t0 = loadLast(0);
    const __m128i t1 = loadLast(1);
    const __m128i base = _mm_unpacklo_epi64(e0, e0);
    const __m128i numbers = _mm_set_epi32(tail + 1, tail, 1, 0);
    const __m128i keys = RankKeysOf(_mm_unpacklo_epi64(e0, e1), _mm_unpacklo_epi64(t0, t1), base, numbers, spread);
    // The last two's copies of the first two: numbers below 2 in lanes 2, 3.
    const __m128i copies = _mm_cmpgt_epi32(_mm_set_epi32(2, 2, -1, -1), numbers);
    const __m128i counted = _mm_or_si128(_mm_andnot_si128(copies, keys), _mm_and_si128(copies, greatest));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi64(spread, 27), _mm_setzero_si128())) != 0xFFFF) return false;
    const __m128i below = CountRotatedBelow(keys, counted, _mm_setzero_si128());
    _mm_store_si128(reinterpret_cast<__m128i*>(ranks), _mm_sub_epi32(_mm_setzero_si128(), below));
    store(ranks[0], e0);
    store(ranks[1], e1);
    store(ranks[2], t0);
    store(ranks[3], t1);
  } else {
    const __m128i e0 = load(0);
    const __m128i e1 = load(1);
    const __m128i e2 = load(2);
    const __m128i e3 = load(3);
    const __m128i t0 = loadLast(0);
    const __m128i t1 = loadLast(1);
    const __m128i t2 = loadLast(2);
    const __m128i t3 = loadLast(3);
    const __m128i base = _mm_unpacklo_epi64(e0, e0);
    const __m128i firstNumbers = _mm_set_epi32(3, 2, 1, 0);
    const __m128i lastNumbers = _mm_add_epi32(_mm_set1_epi32(tail), firstNumbers);
    const __m128i head = RankKeysOf(_mm_unpacklo_epi64(e0, e1), _mm_unpacklo_epi64(e2, e3), base, firstNumbers, spread);
    const __m128i rest = RankKeysOf(_mm_unpacklo_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3), base, lastNumbers, spread);
    const __m128i copies = _mm_cmpgt_epi32(_mm_set1_epi32(4), lastNumbers);
    const __m128i counted = _mm_or_si128(_mm_andnot_si128(copies, rest), _mm_and_si128(copies, greatest));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi64(spread, 27), _mm_setzero_si128())) != 0xFFFF) return false;
    __m128i headBelow = CountRotatedBelow(head, head, _mm_cmpgt_epi32(head, counted));
    headBelow = CountRotatedBelow(head, counted, headBelow);
    __m128i restBelow = CountRotatedBelow(rest, counted, _mm_cmpgt_epi32(rest, head));
    restBelow = CountRotatedBelow(rest, head, restBelow);
    _mm_store_si128(reinterpret_cast<__m128i*>(ranks), _mm_sub_epi32(_mm_setzero_si128(), headBelow));
    _mm_store_si128(reinterpret_cast<__m128i*>(ranks + 4), _mm_sub_epi32(_mm_setzero_si128(), restBelow));
    StoreRangeEnds(entries, ranks, e0, e1, e2, e3, t0, t1, t2, t3);
  }
  return true;
}
#endif

#if defined(__SSE2__)
// The eight 16-bit lanes of x, lane i moved to lane i - K (mod 8): lane i
// of the result holds lane i + K's.
template <int K>
[[gnu::always_inline]] inline __m128i RotateWords(__m128i x) {
  static_assert(K > 0 && K < 8, "a rotation of eight lanes");
  if constexpr (K == 2) {
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 3, 2, 1));
  } else if constexpr (K == 4) {
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2));
  } else if constexpr (K == 6) {
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 1, 0, 3));
  } else {
    return _mm_or_si128(_mm_srli_si128(x, 2 * K), _mm_slli_si128(x, 16 - 2 * K));
  }
}
#endif

// Ranges of at least this many entries, up to kRankCellsLimit, RankNearCells
// ranks.
inline constexpr std::ptrdiff_t kRankNearLeast = 5;
// The keys RankNearCells ranks lie less than this far from the first one's.
inline constexpr std::int64_t kRankNearReach = 2048;

// RankCells for kRankNearLeast <= count <= kRankCellsLimit entries whose
// keys lie within kRankNearReach of the first one's (returns false, changing
// nothing, otherwise), on 16-bit words in one register: each is the key's
// offset from the first plus kRankNearReach, times 8, plus the entry's
// number, and no two are equal. The first four entries and the last four
// are ranked whatever the count: a last one that is also among the first is
// a copy, counted as none's greater, whose place is that of the entry it
// copies, so both write the same entry to the same place.
template <class TEntry>
[[gnu::always_inline]] inline bool RankNearCells(TEntry* entries, std::ptrdiff_t count) {
#if defined(__SSE2__)
  static_assert(sizeof(TEntry) == 16 && offsetof(TEntry, key) == 0, "an entry is its key and a pointer");
  static_assert(kRankCellsLimit == 8 && kRankNearLeast > 4, "four first and four last entries, eight lanes");
  const auto load = [](const TEntry* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const TEntry* const last = entries + count - 4;
  const __m128i e0 = load(entries);
  const __m128i e1 = load(entries + 1);
  const __m128i e2 = load(entries + 2);
  const __m128i e3 = load(entries + 3);
  const __m128i t0 = load(last);
  const __m128i t1 = load(last + 1);
  const __m128i t2 = load(last + 2);
  const __m128i t3 = load(last + 3);
  const __m128i base = _mm_sub_epi64(_mm_unpacklo_epi64(e0, e0), _mm_set1_epi64x(kRankNearReach));
  const __m128i p0 = _mm_sub_epi64(_mm_unpacklo_epi64(e0, e1), base);
  const __m128i p1 = _mm_sub_epi64(_mm_unpacklo_epi64(e2, e3), base);
  const __m128i p2 = _mm_sub_epi64(_mm_unpacklo_epi64(t0, t1), base);
  const __m128i p3 = _mm_sub_epi64(_mm_unpacklo_epi64(t2, t3), base);
  // Every offset, plus the reach, below twice the reach: 12 bits.
  const __m128i spread = _mm_or_si128(_mm_or_si128(p0, p1), _mm_or_si128(p2, p3));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi64(spread, 12), _mm_setzero_si128())) != 0xFFFF) return false;
  const __m128i first = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(p0), _mm_castsi128_ps(p1), _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i second = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(p2), _mm_castsi128_ps(p3), _MM_SHUFFLE(2, 0, 2, 0)));
  const auto tail = static_cast<short>(count - 4);
  const __m128i numbers = _mm_set_epi16(static_cast<short>(tail + 3), static_cast<short>(tail + 2),
                                        static_cast<short>(tail + 1), tail, 3, 2, 1, 0);
  const __m128i words = _mm_or_si128(_mm_slli_epi16(_mm_packs_epi32(first, second), 3), numbers);
  // The last four's copies of the first four: numbers below 4 in lanes 4 .. 7.
  // The greatest word, 0x7FFF, is an entry's only when none is a copy.
  const __m128i copies = _mm_cmpgt_epi16(_mm_set_epi16(4, 4, 4, 4, -1, -1, -1, -1), numbers);
  const __m128i counted = _mm_or_si128(_mm_andnot_si128(copies, words), _mm_and_si128(copies, _mm_set1_epi16(0x7FFF)));
  const __m128i odd = RotateWords<1>(counted);
  __m128i below = _mm_cmpgt_epi16(words, odd);
  below = _mm_add_epi16(below, _mm_cmpgt_epi16(words, RotateWords<2>(counted)));
  below = _mm_add_epi16(below, _mm_cmpgt_epi16(words, RotateWords<2>(odd)));
  below = _mm_add_epi16(below, _mm_cmpgt_epi16(words, RotateWords<4>(counted)));
  below = _mm_add_epi16(below, _mm_cmpgt_epi16(words, RotateWords<4>(odd)));
  below = _mm_add_epi16(below, _mm_cmpgt_epi16(words, RotateWords<6>(counted)));
  below = _mm_add_epi16(below, _mm_cmpgt_epi16(words, RotateWords<6>(odd)));
  alignas(16) std::int16_t places[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(places), _mm_sub_epi16(_mm_setzero_si128(), below));
  StoreRangeEnds(entries, places, e0, e1, e2, e3, t0, t1, t2, t3);
  return true;
#else
  (void)entries;
  (void)count;
  return false;
#endif
}

// Sorts entries[0, count) (count <= kRankCellsLimit) by their 64-bit key,
// entries of equal keys in the order they came in, as InsertCells does, and
// returns true; or returns false and changes nothing when the keys lie 2^26
// or more from the first one's. The keys lie within +-2^62 (a cell's sort
// key within +-2^40), so that their differences do not overflow. Each entry's place is the number of entries
// that come before it, counted four at a time on 32-bit keys (the offset from
// the first key, times 16, plus the entry's number): no branch depends on
// the keys, which in the short rows of small shapes come in no order a
// branch predictor learns.
template <class TEntry>
[[gnu::always_inline]] inline bool RankCells(TEntry* entries, std::ptrdiff_t count) {
  if (count < 2) return true;
#if defined(__SSE2__)
  return count <= 4 ? RankCellsOf<4>(entries, count) : RankCellsOf<kRankCellsLimit>(entries, count);
#else
  return false;
#endif
}

// Sorts entries[0, TCount) by key with exchanges of neighbours only, in
// TCount rounds of alternate pairs (a transposition network), each exchange
// made when the later key is strictly less: equal keys never pass each other,
// which leaves insertion's order for any keys. The keys and entries stay in
// registers and each exchange is made with masks: no branch depends on the
// keys (picked by conditional moves, the cells were left to branches). Fewer
// steps than RankCells for three entries, more for four.
template <int TCount, class TEntry>
[[gnu::always_inline]] inline void ExchangeCells(TEntry* entries) {
  static_assert(TCount >= 2 && TCount <= 4, "a network for a few entries");
  std::int64_t keys[TCount];
#if defined(__SSE2__)
  static_assert(sizeof(TEntry) == 16 && offsetof(TEntry, key) == 0, "an entry is its key and a pointer");
  __m128i held[TCount];
  for (int i = 0; i < TCount; ++i) {
    keys[i] = entries[i].key;
    held[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + i));
  }
#else
  TEntry held[TCount];
  for (int i = 0; i < TCount; ++i) {
    keys[i] = entries[i].key;
    held[i] = entries[i];
  }
#endif
  for (int round = 0; round < TCount; ++round) {
    for (int i = round & 1; i + 1 < TCount; i += 2) {
      const auto mask = -static_cast<std::uint64_t>(keys[i + 1] < keys[i]);
      const auto keyBits = (static_cast<std::uint64_t>(keys[i]) ^ static_cast<std::uint64_t>(keys[i + 1])) & mask;
      keys[i] = static_cast<std::int64_t>(static_cast<std::uint64_t>(keys[i]) ^ keyBits);
      keys[i + 1] = static_cast<std::int64_t>(static_cast<std::uint64_t>(keys[i + 1]) ^ keyBits);
#if defined(__SSE2__)
      const __m128i bits =
          _mm_and_si128(_mm_xor_si128(held[i], held[i + 1]), _mm_set1_epi64x(static_cast<long long>(mask)));
      held[i] = _mm_xor_si128(held[i], bits);
      held[i + 1] = _mm_xor_si128(held[i + 1], bits);
#else
      if (mask != 0) std::swap(held[i], held[i + 1]);
#endif
    }
  }
  for (int i = 0; i < TCount; ++i) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + i), held[i]);
#else
    entries[i] = held[i];
#endif
  }
}

// Sorts [base, limit) (kSortCellsInsertionLimit or fewer) by key as
// InsertCells does: two by one exchange, three by ExchangeCells, up to
// kRankCellsLimit by RankCells (from kRankNearLeast on by RankNearCells when
// the keys lie near enough), nine by ranking the first eight and one
// insertion.
// Called rather than inlined, which leaves the index build and the segment
// walks of the same unit smaller.
template <class TEntry>
[[gnu::noinline]] void SortShortByKey(TEntry* base, TEntry* limit) {
  const std::ptrdiff_t count = limit - base;
  if (count == 2) {
    // The second goes first only when its key is less: the entries are
    // picked with a mask, as likely one way as the other.
#if defined(__SSE2__)
    static_assert(sizeof(TEntry) == 16 && offsetof(TEntry, key) == 0, "an entry is its key and a pointer");
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 1));
    const __m128i swap = _mm_set1_epi64x(-static_cast<long long>(base[1].key < base[0].key));
    const __m128i x = _mm_and_si128(_mm_xor_si128(a, b), swap);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(base), _mm_xor_si128(a, x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(base + 1), _mm_xor_si128(b, x));
#else
    if (base[1].key < base[0].key) std::swap(base[0], base[1]);
#endif
    return;
  }
  if (count == 3) {
    ExchangeCells<3>(base);
    return;
  }
  // Nine entries: the first eight are ranked, which leaves them as insertion
  // would, and the last then moves down past the greater ones before it, as
  // insertion's last step moves it.
  static_assert(kSortCellsInsertionLimit == kRankCellsLimit + 1, "ranks all but the last of the longest");
  const std::ptrdiff_t ranked = count > kRankCellsLimit ? kRankCellsLimit : count;
  if (!(ranked >= kRankNearLeast && RankNearCells(base, ranked)) && !RankCells(base, ranked)) {
    InsertCells(base, limit, [](const TEntry& a, const TEntry& b) { return a.key < b.key; });
    return;
  }
  if (count > ranked) {
    TEntry* j = limit - 1;
    const TEntry moving = *j;
    for (; j > base && moving.key < j[-1].key; --j) *j = j[-1];
    *j = moving;
  }
}

// Sorts cells[0, count) by key as SortCells does, the short ranges by
// SortShortByKey.
template <class TEntry>
void SortCellsByKey(TEntry* cells, std::size_t count) {
  if (count <= kSortCellsInsertionLimit) {
    // SortCells sorts such a range by insertion alone.
    SortShortByKey(cells, cells + count);
    return;
  }
  const auto less = [](const TEntry& a, const TEntry& b) { return a.key < b.key; };
  SortCells(cells, count, less, [](TEntry* base, TEntry* limit) { SortShortByKey(base, limit); });
}

// One entry of the sweep's index: a cell and its sort key, kept side by side
// so that sorting compares keys without visiting the cells.
template <class TCell>
struct SCellIndexEntryT {
  std::int64_t key;
  TCell* cell;
};

template <class TCell>
class CCellStoreT {
  static_assert(std::is_trivially_copyable_v<TCell> && std::is_trivially_destructible_v<TCell>,
                "cells live in raw blocks and are never destroyed one by one");

 public:
  using IndexEntry = SCellIndexEntryT<TCell>;

  static constexpr unsigned kBlockShift = 12;
  static constexpr unsigned kBlockSize = 1u << kBlockShift;
  static constexpr unsigned kBlockMask = kBlockSize - 1;
  static constexpr unsigned kDefaultBlockLimit = 1024;
  // Blocks allocated one by one before they come sixteen at a time.
  static constexpr unsigned kChunkBlocks = 16;
  static constexpr std::int32_t kEmptyMin = 0x7FFFFFFF;
  static constexpr std::int32_t kEmptyMax = -0x7FFFFFFF;

  explicit CCellStoreT(unsigned blockLimit = kDefaultBlockLimit) : m_blockLimit(blockLimit) {}
  ~CCellStoreT() = default;
  CCellStoreT(const CCellStoreT&) = delete;
  CCellStoreT& operator=(const CCellStoreT&) = delete;

  // Empties the store; its blocks are kept for refilling.
  void ResetStorage() {
    m_count = 0;
    m_nextBlock = 0;
    m_next = nullptr;
    m_sorted = false;
    m_minX = m_minY = kEmptyMin;
    m_maxX = m_maxY = kEmptyMax;
  }

  // Widens the bounds to take in pixel (x, y). Whether a point lies past
  // them is as likely one way as the other along a small outline: each bound
  // is picked by a conditional move and stored, rather than branched on.
  [[gnu::always_inline]] void AddBounds(std::int32_t x, std::int32_t y) {
    m_minX = x < m_minX ? x : m_minX;
    m_maxX = x > m_maxX ? x : m_maxX;
    m_minY = y < m_minY ? y : m_minY;
    m_maxY = y > m_maxY ? y : m_maxY;
  }

  // AddBounds by branches, for callers whose points mostly lie within the
  // bounds already: a compare of each bound with the point, and a store only
  // where it moves.
  [[gnu::always_inline]] void AddBoundsBranching(std::int32_t x, std::int32_t y) {
    if (x < m_minX) m_minX = x;
    if (x > m_maxX) m_maxX = x;
    if (y < m_minY) m_minY = y;
    if (y > m_maxY) m_maxY = y;
  }

  // One side of AddBounds (TBranching: of AddBoundsBranching), for a point
  // known to lie within the other three: TSide 0 the least x, 1 the
  // greatest x, 2 the least y, 3 the greatest y.
  template <int TSide, bool TBranching>
  [[gnu::always_inline]] void AddBound(std::int32_t v) {
    static_assert(TSide >= 0 && TSide <= 3, "one of the four sides");
    std::int32_t& bound = TSide == 0 ? m_minX : TSide == 1 ? m_maxX : TSide == 2 ? m_minY : m_maxY;
    const bool beyond = (TSide & 1) != 0 ? v > bound : v < bound;
    if constexpr (TBranching) {
      if (beyond) bound = v;
    } else {
      bound = beyond ? v : bound;
    }
  }

  // The next free record, default-constructed and counted as stored, or null
  // when every block the limit allows is full (the cell is then dropped and
  // Dropped() turns true). A block that cannot be allocated throws.
  TCell* Allocate() {
    TCell* slot = AllocateStorage();
    return slot != nullptr ? ::new (static_cast<void*>(slot)) TCell : nullptr;
  }

  // As Allocate, but the record is left unconstructed: the caller constructs
  // it (placement new) before anything reads it, and a record it is about to
  // copy a cell into is not first filled with defaults. Inlined wherever it
  // is called: a store hands out a record for almost every piece of a
  // segment, and a call costs about as much as the common path.
  [[gnu::always_inline]] TCell* AllocateStorage() {
    if ((m_count & kBlockMask) == 0) {
      if (m_nextBlock >= m_blockLimit) {
        m_dropped = true;
        return nullptr;
      }
      if (m_nextBlock == m_blocks.size()) AddBlocks();
      m_next = m_blocks[m_nextBlock++];
    }
    ++m_count;
    TCell* const slot = m_next++;
    // A record handed out lies in an allocated block, so the callers' tests
    // for the dropped cell's null fold away on this path.
    if (slot == nullptr) __builtin_unreachable();
    return slot;
  }

  // Whether a cell was dropped since the last ClearDropped.
  bool Dropped() const { return m_dropped; }
  void ClearDropped() { m_dropped = false; }

  // Buckets the stored cells by row and sorts each row by keyOf(cell), a
  // 64-bit key; with no cells the store stays unsorted. The order of cells of
  // equal keys is the rasterizers' quicksort's (SortCells) in a row that holds
  // a cell for which tiesMatter(cell) is true; any other row may order them
  // as it likes, and long ones are sorted by radix.
  // Kept out of line: inlined, its set-up would be paid by every rewind,
  // those of stores already sorted or empty as well.
  template <class TKeyOf, class TTiesMatter>
  [[gnu::noinline]] void BuildIndex(TKeyOf keyOf, TTiesMatter tiesMatter) {
    if (m_sorted || m_count == 0) return;
    const std::size_t rows = static_cast<std::size_t>(static_cast<std::int64_t>(m_maxY) - m_minY + 1);
    if (m_strided && rows * m_count <= kStridedEntries && IndexStrided(keyOf, rows)) {
      m_sorted = true;
      return;
    }
    m_rows.assign(rows, SRow{});
    if (m_count > m_index.GetCapacity()) {
      // Written whole below: the old entries need not be kept.
      m_index.Clear();
      m_index.Reserve(m_count);
    }
    SRow* const byRow = m_rows.data();
    CountRows(byRow);
    std::uint32_t start = 0;
    std::uint32_t longest = 0;
    for (SRow& row : m_rows) {
      const std::uint32_t n = row.start + row.count;
      row.start = start;
      start += n;
      if (n > longest) longest = n;
      row.count = n;
    }
    if (longest > kRadixRows) {
      for (SRow& row : m_rows) row.count = 0;
      IndexLongRows(keyOf, tiesMatter, longest);
    } else {
      // Every row is short, and a short row is sorted by SortCells whatever
      // its cells: no cell needs asking whether its ties matter. Each row's
      // entries go in at a cursor of its own.
      IndexEntry* const index = m_index.GetData();
      m_cursors.resize(rows);
      IndexEntry** const cursors = m_cursors.data();
      for (std::size_t r = 0; r < rows; ++r) cursors[r] = index + byRow[r].start;
      FillAtCursors(keyOf, cursors);
      for (const SRow& row : m_rows) {
        if (row.count > 1) SortCellsByKey(index + row.start, row.count);
      }
    }
    m_sorted = true;
  }

  // Whether BuildIndex may lay a small store's rows out a whole store apart
  // (on by default); off, for tests, every store is indexed the general way,
  // which the strided layout must match entry for entry.
  void SetStridedIndex(bool on) { m_strided = on; }

  // Every stored cell, in storage order.
  template <class F>
  void ForEachCell(F&& visit) {
    std::uint32_t left = m_count;
    for (std::size_t b = 0; left > 0; ++b) {
      const std::uint32_t n = left < kBlockSize ? left : kBlockSize;
      TCell* block = m_blocks[b];
      for (std::uint32_t i = 0; i < n; ++i) visit(block[i]);
      left -= n;
    }
  }

  // The sorted cells of pixel row y (after BuildIndex); none outside the bounds.
  const IndexEntry* RowCells(std::int32_t y, std::uint32_t* count) const {
    if (!m_sorted || y < m_minY || y > m_maxY) {
      *count = 0;
      return nullptr;
    }
    const SRow& row = m_rows[static_cast<std::size_t>(static_cast<std::int64_t>(y) - m_minY)];
    *count = row.count;
    return m_index.GetData() + row.start;
  }

  // Stored cell number i in storage order.
  TCell& CellAt(std::uint32_t i) const { return m_blocks[i >> kBlockShift][i & kBlockMask]; }

  std::uint32_t Count() const { return m_count; }
  bool IsSorted() const { return m_sorted; }
  std::int32_t MinX() const { return m_minX; }
  std::int32_t MinY() const { return m_minY; }
  std::int32_t MaxX() const { return m_maxX; }
  std::int32_t MaxY() const { return m_maxY; }
  std::size_t BlockCount() const { return m_blocks.size(); }

 private:
  using CBlockBuffer = CAutoBufferT<TCell, CLargeBlockPolicy>;

  // Appends blocks within the limit: one while the store is small, then
  // kChunkBlocks in one allocation. Throws, changing nothing, when it fails.
  void AddBlocks() {
    std::size_t n = m_blocks.size() < kChunkBlocks ? 1 : kChunkBlocks;
    if (n > m_blockLimit - m_blocks.size()) n = m_blockLimit - m_blocks.size();
    m_blocks.reserve(m_blocks.size() + n);
    m_chunks.reserve(m_chunks.size() + 1);
    CBlockBuffer chunk(n * kBlockSize);
    TCell* first = chunk.GetData();
    m_chunks.push_back(std::move(chunk));
    for (std::size_t i = 0; i < n; ++i) m_blocks.push_back(first + i * kBlockSize);
  }

  // BuildIndex's filling and sorting of the index (the rows' starts set, their
  // counts zero) when a row is longer than kRadixRows.
  template <class TKeyOf, class TTiesMatter>
  [[gnu::noinline]] void IndexLongRows(TKeyOf keyOf, TTiesMatter tiesMatter, std::uint32_t longest) {
    const std::size_t rows = m_rows.size();
    const auto minY = static_cast<std::uint32_t>(m_minY);
    SRow* const byRow = m_rows.data();
    IndexEntry* const index = m_index.GetData();
    // A row is sorted by SortCells when it is short or a cell of it says its
    // ties matter (a short row's cells are not asked); the rest by radix.
    m_exactOrder.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint32_t end = r + 1 < rows ? byRow[r + 1].start : m_count;
      m_exactOrder[r] = end - byRow[r].start <= kRadixRows ? 1 : 0;
    }
    ForEachCell([&](TCell& cell) {
      const std::uint32_t r = static_cast<std::uint32_t>(cell.y) - minY;
      SRow& row = byRow[r];
      index[row.start + row.count++] = IndexEntry{keyOf(cell), &cell};
      if (m_exactOrder[r] == 0 && tiesMatter(cell)) m_exactOrder[r] = 1;
    });
    if (longest > m_scratch.GetCapacity()) {
      m_scratch.Clear();
      m_scratch.Reserve(longest);
    }
    for (std::size_t r = 0; r < rows; ++r) {
      const SRow& row = byRow[r];
      if (row.count <= 1) continue;
      if (m_exactOrder[r] != 0) {
        SortCellsByKey(index + row.start, row.count);
      } else {
        RadixSort(index + row.start, m_scratch.GetData(), row.count);
      }
    }
  }

  struct SRow {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
  };

  // Stores of at most this many cells times rows are indexed by IndexStrided.
  static constexpr std::size_t kStridedEntries = 4096;

  // Writes each cell's entry at its row's cursor (cursors[y - m_minY]), which
  // moves on past it: the rows' entries in storage order.
  template <class TKeyOf>
  [[gnu::always_inline]] void FillAtCursors(TKeyOf keyOf, IndexEntry** cursors) {
    const std::uintptr_t biased = RowTableBias(cursors, m_minY);
    ForEachCell([&](TCell& cell) {
      IndexEntry*& at = RowOf<IndexEntry*>(biased, cell.y);
      *at++ = IndexEntry{keyOf(cell), &cell};
    });
  }

  // A row table's address less minY entries (minY the bounds' least row),
  // from which RowOf reaches row y's entry without taking minY off each
  // cell's y: one instruction fewer a cell.
  template <class T>
  static std::uintptr_t RowTableBias(T* table, std::int32_t minY) {
    return reinterpret_cast<std::uintptr_t>(table) - static_cast<std::uintptr_t>(static_cast<std::intptr_t>(minY)) * sizeof(T);
  }

  // The entry of row y (within the bounds) of the table of T whose
  // RowTableBias is biased.
  template <class T>
  [[gnu::always_inline]] static T& RowOf(std::uintptr_t biased, std::int32_t y) {
    return *reinterpret_cast<T*>(biased + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(y)) * sizeof(T));
  }

  // BuildIndex for a store of few cells and rows: row r's entries start at r
  // times the cell count, room for any row, so the rows need not be counted
  // first. The entries of each row and their order are the general layout's;
  // only the rows' starts differ. Returns false, the index left to be
  // rebuilt, when a row is longer than kRadixRows (the general path then
  // asks its cells whether their ties matter).
  template <class TKeyOf>
  [[gnu::noinline]] bool IndexStrided(TKeyOf keyOf, std::size_t rows) {
    const std::uint32_t stride = m_count;
    if (rows * stride > m_index.GetCapacity()) {
      // Written whole below: the old entries need not be kept. Every store
      // indexed this way fits the largest such layout.
      m_index.Clear();
      m_index.Reserve(kStridedEntries);
    }
    // The row tables only grow: a row past this store's rows is never read.
    if (m_rows.size() < rows) m_rows.resize(rows);
    if (m_cursors.size() < rows) m_cursors.resize(rows);
    IndexEntry* const index = m_index.GetData();
    IndexEntry** const cursors = m_cursors.data();
    for (std::size_t r = 0; r < rows; ++r) cursors[r] = index + r * stride;
    // No more cells than a block holds: they all lie in the first one, taken
    // two at a time after the first of an odd count, in storage order.
    static_assert(kStridedEntries <= kBlockSize, "a strided store's cells fill one block at most");
    const std::uintptr_t biased = RowTableBias(cursors, m_minY);
    const auto put = [&](TCell& cell) {
      IndexEntry*& at = RowOf<IndexEntry*>(biased, cell.y);
      *at++ = IndexEntry{keyOf(cell), &cell};
    };
    TCell* cell = m_blocks[0];
    TCell* const end = cell + stride;
    if ((stride & 1) != 0) put(*cell++);
    for (; cell != end; cell += 2) {
      put(cell[0]);
      put(cell[1]);
    }
    SRow* const byRow = m_rows.data();
    for (std::size_t r = 0; r < rows; ++r) {
      IndexEntry* const first = index + r * stride;
      const auto count = static_cast<std::uint32_t>(cursors[r] - first);
      if (count > kRadixRows) return false;
      byRow[r] = SRow{static_cast<std::uint32_t>(r * stride), count};
      if (count > 1) SortCellsByKey(first, count);
    }
    return true;
  }

  // Counts the cells of each row (their counts and starts zero) as the sum
  // of its start and count: the cells in even places add to its start, those
  // in odd places to its count. An outline's cells follow one another along
  // rows, so one counter for all would wait on the increment of the cell
  // before at almost every cell; two halve that wait.
  void CountRows(SRow* byRow) {
    const std::uintptr_t biased = RowTableBias(byRow, m_minY);
    std::uint32_t left = m_count;
    for (std::size_t b = 0; left > 0; ++b) {
      const std::uint32_t n = left < kBlockSize ? left : kBlockSize;
      const TCell* block = m_blocks[b];
      std::uint32_t i = 0;
      for (; i + 1 < n; i += 2) {
        ++RowOf<SRow>(biased, block[i].y).start;
        ++RowOf<SRow>(biased, block[i + 1].y).count;
      }
      // A block holds an even number of cells, so only the last one may end
      // on an odd count.
      if (i < n) ++RowOf<SRow>(biased, block[i].y).start;
      left -= n;
    }
  }

  // Rows up to this long are sorted by SortCells in any case.
  static constexpr std::uint32_t kRadixRows = 48;

  // Sorts entries[0, count) by key through scratch (as long), stably, a byte
  // of the key's offset from the least at a time, only the bytes that differ.
  static void RadixSort(IndexEntry* entries, IndexEntry* scratch, std::uint32_t count) {
    std::int64_t least = entries[0].key;
    std::int64_t most = entries[0].key;
    for (std::uint32_t i = 1; i < count; ++i) {
      if (entries[i].key < least) least = entries[i].key;
      if (entries[i].key > most) most = entries[i].key;
    }
    const auto range = static_cast<std::uint64_t>(most) - static_cast<std::uint64_t>(least);
    IndexEntry* from = entries;
    IndexEntry* to = scratch;
    for (unsigned shift = 0; shift < 64 && (range >> shift) != 0; shift += 8) {
      std::uint32_t offsets[256] = {};
      const auto digit = [&](const IndexEntry& e) {
        return static_cast<std::uint32_t>(((static_cast<std::uint64_t>(e.key) - static_cast<std::uint64_t>(least)) >> shift) & 0xFFu);
      };
      for (std::uint32_t i = 0; i < count; ++i) ++offsets[digit(from[i])];
      std::uint32_t sum = 0;
      for (std::uint32_t& offset : offsets) {
        const std::uint32_t n = offset;
        offset = sum;
        sum += n;
      }
      for (std::uint32_t i = 0; i < count; ++i) to[offsets[digit(from[i])]++] = from[i];
      std::swap(from, to);
    }
    if (from != entries) std::memcpy(static_cast<void*>(entries), from, count * sizeof(IndexEntry));
  }

  TCell* m_next = nullptr;
  std::uint32_t m_count = 0;
  std::int32_t m_minX = kEmptyMin;
  std::int32_t m_minY = kEmptyMin;
  std::int32_t m_maxX = kEmptyMax;
  std::int32_t m_maxY = kEmptyMax;
  unsigned m_blockLimit;
  unsigned m_nextBlock = 0;
  std::vector<CBlockBuffer> m_chunks;  // owns the blocks
  std::vector<TCell*> m_blocks;
  CAutoBufferT<IndexEntry, CLargeBlockPolicy> m_index;
  CAutoBufferT<IndexEntry, CLargeBlockPolicy> m_scratch;  // the radix sort's other half
  std::vector<SRow> m_rows;
  std::vector<IndexEntry*> m_cursors;  // each row's next entry while the index is filled
  // Per row of a store with long rows, whether it is sorted by SortCells:
  // the row is short, or a cell's place among equal keys can change a cover.
  std::vector<std::uint8_t> m_exactOrder;
  bool m_sorted = false;
  bool m_dropped = false;
  bool m_strided = true;
};

}  // namespace Korv
