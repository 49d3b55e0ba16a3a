/*
 * Feeds a package file through a lock stream into the XPS processor, then asks its provider for
 * parts until it gets a null one. Each fixed page is read whole into memory and, once read, shown
 * to the visitor and parsed if asked. A page that fails to read or parse keeps its HRESULT in its
 * own SPage and the walk goes on, while a failed KORV_CHECK_HR ends the run.
 */
#include "CPackagePages.h"

#include "CException.h"
#include "CFileLockStream.h"
#include "CResourceProvider.h"
#include "CSequentialStreamOnPrintReadStream.h"
#include "ILockStream.h"
#include "IXPSParser.h"
#include "IXPSProcessor.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"

namespace Korv {

namespace {

// The whole page stream in memory.
HRESULT ReadPage(IFixedPage* page, std::vector<std::uint8_t>& bytes) {
  CComPtr<IPrintReadStream> stream;
  HRESULT hr = page->GetStream(&stream);
  if (FAILED(hr)) return hr;
  if (!stream) return E_POINTER;
  std::uint8_t buffer[65536];
  // An empty read ends the loop as well, so a stream that never sets end cannot keep it spinning.
  for (;;) {
    ULONG read = 0;
    BOOL end = FALSE;
    hr = stream->ReadBytes(buffer, sizeof(buffer), &read, &end);
    if (FAILED(hr)) return hr;
    bytes.insert(bytes.end(), buffer, buffer + read);
    if (end || read == 0) return S_OK;
  }
}

}  // namespace

HRESULT CPackagePages::Run(const char16_t* path, bool parse, std::vector<SPage>& pages, const PageVisitor& visit,
                           const ResourceVisitor& resourcesVisit) {
  KORV_TRY {
    CComPtr<IStream> file;
    file.Attach(new CFileLockStream(path));
    CComPtr<IXPSProcessor> processor;
    KORV_CHECK_HR(CreateXPSProcessor(&processor));
    KORV_CHECK_HR(processor->SetStreams(file, nullptr));
    CComPtr<IXpsDocumentProvider> provider;
    KORV_CHECK_HR(processor->GetProvider(&provider));
    CComPtr<IResourceProvider> resources;
    resources.Attach(new CResourceProvider(processor));
    CComPtr<IXPSParser> parser;
    CComPtr<IPropertyMap> bag;
    if (parse) KORV_CHECK_HR(CreateXPSParser(&parser, &bag));
    for (;;) {
      CComPtr<IUnknown> part;
      KORV_CHECK_HR(provider->GetXpsPart(&part));
      if (!part) break;
      CComPtr<IFixedPage> page;
      // A part that is not a fixed page is passed over and gets no entry in pages.
      if (FAILED(part->QueryInterface(IID_IFixedPage, reinterpret_cast<void**>(&page))) || !page) continue;
      SPage result;
      CComBSTR uri;
      if (SUCCEEDED(page->GetUri(&uri)) && uri) result.uri.assign(uri.View());
      std::vector<std::uint8_t> bytes;
      result.hr = ReadPage(page, bytes);
      if (SUCCEEDED(result.hr)) {
        if (visit) visit(result.uri, bytes);
        if (parse) {
          CComPtr<ILockStream> stream;
          KORV_CHECK_HR(CreateLockStream(0, &stream));
          ULONG written = 0;
          if (!bytes.empty()) KORV_CHECK_HR(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
          const std::size_t slash = result.uri.rfind(u'/');
          // The base keeps its last slash: "/Documents/1/Pages/1.fpage" gives
          // "/Documents/1/Pages/", and a name without a slash gives an empty base.
          CComBSTR base(std::u16string_view(result.uri).substr(0, slash == std::u16string::npos ? 0 : slash + 1));
          CComPtr<IPageGraphics> graphics;
          result.hr = parser->ParsePage(resources, base, stream, &graphics);
        }
      }
      pages.push_back(std::move(result));
    }
    if (resourcesVisit) resourcesVisit(resources);
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
