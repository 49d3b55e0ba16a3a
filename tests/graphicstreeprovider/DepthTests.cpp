// Every processor walks a chain of a thousand nested canvases (one recursion
// per level) without trouble.
#include "CStrokeGraphicsTreeProcessor.h"
#include "IResourceCache.h"
#include "TreeProcessorsTestSupport.h"

namespace Korv::Testing {
namespace {

using TreeProcessorDepth = TreeProcessorsTest;

// Reports S_OK for each kind of node and leaves the features argument unwritten, so CheckPDL has
// to walk the whole chain with no node refused by the capability.
class CPassAll final : public CUnknownImplT<IPDLCapability> {
 public:
  HRESULT CheckPath(IGraphicPath*, SPDLPathFeatures*) override { return S_OK; }
  HRESULT CheckCanvas(IGraphicCanvas*, SPDLCanvasFeatures*) override { return S_OK; }
  HRESULT CheckGlyphs(IGraphicGlyphs*, SPDLGlyphsFeatures*) override { return S_OK; }
};

// Gives the cached colour match the same destination for each object: intent 0, a one-byte profile
// stream and a fixed URI.
class CFixedSelector final : public CUnknownImplT<IObjectColorMatchSelector, IID_IObjectColorMatchSelector> {
 public:
  HRESULT SetObjectType(std::uint32_t, std::uint32_t, std::uint32_t) override { return S_OK; }
  HRESULT SetPixelFormat(const SPixelFormat*) override { return S_OK; }
  HRESULT GetDestinationProfile(std::int32_t* intent, ISequentialStream** profile, BSTR* uri) override {
    *intent = 0;
    // Detach passes the stream's reference to the caller through the out parameter; without it the
    // local pointer would release the stream on return.
    CComPtr<ILockStream> stream = StreamOf({1});
    *profile = stream.Detach();
    *uri = SysAllocString(u"/deep.icc");
    return S_OK;
  }
};

TEST_F(TreeProcessorDepth, AThousandLevelsPassEveryProcessor) {
  constexpr int kDepth = 1000;
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphic> parent = root.p;
  CComPtr<IGraphicCanvas> first;
  for (int level = 0; level < kDepth; ++level) {
    CComPtr<IGraphicCanvas> canvas = AddCanvas(tree, parent);
    // Odd levels are translucent, so 500 of the 1000 canvases (1, 3, ... 999) carry 0.5 and the
    // others add nothing to the product.
    if (level % 2 == 1) { ASSERT_EQ(canvas->SetOpacity(0.5), S_OK); }
    // Keeps the outermost canvas, so the subtree taken from it still spans the full depth.
    if (!first) first = canvas;
    parent = canvas.p;
  }
  CComPtr<IGraphicPath> leaf = AddPath(tree, parent, SRect(0, 0, 4, 4));
  ASSERT_EQ(leaf->SetStroke(NewStroke()), S_OK);
  ASSERT_EQ(leaf->SetOpacity(0.5), S_OK);

  const SRect rect(0, 0, 10, 10);
  CComPtr<IGraphicsTreeNavigator> bounded, sub, pdl, strokes;
  ASSERT_EQ(provider->CreateBoundedTree(tree, &rect, &bounded), S_OK);
  ASSERT_EQ(provider->CreateSubTree(tree, first, &sub), S_OK);
  CComPtr<CPassAll> capability;
  capability.Attach(new CPassAll());
  ASSERT_EQ(provider->CheckPDL(tree, capability, &pdl), S_OK);
  ASSERT_EQ(provider->ConvertStrokes(tree, 0, &strokes), S_OK);
  // From here the passes work in place on the stroke-converted tree, each one taking what the one
  // before left.
  ASSERT_EQ(provider->MatchColors(strokes, EColorMatchingIntent::Perceptual, otherUri, otherProfile), S_OK);
  CComPtr<IResourceCache> resources;
  ASSERT_EQ(CreateResourceCache(&resources), S_OK);
  CComPtr<CFixedSelector> selector;
  selector.Attach(new CFixedSelector());
  ASSERT_EQ(provider->MatchColorsWithCache(strokes, resources, selector), S_OK);
  ASSERT_EQ(provider->ConvertCurvesToLines(strokes), S_OK);
  // Level 0 keeps every canvas; level 5 folds the whole chain into the leaf.
  CComPtr<IGraphicsTreeNavigator> kept, folded;
  ASSERT_EQ(provider->Optimise(strokes, 0, 0, &kept), S_OK);
  ASSERT_EQ(provider->Optimise(kept, 5, 0, &folded), S_OK);
  const std::vector<CComPtr<IGraphic>> top = ChildrenOf(folded, RootOf(folded));
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0]->GetType(), EGraphicType::Canvas);  // the group of the split translucent path
  // 500 canvases and the leaf give 0.5^501, about 1.5e-151. Products of powers of two are exact at
  // that size, so the tiny tolerance amounts to equality and one lost or doubled factor fails.
  EXPECT_NEAR(top[0]->GetOpacity(), std::pow(0.5, kDepth / 2 + 1), 1e-300);
}

}  // namespace
}  // namespace Korv::Testing
