#include "CDocumentProcessor.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "CCritSecLock.h"
#include "CException.h"
#include "CFileLockStream.h"
#include "CPageStreamAdapter.h"
#include "CResourceProvider.h"
#include "IXPSParser.h"
#include "atl/CComBSTR.h"
#include "com/ComClasses.h"
#include "com/ErrorInfo.h"
#include "com/Unicode.h"

namespace Korv {

namespace {

// Throws a failed result with the description the failing call left in the
// thread's error object, so that it reaches the UI thread with the result.
void ThrowDescribed(HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  const std::u16string description = TakeErrorDescription();
  if (description.empty()) KORV_THROW(hr);
  KORV_THROW_DESC(hr, description.c_str());
}

}  // namespace

CDocumentProcessor::CDocumentProcessor() = default;

CDocumentProcessor::~CDocumentProcessor() {
  // The thread's ThreadExit released all of this when a thread ran; what is
  // left was never taken by one.
  ClearPages();
  ReleaseDocumentObjects();
}

void CDocumentProcessor::Open(const std::u16string& path) {
  std::error_code error;
  const bool exists = !path.empty() && std::filesystem::exists(std::filesystem::path(Utf16ToUtf8(path)), error);
  KORV_CHECK(exists, E_INVALIDARG);
  ResumeIfSuspended();
  Pause();
  WaitIdle();
  m_path = path;
  m_openPending.exchange(1);
  Go();
}

IPageGraphics* CDocumentProcessor::GetPage(std::size_t index) {
  CCritSecLock lock(m_pagesLock);
  if (index >= m_pages.size()) return nullptr;
  IPageGraphics* page = m_pages[index];
  page->AddRef();
  return page;
}

std::size_t CDocumentProcessor::GetPageCount() {
  CCritSecLock lock(m_pagesLock);
  return m_pages.size();
}

std::u16string CDocumentProcessor::BaseUriOf(const std::u16string& partName) {
  const std::size_t slash = partName.find_last_of(u'/');
  if (slash == std::u16string::npos) return u"/";
  return partName.substr(0, slash + 1);
}

void CDocumentProcessor::CreatePageParser() {
  CComPtr<IXPSParser> parser;
  CComPtr<IPropertyMap> bag;
  KORV_CHECK_HR(CreateXPSParser(&parser, &bag));
  KORV_CHECK_POINTER(parser.p);
  // The bag is the parser's; the render worker configures it through the pages.
  SetPageParser(parser);
}

IPageGraphics* CDocumentProcessor::ParseMarkup(BSTR baseUri, IUnknown* markup) {
  CComPtr<IXPSParser> parser;
  KORV_CHECK(PageParser() != nullptr, E_UNEXPECTED);
  KORV_CHECK_HR(PageParser()->QueryInterface(IID_IXPSParser, reinterpret_cast<void**>(&parser)));
  CComPtr<IResourceProvider> provider;
  provider.Attach(new CResourceProvider(Processor()));
  CComPtr<IPageGraphics> page;
  ThrowDescribed(parser->ParsePage(provider, baseUri, markup, &page));
  return page.Detach();
}

void CDocumentProcessor::ThreadInit() {
  KORV_CHECK_HR(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  m_comInitialised = true;
}

void CDocumentProcessor::ThreadStep() {
  KORV_CHECK(GetNotificationWindow() != nullptr, E_PENDING);
  if (m_path.empty()) return;
  if (m_openPending.load() == 1) {
    OpenFile();
    m_openPending.exchange(0);
  }
  ParseNextPage();
}

void CDocumentProcessor::ThreadExit() {
  // The package reader turned this thread into a fiber; its provider must be
  // released here, on the same thread.
  ClearPages();
  ReleaseDocumentObjects();
  if (m_comInitialised) {
    m_comInitialised = false;
    CoUninitialize();
  }
}

void CDocumentProcessor::OpenFile() {
  ClearPages();
  CComPtr<IStream> file;
  file.Attach(new CFileLockStream(m_path.c_str()));
  // The processor and then its provider hold the file; it closes with them.
  CreateParser(file);
}

void CDocumentProcessor::CreateParser(IStream* stream) {
  KORV_CHECK_POINTER(stream);
  ReleaseDocumentObjects();
  KORV_CHECK_HR(CreateXPSProcessor(&m_processor));
  CreatePageParser();
  KORV_CHECK_HR(m_processor->SetStreams(stream, nullptr));
  KORV_CHECK_HR(m_processor->GetProvider(&m_provider));
}

void CDocumentProcessor::ParseNextPage() {
  CComPtr<IUnknown> part;
  ThrowDescribed(m_provider->GetXpsPart(&part));
  if (part == nullptr) {
    m_openPending.exchange(1);
    PostDocumentProgress(GetNotificationWindow(), 1, static_cast<UINT>(GetPageCount()));
    // The thread waits at its next WaitGo.
    Pause();
    return;
  }
  CComPtr<IFixedPage> fixedPage;
  if (FAILED(part->QueryInterface(IID_IFixedPage, reinterpret_cast<void**>(&fixedPage))) || fixedPage == nullptr) {
    return;  // the sequence, a document or a resource
  }
  part.Release();
  CComPtr<IPageGraphics> page;
  page.Attach(ParsePage(fixedPage));
  fixedPage.Release();
  KORV_CHECK(page != nullptr, E_UNEXPECTED);
  UINT count = 0;
  {
    CCritSecLock lock(m_pagesLock);
    m_pages.reserve(m_pages.size() + 1);
    m_pages.push_back(page);
    page.p->AddRef();
    count = static_cast<UINT>(m_pages.size());
  }
  PostDocumentProgress(GetNotificationWindow(), 0, count);
}

IPageGraphics* CDocumentProcessor::ParsePage(IFixedPage* fixedPage) {
  KORV_CHECK_POINTER(fixedPage);
  CComPtr<IPrintReadStream> stream;
  KORV_CHECK_HR(fixedPage->GetStream(&stream));
  KORV_CHECK_POINTER(stream);
  CComPtr<ISequentialStream> markup;
  markup.Attach(new CPageStreamAdapter(stream));
  CComBSTR partName;
  KORV_CHECK_HR(fixedPage->GetUri(&partName));
  const std::u16string name = partName.m_str == nullptr ? std::u16string()
                                                        : std::u16string(partName.m_str, SysStringLen(partName.m_str));
  CComBSTR baseUri(BaseUriOf(name).c_str());
  KORV_CHECK(baseUri.m_str != nullptr, E_OUTOFMEMORY);
  return ParseMarkup(baseUri, markup);
}

void CDocumentProcessor::ClearPages() {
  std::vector<IPageGraphics*> pages;
  {
    CCritSecLock lock(m_pagesLock);
    pages.swap(m_pages);
  }
  for (IPageGraphics* page : pages) page->Release();
}

void CDocumentProcessor::ReleaseDocumentObjects() {
  m_provider.Release();
  m_pageParser.Release();
  m_processor.Release();
}

}  // namespace Korv
