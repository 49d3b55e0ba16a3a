// The capability check: the order in which nodes are asked, the pass-through
// copy, refusals by bit and by word, the unused bits ignored, and a refusal
// that writes no tree.
#include <functional>

#include "TreeProcessorsTestSupport.h"

namespace Korv::Testing {
namespace {

// Logs every node it is asked about and lets a test set record fields.
class CRecordingCapability final : public CUnknownImplT<IPDLCapability> {
 public:
  HRESULT CheckPath(IGraphicPath* path, SPDLPathFeatures* features) override {
    seen.push_back(path);
    // The record must arrive cleared for every node. Otherwise a feature set for one node could
    // cause the refusal of a later one.
    EXPECT_EQ(features->Flags0 | features->Word0 | features->Word1 | features->Flags1 | features->Flags2, 0u);
    // The hook fills in the features first and the common result is returned afterwards, so a test
    // can have the call succeed and still report a feature that leads to refusal.
    if (onPath) onPath(*features);
    return result;
  }
  HRESULT CheckCanvas(IGraphicCanvas* canvas, SPDLCanvasFeatures* features) override {
    seen.push_back(canvas);
    EXPECT_EQ(features->Flags0 | features->Flags1, 0);
    if (onCanvas) onCanvas(*features);
    return result;
  }
  HRESULT CheckGlyphs(IGraphicGlyphs* glyphs, SPDLGlyphsFeatures* features) override {
    seen.push_back(glyphs);
    EXPECT_EQ(features->Flags0 | features->Word0 | features->Flags1, 0u);
    if (onGlyphs) onGlyphs(*features);
    return result;
  }

  // The pointers hold no reference, so the tree that was checked must stay alive while they are
  // compared.
  std::vector<IGraphic*> seen;
  std::function<void(SPDLPathFeatures&)> onPath;
  std::function<void(SPDLCanvasFeatures&)> onCanvas;
  std::function<void(SPDLGlyphsFeatures&)> onGlyphs;
  // Returned for all three kinds of node, so a failure set here already stops the check at the
  // first node.
  HRESULT result = S_OK;

 private:
  [[no_unique_address]] CLiveCountT<CRecordingCapability> m_live;
};

class PDLCheckTree : public TreeProcessorsTest {
 protected:
  void SetUp() override {
    TreeProcessorsTest::SetUp();
    // Attach takes over the new object's reference without adding another.
    capability.Attach(new CRecordingCapability());
  }
  void TearDown() override {
    capability.Release();
    TreeProcessorsTest::TearDown();
  }
  // root > [path, canvas > [glyphs, canvas > [path]], path]
  CComPtr<IGraphicsTreeNavigator> Page(bool withCanvases = true) {
    // With canvases there are six nodes below the root, asked in the order path, canvas, glyphs,
    // canvas, path, path. Without them only the two outer paths remain.
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    const SSize size(300, 400);
    EXPECT_EQ(root->SetPageSize(&size), S_OK);
    EXPECT_EQ(root->SetOpacity(0.75), S_OK);
    AddPath(tree, root);
    if (withCanvases) {
      CComPtr<IGraphicCanvas> canvas = AddCanvas(tree, root);
      CComPtr<IGraphicGlyphs> glyphs;
      EXPECT_EQ(factory->CreateGlyphs(&glyphs), S_OK);
      EXPECT_EQ(tree->AppendChild(canvas, glyphs), S_OK);
      CComPtr<IGraphicCanvas> inner = AddCanvas(tree, canvas);
      AddPath(tree, inner);
    }
    AddPath(tree, root);
    return tree;
  }
  HRESULT Check(IGraphicsTreeNavigator* tree, CComPtr<IGraphicsTreeNavigator>& out) {
    // The marker shows whether the output was written. On success out takes over the returned
    // reference; on failure the pointer must still be the marker.
    IGraphicsTreeNavigator* raw = kUntouched;
    const HRESULT hr = provider->CheckPDL(tree, capability, &raw);
    if (SUCCEEDED(hr)) {
      out.Attach(raw);
    } else {
      EXPECT_EQ(raw, kUntouched);
    }
    return hr;
  }

  CComPtr<CRecordingCapability> capability;
};

// Depth-first order derived here: the node, then its children.
void Order(IGraphicsTreeNavigator* tree, IGraphic* node, std::vector<IGraphic*>& out) {
  // The starting node is not added, so a list begun at the root leaves the root out, just as the
  // check never asks about it.
  for (const CComPtr<IGraphic>& child : ChildrenOf(tree, node)) {
    out.push_back(child);
    Order(tree, child, out);
  }
}

TEST_F(PDLCheckTree, EveryNodeIsAskedInOrderAndThePageIsCopied) {
  CComPtr<IGraphicsTreeNavigator> tree = Page();
  std::vector<IGraphic*> expected;
  Order(tree, RootOf(tree), expected);
  CComPtr<IGraphicsTreeNavigator> out;
  ASSERT_EQ(Check(tree, out), S_OK);
  ASSERT_EQ(capability->seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(SameObject(capability->seen[i], expected[i])) << i;
  // The dump also covers the page size and the opacity of 0.75 set on the root, so these have to
  // reach the copy.
  EXPECT_EQ(Dump(out), Dump(tree));
  std::vector<IGraphic*> copied;
  Order(out, RootOf(out), copied);
  ASSERT_EQ(copied.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(SameObject(copied[i], expected[i])) << i;
  // Only the root is a new object; the nodes below it are shared between both trees, as the loop
  // above shows.
  EXPECT_NE(RootOf(out).p, RootOf(tree).p);
}

TEST_F(PDLCheckTree, RefusalsByBitAndWord) {
  // The asked column includes the node that is refused, after which the check stops: 1 for the
  // first path, 2 for the outer canvas, 3 for the glyphs, and 6 when the whole page passes. In the
  // first row the canvas hook is set but never runs, because the page has no canvas. The unused
  // masks are exact: 0xF8 is bits 3 to 7 of a path's Flags0, and 0xFC is bits 2 to 7 of a glyph
  // run's.
  struct SRow {
    const char* name;
    std::function<void(CRecordingCapability&)> set;
    bool canvases;
    HRESULT expected;
    std::size_t asked;
  } rows[] = {
      {"canvas bit 1, no canvas", [](auto& c) { c.onCanvas = [](auto& f) { f.Flags0 = 2; }; }, false, S_OK, 2},
      {"canvas bit 1", [](auto& c) { c.onCanvas = [](auto& f) { f.Flags0 = 2; }; }, true, E_NOTIMPL, 2},
      {"path word", [](auto& c) { c.onPath = [](auto& f) { f.Word1 = 0x100; }; }, true, E_NOTIMPL, 1},
      {"path bit 2", [](auto& c) { c.onPath = [](auto& f) { f.Flags0 = 4; }; }, true, E_NOTIMPL, 1},
      {"path bit 3 unused", [](auto& c) { c.onPath = [](auto& f) { f.Flags0 = 0xF8; }; }, true, S_OK, 6},
      {"path bit 7 unused", [](auto& c) { c.onPath = [](auto& f) { f.Flags1 = 0x80; f.Flags2 = 0x80; }; }, true,
       S_OK, 6},
      {"glyph bit 7 unused", [](auto& c) { c.onGlyphs = [](auto& f) { f.Flags1 = 0x80; f.Flags0 = 0xFC; }; }, true,
       S_OK, 6},
      {"glyph word", [](auto& c) { c.onGlyphs = [](auto& f) { f.Word0 = 1; }; }, true, E_NOTIMPL, 3},
      {"canvas bit 7 unused", [](auto& c) { c.onCanvas = [](auto& f) { f.Flags1 = 0x80; }; }, true, S_OK, 6},
      {"canvas bit 6", [](auto& c) { c.onCanvas = [](auto& f) { f.Flags1 = 0x40; }; }, true, E_NOTIMPL, 2},
      {"failure", [](auto& c) { c.result = E_ACCESSDENIED; }, true, E_ACCESSDENIED, 1},
  };
  for (const SRow& row : rows) {
    capability.Release();
    // A new object for each row starts with an empty seen list, no hooks and S_OK, so nothing
    // carries over from the row before.
    capability.Attach(new CRecordingCapability());
    row.set(*capability);
    CComPtr<IGraphicsTreeNavigator> tree = Page(row.canvases);
    CComPtr<IGraphicsTreeNavigator> out;
    EXPECT_EQ(Check(tree, out), row.expected) << row.name;
    EXPECT_EQ(capability->seen.size(), row.asked) << row.name;
  }
}

}  // namespace
}  // namespace Korv::Testing
