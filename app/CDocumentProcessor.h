// The document worker. Its thread opens the document file, makes the package
// reader's processor and the page parser, takes the package's parts one per
// step, parses every fixed page into a page object, appends it to the page
// list and tells the receiver after each page and at the end. The UI thread
// reads pages from the list by index.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "CCritSec.h"
#include "CWorkThreadT.h"
#include "IPageGraphics.h"
#include "IXPSProcessor.h"
#include "atl/CComPtr.h"
#include "com/OleAuto.h"
#include "pipeline/XpsParts.h"

namespace Korv {

class CDocumentProcessor : public CWorkThreadT<CDocumentProcessor> {
 public:
  static constexpr UINT kFailureMessage = WM_DOCUMENT_FAILED;

  CDocumentProcessor();
  // The thread must have been stopped. Releases only what no thread took.
  virtual ~CDocumentProcessor();

  // UI thread: starts the document at path. E_INVALIDARG, with nothing changed,
  // when nothing exists at path; otherwise the worker is paused, the path and
  // the open-pending flag are set and the worker goes. A path that exists but
  // cannot be read as a file fails on the worker (WM_DOCUMENT_FAILED).
  void Open(const std::u16string& path);

  // Any thread: the page at a zero-based index with a reference for the caller,
  // or null outside the list. The test and the read are one step under the
  // page-list lock, so a list emptied meanwhile is never read out of bounds.
  IPageGraphics* GetPage(std::size_t index);
  std::size_t GetPageCount();

  // 1 before the first step of a document, after its last part and after a
  // stop: the next step would read the document from the start.
  LONG GetOpenPending() const { return m_openPending.load(); }

  // The folder part of a part name: up to and including its last "/", or "/"
  // when it has none.
  static std::u16string BaseUriOf(const std::u16string& partName);

 protected:
  // The page parser of one document. The base keeps it as an IUnknown and
  // releases it with the processor; a derived worker may supply another.
  virtual void CreatePageParser();
  // Parses one page's markup (an IUnknown answering ISequentialStream) with the
  // document's parser, opening referenced parts through the processor; returns
  // the page with one reference. Failures are thrown.
  virtual IPageGraphics* ParseMarkup(BSTR baseUri, IUnknown* markup);

  // One fixed page into a page object (with one reference); throws.
  IPageGraphics* ParsePage(IFixedPage* fixedPage);

  IXPSProcessor* Processor() const { return m_processor; }
  IUnknown* PageParser() const { return m_pageParser; }
  void SetPageParser(IUnknown* parser) { m_pageParser = parser; }

 private:
  friend class CWorkThreadT<CDocumentProcessor>;

  void ThreadInit();
  void ThreadStep();
  void ThreadExit();
  void OnStopping() {}
  void OnStopped() { m_openPending.exchange(1); }

  void OpenFile();
  void CreateParser(IStream* stream);
  void ParseNextPage();
  void ClearPages();
  void ReleaseDocumentObjects();

  std::u16string m_path;
  CComPtr<IXPSProcessor> m_processor;
  CComPtr<IXpsDocumentProvider> m_provider;
  CComPtr<IUnknown> m_pageParser;
  std::vector<IPageGraphics*> m_pages;  // one reference each
  CCritSec m_pagesLock;
  bool m_comInitialised = false;
  std::atomic<LONG> m_openPending{1};
};

}  // namespace Korv
