/*
 * Small hand-made paths are added to a path object, computed and read back, and the regions are
 * compared with areas worked out beforehand. Further tests cover error codes, the state after a
 * failure, the switch between float and double, regions that outlive their object, and the memory
 * taken by listing regions. For that last one the global operator new and delete are replaced
 * across the executable; the counters are switched on only around the call being measured.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "CoverageTestSupport.h"
#include "FakePointBuffer.h"

using namespace Korv;
using namespace CoverageTest;

// The bytes this executable asks of operator new while a count is on, for
// tests that bound the memory an operation takes. Every plain form is
// replaced, so that what one form allocates another may free.
namespace {
// Both are per thread, so allocations made by other threads are not added.
thread_local bool t_counting = false;
thread_local std::size_t t_allocated = 0;

// Adds up the sizes requested and never subtracts what is freed, so the result is total traffic
// and not peak use. A size of 0 asks malloc for 1 byte, since malloc(0) may return null and would
// look like a failure.
void* CountedAlloc(std::size_t size) noexcept {
  if (t_counting) t_allocated += size;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  void* p = CountedAlloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Forwards to the single-object form, so the bytes are counted once and failure throws there.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
// Kept out of line: inlined, the free would meet the new it pairs with.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
// The size is not needed: each form of new above ends in malloc, so free suits them all.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

struct Cag {
  Cag() { EXPECT_EQ(CreatePathCAG(&p), S_OK); }
  ~Cag() {
    // The pointer stays null if creation failed.
    if (p) p->Release();
  }
  IPathCAG* operator->() const { return p; }
  IPathCAG* p = nullptr;
};

struct Expected {
  std::vector<std::size_t> labels;
  double area;
};

void ExpectRegions(const std::vector<Region>& got, const std::vector<Expected>& want) {
  // Stops on a different count before the loop can index past the end. Regions are matched by
  // position, so expected lists must follow the order in which the object returns them.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].labels, want[i].labels) << "region " << i;
    EXPECT_NEAR(got[i].area, want[i].area, 1e-6) << "region " << i;
  }
}

}  // namespace

TEST(PathCAG, KnownAnswers) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::vector<Seg>, int>> paths;
    std::vector<Expected> regions;
  };
  // Covered regions have negative areas and the uncovered one a positive area equal to everything
  // covered. For the two squares the overlap is 5 * 5 = 25, each keeps 100 - 25 = 75, and the
  // uncovered figure is 100 + 100 - 25 = 175.
  const Case cases[] = {
      {"one square", {{Rect(0, 0, 4, 4), 1}}, {{{}, 16}, {{1}, -16}}},
      {"two squares",
       {{Rect(0, 0, 10, 10), 1}, {Rect(5, 5, 15, 15), 1}},
       {{{}, 175}, {{1}, -75}, {{1, 2}, -25}, {{2}, -75}}},
      {"three squares",
       {{Rect(0, 0, 10, 10), 1}, {Rect(5, 0, 15, 10), 1}, {Rect(2, 5, 12, 15), 1}},
       {{{}, 200},
        {{1}, -35},
        {{1, 2}, -25},
        {{1, 2, 3}, -25},
        {{1, 3}, -15},
        {{2}, -40},
        {{2, 3}, -10},
        {{3}, -50}}},
      {"nested squares",
       {{Rect(0, 0, 10, 10), 1}, {Rect(3, 3, 6, 6), 1}},
       {{{}, 100}, {{1}, -91}, {{1, 2}, -9}}},
      {"disjoint squares",
       {{Rect(0, 0, 2, 2), 1}, {Rect(5, 0, 8, 3), 1}},
       {{{}, 13}, {{1}, -4}, {{2}, -9}}},
      {"overlap in one path, even-odd",
       {{Join(Rect(0, 0, 10, 10), Rect(5, 5, 15, 15)), 0}},
       {{{}, 175 - 25}, {{1}, -150}}},  // the overlap is uncovered too
      {"overlap in one path, nonzero",
       {{Join(Rect(0, 0, 10, 10), Rect(5, 5, 15, 15)), 1}},
       {{{}, 175}, {{1}, -175}}},
      {"square traced twice, nonzero",
       {{Join(Rect(0, 0, 3, 3), Rect(0, 0, 3, 3)), 1}},
       {{{}, 9}, {{1}, -9}}},
      {"square traced twice, even-odd", {{Join(Rect(0, 0, 3, 3), Rect(0, 0, 3, 3)), 0}}, {{{}, 0}}},
      {"empty-area path keeps its label",
       {{Rect(0, 0, 2, 2), 1}, {Polygon({{0, 0}, {5, 5}}), 1}, {Rect(4, 4, 6, 6), 1}},
       {{{}, 8}, {{1}, -4}, {{3}, -4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cag cag;
    std::vector<Buffer> buffers;
    for (const auto& [segs, rule] : c.paths) {
      buffers.emplace_back(1, segs);
      EXPECT_EQ(cag->AddPath(kIdentity, buffers.back().get(), rule), S_OK);
    }
    ASSERT_EQ(cag->Compute(), S_OK);
    const std::vector<Region> regions = ReadRegions(cag.p);
    // Checked apart, because ExpectRegions would compare only the zero area and not the absence of
    // figures.
    if (std::string(c.name) == "square traced twice, even-odd") {
      ASSERT_EQ(regions.size(), 1u);  // nothing moved: the single empty region
      EXPECT_TRUE(regions[0].labels.empty());
      EXPECT_TRUE(regions[0].figures.empty());
      continue;
    }
    ExpectRegions(regions, c.regions);
  }
}

TEST(PathCAG, FailuresAndStates) {
  Cag cag;
  Buffer square(0, Rect(0, 0, 1, 1));
  // Starts at 99 so that a 0 afterwards must have been written by the call.
  std::size_t count = 99;
  EXPECT_EQ(cag->GetPathCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(cag->GetPathCount(nullptr), E_POINTER);
  EXPECT_EQ(cag->AddPath(kIdentity, square.get(), 2), E_INVALIDARG);
  EXPECT_EQ(cag->AddPath(kIdentity, square.get(), -1), E_INVALIDARG);
  EXPECT_EQ(cag->AddPath(nullptr, square.get(), 1), E_POINTER);
  EXPECT_EQ(cag->AddPath(kIdentity, nullptr, 1), E_POINTER);
  // The rejected calls above must not have left a path behind.
  EXPECT_EQ(cag->GetPathCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(cag->GetRegions(nullptr), E_POINTER);
  EXPECT_EQ(cag->GetUncoveredRegion(nullptr), E_POINTER);

  // Collecting: one empty region, no groups.
  auto expectCollecting = [&](const char* when) {
    const std::vector<Region> regions = ReadRegions(cag.p);
    ASSERT_EQ(regions.size(), 1u) << when;
    EXPECT_TRUE(regions[0].labels.empty()) << when;
    EXPECT_TRUE(regions[0].figures.empty()) << when;
    const std::size_t one = 1;
    EXPECT_EQ(cag->HasRegion(&one, 1), 0) << when;
    // The region without labels is listed by GetRegions, yet HasRegion answers 0 for an empty
    // label list.
    EXPECT_EQ(cag->HasRegion(&one, 0), 0) << when;
    IPointBuffer* uncovered = nullptr;
    ASSERT_EQ(cag->GetUncoveredRegion(&uncovered), S_OK);
    EXPECT_EQ(uncovered->GetTypeCount(), 0u) << when;
    uncovered->Release();
  };
  expectCollecting("created");
  ASSERT_EQ(cag->Compute(), S_OK);
  expectCollecting("no paths");

  // A buffer without data, then a segment kind the walk does not know.
  FakePointBuffer empty(PointPrecisionEmpty, {}, {}, E_PENDING);
  // The move is valid and is followed by type 9, so the failure comes partway through the path.
  FakePointBuffer unknownKind(PointPrecisionDouble, {0, 0, 1, 1}, {0, 9});
  struct Case {
    IPointBuffer* buffer;
    HRESULT hr;
  };
  for (const Case& c : {Case{&empty, E_PENDING}, Case{&unknownKind, E_FAIL}}) {
    ASSERT_EQ(cag->Reset(), S_OK);
    ASSERT_EQ(cag->AddPath(kIdentity, square.get(), 1), S_OK);
    // A successful compute comes first, so that the failing one has earlier regions to discard;
    // they must not still be readable afterwards.
    ASSERT_EQ(cag->Compute(), S_OK);
    ASSERT_EQ(cag->AddPath(kIdentity, c.buffer, 1), S_OK);
    EXPECT_EQ(cag->Compute(), c.hr);
    expectCollecting("after a failed compute");
  }
  // The object is declared before the fake buffers and so destroyed after them; it must let go of
  // them here, while they still exist.
  ASSERT_EQ(cag->Reset(), S_OK);
  EXPECT_EQ(empty.m_refs, 1u);  // Reset released the entries
}

TEST(PathCAG, PrecisionLabelsAndLifetime) {
  IPathCAGRegion* kept = nullptr;
  const std::size_t* keptLabels = nullptr;
  std::size_t keptCount = 0;
  {
    Cag cag;
    Buffer f(0, Rect(0, 0, 2, 2)), d(1, Rect(1, 1, 3, 3));
    ASSERT_EQ(cag->AddPath(kIdentity, f.get(), 1), S_OK);
    ASSERT_EQ(cag->Compute(), S_OK);
    IEnumUnknown* regions = nullptr;
    ASSERT_EQ(cag->GetRegions(&regions), S_OK);
    IUnknown* item = nullptr;
    ULONG fetched = 0;
    // The first region is the uncovered one, which is why its label count is 0 below.
    ASSERT_EQ(regions->Next(1, &item, &fetched), S_OK);
    ASSERT_EQ(item->QueryInterface(IID_IPathCAGRegion, reinterpret_cast<void**>(&kept)), S_OK);
    item->Release();
    regions->Release();
    IPointBuffer* path = nullptr;
    ASSERT_EQ(kept->GetPath(&path), S_OK);
    EXPECT_EQ(path->GetPrecision(), PointPrecisionFloat);
    path->Release();

    // A double path switches the object to double until Reset.
    ASSERT_EQ(cag->AddPath(kIdentity, d.get(), 1), S_OK);
    ASSERT_EQ(cag->Compute(), S_OK);
    const std::size_t oneTwo[] = {1, 2}, twoOne[] = {2, 1};
    EXPECT_EQ(cag->HasRegion(oneTwo, 2), 1);
    // Labels are matched in ascending order as given and are not sorted for the caller.
    EXPECT_EQ(cag->HasRegion(twoOne, 2), 0);
    EXPECT_EQ(cag->HasRegion(nullptr, 0), 0);
    IPointBuffer* uncovered = nullptr;
    ASSERT_EQ(cag->GetUncoveredRegion(&uncovered), S_OK);
    EXPECT_EQ(uncovered->GetPrecision(), PointPrecisionDouble);
    // Two 2 by 2 squares sharing a unit square cover 4 + 4 - 1 = 7.
    EXPECT_NEAR(SignedArea(FiguresOf(uncovered)), 7, 1e-9);
    uncovered->Release();
    const std::vector<Region> both = ReadRegions(cag.p);
    ASSERT_EQ(both.size(), 4u);
    ASSERT_EQ(cag->Reset(), S_OK);
    ASSERT_EQ(cag->AddPath(kIdentity, f.get(), 1), S_OK);
    ASSERT_EQ(cag->Compute(), S_OK);
    ASSERT_EQ(cag->GetUncoveredRegion(&uncovered), S_OK);
    // The same float path gave double results beside the double one; alone after Reset it gives
    // float again.
    EXPECT_EQ(uncovered->GetPrecision(), PointPrecisionFloat);
    uncovered->Release();
    ASSERT_EQ(kept->GetLabels(&keptLabels, &keptCount), S_OK);
    EXPECT_EQ(kept->GetLabels(nullptr, &keptCount), E_POINTER);
    EXPECT_EQ(kept->GetPath(nullptr), E_POINTER);
  }
  // The object is gone; the region and its labels live on.
  EXPECT_EQ(keptCount, 0u);
  IPointBuffer* path = nullptr;
  ASSERT_EQ(kept->GetPath(&path), S_OK);
  // The area is still 4, from the first compute, although a later one on the same object gave 7.
  EXPECT_NEAR(SignedArea(FiguresOf(path)), 4, 1e-9);
  path->Release();
  kept->Release();
  EXPECT_EQ(CreatePathCAG(nullptr), E_POINTER);
}

// Reading the regions takes memory in proportion to their number: a list of
// regions grown one entry at a time (copied whole for each) takes bytes in
// proportion to its square, several gigabytes on a page of a few million.
TEST(PathCAG, RegionsAreReadInMemoryProportionalToTheirNumber) {
  auto bytesPerRegion = [](std::size_t side) {
    Cag cag;
    std::vector<Buffer> squares;
    squares.reserve(side * side);
    for (std::size_t i = 0; i < side * side; ++i) {
      // Squares 2 wide stand 3 apart, so none touch and each becomes a region of its own.
      const double x = 3.0 * static_cast<double>(i % side), y = 3.0 * static_cast<double>(i / side);
      squares.emplace_back(0, Rect(x, y, x + 2, y + 2));
      EXPECT_EQ(cag->AddPath(kIdentity, squares.back().get(), 1), S_OK);
    }
    EXPECT_EQ(cag->Compute(), S_OK);
    IEnumUnknown* regions = nullptr;
    t_allocated = 0;
    t_counting = true;
    // Only this call is counted; its result is checked after counting stops, so that gtest's own
    // allocations stay out.
    const HRESULT hr = cag->GetRegions(&regions);
    t_counting = false;
    EXPECT_EQ(hr, S_OK);
    std::size_t count = 0;
    // A failed GetRegions leaves the pointer null and skips the loop; the size check below then
    // reports it.
    for (IUnknown* item = nullptr; regions != nullptr;) {
      ULONG fetched = 0;
      if (regions->Next(1, &item, &fetched) != S_OK || fetched == 0) break;
      item->Release();
      ++count;
    }
    if (regions != nullptr) regions->Release();
    EXPECT_EQ(count, side * side + 1);  // every square, and the outside
    return static_cast<double>(t_allocated) / static_cast<double>(count);
  };
  const double few = bytesPerRegion(8), many = bytesPerRegion(64);
  // Zero would mean the counter saw no allocation, and the comparison below would prove nothing.
  EXPECT_GT(few, 0);
  // There are about 63 times as many regions in the second run, so quadratic copying would raise
  // the bytes for each region many times over. The factor 1.5 leaves room for a list that grows in
  // steps.
  EXPECT_LT(many, 1.5 * few) << few << " bytes a region among 65, " << many << " among 4097";
}
