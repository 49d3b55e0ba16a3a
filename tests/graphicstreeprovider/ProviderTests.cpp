// The provider's argument checks in their order, the bag reads of the
// transparency flattening, and that a failing operation never writes *out.
#include <functional>

#include "CPropertyBag.h"
#include "GraphicTreeProviderHook.h"
#include "IColorMatchingFactory.h"
#include "TreeProcessorsTestSupport.h"
#include "atl/CComVariant.h"

namespace Korv::Testing {
namespace {

using TreeProvider = TreeProcessorsTest;

// A capability that lets everything pass.
class CPassAll final : public CUnknownImplT<IPDLCapability> {
 public:
  // The three checks ignore their arguments and leave the features structures as they were.
  HRESULT CheckPath(IGraphicPath*, SPDLPathFeatures*) override { return S_OK; }
  HRESULT CheckCanvas(IGraphicCanvas*, SPDLCanvasFeatures*) override { return S_OK; }
  HRESULT CheckGlyphs(IGraphicGlyphs*, SPDLGlyphsFeatures*) override { return S_OK; }
};

// A selector that is merely not null. Each method refuses, so no row can come to rely on a
// selection it makes.
class CNoSelector final : public CUnknownImplT<IObjectColorMatchSelector, IID_IObjectColorMatchSelector> {
 public:
  HRESULT SetObjectType(std::uint32_t, std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT SetPixelFormat(const SPixelFormat*) override { return E_NOTIMPL; }
  HRESULT GetDestinationProfile(std::int32_t*, ISequentialStream**, BSTR*) override { return E_NOTIMPL; }
};

TEST_F(TreeProvider, CreationAndInterfaces) {
  // The creation function needs somewhere to put the object, so a null out pointer is refused.
  EXPECT_EQ(CreateGraphicTreeProvider(nullptr), E_POINTER);
  CComPtr<IUnknown> unknown;
  EXPECT_EQ(provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  CComPtr<IGraphicTreeProvider> again;
  EXPECT_EQ(provider->QueryInterface(IID_IGraphicTreeProvider, reinterpret_cast<void**>(&again)), S_OK);
  // Asking the provider for its own interface has to give back the same pointer, not a second
  // object.
  EXPECT_EQ(again.p, provider.p);
  CComPtr<IGraphicsTreeFactory> notOne;
  // An interface of a related object must be refused, which shows that QueryInterface does not
  // accept just any identifier.
  EXPECT_EQ(provider->QueryInterface(IID_IGraphicsTreeFactory, reinterpret_cast<void**>(&notOne)), E_NOINTERFACE);
}

TEST_F(TreeProvider, ArgumentChecksInTheirOrder) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicPath> path = AddPath(tree, root);
  CComPtr<IPropertyMap> bag;
  ASSERT_EQ(CreatePropertyBag(&bag), S_OK);
  CComPtr<IResourceCache> resources;
  ASSERT_EQ(CreateResourceCache(&resources), S_OK);
  CComPtr<CPassAll> capability;
  capability.Attach(new CPassAll());
  CComPtr<CNoSelector> selector;
  selector.Attach(new CNoSelector());
  const SRect rect(0, 0, 100, 100);
  CComBSTR empty(u"");
  // A raw pointer, because a smart pointer would try to release the marker value when it goes out
  // of scope.
  IGraphicsTreeNavigator* out = kUntouched;
  IGraphicTreeProvider* p = provider;
  const auto intent2 = EColorMatchingIntent::RelativeColorimetric;
  // A value the provider has to refuse. The "match: tree" row passes it along with a null tree and
  // still expects E_POINTER, so the tree is checked before the intent.
  const auto intent4 = static_cast<EColorMatchingIntent>(4);

  // Each call is wrapped in a function so that it runs inside the loop, not while the table is
  // built. The lambdas capture by reference, so the loop sees any write to out.
  struct SRow {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
  } rows[] = {
      {"bounded: tree", [&] { return p->CreateBoundedTree(nullptr, nullptr, nullptr); }, E_POINTER},
      {"bounded: rect", [&] { return p->CreateBoundedTree(tree, nullptr, &out); }, E_POINTER},
      {"bounded: out", [&] { return p->CreateBoundedTree(tree, &rect, nullptr); }, E_POINTER},
      {"sub: tree", [&] { return p->CreateSubTree(nullptr, path, &out); }, E_POINTER},
      {"sub: node", [&] { return p->CreateSubTree(tree, nullptr, &out); }, E_POINTER},
      {"sub: out", [&] { return p->CreateSubTree(tree, path, nullptr); }, E_POINTER},
      {"sub: node not in tree", [&] { return p->CreateSubTree(tree, NewPath(rect), &out); }, kNotFound},
      {"optimise: tree", [&] { return p->Optimise(nullptr, 5, 0, &out); }, E_POINTER},
      {"optimise: out", [&] { return p->Optimise(tree, 5, 0, nullptr); }, E_POINTER},
      {"strokes: tree", [&] { return p->ConvertStrokes(nullptr, 1, &out); }, E_POINTER},
      {"strokes: out", [&] { return p->ConvertStrokes(tree, 1, nullptr); }, E_POINTER},
      {"flatten: tree", [&] { return p->FlattenTransparency(nullptr, 0, bag, &out); }, E_POINTER},
      {"flatten: bag", [&] { return p->FlattenTransparency(tree, 0, nullptr, &out); }, E_POINTER},
      {"flatten: out", [&] { return p->FlattenTransparency(tree, 0, bag, nullptr); }, E_POINTER},
      {"curves: tree", [&] { return p->ConvertCurvesToLines(nullptr); }, E_POINTER},
      {"match: tree", [&] { return p->MatchColors(nullptr, intent4, nullptr, nullptr); }, E_POINTER},
      {"match: intent", [&] { return p->MatchColors(tree, intent4, nullptr, nullptr); }, E_INVALIDARG},
      {"match: null uri", [&] { return p->MatchColors(tree, intent2, nullptr, nullptr); }, E_INVALIDARG},
      {"match: empty uri", [&] { return p->MatchColors(tree, intent2, empty, nullptr); }, E_INVALIDARG},
      {"match: profile", [&] { return p->MatchColors(tree, intent2, defaultUri, nullptr); }, E_POINTER},
      {"cache: tree", [&] { return p->MatchColorsWithCache(nullptr, resources, selector); }, E_POINTER},
      {"cache: cache", [&] { return p->MatchColorsWithCache(tree, nullptr, selector); }, E_POINTER},
      {"cache: selector", [&] { return p->MatchColorsWithCache(tree, resources, nullptr); }, E_POINTER},
      {"pdl: tree", [&] { return p->CheckPDL(nullptr, capability, &out); }, E_POINTER},
      {"pdl: capability", [&] { return p->CheckPDL(tree, nullptr, &out); }, E_POINTER},
      {"pdl: out", [&] { return p->CheckPDL(tree, capability, nullptr); }, E_POINTER},
  };
  // The tree is dumped before the first call and compared after the last, to show that no refused
  // call altered it halfway.
  const std::string before = Dump(tree);
  for (const SRow& row : rows) {
    EXPECT_EQ(row.call(), row.expected) << row.name;
    // A provider that cleared the out pointer to null on entry would fail here too, since null is
    // not the marker.
    EXPECT_EQ(out, kUntouched) << row.name;
  }
  EXPECT_EQ(Dump(tree), before);
}

TEST_F(TreeProvider, MatchColorsWithIntentFourChangesNothing) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicPath> path = AddPath(tree, root);
  // URI and profile are both valid here, so the intent alone can be the cause of the refusal.
  EXPECT_EQ(provider->MatchColors(tree, static_cast<EColorMatchingIntent>(4), otherUri, otherProfile), E_INVALIDARG);
  CComPtr<IDataBrush> fill;
  ASSERT_EQ(path->GetFill(&fill), S_OK);
  CComPtr<IColorMatchedColor> color;
  ASSERT_EQ(As<IDataBrushSolid>(fill, IID_IDataBrushSolid)->GetColor(&color), S_OK);
  BSTR uri = nullptr;
  CComPtr<IUnknown> profile;
  color->GetTargetProfile(&uri, &profile);
  // Passes when the colour names no target profile, an empty one, or one other than the requested
  // one. The order matters: null is ruled out before the texts are compared.
  EXPECT_TRUE(uri == nullptr || SysStringLen(uri) == 0 || !SameProfileUriText(uri, otherUri));
}

TEST_F(TreeProvider, FlattenTransparencyReadsTheBagInOrder) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IColorMatchingFactory> matching;
  ASSERT_EQ(CreateColorMatchingFactory(&matching), S_OK);
  CComPtr<IColorCache> colorCache;
  ASSERT_EQ(CreateColorCache(matching, &colorCache), S_OK);

  // Absent leaves the key out of the bag, Wrong stores an object or type that does not fit, and
  // Empty occurs only for the URI.
  enum EValue { Absent, Wrong, Empty, Good };
  // An absent profile or URI gives kNotFound but an absent cache E_INVALIDARG. The row with all
  // three absent expects kNotFound, so the cache cannot be the first one looked at.
  struct SRow {
    EValue profile, uri, cache;
    HRESULT expected;
  } rows[] = {
      {Absent, Good, Good, kNotFound},    {Wrong, Good, Good, E_INVALIDARG},  {Good, Absent, Good, kNotFound},
      {Good, Empty, Good, E_INVALIDARG},  {Good, Wrong, Good, E_INVALIDARG},  {Good, Good, Absent, E_INVALIDARG},
      {Good, Good, Wrong, E_INVALIDARG},  {Good, Good, Good, S_OK},      {Absent, Absent, Absent, kNotFound},
  };
  for (const SRow& row : rows) {
    // Each row starts with a new bag; otherwise a value stored for an earlier row could stand in
    // for one that should be absent.
    CComPtr<IPropertyMap> bag;
    ASSERT_EQ(CreatePropertyBag(&bag), S_OK);
    if (row.profile != Absent) {
      // Both variants hold an IUnknown, so the wrong one passes a check of the variant type and
      // can be told apart only by asking the object for its interface.
      CComVariant value = row.profile == Good ? CComVariant(static_cast<IUnknown*>(defaultProfile.p))
                                              : CComVariant(static_cast<IUnknown*>(colorCache.p));
      ASSERT_EQ(bag->SetSharedValue(u"DefaultProfile", &value), S_OK);
    }
    if (row.uri != Absent) {
      // The wrong URI is an object instead of a string, while the empty one has the right type but
      // no text.
      CComVariant value = row.uri == Good ? CComVariant(defaultUri)
                          : row.uri == Empty ? CComVariant(u"")
                                             : CComVariant(static_cast<IUnknown*>(colorCache.p));
      ASSERT_EQ(bag->SetSharedValue(u"DefaultProfileURI", &value), S_OK);
    }
    if (row.cache != Absent) {
      CComVariant value = row.cache == Good ? CComVariant(static_cast<IUnknown*>(colorCache.p))
                                            : CComVariant(static_cast<IUnknown*>(defaultProfile.p));
      ASSERT_EQ(bag->SetSharedValue(u"ColorCache", &value), S_OK);
    }
    IGraphicsTreeNavigator* out = kUntouched;
    EXPECT_EQ(provider->FlattenTransparency(tree, 1, bag, &out), row.expected)
        << row.profile << row.uri << row.cache;
    if (row.expected == S_OK) {
      // The marker and null are both excluded before the Release below, as calling through either
      // would crash.
      ASSERT_NE(out, kUntouched);
      ASSERT_NE(out, nullptr);
      // The raw pointer owns the reference returned by the successful call, so it is given back by
      // hand.
      out->Release();
    } else {
      EXPECT_EQ(out, kUntouched);
    }
  }
}

// Nothing is assigned to the hook here, so its initial value is what gets called. Running Optimise
// on an empty tree shows that the result works and is not just a non-null pointer.
TEST_F(TreeProvider, ThePagesDefaultHookMakesRealProviders) {
  CComPtr<IGraphicTreeProvider> made;
  ASSERT_EQ(g_createGraphicTreeProvider(&made), S_OK);
  ASSERT_TRUE(made);
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  CComPtr<IGraphicsTreeNavigator> out;
  EXPECT_EQ(made->Optimise(tree, 5, 0, &out), S_OK);
  EXPECT_TRUE(out);
}

}  // namespace
}  // namespace Korv::Testing
