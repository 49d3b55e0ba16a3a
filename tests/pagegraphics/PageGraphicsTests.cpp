// The page object: the processing gates and their flags through a recording
// provider, colour settings from the property bag (both roads), preset
// rotations, translucency counters, QueryInterface and page ids.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "CLiveCountT.h"
#include "CPropertyBag.h"
#include "CUnknownImplT.h"
#include "GraphicTreeProviderHook.h"
#include "IGraphicsTreeFactory.h"
#include "IPageGraphics.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"
#include "atl/CComVariant.h"

namespace Korv::Testing {
namespace {

// Drives the page object with a recording provider, so the tests can see which tree operations
// ran, with what arguments, and which tree the page holds afterwards. The fixture points the
// global maker hook at CRecordingProvider::Make, fills a property bag with a default profile and
// its URI, gives the page a small tree, and puts the hook back at the end. The recorder keeps its
// state in static members, because the page makes its own provider and the tests hold no pointer
// to it. Settings reach the page through the bag, so a test changes the bag and calls MatchColors
// again.
class CFakeSelector final : public CUnknownImplT<IObjectColorMatchSelector, IID_IObjectColorMatchSelector> {
 public:
  HRESULT SetObjectType(std::uint32_t, std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT SetPixelFormat(const SPixelFormat*) override { return E_NOTIMPL; }
  HRESULT GetDestinationProfile(std::int32_t*, ISequentialStream**, BSTR*) override { return E_NOTIMPL; }
};

class CFakeResourceCache final : public CUnknownImplT<IResourceCache, IID_IResourceCache> {
 public:
  HRESULT Contains(const WCHAR*, BOOL*) override { return E_NOTIMPL; }
  HRESULT AddIfAbsent(const WCHAR*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT Set(const WCHAR*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT Get(const WCHAR*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT Clear() override { return E_NOTIMPL; }
};

// A stream object that is only sequential: the page copies its content.
class CSequentialOnly final : public CUnknownImplT<ISequentialStream, IID_ISequentialStream> {
 public:
  // Serves the four bytes 0, 1, 2, 3 and then nothing. m_position stops at 4, so 4 - m_position
  // cannot wrap. Reads of 3 bytes give counts 3, 1 and 0. The result is S_OK at the end too, so a
  // reader has to watch the count.
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    const ULONG n = size < 4 - m_position ? size : 4 - m_position;
    for (ULONG i = 0; i < n; ++i) static_cast<unsigned char*>(buffer)[i] = static_cast<unsigned char>(m_position + i);
    m_position += n;
    if (read) *read = n;
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  ULONG m_position = 0;
};

// The URI is copied, since the caller may free its BSTR after the call. The profile is a bare
// pointer without a reference: fit for comparing identity, and to be called only while something
// else keeps the stream alive.
struct SMatchCall {
  EColorMatchingIntent intent;
  std::u16string uri;
  ILockStream* profile;
};

// Records every operation; copying operations hand out `next` (or the input
// tree when null) unless told to fail.
class CRecordingProvider final : public CUnknownImplT<IGraphicTreeProvider, IID_IGraphicTreeProvider> {
 public:
  HRESULT CreateBoundedTree(IGraphicsTreeNavigator*, const SRect*, IGraphicsTreeNavigator**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateSubTree(IGraphicsTreeNavigator*, IGraphic*, IGraphicsTreeNavigator**) override { return E_NOTIMPL; }
  HRESULT Optimise(IGraphicsTreeNavigator* tree, std::int32_t level, BOOL aliased,
                   IGraphicsTreeNavigator** out) override {
    calls.push_back("Optimise");
    lastLevel = level;
    lastFlag = aliased;
    return Copy(tree, out);
  }
  HRESULT ConvertStrokes(IGraphicsTreeNavigator* tree, std::uint8_t flag, IGraphicsTreeNavigator** out) override {
    calls.push_back("ConvertStrokes");
    lastFlag = flag;
    return Copy(tree, out);
  }
  HRESULT FlattenTransparency(IGraphicsTreeNavigator* tree, std::uint8_t flag, IPropertyMap* bag,
                              IGraphicsTreeNavigator** out) override {
    calls.push_back("FlattenTransparency");
    lastFlag = flag;
    // Kept without a reference, for an identity check against the test's own bag.
    lastBag = bag;
    return Copy(tree, out);
  }
  // Works in place: there is no output tree, so `next` plays no part. The call is recorded before
  // the null check, which means failed calls count as well.
  HRESULT ConvertCurvesToLines(IGraphicsTreeNavigator* tree) override {
    calls.push_back("ConvertCurvesToLines");
    return tree == nullptr ? E_POINTER : Fail();
  }
  HRESULT MatchColors(IGraphicsTreeNavigator* tree, EColorMatchingIntent intent, BSTR uri,
                      ILockStream* profile) override {
    calls.push_back("MatchColors");
    // The length comes from the BSTR itself and not from a terminator, so the whole string is kept
    // for the comparison.
    matches.push_back({intent, std::u16string(uri, SysStringLen(uri)), profile});
    return tree == nullptr ? E_POINTER : Fail();
  }
  HRESULT MatchColorsWithCache(IGraphicsTreeNavigator* tree, IResourceCache* cache,
                               IObjectColorMatchSelector* selector) override {
    calls.push_back("MatchColorsWithCache");
    // Missing arguments return before Fail() is reached, so an armed failNext stays armed for a
    // later call.
    if (tree == nullptr || cache == nullptr || selector == nullptr) return E_POINTER;
    return Fail();
  }
  HRESULT CheckPDL(IGraphicsTreeNavigator*, IPDLCapability*, IGraphicsTreeNavigator**) override { return E_NOTIMPL; }

  static inline std::vector<std::string> calls;
  static inline std::vector<SMatchCall> matches;
  // SetUp does not reset lastLevel, lastFlag or lastBag. They carry over between tests and mean
  // something only right after an operation that writes them.
  static inline std::int32_t lastLevel = 0;
  // Shared by three operations: the aliased argument of Optimise and the flag of ConvertStrokes
  // and FlattenTransparency. It holds the value from whichever ran last.
  static inline int lastFlag = -1;
  static inline IPropertyMap* lastBag = nullptr;
  // Good for one call: Fail() hands it out and puts S_OK back, so a retry succeeds without the
  // test doing anything.
  static inline HRESULT failNext = S_OK;
  // Holds a real reference in a static, which would outlive the test. TearDown therefore releases
  // it before the live objects are compared.
  static inline CComPtr<IGraphicsTreeNavigator> next;
  static inline int made = 0;

  // Has the signature of the maker hook. There is no AddRef here because the caller takes over the
  // reference a new object starts with, just as the tests do with Attach.
  static HRESULT Make(IGraphicTreeProvider** out) {
    ++made;
    *out = new CRecordingProvider();
    return S_OK;
  }

 private:
  // Returns S_OK unless a test has armed failNext.
  static HRESULT Fail() {
    const HRESULT hr = failNext;
    failNext = S_OK;
    return hr;
  }
  // A failure leaves *out untouched. On success the caller owns a reference, hence the AddRef,
  // even when the result is the very tree that was passed in.
  static HRESULT Copy(IGraphicsTreeNavigator* tree, IGraphicsTreeNavigator** out) {
    if (tree == nullptr) return E_POINTER;
    const HRESULT hr = Fail();
    if (FAILED(hr)) return hr;
    *out = next ? next.p : tree;
    (*out)->AddRef();
    return S_OK;
  }
  [[no_unique_address]] CLiveCountT<CRecordingProvider> m_live;
};

class PageGraphics : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the fixture makes anything, so the difference at the end is what this test left
    // behind.
    m_liveAtStart = LiveObjectTotal().load();
    m_previous = g_createGraphicTreeProvider;
    g_createGraphicTreeProvider = &CRecordingProvider::Make;
    CRecordingProvider::calls.clear();
    CRecordingProvider::matches.clear();
    CRecordingProvider::failNext = S_OK;
    CRecordingProvider::made = 0;
    CRecordingProvider::next.Release();
    // Attach takes over the first reference; an assignment would add a second one and leak the
    // bag.
    bag.Attach(new CPropertyBag());
    ASSERT_EQ(CreateGraphicsTreeFactory(&factory), S_OK);
    tree = MakeTree();
    ASSERT_EQ(CreateLockStream(0, &defaultProfile), S_OK);
    ASSERT_EQ(CreateLockStream(0, &destination), S_OK);
    // These two shared values are what MatchColors falls back on while the settings name no
    // complete destination. The cast makes the variant hold an interface pointer.
    SetShared(u"DefaultProfile", CComVariant(static_cast<IUnknown*>(defaultProfile.p)));
    SetShared(u"DefaultProfileURI", CComVariant(u"StdResICCsRGB"));
    ASSERT_EQ(CreatePageGraphics(bag, &page), S_OK);
    ASSERT_EQ(page->SetGraphicsTree(tree), S_OK);
  }
  void TearDown() override {
    // Released by hand because the fixture's members are destroyed after TearDown, too late for
    // the count below.
    page.Release();
    tree.Release();
    CRecordingProvider::next.Release();
    factory.Release();
    bag.Release();
    defaultProfile.Release();
    destination.Release();
    g_createGraphicTreeProvider = m_previous;
    EXPECT_EQ(LiveObjectTotal().load(), m_liveAtStart) << "objects left behind";
  }
  // Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
  // that returns one.
  CComPtr<IGraphicsTreeNavigator> MakeTree() {
    CComPtr<IGraphicRoot> root;
    EXPECT_EQ(factory->CreateRoot(&root), S_OK);
    CComPtr<IGraphicsTreeNavigator> navigator;
    EXPECT_EQ(factory->CreateNavigator(root, &navigator), S_OK);
    return navigator;
  }
  // Shared values and settings go in through different calls of the bag. A failed ASSERT in these
  // helpers leaves the helper only, and the test body goes on.
  void SetShared(const WCHAR* name, const CComVariant& value) { ASSERT_EQ(bag->SetSharedValue(name, &value), S_OK); }
  void SetSetting(const WCHAR* name, const CComVariant& value) { ASSERT_EQ(bag->SetProperty(name, &value), S_OK); }
  // Reads the statistics, changes one counter and writes them back, so counters set earlier
  // survive. The value replaces the old one and is not added to it.
  void Count(EParseCounter counter, std::int32_t value) {
    SParseStatistics statistics;
    ASSERT_EQ(page->GetStatistics(&statistics), S_OK);
    statistics[counter] = value;
    ASSERT_EQ(page->SetStatistics(&statistics), S_OK);
  }
  CComPtr<IGraphicsTreeNavigator> HeldTree() {
    CComPtr<IGraphicsTreeNavigator> held;
    EXPECT_EQ(page->GetGraphicsTree(&held), S_OK);
    return held;
  }

  CComPtr<IPropertyMap> bag;
  CComPtr<IGraphicsTreeFactory> factory;
  CComPtr<IGraphicsTreeNavigator> tree;
  CComPtr<ILockStream> defaultProfile;
  CComPtr<ILockStream> destination;
  CComPtr<IPageGraphics> page;

 private:
  long m_liveAtStart = 0;
  CreateGraphicTreeProviderFunction m_previous = nullptr;
};

TEST_F(PageGraphics, FreshPageAndItsFields) {
  IPageGraphics* none = nullptr;
  EXPECT_EQ(CreatePageGraphics(nullptr, &none), E_POINTER);
  EXPECT_EQ(CreatePageGraphics(bag, nullptr), E_POINTER);
  CComPtr<IPageGraphics> fresh;
  ASSERT_EQ(CreatePageGraphics(bag, &fresh), S_OK);
  // A plain pointer will do, since the call is expected to fail and hand out nothing to release.
  IGraphicsTreeNavigator* noTree = nullptr;
  EXPECT_EQ(fresh->GetGraphicsTree(&noTree), E_PENDING);
  // Starts at 1 so that the 0 read back must have been written by the page. The transform below
  // starts away from identity for the same reason.
  SSize size(1, 1);
  ASSERT_EQ(fresh->GetPageSize(&size), S_OK);
  EXPECT_EQ(size.Width, 0.0);
  CTransformT<double> transform(2, 2, 2, 2, 2, 2);
  ASSERT_EQ(fresh->GetTransform(&transform), S_OK);
  EXPECT_TRUE(transform.IsIdentity());
  EXPECT_FALSE(fresh->HasTranslucency());
  CComPtr<IPropertyMap> shared;
  ASSERT_EQ(fresh->GetPropertyBag(&shared), S_OK);
  // The page hands out the same bag object, which is why later changes to the bag reach it.
  EXPECT_EQ(shared.p, bag.p);
  const SRect box(1, 2, 3, 4);
  ASSERT_EQ(fresh->SetContentBox(&box), S_OK);
  ASSERT_EQ(fresh->SetBleedBox(&box), S_OK);
  SRect read;
  ASSERT_EQ(fresh->GetBleedBox(&read), S_OK);
  EXPECT_EQ(read.Height, 4.0);
  EXPECT_EQ(fresh->SetContentBox(nullptr), E_POINTER);
  EXPECT_EQ(fresh->GetPageId(nullptr), E_POINTER);
}

TEST_F(PageGraphics, ProcessingGatesFollowTheirCounters) {
  using Step = HRESULT (IPageGraphics::*)(BOOL);
  // One row per page: the counters set to 1 beforehand, and whether the step should then reach the
  // provider. CounterPath alone says nothing about strokes, so that row expects no call.
  struct SRow {
    const char* name;
    Step step;
    std::vector<EParseCounter> counters;
    bool runs;
  } rows[] = {
      {"optimise without canvases", &IPageGraphics::Optimise, {}, false},
      {"optimise with a canvas", &IPageGraphics::Optimise, {CounterCanvas}, true},
      {"strokes without any", &IPageGraphics::ConvertStrokes, {CounterPath}, false},
      {"Path.Stroke elements", &IPageGraphics::ConvertStrokes, {CounterPathStroke}, true},
      {"Stroke attributes only", &IPageGraphics::ConvertStrokes, {CounterStrokeAttribute}, true},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new page per row, because the page remembers which steps are done. The old one is released
    // first, as &page is about to be written over.
    page.Release();
    ASSERT_EQ(CreatePageGraphics(bag, &page), S_OK);
    ASSERT_EQ(page->SetGraphicsTree(tree), S_OK);
    for (EParseCounter counter : row.counters) Count(counter, 1);
    CRecordingProvider::calls.clear();
    CRecordingProvider::made = 0;
    CComPtr<IGraphicsTreeNavigator> processed = MakeTree();
    // A tree other than the page's own, so the check below can tell whether the result was taken
    // over.
    CRecordingProvider::next = processed;
    ASSERT_EQ((page->*row.step)(TRUE), S_OK);
    EXPECT_EQ(CRecordingProvider::calls.size(), row.runs ? 1u : 0u);
    EXPECT_EQ(CRecordingProvider::made, 1) << "a provider is made before the counters are looked at";
    EXPECT_EQ(HeldTree().p, row.runs ? processed.p : tree.p);
    if (row.runs && row.step == &IPageGraphics::Optimise) { EXPECT_EQ(CRecordingProvider::lastLevel, 5); }
    // The second call makes no provider, even in rows where the first one skipped the work: a step
    // passed over for its counters is done as well.
    ASSERT_EQ((page->*row.step)(TRUE), S_OK);
    EXPECT_EQ(CRecordingProvider::made, 1) << "done once";
    CRecordingProvider::next.Release();
  }
}

TEST_F(PageGraphics, AFailureLeavesTheFlagClearAndIsRetried) {
  Count(CounterCanvas, 2);
  // Armed for one call. The first Optimise fails with it, the second goes through.
  CRecordingProvider::failNext = E_ABORT;
  EXPECT_EQ(page->Optimise(FALSE), E_ABORT);
  EXPECT_EQ(HeldTree().p, tree.p);
  ASSERT_EQ(page->Optimise(FALSE), S_OK);
  // Two entries: the failed attempt and the retry. A flag set despite the failure would have left
  // one.
  EXPECT_EQ(CRecordingProvider::calls, (std::vector<std::string>{"Optimise", "Optimise"}));
  EXPECT_EQ(HeldTree().p, tree.p) << "the same tree back leaves it in place";

  CRecordingProvider::failNext = E_FAIL;
  EXPECT_EQ(page->ConvertCurvesToLines(), E_FAIL);
  EXPECT_EQ(page->ConvertCurvesToLines(), S_OK);
  // The third call reaches no provider: of these three, the failure and the success are recorded.
  EXPECT_EQ(page->ConvertCurvesToLines(), S_OK);
  // No opacity counter is set on this page, yet the step reaches the provider. It is not held back
  // by the counters as Optimise and ConvertStrokes are.
  ASSERT_EQ(page->FlattenTransparency(TRUE), S_OK);
  EXPECT_EQ(CRecordingProvider::lastBag, bag.p);
  EXPECT_EQ(CRecordingProvider::lastFlag, 1);
  // Two Optimise, two ConvertCurvesToLines and one FlattenTransparency.
  EXPECT_EQ(CRecordingProvider::calls.size(), 5u);

  // Without a maker the step fails and stays to be done.
  g_createGraphicTreeProvider = [](IGraphicTreeProvider**) -> HRESULT { return E_NOTIMPL; };
  // No stroke counter is set either, so the error comes from the maker, which is asked before the
  // counters are looked at.
  EXPECT_EQ(page->ConvertStrokes(TRUE), E_NOTIMPL);
  g_createGraphicTreeProvider = &CRecordingProvider::Make;
  EXPECT_EQ(page->ConvertStrokes(TRUE), S_OK);
}

TEST_F(PageGraphics, ProfileMatchingRunsAgainOnlyAfterAChange) {
  // The steps share one page and one bag and build on each other, so their order matters. Intent 4
  // is refused without disturbing the stored 0, which is why going back to 0 needs no new match. A
  // profile without its URI is passed over and the default pair stays current; adding the URI
  // completes the new pair and triggers a match.
  struct SStep {
    const char* name;
    std::function<void()> change;
    HRESULT expected;
    bool matches;
    const char16_t* uri;
    EColorMatchingIntent intent;
  };
  // The lambdas capture by reference and run later in the loop, so this has to outlive the table.
  CComPtr<IUnknown> destinationUnknown(static_cast<IUnknown*>(destination.p));
  const SStep steps[] = {
      {"defaults", [] {}, S_OK, true, u"StdResICCsRGB", EColorMatchingIntent::RelativeColorimetric},
      {"unchanged", [] {}, S_OK, false, nullptr, EColorMatchingIntent::RelativeColorimetric},
      {"intent 0", [&] { SetSetting(u"ColorMatchingIntent", CComVariant(0u)); }, S_OK, true, u"StdResICCsRGB",
       EColorMatchingIntent::Perceptual},
      {"intent 4", [&] { SetSetting(u"ColorMatchingIntent", CComVariant(4)); }, E_INVALIDARG, false, nullptr,
       EColorMatchingIntent::Perceptual},
      {"intent back to 0 (as I4)", [&] { SetSetting(u"ColorMatchingIntent", CComVariant(0)); }, S_OK, false,
       nullptr, EColorMatchingIntent::Perceptual},
      {"profile without its URI", [&] { SetSetting(u"DestinationICCProfile", CComVariant(destinationUnknown.p)); },
       S_OK, false, nullptr, EColorMatchingIntent::Perceptual},
      {"profile with its URI", [&] { SetSetting(u"DestinationICCProfileURI", CComVariant(u"/dest.icc")); }, S_OK,
       true, u"/dest.icc", EColorMatchingIntent::Perceptual},
  };
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.name);
    CRecordingProvider::matches.clear();
    step.change();
    EXPECT_EQ(page->MatchColors(), step.expected);
    // An ASSERT, because matches[0] below would be out of range on an empty list.
    ASSERT_EQ(CRecordingProvider::matches.size(), step.matches ? 1u : 0u);
    if (step.matches) {
      EXPECT_EQ(CRecordingProvider::matches[0].uri, step.uri);
      EXPECT_EQ(CRecordingProvider::matches[0].intent, step.intent);
      // Compared by pointer: a profile that is already an ILockStream is passed on as it is, not
      // copied.
      EXPECT_EQ(CRecordingProvider::matches[0].profile,
                std::u16string(step.uri) == u"/dest.icc" ? destination.p : defaultProfile.p)
          << "the bag's own stream object";
    }
  }
}

TEST_F(PageGraphics, ABadProfileValueKeepsTheStoredPairAndAGoodOneMatches) {
  // Stores the default pair first, so there is something the bad value could have overwritten.
  ASSERT_EQ(page->MatchColors(), S_OK);
  CComPtr<CFakeSelector> notAStream;
  notAStream.Attach(new CFakeSelector());
  // Holds an object that does not answer for a stream. The URI has to follow, since a profile
  // without one would be passed over and not looked at further.
  SetSetting(u"DestinationICCProfile", CComVariant(static_cast<IUnknown*>(notAStream.p)));
  SetSetting(u"DestinationICCProfileURI", CComVariant(u"/dest.icc"));
  CRecordingProvider::matches.clear();
  EXPECT_EQ(page->MatchColors(), E_NOINTERFACE);
  EXPECT_TRUE(CRecordingProvider::matches.empty());
  // A sequential stream under the same URI is copied and matched.
  CComPtr<CSequentialOnly> sequential;
  sequential.Attach(new CSequentialOnly());
  SetSetting(u"DestinationICCProfile", CComVariant(static_cast<IUnknown*>(sequential.p)));
  // The URI is the one from the failed call. Had that failure stored it, the pair could look
  // unchanged and no match would run.
  ASSERT_EQ(page->MatchColors(), S_OK);
  ASSERT_EQ(CRecordingProvider::matches.size(), 1u);
  EXPECT_EQ(CRecordingProvider::matches[0].uri, u"/dest.icc");
  // The record holds no reference, so the Lock below relies on the page still keeping its copy.
  ILockStream* copied = CRecordingProvider::matches[0].profile;
  ASSERT_NE(copied, nullptr);
  void* data = nullptr;
  ULONGLONG size = 0;
  ASSERT_EQ(copied->Lock(&data, &size), S_OK);
  // The four bytes CSequentialOnly serves, read until its count dropped to 0.
  EXPECT_EQ(size, 4u);
  copied->Unlock();
  // An empty URI is refused and nothing is stored.
  SetSetting(u"DestinationICCProfileURI", CComVariant(u""));
  CRecordingProvider::matches.clear();
  EXPECT_EQ(page->MatchColors(), E_INVALIDARG);
  EXPECT_TRUE(CRecordingProvider::matches.empty());
}

TEST_F(PageGraphics, SettingsOfAnotherTypeAreRefused) {
  struct SRow {
    const char* name;
    const WCHAR* key;
    CComVariant value;
  } rows[] = {
      {"a BSTR for the profile", u"DestinationICCProfile", CComVariant(u"not an interface")},
      {"an integer for the selector", u"ObjectColorMatchSelector", CComVariant(5)},
      {"a BSTR for the selector", u"ObjectColorMatchSelector", CComVariant(u"x")},
      {"a double for the intent", u"ColorMatchingIntent", CComVariant(1.0)},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared for each row so that a bad value from the row before cannot cause the error. The
    // results are not checked, as a key may be absent.
    bag->RemoveProperty(u"DestinationICCProfile");
    bag->RemoveProperty(u"ObjectColorMatchSelector");
    bag->RemoveProperty(u"ColorMatchingIntent");
    SetSetting(row.key, row.value);
    CRecordingProvider::matches.clear();
    // The first row fails although no URI is set: a wrong type is refused where a proper stream
    // without a URI would be passed over.
    EXPECT_EQ(page->MatchColors(), E_INVALIDARG);
    EXPECT_TRUE(CRecordingProvider::matches.empty());
  }
  // The last row left its double here, and it would give the same E_INVALIDARG as the URI check
  // that follows.
  bag->RemoveProperty(u"ColorMatchingIntent");
  SetSetting(u"DestinationICCProfile", CComVariant(static_cast<IUnknown*>(destination.p)));
  SetSetting(u"DestinationICCProfileURI", CComVariant(7));
  EXPECT_EQ(page->MatchColors(), E_INVALIDARG) << "an integer for the URI";
}

TEST_F(PageGraphics, SelectorMatchingRunsOncePerSelector) {
  CComPtr<CFakeSelector> selector;
  selector.Attach(new CFakeSelector());
  SetSetting(u"ObjectColorMatchSelector", CComVariant(static_cast<IUnknown*>(selector.p)));
  // The selector is taken although a default profile is present; without a ResourceCache among the
  // shared values that road cannot run.
  EXPECT_EQ(page->MatchColors(), HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) << "no resource cache";
  CComPtr<CFakeResourceCache> cache;
  cache.Attach(new CFakeResourceCache());
  SetShared(u"ResourceCache", CComVariant(static_cast<IUnknown*>(cache.p)));
  CRecordingProvider::calls.clear();
  ASSERT_EQ(page->MatchColors(), S_OK);
  ASSERT_EQ(page->MatchColors(), S_OK);
  // Two calls, one entry: the page remembers the selector it last matched with.
  EXPECT_EQ(CRecordingProvider::calls, std::vector<std::string>{"MatchColorsWithCache"});
  CComPtr<CFakeSelector> another;
  // Same class, other object. Selectors are told apart by identity, so this one triggers a new
  // match.
  another.Attach(new CFakeSelector());
  SetSetting(u"ObjectColorMatchSelector", CComVariant(static_cast<IUnknown*>(another.p)));
  ASSERT_EQ(page->MatchColors(), S_OK);
  EXPECT_EQ(CRecordingProvider::calls.size(), 2u);
  EXPECT_TRUE(CRecordingProvider::matches.empty()) << "the profile road is not taken";
  // A value that is no selector.
  SetSetting(u"ObjectColorMatchSelector", CComVariant(static_cast<IUnknown*>(cache.p)));
  EXPECT_EQ(page->MatchColors(), E_NOINTERFACE);
}

TEST_F(PageGraphics, PresetRotationsMapThePageCorners) {
  // Unequal sides, so that mixing up width and height shows.
  const SSize size(816, 1056);
  ASSERT_EQ(page->SetPageSize(&size), S_OK);
  // Two opposite corners per rotation. For Rotate90 the rows fit x' = 1056 - y and y' = x: (0, 0)
  // goes to (1056, 0) and (816, 1056) to (0, 816). The turned page stays in the positive quadrant.
  struct SRow {
    EPresetRotation rotation;
    double x, y;    // where (0, 0) goes
    double x2, y2;  // where (816, 1056) goes
  } rows[] = {{EPresetRotation::Rotate0, 0, 0, 816, 1056},
              {EPresetRotation::Rotate90, 1056, 0, 0, 816},
              {EPresetRotation::Rotate180, 816, 1056, 0, 0},
              {EPresetRotation::Rotate270, 0, 816, 1056, 0}};
  for (const SRow& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.rotation));
    // The same page is used for each row, so a preset must replace the one before. Added up, 90
    // and then 180 would end at 270.
    ASSERT_EQ(page->SetPresetRotation(row.rotation), S_OK);
    CTransformT<double> m;
    ASSERT_EQ(page->GetTransform(&m), S_OK);
    double x = 0, y = 0, x2 = 816, y2 = 1056;
    m.TransformPoint(x, y);
    m.TransformPoint(x2, y2);
    EXPECT_NEAR(x, row.x, 1e-9);
    EXPECT_NEAR(y, row.y, 1e-9);
    EXPECT_NEAR(x2, row.x2, 1e-9);
    EXPECT_NEAR(y2, row.y2, 1e-9);
  }
  CTransformT<double> before;
  ASSERT_EQ(page->GetTransform(&before), S_OK);
  // A value beyond the four presets is refused and leaves the transform as it was.
  EXPECT_EQ(page->SetPresetRotation(static_cast<EPresetRotation>(4)), E_INVALIDARG);
  CTransformT<double> after;
  ASSERT_EQ(page->GetTransform(&after), S_OK);
  EXPECT_TRUE(after == before);
}

TEST_F(PageGraphics, EachTranslucencyCounterAloneCounts) {
  const EParseCounter counted[] = {
      CounterCanvasOpacityMask,      CounterGlyphsOpacityMask,   CounterPathOpacityMask,
      CounterCanvasOpacity,          CounterGlyphsOpacity,       CounterPathOpacity,
      CounterImageBrushOpacity,      CounterLinearGradientBrushOpacity, CounterRadialGradientBrushOpacity,
      CounterSolidColorBrushOpacity, CounterVisualBrushOpacity,  CounterAlphaStraight,
      CounterAlphaPremultiplied};
  std::set<int> translucent;
  for (EParseCounter c : counted) translucent.insert(c);
  // Walks through the whole range and not just the list above, so a counter that wrongly makes a
  // page translucent is caught too.
  for (int index = 0; index < kParseCounterCount; ++index) {
    SCOPED_TRACE(index);
    // Fresh in each pass, so one counter at a time is set.
    SParseStatistics statistics;
    statistics[static_cast<EParseCounter>(index)] = 1;
    ASSERT_EQ(page->SetStatistics(&statistics), S_OK);
    EXPECT_EQ(page->HasTranslucency() != FALSE, translucent.count(index) == 1);
  }
  // Large counts add up without wrapping.
  SParseStatistics big;
  // The sum is 0xFFFFFFFE, which is -2 in a signed 32-bit integer. A test for greater than zero on
  // such a sum would call the page opaque.
  big[CounterPathOpacity] = 0x7FFFFFFF;
  big[CounterCanvasOpacity] = 0x7FFFFFFF;
  ASSERT_EQ(page->SetStatistics(&big), S_OK);
  EXPECT_TRUE(page->HasTranslucency());
}

TEST_F(PageGraphics, QueryInterfaceHandsOutTheTree) {
  void* asked = nullptr;
  ASSERT_EQ(page->QueryInterface(IID_IGraphicsTreeNavigator, &asked), S_OK);
  // The pointer is that of the held tree, not of an interface on the page itself.
  EXPECT_EQ(asked, static_cast<void*>(tree.p));
  // A successful query adds a reference. Without this release the tree would show up as left
  // behind in TearDown.
  static_cast<IUnknown*>(asked)->Release();
  ASSERT_EQ(page->QueryInterface(IID_IPageGraphicsBase, &asked), S_OK);
  static_cast<IUnknown*>(asked)->Release();
  ASSERT_EQ(page->QueryInterface(IID_IPageGraphics, &asked), S_OK);
  static_cast<IUnknown*>(asked)->Release();
  CComPtr<IPageGraphics> bare;
  ASSERT_EQ(CreatePageGraphics(bag, &bare), S_OK);
  // A non-null start value, so the null below proves that a failed query clears the output.
  asked = reinterpret_cast<void*>(1);
  EXPECT_EQ(bare->QueryInterface(IID_IGraphicsTreeNavigator, &asked), E_NOINTERFACE);
  EXPECT_EQ(asked, nullptr);
  EXPECT_EQ(bare->QueryInterface(IID_IGraphic, &asked), E_NOINTERFACE);
}

TEST_F(PageGraphics, PageIdsAreDistinct) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    // Goes away at the end of each pass, so ids have to stay distinct even when memory is used
    // again.
    CComPtr<IPageGraphics> one;
    ASSERT_EQ(CreatePageGraphics(bag, &one), S_OK);
    GUID id;
    ASSERT_EQ(one->GetPageId(&id), S_OK);
    // The size is passed explicitly because the raw bytes may contain zeros, which would cut the
    // string short.
    ids.insert(std::string(reinterpret_cast<const char*>(&id), sizeof(id)));
  }
  // A repeated id would make the set smaller than the number of pages.
  EXPECT_EQ(ids.size(), 1000u);
}

}  // namespace
}  // namespace Korv::Testing
