// Opens an XPS package file, walks its fixed pages in package order, parses
// each with one page parser over the viewer's resource provider and renders it
// with one graphics tree renderer into a white 24-bit BGR bitmap at 96 dpi,
// scaled as asked: what the xpsrender tool does for each page, as a library
// the tests and benchmarks call too.
#pragma once

#include <cstdint>
#include <string>

#include "IBitmap.h"
#include "IGraphicsTreeRenderer.h"
#include "IPageGraphics.h"
#include "IResourceProvider.h"
#include "IXPSParser.h"
#include "IXPSProcessor.h"
#include "SBitmapSize.h"
#include "SSize.h"
#include "atl/CComPtr.h"
#include "com/Streams.h"

namespace Korv {

class CXpsPageRenderer {
 public:
  CXpsPageRenderer();
  ~CXpsPageRenderer();
  CXpsPageRenderer(const CXpsPageRenderer&) = delete;
  CXpsPageRenderer& operator=(const CXpsPageRenderer&) = delete;

  // The file at path (UTF-8) as a read-only stream; the system's failure when
  // it cannot be opened for reading.
  static HRESULT OpenFileStream(const std::string& path, IStream** file);
  // Opens the package in file: the package reader's failure when it cannot
  // start on it.
  HRESULT Open(IStream* file);
  // OpenFileStream, then Open.
  HRESULT OpenFile(const std::string& path);

  // Writes "DefaultAliasing" 1 (aliased) or removes it, in the bag all pages share.
  HRESULT SetAliased(bool aliased);

  // The next fixed page in package order. S_OK with *page parsed; S_FALSE at
  // the end (no page). A page that cannot be read or parsed is still counted:
  // its failure is in *pageResult and *page stays null. A failure of the
  // package walk itself is returned (the walk cannot go on).
  // With parse false the page is only counted (S_OK, no page).
  HRESULT NextPage(IPageGraphics** page, HRESULT* pageResult, bool parse = true);
  // The description that came with the failure of the last NextPage (returned
  // or in *pageResult), as UTF-8; empty when there was none.
  const std::string& FailureDescription() const { return m_failureDescription; }
  // A part of the opened package by its absolute name, as the page parser
  // opens its resources.
  HRESULT OpenPart(const char16_t* uri, IStream** stream);

  // Fixed pages handed out so far (1 after the first NextPage with a page).
  std::uint32_t PageNumber() const { return m_pageNumber; }

  // Renders page at scale (1 is 96 dpi) into a new white BGR24 bitmap of
  // PageBitmapSize's size. The page's transform is restored afterwards.
  HRESULT Render(IPageGraphics* page, double scale, IBitmap** bitmap);

  // The bitmap size of a page of size page at scale: each side
  // trunc(scale x (side + 0.5)) computed in double, at least 1 pixel.
  // E_INVALIDARG for a scale or side that is not a number or a scale not above
  // 0; E_OUTOFMEMORY when the bitmap would hold more than PagePixelLimit pixels.
  static HRESULT PageBitmapSize(const SSize& page, double scale, SBitmapSize* size);

 private:
  CComPtr<IXPSProcessor> m_processor;
  CComPtr<IXpsDocumentProvider> m_provider;
  CComPtr<IResourceProvider> m_resources;
  CComPtr<IXPSParser> m_parser;
  CComPtr<IPropertyMap> m_bag;
  CComPtr<IGraphicsTreeRenderer> m_renderer;
  std::uint32_t m_pageNumber = 0;
  std::string m_failureDescription;
};

}  // namespace Korv
