#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CException.h"
#include "CPathBuilderT.h"

using namespace Korv;

namespace {

template <class F>
HRESULT Catch(F f) {
  try {
    f();
  } catch (const CException& e) {
    return e.hr;
  }
  return S_OK;
}

template <class T>
std::vector<T> Values(const CPathBuilderT<T>& s) {
  std::size_t size = 0;
  const T* p = s.GetPoints(&size);
  return std::vector<T>(p, p + size / sizeof(T));
}

template <class T>
std::vector<std::uint8_t> Types(const CPathBuilderT<T>& s) {
  std::size_t count = 0;
  const std::uint8_t* p = s.GetTypes(&count);
  return std::vector<std::uint8_t>(p, p + count);
}

// Two stores hold the same values, types and kinds.
template <class T>
void ExpectSameSegments(const CPathBuilderT<T>& a, const CPathBuilderT<T>& b) {
  EXPECT_EQ(Values(a), Values(b));
  EXPECT_EQ(Types(a), Types(b));
  EPathKindMask maskA = static_cast<EPathKindMask>(0), maskB = static_cast<EPathKindMask>(0);
  a.GetKindMask(&maskA);
  b.GetKindMask(&maskB);
  EXPECT_EQ(maskA, maskB);
}

struct AddCase {
  int type;
  std::size_t count;
  bool nullValues;
  HRESULT expected;
};

}  // namespace

TEST(PathStore, NewStoreIsEmpty) {
  CPathBuilderT<double> s;
  EXPECT_EQ(s.GetValueCount(), 0u);
  EXPECT_EQ(s.GetTypeCount(), 0u);
  EXPECT_EQ(s.GetValueCapacity(), 32u);
  EXPECT_EQ(s.GetTypeCapacity(), 2u);
  EPathKindMask mask = static_cast<EPathKindMask>(0xFFFF);
  s.GetKindMask(&mask);
  EXPECT_EQ(mask, 0xFE00);
  CPathBuilderT<float> f;
  EXPECT_EQ(f.GetValueCapacity(), 16u);
}

// Every type byte and count against what the store answers; a refused segment
// leaves the store exactly as it was.
TEST(PathStore, AddSegmentTable) {
  const AddCase cases[] = {
      {0x00, 2, false, S_OK},          {0x40, 2, false, S_OK},          {0x01, 0, false, S_OK},
      {0x01, 0, true, S_OK},           {0x02, 2, false, S_OK},          {0x82, 2, false, S_OK},
      {0x03, 1, false, S_OK},          {0x83, 1, false, S_OK},          {0x04, 1, false, S_OK},
      {0x84, 1, false, S_OK},          {0x05, 6, false, S_OK},          {0x85, 6, false, S_OK},
      {0x06, 4, false, S_OK},          {0x86, 4, false, S_OK},          {0x07, 4, false, S_OK},
      {0x87, 4, false, S_OK},          {0x08, 7, false, S_OK},          {0x88, 7, false, S_OK},
      {0x80, 2, false, E_INVALIDARG},  {0x81, 0, false, E_INVALIDARG},  {0xC0, 2, false, E_INVALIDARG},
      {0x41, 0, false, E_INVALIDARG},  {0x42, 2, false, E_INVALIDARG},  {0x09, 2, false, E_INVALIDARG},
      {0x89, 7, false, E_INVALIDARG},  {0x102, 2, false, E_INVALIDARG}, {-1, 2, false, E_INVALIDARG},
      {0x7F, 0, false, E_INVALIDARG},  {0x02, 1, false, E_INVALIDARG},  {0x02, 3, false, E_INVALIDARG},
      {0x00, 0, false, E_INVALIDARG},  {0x01, 2, false, E_INVALIDARG},  {0x08, 6, false, E_INVALIDARG},
      {0x05, 4, false, E_INVALIDARG},  {0x02, 2, true, E_POINTER},      {0x02, 1, true, E_POINTER},
      {0x00, 2, true, E_POINTER},      {0x09, 9, true, E_POINTER},      {0x81, 0, true, E_POINTER},
  };
  const double values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const AddCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type << " count " << c.count);
    CPathBuilderT<double> s;
    s.AddSegment(values, 2, 0x00);
    s.AddSegment(values, 2, 0x02);
    const auto beforeValues = Values(s);
    const auto beforeTypes = Types(s);
    EPathKindMask before = PathKindNone;
    s.GetKindMask(&before);
    EXPECT_EQ(Catch([&] { s.AddSegment(c.nullValues ? nullptr : values, c.count, c.type); }), c.expected);
    if (c.expected != S_OK) {
      EXPECT_EQ(Values(s), beforeValues);
      EXPECT_EQ(Types(s), beforeTypes);
      EPathKindMask after = PathKindNone;
      s.GetKindMask(&after);
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(s.GetTypeData()[s.GetTypeCount() - 1], c.type);
      EXPECT_EQ(s.GetValueCount(), 4 + c.count);
    }
  }
}

TEST(PathStore, AccessorsRefuseNull) {
  CPathBuilderT<float> s;
  EXPECT_EQ(Catch([&] { s.GetPoints(nullptr); }), E_POINTER);
  EXPECT_EQ(Catch([&] { s.GetTypes(nullptr); }), E_POINTER);
  EXPECT_EQ(Catch([&] { s.GetKindMask(nullptr); }), E_POINTER);
}

namespace {

struct Seg {
  int type;
  std::vector<double> v;
};

struct CloseCase {
  const char* name;
  std::vector<Seg> segments;
  std::vector<std::uint8_t> types;
  std::size_t valueCount;
};

}  // namespace

// The close rule: a final line back to the figure's first point is dropped,
// unless it is the figure's only drawing segment.
TEST(PathStore, CloseRuleTable) {
  const CloseCase cases[] = {
      {"square", {{0, {0, 0}}, {2, {10, 0}}, {2, {10, 10}}, {2, {0, 0}}, {1, {}}}, {0, 2, 2, 1}, 6},
      {"only line stays", {{0, {5, 5}}, {2, {5, 5}}, {1, {}}}, {0, 2, 1}, 4},
      {"horizontal back stays", {{0, {0, 0}}, {2, {10, 5}}, {2, {10, 0}}, {3, {0}}, {1, {}}}, {0, 2, 2, 3, 1}, 7},
      {"vertical back stays", {{0, {0, 0}}, {2, {10, 5}}, {2, {0, 5}}, {4, {0}}, {1, {}}}, {0, 2, 2, 4, 1}, 7},
      {"miss stays", {{0, {0, 0}}, {2, {10, 0}}, {2, {1e-12, 0}}, {1, {}}}, {0, 2, 2, 1}, 6},
      {"unstroked removed", {{0, {0, 0}}, {2, {10, 0}}, {0x82, {0, 0}}, {1, {}}}, {0, 2, 1}, 4},
      {"close on empty", {{1, {}}}, {1}, 0},
      {"close after move", {{0, {3, 3}}, {1, {}}}, {0, 1}, 2},
      {"second figure", {{0, {0, 0}}, {2, {1, 0}}, {0, {5, 5}}, {2, {6, 5}}, {2, {5, 5}}, {1, {}}}, {0, 2, 0, 2, 1}, 8},
      {"nan never equal", {{0, {NAN, 0}}, {2, {1, 0}}, {2, {NAN, 0}}, {1, {}}}, {0, 2, 2, 1}, 6},
      // Before any move the figure starts at (0, 0), not at the first values.
      {"no move keeps line", {{2, {5, 5}}, {2, {3, 3}}, {2, {5, 5}}, {1, {}}}, {2, 2, 2, 1}, 6},
      {"no move back to origin", {{2, {5, 5}}, {2, {3, 3}}, {2, {0, 0}}, {1, {}}}, {2, 2, 1}, 4},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    CPathBuilderT<double> d;
    CPathBuilderT<float> f;
    CPathBuilderT<float> converted;
    for (const Seg& s : c.segments) {
      std::vector<float> fv(s.v.begin(), s.v.end());
      d.AddSegment(s.v.data(), s.v.size(), s.type);
      f.AddSegment(fv.data(), fv.size(), s.type);
      converted.AddSegmentFrom(s.v.data(), s.v.size(), s.type);
    }
    EXPECT_EQ(Types(d), c.types);
    EXPECT_EQ(Types(f), c.types);
    EXPECT_EQ(Types(converted), c.types);
    EXPECT_EQ(d.GetValueCount(), c.valueCount);
    EXPECT_EQ(f.GetValueCount(), c.valueCount);
  }
}

// AddSegmentFrom rounds to the store's precision before the close rule compares.
TEST(PathStore, AddSegmentFromComparesStoredFloats) {
  const double start[2] = {0.1, 0.2};
  const double line[2] = {5, 5};
  const double back[2] = {0.1 + 1e-12, 0.2};  // differs in double, not in float
  CPathBuilderT<float> f;
  f.AddSegmentFrom(start, 2, 0);
  f.AddSegmentFrom(line, 2, 2);
  f.AddSegmentFrom(back, 2, 2);
  f.AddSegmentFrom<double>(nullptr, 0, 1);
  EXPECT_EQ(Types(f), (std::vector<std::uint8_t>{0, 2, 1}));
  EXPECT_EQ(Values(f), (std::vector<float>{0.1f, 0.2f, 5.f, 5.f}));

  CPathBuilderT<double> d;
  d.AddSegment(start, 2, 0);
  d.AddSegment(line, 2, 2);
  d.AddSegment(back, 2, 2);
  d.AddSegment(nullptr, 0, 1);
  EXPECT_EQ(Types(d), (std::vector<std::uint8_t>{0, 2, 2, 1}));

  // Float values widen to double exactly.
  const float fv[2] = {0.1f, 1e-30f};
  CPathBuilderT<double> wide;
  wide.AddSegmentFrom(fv, 2, 0);
  EXPECT_EQ(Values(wide), (std::vector<double>{static_cast<double>(0.1f), static_cast<double>(1e-30f)}));
}

TEST(PathStore, BuffersGrowByDoubling) {
  CPathBuilderT<float> f;
  const float v[2] = {1, 2};
  for (int i = 0; i < 8; ++i) f.AddSegment(v, 2, 2);
  EXPECT_EQ(f.GetValueCapacity(), 16u);
  EXPECT_EQ(f.GetTypeCapacity(), 8u);
  f.AddSegment(v, 2, 2);  // the 17th and 18th values
  EXPECT_EQ(f.GetValueCapacity(), 32u);
  EXPECT_EQ(f.GetTypeCapacity(), 16u);

  CPathBuilderT<double> d;
  const double a[2] = {1, 2};
  const double b[2] = {3, 4};
  d.AddSegment(a, 2, 0);
  d.AddSegment(a, 2, 2);
  EXPECT_EQ(d.GetTypeCapacity(), 2u);
  d.AddSegment(b, 2, 2);
  EXPECT_EQ(d.GetTypeCapacity(), 4u);
  std::vector<double> many(31, 1.0);
  d.AddSegment(many.data(), 2, 2);  // 8 values
  for (int i = 0; i < 12; ++i) d.AddSegment(many.data(), 2, 2);  // 32 values
  EXPECT_EQ(d.GetValueCapacity(), 32u);
  d.AddSegment(many.data(), 1, 3);  // the 33rd value
  EXPECT_EQ(d.GetValueCapacity(), 64u);
  // Values survive the growth.
  const auto values = Values(d);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[4], 3);
  EXPECT_EQ(values.size(), 33u);
}

TEST(PathStore, KindMaskKeepsCallerBits) {
  CPathBuilderT<double> s;
  const double v[7] = {1, 1, 0, 0, 1, 2, 2};
  s.AddSegment(v, 2, 0x40);
  s.AddSegment(v, 2, 0x82);
  s.AddSegment(v, 7, 0x08);
  EPathKindMask mask = static_cast<EPathKindMask>(0xAA00 | 0x1FF);
  s.GetKindMask(&mask);
  EXPECT_EQ(mask, 0xAA00 | PathKindMove | PathKindLine | PathKindElliptArc);
  mask = static_cast<EPathKindMask>(0x5E00);
  s.GetKindMask(&mask);
  EXPECT_EQ(mask, 0x5E00 | 0x105);
}

// AddLines writes what one AddSegment per line writes: the same values, type
// bytes, capacities and kind flags, and the close rule sees its last line.
TEST(PathStore, AddLinesMatchesOneSegmentPerLine) {
  const double points[] = {3, 4, 5, 6, 3, 4, 7, 8, 9, 10, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (std::size_t count : {1u, 2u, 5u, 11u}) {
    for (bool withMove : {false, true}) {
      CPathBuilderT<double> bulk, single;
      const double move[2] = {0, 0};
      for (CPathBuilderT<double>* s : {&bulk, &single}) {
        if (withMove) s->AddSegment(move, 2, SegmentMove);
        s->AddSegment(points, 2, SegmentLine);
      }
      bulk.AddLines(points + 2, count);
      for (std::size_t i = 0; i < count; ++i) single.AddSegment(points + 2 + 2 * i, 2, SegmentLine);
      for (CPathBuilderT<double>* s : {&bulk, &single}) s->AddSegment(nullptr, 0, SegmentClose);
      SCOPED_TRACE(testing::Message() << "count " << count << (withMove ? " after a move" : ""));
      ExpectSameSegments(bulk, single);
      EXPECT_EQ(bulk.GetValueCapacity(), single.GetValueCapacity());
      EXPECT_EQ(bulk.GetTypeCapacity(), single.GetTypeCapacity());
    }
  }
}

// Lines written into reserved room appear only when committed, and only as many
// as were committed; committing more than the room is refused.
TEST(PathStore, ReservedLinesAppearWhenCommitted) {
  CPathBuilderT<float> s;
  const float move[2] = {1, 2};
  s.AddSegment(move, 2, SegmentMove);
  float* out = s.ReserveLines(3);
  for (int i = 0; i < 6; ++i) out[i] = static_cast<float>(10 + i);
  EXPECT_EQ(Values(s), (std::vector<float>{1, 2}));
  s.CommitLines(2);
  EXPECT_EQ(Values(s), (std::vector<float>{1, 2, 10, 11, 12, 13}));
  EXPECT_EQ(Types(s), (std::vector<std::uint8_t>{SegmentMove, SegmentLine, SegmentLine}));
  const std::size_t room = (s.GetValueCapacity() - s.GetValueCount()) / 2;
  EXPECT_EQ(Catch([&] { s.CommitLines(room + 1); }), E_INVALIDARG);
  EXPECT_EQ(Types(s).size(), 3u);
}

TEST(PathStore, AddLinesRefusesNullValues) {
  CPathBuilderT<float> s;
  const float v[2] = {1, 2};
  s.AddSegment(v, 2, SegmentMove);
  EXPECT_EQ(Catch([&] { s.AddLines(nullptr, 0); }), S_OK);
  EXPECT_EQ(Catch([&] { s.AddLines(nullptr, 3); }), E_POINTER);
  volatile std::size_t huge = static_cast<std::size_t>(-1) / 2;  // a count whose byte size overflows
  EXPECT_EQ(Catch([&] { s.AddLines(v, huge); }), E_OUTOFMEMORY);
  EXPECT_EQ(Values(s), (std::vector<float>{1, 2}));
  EXPECT_EQ(Types(s), (std::vector<std::uint8_t>{SegmentMove}));
}

// A store made at an exact size holds exactly that room (none for 0), and
// appending past it, by single segments or by reserved runs, keeps every value
// and type byte in order as a default store does.
TEST(PathStore, SizedStoreGrownPastItsSizeKeepsEverySegment) {
  struct SizeCase {
    std::size_t values, types;
  };
  for (const SizeCase c : {SizeCase{0, 0}, SizeCase{2, 1}, SizeCase{6, 3}, SizeCase{40, 12}}) {
    SCOPED_TRACE(testing::Message() << c.values << " values, " << c.types << " types");
    CPathBuilderT<float> sized(c.values, c.types), plain;
    EXPECT_EQ(sized.GetValueCapacity(), c.values);
    EXPECT_EQ(sized.GetTypeCapacity(), c.types);
    EXPECT_EQ(sized.GetValueData() == nullptr, c.values == 0);
    for (CPathBuilderT<float>* s : {&sized, &plain}) {
      for (int figure = 0; figure < 5; ++figure) {
        const float f = static_cast<float>(figure);
        const float move[2] = {f, -f};
        s->AddSegment(move, 2, SegmentMove);
        float* q = s->ReserveSegments(SegmentQBez, 3);
        for (int k = 0; k < 12; ++k) q[k] = f * 100 + static_cast<float>(k);
        s->CommitSegments(SegmentQBez, 3);
        const float line[2] = {f + 0.5f, f};
        s->AddSegment(line, 2, SegmentLine);
        s->AddSegment(nullptr, 0, SegmentClose);
      }
    }
    EXPECT_EQ(Values(sized), Values(plain));
    EXPECT_EQ(Types(sized), Types(plain));
    EXPECT_EQ(Types(sized).size(), 5u * 6u);
  }
  volatile std::size_t huge = static_cast<std::size_t>(-1) / 2;  // a byte size that overflows
  EXPECT_EQ(Catch([&] { CPathBuilderT<double> s(huge, 1); }), E_OUTOFMEMORY);
}

// A run of segments written into reserved room equals one AddSegment per
// segment, for every drawing type: values, type bytes, kind flags, and the
// close rule seeing a final line. Committing 0 appends nothing.
TEST(PathStore, ReservedSegmentsMatchOneSegmentPerCall) {
  std::vector<double> source(7 * 40);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<double>(i % 13) - 3;
  for (int type : {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x82, 0x85, 0x86}) {
    const std::size_t per = static_cast<std::size_t>(CPathBuilderT<double>::RequiredValueCount(type));
    for (std::size_t count : {1u, 3u, 40u}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", count " << count);
      CPathBuilderT<double> bulk, single;
      const double move[2] = {-3, -2};
      for (CPathBuilderT<double>* s : {&bulk, &single}) s->AddSegment(move, 2, SegmentMove);
      double* out = bulk.ReserveSegments(type, count);
      std::copy(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(per * count), out);
      bulk.CommitSegments(type, 0);
      EXPECT_EQ(bulk.GetTypeCount(), 1u);
      bulk.CommitSegments(type, count);
      for (std::size_t i = 0; i < count; ++i) single.AddSegment(source.data() + per * i, per, type);
      for (CPathBuilderT<double>* s : {&bulk, &single}) s->AddSegment(nullptr, 0, SegmentClose);
      ExpectSameSegments(bulk, single);
    }
  }
}

// Moves (0x00), figure starts (0x40), closes (0x01) and bytes that are no
// segment type are refused by both halves of a run; so are a commit beyond the room and a count whose
// size overflows. A refusal leaves the store as it was.
TEST(PathStore, ReservedSegmentsRefusals) {
  CPathBuilderT<float> s;
  const float v[2] = {1, 2};
  s.AddSegment(v, 2, SegmentMove);
  for (int type : {0x00, 0x40, 0x01, 0x80, 0x81, 0x42, 0x09, 0x102, -1}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    EXPECT_EQ(Catch([&] { s.ReserveSegments(type, 1); }), E_INVALIDARG);
    EXPECT_EQ(Catch([&] { s.CommitSegments(type, 1); }), E_INVALIDARG);
  }
  float* out = s.ReserveSegments(SegmentCBez, 2);
  for (int k = 0; k < 12; ++k) out[k] = static_cast<float>(k);
  const std::size_t room = (s.GetValueCapacity() - s.GetValueCount()) / 6;
  EXPECT_EQ(Catch([&] { s.CommitSegments(SegmentCBez, room + 1); }), E_INVALIDARG);
  volatile std::size_t huge = static_cast<std::size_t>(-1) / 4;  // its values' byte size overflows
  EXPECT_EQ(Catch([&] { s.ReserveSegments(SegmentQBez, huge); }), E_OUTOFMEMORY);
  EXPECT_EQ(Values(s), (std::vector<float>{1, 2}));
  EXPECT_EQ(Types(s), (std::vector<std::uint8_t>{SegmentMove}));
  EPathKindMask mask = static_cast<EPathKindMask>(0);
  s.GetKindMask(&mask);
  EXPECT_EQ(mask, PathKindMove);
}

// A moved store holds what the source held (lent room included, which it
// still leaves on the first growth past it) and the source is empty without
// buffers; assigning frees the target's own buffers. Counts past 32 bits are
// refused with nothing appended.
TEST(PathStore, MovedStoreTakesContentsAndRoom) {
  float lentValues[4];
  std::uint8_t lentTypes[2];
  CPathBuilderT<float> source(lentValues, 4, lentTypes, 2), plain;
  for (CPathBuilderT<float>* s : {&source, &plain}) {
    const float move[2] = {1, 2}, line[2] = {3, 4};
    s->AddSegment(move, 2, SegmentMove);
    s->AddSegment(line, 2, SegmentLine);
  }
  CPathBuilderT<float> moved(std::move(source));
  EXPECT_EQ(source.GetValueCount(), 0u);
  EXPECT_EQ(source.GetTypeCount(), 0u);
  EXPECT_EQ(source.GetValueData(), nullptr);
  EXPECT_EQ(source.GetTypeData(), nullptr);
  EXPECT_EQ(source.GetLastMove(), static_cast<std::size_t>(-1));
  EXPECT_EQ(moved.GetValueData(), lentValues);
  EXPECT_EQ(moved.GetTypeData(), lentTypes);
  EXPECT_EQ(moved.GetLastMove(), 0u);
  ExpectSameSegments(moved, plain);

  CPathBuilderT<float> target;
  const float other[2] = {9, 9};
  target.AddSegment(other, 2, SegmentMove);
  target = std::move(moved);
  for (CPathBuilderT<float>* s : {&target, &plain}) {
    const float line[2] = {5, 6};
    s->AddSegment(line, 2, SegmentLine);
    s->AddSegment(nullptr, 0, SegmentClose);
  }
  EXPECT_NE(target.GetValueData(), lentValues);
  EXPECT_NE(target.GetTypeData(), lentTypes);
  EXPECT_EQ(target.GetValueCapacity(), 8u);
  EXPECT_EQ(target.GetTypeCapacity(), 4u);
  ExpectSameSegments(target, plain);
  // An empty source appends as a fresh store does, growing from nothing.
  source.AddSegment(other, 2, SegmentMove);
  EXPECT_EQ(Values(source), (std::vector<float>{9, 9}));

  const std::size_t past = std::size_t{1} << 32;
  EXPECT_EQ(Catch([&] { plain.ReserveLines(past / 2); }), E_OUTOFMEMORY);
  EXPECT_EQ(Catch([&] { plain.ReserveSegments(SegmentLineH, past); }), E_OUTOFMEMORY);
  EXPECT_EQ(Catch([&] { CPathBuilderT<float> s(past, 1); }), E_OUTOFMEMORY);
  EXPECT_EQ(Catch([&] { CPathBuilderT<float> s(lentValues, past, lentTypes, 2); }), E_OUTOFMEMORY);
  ExpectSameSegments(target, plain);
}
