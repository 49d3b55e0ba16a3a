// Gradient stops with their sorted iterator, and the linear and radial
// gradient brushes.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CDataBrushRadialGradient.h"
#include "CDataGradientStops.h"
#include "GraphicsTreeTestSupport.h"

namespace Korv::Testing {
namespace {

// NaN compares false with every number, itself included. A plain "less than" over offsets is
// therefore no valid sort order once a NaN is among them.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Helpers that build stops and collections through the factory. The brush tests use the same
// fixture under a second name, which gives them a suite of their own in the test report.
class GradientStops : public GraphicsTreeTest {
 protected:
  // Without a colour the stop is left with no fill at all, a state that some of the tests below
  // depend on.
  CComPtr<IDataGradientStop> Stop(double offset, IColorMatchedColor* color = nullptr) {
    CComPtr<IDataGradientStop> stop;
    EXPECT_EQ(factory->CreateGradientStop(&stop), S_OK);
    EXPECT_EQ(stop->SetOffset(offset), S_OK);
    if (color != nullptr) {
      EXPECT_EQ(stop->SetColor(color), S_OK);
    }
    return stop;
  }
  // Stops are added in the order of the list, which becomes the insertion order. The same pointer
  // may appear twice.
  CComPtr<IDataGradientStops> Collection(const std::vector<IDataGradientStop*>& stops) {
    CComPtr<IDataGradientStops> collection;
    EXPECT_EQ(factory->CreateGradientStops(&collection), S_OK);
    for (IDataGradientStop* stop : stops) EXPECT_EQ(collection->AddStop(stop), S_OK);
    return collection;
  }
};
using GradientBrush = GradientStops;

// What the iterator hands out, one at a time.
std::vector<IDataGradientStop*> Walk(IDataGradientStopIterator* iterator) {
  // The result holds plain pointers: each round's smart pointer drops its reference at the end of
  // the round. They stay valid as long as the caller or the collection holds the stops.
  std::vector<IDataGradientStop*> stops;
  for (;;) {
    CComPtr<IDataGradientStop> stop;
    ULONG fetched = 0;
    const HRESULT hr = iterator->Next(1, &stop, &fetched);
    // The fetched count decides when to stop, not the result code. The code is then checked on its
    // own, so an iterator that ends with anything but S_FALSE fails the test without looping on.
    if (fetched == 0) {
      EXPECT_EQ(hr, S_FALSE);
      break;
    }
    stops.push_back(stop);
  }
  return stops;
}

// Makes a new iterator each time, so it shows the order as of this call.
std::vector<IDataGradientStop*> Sorted(IDataGradientStops* collection) {
  CComPtr<IDataGradientStopIterator> iterator;
  EXPECT_EQ(collection->GetIterator(&iterator), S_OK);
  // A null iterator, already reported by the check above, gives an empty list so that the test can
  // go on without a crash.
  return iterator ? Walk(iterator) : std::vector<IDataGradientStop*>();
}

// Reads the offsets from the stops at the time of the call, not from anything the iterator stored.
std::vector<double> Offsets(const std::vector<IDataGradientStop*>& stops) {
  std::vector<double> offsets;
  for (IDataGradientStop* stop : stops) {
    double offset = 0;
    EXPECT_EQ(stop->GetOffset(&offset), S_OK);
    offsets.push_back(offset);
  }
  return offsets;
}

TEST_F(GradientStops, TheIteratorSortsByOffsetAndTheCollectionKeepsItsOrder) {
  // In the NaN row the offsets 0.2, 0.8, NaN, 0.5 are handed out as indices 0, 3, 1, 2: the
  // numbers ascending, then the NaN. Offsets outside 0 to 1 are sorted by their real value and not
  // clamped.
  struct SRow {
    const char* name;
    std::vector<double> added;
    std::vector<int> expected;  // insertion indices in the order handed out
  } rows[] = {
      {"out of order", {0.8, 0.2, 0.5}, {1, 2, 0}},
      {"equal offsets keep insertion order", {0.5, 0.5}, {0, 1}},
      {"beyond the range", {7, 0.5, -3}, {2, 1, 0}},
      {"NaN goes last", {0.2, 0.8, kNaN, 0.5}, {0, 3, 1, 2}},
      {"NaNs keep insertion order among themselves", {kNaN, 0.3, kNaN, -1, kNaN}, {3, 1, 0, 2, 4}},
      {"empty", {}, {}},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Two parallel lists: the first owns the stops, the second holds the same pointers in plain
    // form for building the collection and comparing.
    std::vector<CComPtr<IDataGradientStop>> stops;
    std::vector<IDataGradientStop*> raw;
    for (double offset : row.added) {
      stops.push_back(Stop(offset));
      raw.push_back(stops.back());
    }
    CComPtr<IDataGradientStops> collection = Collection(raw);
    std::vector<IDataGradientStop*> expected;
    // Turns the row's insertion indices into the pointers expected, so the comparison is by
    // identity. Two stops with equal offsets would look the same if the offsets were compared.
    for (int i : row.expected) expected.push_back(raw[i]);
    EXPECT_EQ(Sorted(collection), expected);
    std::int32_t count = -1;
    ASSERT_EQ(collection->GetCount(&count), S_OK);
    EXPECT_EQ(count, static_cast<std::int32_t>(row.added.size()));
    // StopAt is reached through the concrete class. It is read after the sorted walk, so a sort
    // done in place on the collection would show as a changed order.
    auto* own = dynamic_cast<CDataGradientStops*>(collection.p);
    ASSERT_NE(own, nullptr);
    for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(own->StopAt(i), raw[i]) << "insertion order kept";
  }
}

TEST_F(GradientStops, ManyEqualOffsetsAndNaNsSortStably) {
  // 40 stops: equal offsets beyond the small-range size of an unstable sort,
  // with NaNs and numbers mixed in.
  std::vector<CComPtr<IDataGradientStop>> stops;
  std::vector<IDataGradientStop*> raw;
  for (int i = 0; i < 40; ++i) {
    // In each block of ten, index 3 is NaN, index 7 is 0.25 and the other eight are 0.5. That
    // makes 4 NaNs, 4 quarters and 32 halves.
    const double offset = i % 10 == 3 ? kNaN : i % 10 == 7 ? 0.25 : 0.5;
    stops.push_back(Stop(offset));
    raw.push_back(stops.back());
  }
  CComPtr<IDataGradientStops> collection = Collection(raw);
  std::vector<IDataGradientStop*> expected;
  // The expected order is put together without sorting: one pass over the indices per value, then
  // one for the NaNs, so equal stops come out by rising index.
  for (double want : {0.25, 0.5}) {
    for (int i = 0; i < 40; ++i) {
      if (i % 10 != 3 && (i % 10 == 7 ? 0.25 : 0.5) == want) expected.push_back(raw[i]);
    }
  }
  for (int i = 0; i < 40; ++i) {
    if (i % 10 == 3) expected.push_back(raw[i]);
  }
  // The list should begin with indices 7, 17, 27 and 37 and end with 3, 13, 23 and 33.
  EXPECT_EQ(Sorted(collection), expected);

  // With a single value throughout, any departure from insertion order can only come from an
  // unstable sort.
  std::vector<CComPtr<IDataGradientStop>> equal;
  std::vector<IDataGradientStop*> equalRaw;
  for (int i = 0; i < 40; ++i) {
    equal.push_back(Stop(0.5));
    equalRaw.push_back(equal.back());
  }
  EXPECT_EQ(Sorted(Collection(equalRaw)), equalRaw) << "40 equal offsets keep insertion order";
}

TEST_F(GradientStops, TheSnapshotIsTakenWhenTheIteratorIsMade) {
  CComPtr<IDataGradientStop> a = Stop(0.2), b = Stop(0.6), late = Stop(0.4);
  CComPtr<IDataGradientStops> collection = Collection({a, b});
  CComPtr<IDataGradientStopIterator> iterator;
  ASSERT_EQ(collection->GetIterator(&iterator), S_OK);
  ASSERT_EQ(collection->AddStop(late), S_OK);
  // Moves b in front of a, from 0.6 to 0.1, after the iterator was made. An iterator that sorted
  // lazily would now hand out b first.
  ASSERT_EQ(b->SetOffset(0.1), S_OK);
  EXPECT_EQ(Walk(iterator), (std::vector<IDataGradientStop*>{a, b})) << "late unseen; order kept";
  // Reset goes back to the start of the same snapshot. It neither sorts again nor picks up the
  // late stop.
  ASSERT_EQ(iterator->Reset(), S_OK);
  EXPECT_EQ(Offsets(Walk(iterator)), (std::vector<double>{0.2, 0.1})) << "the values are the stops' own";
  // By now the offsets are 0.1 for b, 0.2 for a and 0.4 for the late stop.
  EXPECT_EQ(Sorted(collection), (std::vector<IDataGradientStop*>{b, a, late})) << "a new iterator sees all";
}

TEST_F(GradientStops, NextSkipAndReset) {
  CComPtr<IDataGradientStop> a = Stop(0.0), b = Stop(1.0);
  CComPtr<IDataGradientStops> collection = Collection({a, b});
  CComPtr<IDataGradientStopIterator> iterator;
  ASSERT_EQ(collection->GetIterator(&iterator), S_OK);

  IDataGradientStop* out[3] = {};
  // The count may be left out only when a single stop is asked for, as the call with null after
  // Skip(1) shows. The refused calls do not move the position: both stops are still handed out
  // below.
  EXPECT_EQ(iterator->Next(2, out, nullptr), E_POINTER);
  EXPECT_EQ(iterator->Next(1, nullptr, nullptr), E_POINTER);
  ULONG fetched = 9;
  // Asking for none succeeds and sets the count to 0, overwriting the 9.
  EXPECT_EQ(iterator->Next(0, out, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
  // A short fetch still delivers what is left: two of the three asked for, with S_FALSE to say
  // that the end was reached.
  EXPECT_EQ(iterator->Next(3, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(out[0], a.p);
  EXPECT_EQ(out[1], b.p);
  // AddRef returns the new count, which makes it a way to see who holds the stop. The extra
  // reference is given back at once.
  EXPECT_EQ(a->AddRef(), 5u) << "here, the collection, the snapshot, the handed-out one and this";
  a->Release();
  // Next hands out a reference with each stop. The array holds plain pointers, so the test has to
  // release them itself.
  out[0]->Release();
  out[1]->Release();
  EXPECT_EQ(iterator->Next(1, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  ASSERT_EQ(iterator->Reset(), S_OK);
  // Both stops were skipped as asked, yet the answer is S_FALSE because nothing is left after
  // them. S_OK from Skip means that at least one stop remains.
  EXPECT_EQ(iterator->Skip(2), S_FALSE) << "landing exactly on the end";
  EXPECT_EQ(iterator->Next(1, out, &fetched), S_FALSE);
  ASSERT_EQ(iterator->Reset(), S_OK);
  EXPECT_EQ(iterator->Skip(1), S_OK);
  EXPECT_EQ(iterator->Next(1, out, nullptr), S_OK);
  EXPECT_EQ(out[0], b.p);
  out[0]->Release();

  // An empty collection still gives a working iterator; it is simply at its end from the start.
  CComPtr<IDataGradientStops> empty = Collection({});
  CComPtr<IDataGradientStopIterator> none;
  ASSERT_EQ(empty->GetIterator(&none), S_OK);
  EXPECT_EQ(none->Next(1, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(GradientStops, SkipSaturatesInsteadOfWrapping) {
  CComPtr<IDataGradientStop> a = Stop(0.0), b = Stop(0.5), c = Stop(1.0);
  CComPtr<IDataGradientStops> collection = Collection({a, b, c});
  CComPtr<IDataGradientStopIterator> iterator;
  ASSERT_EQ(collection->GetIterator(&iterator), S_OK);
  EXPECT_EQ(iterator->Skip(2), S_OK);
  // From position 2, adding 0xFFFFFFFF in 32 bits would wrap round to 1, and b and c would come
  // out again. The position has to stop at the end.
  EXPECT_EQ(iterator->Skip(0xFFFFFFFFu), S_FALSE);
  IDataGradientStop* out[3] = {};
  ULONG fetched = 9;
  EXPECT_EQ(iterator->Next(3, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u) << "a wrapped position would hand the stops out again";
}

TEST_F(GradientStops, TheStopColourIsTheColourOfASolidFill) {
  CComPtr<CFakeColor> color = MakeColor();
  CComPtr<IDataBrushLinearGradient> gradient;
  CComPtr<IDataBrushImage> image;
  CComPtr<IDataBrushSolid> solid;
  ASSERT_EQ(factory->CreateLinearGradientBrush(&gradient), S_OK);
  ASSERT_EQ(factory->CreateImageBrush(&image), S_OK);
  ASSERT_EQ(factory->CreateSolidBrush(&solid), S_OK);
  ASSERT_EQ(solid->SetColor(color), S_OK);
  // A row may set a colour, a brush or both, the colour first. In the image row the brush set last
  // decides, so the colour given before it is no longer found.
  struct SRow {
    const char* name;
    IColorMatchedColor* colour;
    IDataBrush* brush;
    HRESULT expected;
    IColorMatchedColor* result;
  } rows[] = {
      {"a colour fill", color, nullptr, S_OK, color},
      {"a solid brush fill", nullptr, solid, S_OK, color},
      {"a gradient fill", nullptr, gradient, E_INVALIDARG, nullptr},
      {"an image fill", color, image, E_INVALIDARG, nullptr},
      {"no fill", nullptr, nullptr, E_INVALIDARG, nullptr},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IDataGradientStop> stop = Stop(0.5);
    if (row.colour != nullptr) {
      ASSERT_EQ(stop->SetColor(row.colour), S_OK);
    }
    if (row.brush != nullptr) {
      ASSERT_EQ(stop->SetFill(row.brush), S_OK);
    }
    // Counted once the stop and its fill exist, so that any difference afterwards comes from
    // GetColor.
    const long before = LiveObjects();
    CComPtr<IColorMatchedColor> got;
    EXPECT_EQ(stop->GetColor(&got), row.expected);
    EXPECT_EQ(got.p, row.result);
    // The result is released before counting, so that the count is not affected by the test's own
    // reference.
    got.Release();
    EXPECT_EQ(LiveObjects(), before) << "the brush made on the way is gone";
    EXPECT_EQ(stop->GetColor(nullptr), E_POINTER);
  }
}

TEST_F(GradientStops, NullArgumentsAndIdentifiers) {
  CComPtr<IDataGradientStop> stop = Stop(0.25);
  // The collection does not filter out duplicates, and the walk hands the stop out twice.
  CComPtr<IDataGradientStops> collection = Collection({stop, stop});
  EXPECT_EQ(Sorted(collection), (std::vector<IDataGradientStop*>{stop, stop})) << "a stop added twice is held twice";
  EXPECT_EQ(stop->GetOffset(nullptr), E_POINTER);
  EXPECT_EQ(collection->AddStop(nullptr), E_POINTER);
  EXPECT_EQ(collection->GetCount(nullptr), E_POINTER);
  EXPECT_EQ(collection->GetIterator(nullptr), E_POINTER);
  CComPtr<IDataGradientStopIterator> iterator;
  ASSERT_EQ(collection->GetIterator(&iterator), S_OK);
  // Pairs each object with the identifier of its own interface. The stop, the collection and the
  // iterator all have to follow the same lookup rules.
  struct SRow {
    IUnknown* object;
    const IID* own;
  } rows[] = {{stop, &IID_IDataGradientStop},
              {collection, &IID_IDataGradientStops},
              {iterator, &IID_IDataGradientStopIterator}};
  for (const SRow& row : rows) {
    for (const IID* iid : {&IID_IUnknown, row.own}) {
      void* out = nullptr;
      ASSERT_EQ(row.object->QueryInterface(*iid, &out), S_OK);
      // COM requires that asking for IUnknown gives the same pointer every time. Here the object's
      // own interface sits at that address too.
      EXPECT_EQ(out, static_cast<void*>(row.object));
      // A successful QueryInterface adds a reference, which is given back here.
      static_cast<IUnknown*>(out)->Release();
    }
    // Starts as junk because a failed lookup must set the pointer to null, not just leave it
    // alone.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(row.object->QueryInterface(IID_IDataBrush, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
}

// ---------------------------------------------------------------------------

TEST_F(GradientBrush, NewBrushesHoldTheDefaults) {
  CComPtr<IDataBrushLinearGradient> linear;
  CComPtr<IDataBrushRadialGradient> radial;
  ASSERT_EQ(factory->CreateLinearGradientBrush(&linear), S_OK);
  ASSERT_EQ(factory->CreateRadialGradientBrush(&radial), S_OK);
  EXPECT_EQ(linear->GetType(), EBrushType::LinearGradient);
  EXPECT_EQ(radial->GetType(), EBrushType::RadialGradient);
  // Both brushes are viewed through their shared gradient interface, so one loop covers the
  // defaults that do not depend on the kind.
  for (IDataBrushGradient* gradient : {static_cast<IDataBrushGradient*>(linear), static_cast<IDataBrushGradient*>(radial)}) {
    EXPECT_EQ(gradient->GetSpreadMethod(), EGradientSpreadMethod::Pad);
    EXPECT_EQ(gradient->GetColorInterpolationMode(), EColorInterpolationMode::SRgbLinearInterpolation);
    EXPECT_EQ(gradient->GetMappingMode(), EBrushMappingMode::Absolute);
    IDataGradientStopIterator* iterator = reinterpret_cast<IDataGradientStopIterator*>(1);
    // Stops that were never set differ from an empty collection: here there is no iterator at all,
    // while an empty collection gives one with nothing in it.
    EXPECT_EQ(gradient->GetGradientStopIterator(&iterator), E_PENDING) << "no stops were set";
    EXPECT_EQ(gradient->GetGradientStopIterator(nullptr), E_POINTER);
  }
  EXPECT_EQ(linear->GetOpacity(), 1.0);
  // A new radial brush has radii of zero as well, not some unit size.
  for (const SPoint& p : {linear->GetStartPoint(), linear->GetEndPoint(), radial->GetCenter(),
                          radial->GetGradientOrigin(), radial->GetRadii()}) {
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
  }
}

TEST_F(GradientBrush, RefusedValuesLeaveTheOldOnes) {
  CComPtr<IDataBrushLinearGradient> linear;
  CComPtr<IDataBrushRadialGradient> radial;
  ASSERT_EQ(factory->CreateLinearGradientBrush(&linear), S_OK);
  ASSERT_EQ(factory->CreateRadialGradientBrush(&radial), S_OK);
  CComPtr<IDataGradientStops> stops = Collection({});
  for (IDataBrushGradient* gradient : {static_cast<IDataBrushGradient*>(linear), static_cast<IDataBrushGradient*>(radial)}) {
    // Values other than the defaults are set first. A refused call that fell back to the default
    // would otherwise go unnoticed.
    ASSERT_EQ(gradient->SetSpreadMethod(EGradientSpreadMethod::Reflect), S_OK);
    ASSERT_EQ(gradient->SetColorInterpolationMode(EColorInterpolationMode::ScRgbLinearInterpolation), S_OK);
    ASSERT_EQ(gradient->SetGradientStops(stops), S_OK);
    // Both ends of the range are tried: the first number past the valid methods, a negative one
    // and the largest int. The casts are needed because the enum has no names for them.
    for (int value : {3, -1, 0x7FFFFFFF}) {
      EXPECT_EQ(gradient->SetSpreadMethod(static_cast<EGradientSpreadMethod>(value)), E_INVALIDARG);
    }
    for (int value : {2, -1}) {
      EXPECT_EQ(gradient->SetColorInterpolationMode(static_cast<EColorInterpolationMode>(value)), E_INVALIDARG);
    }
    // The mapping mode refuses even 1; Absolute is the one value these tests see accepted.
    for (int value : {1, -1}) {
      EXPECT_EQ(gradient->SetMappingMode(static_cast<EBrushMappingMode>(value)), E_INVALIDARG);
    }
    // Null does not clear the stops. It is refused, and the collection set earlier stays in use.
    EXPECT_EQ(gradient->SetGradientStops(nullptr), E_POINTER);
    EXPECT_EQ(gradient->GetSpreadMethod(), EGradientSpreadMethod::Reflect);
    EXPECT_EQ(gradient->GetColorInterpolationMode(), EColorInterpolationMode::ScRgbLinearInterpolation);
    EXPECT_EQ(gradient->GetMappingMode(), EBrushMappingMode::Absolute);
    CComPtr<IDataGradientStopIterator> iterator;
    EXPECT_EQ(gradient->GetGradientStopIterator(&iterator), S_OK) << "the stops stay";
    // A valid value is still taken after the refusals, so they leave the brush usable.
    EXPECT_EQ(gradient->SetSpreadMethod(EGradientSpreadMethod::Repeat), S_OK);
    EXPECT_EQ(gradient->SetMappingMode(EBrushMappingMode::Absolute), S_OK);
  }
  const SPoint p(1, 2);
  ASSERT_EQ(linear->SetStartPoint(&p), S_OK);
  EXPECT_EQ(linear->SetStartPoint(nullptr), E_POINTER);
  EXPECT_EQ(linear->SetEndPoint(nullptr), E_POINTER);
  // The point set before the refused null is still there.
  EXPECT_EQ(linear->GetStartPoint().y, 2);
  ASSERT_EQ(radial->SetRadii(&p), S_OK);
  EXPECT_EQ(radial->SetRadii(nullptr), E_POINTER);
  EXPECT_EQ(radial->SetCenter(nullptr), E_POINTER);
  EXPECT_EQ(radial->SetGradientOrigin(nullptr), E_POINTER);
  EXPECT_EQ(radial->GetRadii().x, 1);
  EXPECT_EQ(radial->SetRadiusX(-4), S_OK) << "radii take any value";
  EXPECT_EQ(radial->SetRadiusY(0), S_OK);
  EXPECT_EQ(radial->GetRadii().x, -4);
  EXPECT_EQ(radial->GetRadii().y, 0);
  // Both brushes hold stops by now, which matters because copying without stops also gives
  // E_POINTER. Here the null target is the cause.
  EXPECT_EQ(linear->CopyTo(nullptr), E_POINTER);
  EXPECT_EQ(radial->CopyTo(nullptr), E_POINTER);
}

TEST_F(GradientBrush, TranslucencyWalksTheStopsInOffsetOrder) {
  CComPtr<IDataBrushImage> image;
  ASSERT_EQ(factory->CreateImageBrush(&image), S_OK);
  struct SStop {
    double offset;
    int fill;  // 0 none, 1 opaque colour, 2 translucent colour, 3 image brush
  };
  // The walk goes on past opaque colours and ends at the first stop that has an image brush or no
  // fill, without calling the brush translucent. In those two rows the translucent stop is added
  // first but has offset 1, so a walk in insertion order would answer TRUE. An opacity below 1
  // decides by itself, with or without stops.
  struct SRow {
    const char* name;
    double opacity;
    std::vector<SStop> stops;
    bool withStops;
    BOOL expected;
  } rows[] = {
      {"opaque red and blue", 1.0, {{0, 1}, {1, 1}}, true, FALSE},
      {"a translucent stop added", 1.0, {{0, 1}, {1, 1}, {0.5, 2}}, true, TRUE},
      {"opacity 0.5 whatever the stops", 0.5, {{0, 1}}, true, TRUE},
      {"first stop an image brush, last translucent", 1.0, {{1, 2}, {0, 3}}, true, FALSE},
      {"first stop without fill", 1.0, {{1, 2}, {0, 0}}, true, FALSE},
      {"an empty collection", 1.0, {}, true, FALSE},
      {"no stops at all", 1.0, {}, false, FALSE},
      {"no stops at opacity 0.5", 0.5, {}, false, TRUE},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    for (bool radialKind : {false, true}) {
      CComPtr<IDataBrush> brush;
      // A plain view of whichever brush is made below; the smart pointers beside it keep the
      // object alive for the round.
      IDataBrushGradient* gradient = nullptr;
      CComPtr<IDataBrushLinearGradient> linear;
      CComPtr<IDataBrushRadialGradient> radial;
      if (radialKind) {
        ASSERT_EQ(factory->CreateRadialGradientBrush(&radial), S_OK);
        brush = radial.p;
        gradient = radial;
      } else {
        ASSERT_EQ(factory->CreateLinearGradientBrush(&linear), S_OK);
        brush = linear.p;
        gradient = linear;
      }
      ASSERT_EQ(brush->SetOpacity(row.opacity), S_OK);
      std::vector<CComPtr<IDataGradientStop>> stops;
      std::vector<IDataGradientStop*> raw;
      for (const SStop& s : row.stops) {
        stops.push_back(Stop(s.offset));
        if (s.fill == 1 || s.fill == 2) {
          ASSERT_EQ(stops.back()->SetColor(MakeColor(s.fill == 2)), S_OK);
        }
        if (s.fill == 3) {
          ASSERT_EQ(stops.back()->SetFill(image), S_OK);
        }
        raw.push_back(stops.back());
      }
      // Tells an empty collection apart from one that was never set. Both give an opaque brush at
      // full opacity, but by different ways.
      if (row.withStops) {
        // The collection is a temporary whose reference ends with this statement, so the brush has
        // to hold its own.
        ASSERT_EQ(gradient->SetGradientStops(Collection(raw)), S_OK);
      }
      EXPECT_EQ(brush->IsTranslucent(), row.expected) << (radialKind ? "radial" : "linear");
    }
  }
}

TEST_F(GradientBrush, ClonesAndCopiesShareTheStops) {
  const CTransformT<double> transform(1, 0, 0, 1, 0, 9);
  // Added in descending order, so the walk at the end has to give b before a.
  CComPtr<IDataGradientStop> a = Stop(0.9), b = Stop(0.1);
  CComPtr<IDataGradientStops> stops = Collection({a, b});
  CComPtr<IDataBrushRadialGradient> source;
  ASSERT_EQ(factory->CreateRadialGradientBrush(&source), S_OK);
  const SPoint radii(2, 3), center(1, 1), origin(0, 0);
  ASSERT_EQ(source->SetRadii(&radii), S_OK);
  ASSERT_EQ(source->SetCenter(&center), S_OK);
  ASSERT_EQ(source->SetGradientOrigin(&origin), S_OK);
  ASSERT_EQ(source->SetGradientStops(stops), S_OK);
  ASSERT_EQ(source->SetSpreadMethod(EGradientSpreadMethod::Repeat), S_OK);
  ASSERT_EQ(source->SetOpacity(0.4), S_OK);
  ASSERT_EQ(source->SetTransform(&transform), S_OK);

  CComPtr<IDataBrush> clone;
  ASSERT_EQ(source->Clone(&clone), S_OK);
  CComPtr<IDataBrushRadialGradient> copy;
  ASSERT_EQ(clone->QueryInterface(IID_IDataBrushRadialGradient, reinterpret_cast<void**>(&copy)), S_OK);
  CComPtr<IDataBrushRadialGradient> target;
  ASSERT_EQ(factory->CreateRadialGradientBrush(&target), S_OK);
  ASSERT_EQ(source->CopyTo(target), S_OK);
  // Clone makes the new brush itself, while CopyTo fills one that already exists. Both results
  // have to pass the same checks.
  for (IDataBrushRadialGradient* result : {copy.p, target.p}) {
    EXPECT_EQ(result->GetRadii().x, 2);
    EXPECT_EQ(result->GetRadii().y, 3);
    EXPECT_EQ(result->GetCenter().x, 1);
    EXPECT_EQ(result->GetGradientOrigin().x, 0);
    EXPECT_EQ(result->GetSpreadMethod(), EGradientSpreadMethod::Repeat);
    EXPECT_EQ(result->GetOpacity(), 0.4);
    EXPECT_TRUE(SameMatrix(result->GetTransform(), transform));
    // It is the same object, not an equal copy, so a stop added to the collection later is seen by
    // the source and both results.
    EXPECT_EQ(dynamic_cast<CDataBrushRadialGradient*>(result)->HeldStops(), stops.p) << "the same collection";
    CComPtr<IDataGradientStopIterator> iterator;
    ASSERT_EQ(result->GetGradientStopIterator(&iterator), S_OK);
    EXPECT_EQ(Walk(iterator), (std::vector<IDataGradientStop*>{b, a}));
  }

  CComPtr<IDataBrushLinearGradient> linear;
  ASSERT_EQ(factory->CreateLinearGradientBrush(&linear), S_OK);
  const SPoint start(1, 2), end(3, 4);
  ASSERT_EQ(linear->SetStartPoint(&start), S_OK);
  ASSERT_EQ(linear->SetEndPoint(&end), S_OK);
  ASSERT_EQ(linear->SetGradientStops(stops), S_OK);
  CComPtr<IDataBrush> linearClone;
  ASSERT_EQ(linear->Clone(&linearClone), S_OK);
  CComPtr<IDataBrushLinearGradient> linearCopy;
  // Clone returns the general brush interface; the start and end points need the linear one, which
  // the clone must offer too.
  ASSERT_EQ(linearClone->QueryInterface(IID_IDataBrushLinearGradient, reinterpret_cast<void**>(&linearCopy)), S_OK);
  EXPECT_EQ(linearCopy->GetStartPoint().y, 2);
  EXPECT_EQ(linearCopy->GetEndPoint().x, 3);
}

TEST_F(GradientBrush, WithoutStopsClonesAndCopiesFail) {
  for (bool radialKind : {false, true}) {
    SCOPED_TRACE(radialKind ? "radial" : "linear");
    CComPtr<IDataBrush> brush;
    // The copy result is carried out of the branch so that both kinds share the checks below.
    HRESULT copied = S_OK;
    if (radialKind) {
      CComPtr<IDataBrushRadialGradient> radial, target;
      ASSERT_EQ(factory->CreateRadialGradientBrush(&radial), S_OK);
      ASSERT_EQ(factory->CreateRadialGradientBrush(&target), S_OK);
      copied = radial->CopyTo(target);
      // The brush pointer takes its own reference, so the source outlives the branch in which it
      // was made.
      brush = radial.p;
    } else {
      CComPtr<IDataBrushLinearGradient> linear, target;
      ASSERT_EQ(factory->CreateLinearGradientBrush(&linear), S_OK);
      ASSERT_EQ(factory->CreateLinearGradientBrush(&target), S_OK);
      copied = linear->CopyTo(target);
      brush = linear.p;
    }
    EXPECT_EQ(copied, E_POINTER);
    // Counted while the source is alive and the targets are already gone. If the failed clone left
    // a half-made brush behind, the second count would be higher.
    const long before = LiveObjects();
    IDataBrush* clone = nullptr;
    EXPECT_EQ(brush->Clone(&clone), E_POINTER);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(LiveObjects(), before);
    // Asking about translucency needs no stops, so the same brush that cannot be cloned still
    // gives an answer.
    EXPECT_FALSE(brush->IsTranslucent());
  }
}

}  // namespace
}  // namespace Korv::Testing
