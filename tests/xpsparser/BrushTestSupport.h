// Helpers for the brush element tests: markup of a page whose resources hold
// a snippet, brushes fetched from a parsed dictionary, and the canonical text
// of one brush (a path holding it as its fill, dumped).
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "CTreeDump.h"
#include "IGraphicPath.h"
#include "IGraphicRoot.h"
#include "PageTestSupport.h"
#include "ParserTestSupport.h"

namespace BrushTest {

// A page whose FixedPage.Resources dictionary holds body.
inline std::string InResources(const std::string& body) {
  return PageTest::Page("<FixedPage.Resources><ResourceDictionary>" + body +
                        "</ResourceDictionary></FixedPage.Resources>");
}

inline CComPtr<Korv::IDataBrush> BrushOf(PageTest::SHandler& h, const std::u16string& key) {
  CComPtr<Korv::IDataBrush> brush;
  const auto outcome = ParserTest::Catch([&] { brush = h->GetStaticBrush(ParserTest::View(key)); });
  EXPECT_EQ(outcome.hr, S_OK) << ParserTest::Narrow(key);
  return brush;
}

// The dump of a one-path tree filled with brush, without its first two lines
// (root and path), un-indented by two levels.
inline std::string DumpBrush(Korv::CTreeDump& dump, Korv::IDataBrush* brush) {
  if (brush == nullptr) return "<null>";
  CComPtr<Korv::IGraphicsTreeFactory> factory;
  EXPECT_EQ(Korv::CreateGraphicsTreeFactory(&factory), S_OK);
  CComPtr<Korv::IGraphicRoot> root;
  CComPtr<Korv::IGraphicPath> path;
  CComPtr<Korv::IGraphicsTreeNavigator> navigator;
  EXPECT_EQ(factory->CreateRoot(&root), S_OK);
  EXPECT_EQ(factory->CreatePath(&path), S_OK);
  EXPECT_EQ(factory->CreateNavigator(root, &navigator), S_OK);
  EXPECT_EQ(navigator->AppendChild(root, path), S_OK);
  EXPECT_EQ(path->SetFill(brush), S_OK);
  const std::string text = dump.Dump(navigator);
  std::string out;
  std::size_t at = 0;
  int line = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (line++ >= 2) out += text.substr(at + 4, end - at - 4) + "\n";
    at = end + 1;
  }
  return out;
}

inline std::string DumpBrush(Korv::IDataBrush* brush) {
  Korv::CTreeDump dump;
  return DumpBrush(dump, brush);
}

}  // namespace BrushTest
