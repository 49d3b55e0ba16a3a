// Aids of the tree processor tests: a fixture with a factory, a provider and
// a colour cache, small builders of trees made through the factory, and a
// forwarding factory that fails its Nth call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CTreeDump.h"
#include "ColorTestSupport.h"
#include "GraphicsTreeTestSupport.h"
#include "IGraphicTreeProvider.h"
#include "PathStrokeTestSupport.h"

namespace Korv::Testing {

// The value a failing operation must leave in its out-pointer.
inline IGraphicsTreeNavigator* const kUntouched = reinterpret_cast<IGraphicsTreeNavigator*>(0x10);

class TreeProcessorsTest : public ColorMatchedTest {
 protected:
  void SetUp() override {
    ColorMatchedTest::SetUp();
    ASSERT_EQ(CreateGraphicTreeProvider(&provider), S_OK);
  }
  void TearDown() override {
    provider.Release();
    ColorMatchedTest::TearDown();
  }

  // A new root with a navigator over it.
  CComPtr<IGraphicsTreeNavigator> NewTree(IGraphicRoot** rootOut = nullptr) {
    CComPtr<IGraphicRoot> root;
    EXPECT_EQ(factory->CreateRoot(&root), S_OK);
    CComPtr<IGraphicsTreeNavigator> nav;
    EXPECT_EQ(factory->CreateNavigator(root, &nav), S_OK);
    if (rootOut != nullptr) *rootOut = root.Detach();
    return nav;
  }
  static CComPtr<IGraphic> RootOf(IGraphicsTreeNavigator* nav) {
    CComPtr<IGraphic> root;
    EXPECT_EQ(nav->GetRoot(&root), S_OK);
    return root;
  }
  CComPtr<IGraphicCanvas> AddCanvas(IGraphicsTreeNavigator* nav, IGraphic* parent) {
    CComPtr<IGraphicCanvas> canvas;
    EXPECT_EQ(factory->CreateCanvas(&canvas), S_OK);
    EXPECT_EQ(nav->AppendChild(parent, canvas), S_OK);
    return canvas;
  }
  // A colour of ours: 8-bit sRGB, opaque unless alpha is below 255.
  CComPtr<IColorMatchedColor> NewColor(std::uint8_t red = 10, std::uint8_t alpha = 255) {
    CComPtr<IColorMatchedColor> color;
    EXPECT_EQ(factory->CreateColorMatchedColor(cache, defaultUri, defaultProfile, converter, &color), S_OK);
    const std::uint8_t bytes[4] = {red, 20, 30, alpha};
    const SPixelFormat format = Format(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::RGB);
    EXPECT_EQ(color->SetColor(bytes, sizeof(bytes), &format), S_OK);
    return color;
  }
  CComPtr<IDataPath> RectData(SRect rect) { return MakeDataPath(factory, MakeRectGeometry(&rect)); }
  // A path with a rectangle's data and, when asked, a colour fill.
  CComPtr<IGraphicPath> NewPath(SRect rect, bool fill = true) {
    CComPtr<IGraphicPath> path;
    EXPECT_EQ(factory->CreatePath(&path), S_OK);
    EXPECT_EQ(path->SetData(RectData(rect)), S_OK);
    if (fill) { EXPECT_EQ(path->SetColor(NewColor()), S_OK); }
    return path;
  }
  CComPtr<IGraphicPath> AddPath(IGraphicsTreeNavigator* nav, IGraphic* parent, SRect rect = SRect(0, 0, 10, 10),
                                bool fill = true) {
    CComPtr<IGraphicPath> path = NewPath(rect, fill);
    EXPECT_EQ(nav->AppendChild(parent, path), S_OK);
    return path;
  }
  // A stroke of the given thickness painted with brush (or a colour).
  CComPtr<IDataStroke> NewStroke(IDataBrush* brush = nullptr, double thickness = 1) {
    CComPtr<IDataStroke> stroke;
    EXPECT_EQ(factory->CreateStroke(&stroke), S_OK);
    EXPECT_EQ(stroke->SetThickness(thickness), S_OK);
    if (brush != nullptr) {
      EXPECT_EQ(stroke->SetFill(brush), S_OK);
    } else {
      EXPECT_EQ(stroke->SetColor(NewColor(99)), S_OK);
    }
    return stroke;
  }
  CComPtr<IDataBrush> SolidBrush() {
    CComPtr<IDataBrushSolid> brush;
    EXPECT_EQ(factory->CreateSolidBrush(&brush), S_OK);
    EXPECT_EQ(brush->SetColor(NewColor(50)), S_OK);
    return CComPtr<IDataBrush>(brush.p);
  }
  CComPtr<IDataBrush> VisualBrush(IGraphicsTreeNavigator* visual) {
    CComPtr<IDataBrushVisual> brush;
    EXPECT_EQ(factory->CreateVisualBrush(&brush), S_OK);
    EXPECT_EQ(brush->SetVisual(visual), S_OK);
    const SRect box(0, 0, 10, 10);
    EXPECT_EQ(brush->SetViewbox(&box), S_OK);
    EXPECT_EQ(brush->SetViewport(&box), S_OK);
    return CComPtr<IDataBrush>(brush.p);
  }
  // A visual tree of one filled path.
  CComPtr<IGraphicsTreeNavigator> SmallVisual() {
    CComPtr<IGraphicsTreeNavigator> visual = NewTree();
    AddPath(visual, RootOf(visual));
    return visual;
  }

  std::string Dump(IGraphicsTreeNavigator* nav) {
    CTreeDump dump;
    return dump.Dump(nav);
  }

  CComPtr<IGraphicTreeProvider> provider;
};

// Only the node lines of a dump (root, canvas, path, glyphs), without the
// data objects under them.
inline std::string NodeLines(const std::string& dump) {
  std::string out;
  std::size_t start = 0;
  while (start < dump.size()) {
    std::size_t end = dump.find('\n', start);
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(start, end - start);
    const std::size_t text = line.find_first_not_of(' ');
    if (text != std::string::npos) {
      const std::string word = line.substr(text, line.find(' ', text) - text);
      if (word == "root" || word == "canvas" || word == "path" || word == "glyphs") out += line + "\n";
    }
    start = end + 1;
  }
  return out;
}

// The children of node in order.
inline std::vector<CComPtr<IGraphic>> ChildrenOf(IGraphicsTreeNavigator* nav, IGraphic* node) {
  std::vector<CComPtr<IGraphic>> out;
  CComPtr<IGraphicIterator> it;
  EXPECT_EQ(nav->GetChildren(node, &it, EGraphicType::All), S_OK);
  for (;;) {
    CComPtr<IGraphic> child;
    ULONG fetched = 0;
    it->Next(1, &child, &fetched);
    if (fetched == 0) break;
    out.push_back(child);
  }
  return out;
}

template <class T>
CComPtr<T> As(IUnknown* object, const IID& iid) {
  CComPtr<T> out;
  EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
  return out;
}

// Pointer identity of two interfaces of one object.
inline bool SameObject(IUnknown* a, IUnknown* b) {
  CComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua.p == ub.p;
}

}  // namespace Korv::Testing
