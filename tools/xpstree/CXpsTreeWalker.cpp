/*
 * Pulls parts from the package provider one by one and writes a line and a dump for each fixed
 * page wanted. Walk creates the processor, resource provider and parser once and lends them to
 * ParsePage. Failures stop at two levels: ParsePage prints its own and returns normally, while one
 * in Walk ends the loop and sets the exit code.
 */
#include "CXpsTreeWalker.h"

#include <cstdio>
#include <string>

#include "CException.h"
#include "CResourceProvider.h"
#include "CSequentialStreamOnPrintReadStream.h"
#include "IPageGraphics.h"
#include "IXPSProcessor.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"
#include "com/Unicode.h"

namespace Korv {

namespace {

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

int CXpsTreeWalker::Walk(IStream* file) {
  HRESULT hr = S_OK;
  KORV_TRY {
    CComPtr<IXPSProcessor> processor;
    KORV_CHECK_HR(CreateXPSProcessor(&processor));
    KORV_CHECK_HR(processor->SetStreams(file, nullptr));
    CComPtr<IXpsDocumentProvider> provider;
    KORV_CHECK_HR(processor->GetProvider(&provider));
    CComPtr<IResourceProvider> resources;
    resources.Attach(new CResourceProvider(processor));
    CComPtr<IXPSParser> parser;
    CComPtr<IPropertyMap> bag;
    KORV_CHECK_HR(CreateXPSParser(&parser, &bag));
    // One dump for the document: objects its caches share between pages
    // carry one label.
    CTreeDump dump;
    std::uint32_t number = 0;
    for (;;) {
      CComPtr<IUnknown> part;
      KORV_CHECK_HR(provider->GetXpsPart(&part));
      // A null part with a success code marks the end of the package.
      if (!part) break;
      CComPtr<IFixedPage> page;
      // Other parts are skipped before the count, so number counts fixed pages only.
      if (FAILED(part->QueryInterface(IID_IFixedPage, reinterpret_cast<void**>(&page))) || !page) continue;
      ++number;
      // The loop runs on past the chosen page, so a later provider error still gives 1.
      if (m_page == 0 || m_page == number) ParsePage(dump, parser, resources, page, number);
    }
  }
  KORV_CATCH_HR(hr)
  m_out.flush();
  return FAILED(hr) ? 1 : 0;
}

void CXpsTreeWalker::ParsePage(CTreeDump& dump, IXPSParser* parser, IResourceProvider* resources,
                               IFixedPage* page, std::uint32_t number) {
  CComBSTR uri;
  std::string name;
  if (SUCCEEDED(page->GetUri(&uri)) && uri) name = Utf16ToUtf8(uri.View());
  m_out << "page " << number << ' ' << name;
  // The page's folder resolves the names inside it.
  const std::size_t slash = name.rfind('/');
  // The slash is kept: /a/b/1.fpage gives /a/b/, and a name without one gives an empty base.
  const CComBSTR base(Utf8ToUtf16(name.substr(0, slash == std::string::npos ? 0 : slash + 1)));
  CComPtr<IPageGraphics> graphics;
  HRESULT hr = S_OK;
  KORV_TRY {
    CComPtr<IPrintReadStream> stream;
    KORV_CHECK_HR(page->GetStream(&stream));
    KORV_CHECK_POINTER(stream.p);
    HRESULT made = S_OK;
    CComPtr<ISequentialStream> input;
    input.Attach(new CSequentialStreamOnPrintReadStream(stream, &made));
    KORV_CHECK_HR(made);
    KORV_CHECK_HR(parser->ParsePage(resources, base, input, &graphics));
    KORV_CHECK_POINTER(graphics.p);
    std::string text;
    if (m_statsOnly) {
      SParseStatistics statistics;
      KORV_CHECK_HR(graphics->GetStatistics(&statistics));
      text = CTreeDump::Statistics(statistics) + "\n";
    } else {
      text = dump.Dump(graphics);
    }
    m_out << '\n' << text;
  }
  // The text is built whole before the newline goes out, so a parse or dump error lands on the
  // still open page line.
  KORV_CATCH_HR(hr)
  if (FAILED(hr)) m_out << " error " << Hex(hr) << '\n';
}

}  // namespace Korv
