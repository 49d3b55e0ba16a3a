// Small helpers shared by the page handler and page parser tests: a document
// (parser, bag, fake provider), page markup, streams, and a compact picture of
// a built tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuiltInProfiles.h"
#include "CFakeResourceProvider.h"
#include "CXPSSaxParser.h"
#include "IGraphicIterator.h"
#include "IXPSParser.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"
#include "com/ErrorInfo.h"
#include "com/Unicode.h"

namespace PageTest {

inline constexpr const char* kXps = "http://schemas.microsoft.com/xps/2005/06";
inline constexpr const char* kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr const char* kKey = "http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key";

// A FixedPage in the XPS default namespace around body.
inline std::string Page(const std::string& body, const std::string& attributes = "") {
  return std::string("<FixedPage xmlns=\"") + kXps + "\" xmlns:x=\"" + kKey + "\" xmlns:mc=\"" + kMc +
         "\" Width=\"100\" Height=\"100\"" + attributes + ">" + body + "</FixedPage>";
}

// A dictionary part in the XPS default namespace around body.
inline std::string Dictionary(const std::string& body) {
  return std::string("<ResourceDictionary xmlns=\"") + kXps + "\" xmlns:x=\"" + kKey + "\">" + body +
         "</ResourceDictionary>";
}

inline CComPtr<IStream> StreamOf(const std::string& text) {
  CComPtr<IStream> stream;
  EXPECT_EQ(Korv::CreateMemoryStream(text.data(), text.size(), &stream), S_OK);
  return stream;
}

// One document: its parser, bag and fake provider.
struct SDocument {
  CComPtr<Korv::IXPSParser> parser;
  CComPtr<IPropertyMap> bag;
  CComPtr<Korv::CFakeResourceProvider> provider;

  SDocument() {
    EXPECT_EQ(Korv::CreateXPSParser(&parser, &bag), S_OK);
    provider.Attach(new Korv::CFakeResourceProvider);
  }

  // The description the last parse left in the thread's error object, as UTF-8.
  std::string description;

  HRESULT ParsePage(const std::string& markup, Korv::IPageGraphics** page = nullptr,
                    const char16_t* base = u"/Documents/1/Pages/") {
    CComPtr<Korv::IPageGraphics> made;
    const CComBSTR baseUri(base);
    const HRESULT hr = parser->ParsePage(provider, baseUri, StreamOf(markup), &made);
    description = Utf16ToUtf8(TakeErrorDescription());
    if (page != nullptr) *page = made.Detach();
    return hr;
  }
};

// A page handler of a document, parsed over markup.
struct SHandler {
  Korv::CXPSSaxParser* handler = nullptr;
  CComPtr<Korv::IXPSSaxParser> holder;
  HRESULT hr = E_FAIL;
  // What the parse left in the thread's error object, as UTF-8.
  std::string description;

  SHandler(SDocument& document, const std::string& markup, const char16_t* base = u"/Documents/1/Pages/",
           std::int32_t precision = 0) {
    const CComBSTR baseUri(base);
    handler = new Korv::CXPSSaxParser(document.provider, document.bag, baseUri, precision);
    holder.Attach(handler);
    hr = handler->Parse(StreamOf(markup));
    description = Utf16ToUtf8(TakeErrorDescription());
  }
  Korv::CXPSSaxParser* operator->() const { return handler; }
  std::int32_t Count(Korv::EParseCounter counter) const { return handler->Statistics()[counter]; }
};

// The tree under node, in letters: R root, C canvas, P path, G glyphs, with
// children in brackets: "R[C[C]C]".
inline std::string Shape(Korv::IGraphicsTreeNavigator* navigator, Korv::IGraphic* node) {
  static const char kLetters[] = "RCPG";
  const auto type = static_cast<int>(node->GetType());
  std::string out(1, type >= 0 && type < 4 ? kLetters[type] : '?');
  CComPtr<Korv::IGraphicIterator> children;
  if (FAILED(navigator->GetChildren(node, &children, Korv::EGraphicType::All)) || !children) return out;
  std::string inner;
  for (;;) {
    Korv::IGraphic* child = nullptr;
    ULONG fetched = 0;
    if (FAILED(children->Next(1, &child, &fetched)) || fetched == 0) break;
    inner += Shape(navigator, child);
    child->Release();
  }
  return inner.empty() ? out : out + "[" + inner + "]";
}

inline std::string Shape(Korv::IGraphicsTreeNavigator* navigator) {
  if (navigator == nullptr) return "";
  CComPtr<Korv::IGraphic> root;
  if (FAILED(navigator->GetRoot(&root)) || !root) return "";
  return Shape(navigator, root);
}

inline std::string Shape(const SHandler& h) {
  CComPtr<Korv::IGraphicsTreeNavigator> navigator;
  if (FAILED(h.handler->GetNavigator(&navigator))) return "";
  return Shape(navigator);
}

}  // namespace PageTest
