/*
 * Turns the fixed pages of a package into bitmaps. Open builds the chain of processor, part
 * provider, resource provider and parser; NextPage draws parts from the provider and sends a
 * page's bytes through the parser; Render draws the parsed page. Open has to come first: until it
 * has made what they need, the other steps answer E_PENDING. The property bag is made anew with
 * each parser, so SetAliased must be repeated after every Open.
 */
#include "CXpsPageRenderer.h"

#include <cmath>

#include "CException.h"
#include "CFileLockStream.h"
#include "CResourceProvider.h"
#include "CSequentialStreamOnPrintReadStream.h"
#include "atl/CComBSTR.h"
#include "atl/CComVariant.h"
#include "com/ErrorInfo.h"
#include "com/Unicode.h"

namespace Korv {

CXpsPageRenderer::CXpsPageRenderer() = default;
CXpsPageRenderer::~CXpsPageRenderer() = default;

HRESULT CXpsPageRenderer::OpenFileStream(const std::string& path, IStream** file) {
  if (file == nullptr) return E_POINTER;
  // The caller's pointer is written only once the stream is constructed, so a failed open leaves
  // it as it was. KORV_CATCH_RETURN also supplies the result of the normal path, which is why no
  // return follows it.
  KORV_TRY {
    const std::u16string widePath = Utf8ToUtf16(path);
    CComPtr<IStream> opened;
    opened.Attach(new CFileLockStream(widePath.c_str()));
    *file = opened.Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CXpsPageRenderer::OpenFile(const std::string& path) {
  CComPtr<IStream> file;
  const HRESULT hr = OpenFileStream(path, &file);
  return FAILED(hr) ? hr : Open(file);
}

HRESULT CXpsPageRenderer::Open(IStream* file) {
  // A null file is refused before anything is released, so a package already open stays usable.
  // After that the provider goes before its processor and the page count restarts at 0. The
  // graphics renderer does not depend on the package and is kept from one Open to the next.
  KORV_TRY {
    KORV_CHECK_POINTER(file);
    m_provider.Release();
    m_processor.Release();
    m_pageNumber = 0;
    KORV_CHECK_HR(CreateXPSProcessor(&m_processor));
    KORV_CHECK_HR(m_processor->SetStreams(file, nullptr));
    KORV_CHECK_HR(m_processor->GetProvider(&m_provider));
    KORV_CHECK_POINTER(m_provider.p);
    m_resources.Attach(new CResourceProvider(m_processor));
    m_parser.Release();
    m_bag.Release();
    KORV_CHECK_HR(CreateXPSParser(&m_parser, &m_bag));
    if (!m_renderer) KORV_CHECK_HR(CreateGraphicsTreeRenderer(&m_renderer));
  }
  KORV_CATCH_RETURN
}

HRESULT CXpsPageRenderer::SetAliased(bool aliased) {
  if (!m_bag) return E_PENDING;
  if (!aliased) {
    const HRESULT hr = m_bag->RemoveProperty(u"DefaultAliasing");
    // Removing a setting that was not there is the wanted state already, so that answer counts as
    // success.
    return hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND) ? S_OK : hr;
  }
  CComVariant value(1u);
  return m_bag->SetProperty(u"DefaultAliasing", &value);
}

HRESULT CXpsPageRenderer::NextPage(IPageGraphics** page, HRESULT* pageResult, bool parse) {
  if (page == nullptr || pageResult == nullptr) return E_POINTER;
  *page = nullptr;
  *pageResult = S_OK;
  // Cleared on every call, so that an old text is not paired with a later failure.
  m_failureDescription.clear();
  if (!m_provider) return E_PENDING;
  KORV_TRY {
    for (;;) {
      CComPtr<IUnknown> part;
      const HRESULT walked = m_provider->GetXpsPart(&part);
      // Fetched before the check below, which leaves the block on failure.
      if (FAILED(walked)) m_failureDescription = Utf16ToUtf8(TakeErrorDescription());
      KORV_CHECK_HR(walked);
      if (!part) return S_FALSE;
      CComPtr<IFixedPage> fixedPage;
      if (FAILED(part->QueryInterface(IID_IFixedPage, reinterpret_cast<void**>(&fixedPage))) || !fixedPage)
        continue;
      // Counted before parsing, so a broken page keeps its number: if page 2 fails, the next one
      // is still page 3.
      ++m_pageNumber;
      if (!parse) return S_OK;
      *pageResult = [&]() -> HRESULT {
        // This inner block keeps a page's failure away from the outer one: it becomes *pageResult
        // while NextPage returns S_OK and the walk can go on. Relative resource names are resolved
        // against the folder of the page, so "/Pages/1.fpage" gives the base "/Pages/"; a name
        // without a slash gives an empty base.
        KORV_TRY {
          CComBSTR uri;
          KORV_CHECK_HR(fixedPage->GetUri(&uri));
          const std::u16string_view name = uri ? uri.View() : std::u16string_view();
          const std::size_t slash = name.rfind(u'/');
          CComBSTR base(name.substr(0, slash == std::u16string_view::npos ? 0 : slash + 1));
          CComPtr<IPrintReadStream> stream;
          KORV_CHECK_HR(fixedPage->GetStream(&stream));
          KORV_CHECK_POINTER(stream.p);
          HRESULT made = S_OK;
          CComPtr<ISequentialStream> bytes;
          bytes.Attach(new CSequentialStreamOnPrintReadStream(stream, &made));
          KORV_CHECK_HR(made);
          const HRESULT parsed = m_parser->ParsePage(m_resources, base, bytes, page);
          if (FAILED(parsed)) m_failureDescription = Utf16ToUtf8(TakeErrorDescription());
          KORV_CHECK_HR(parsed);
          KORV_CHECK_POINTER(*page);
        }
        KORV_CATCH_RETURN
      }();
      return S_OK;
    }
  }
  KORV_CATCH_RETURN
}

HRESULT CXpsPageRenderer::OpenPart(const char16_t* uri, IStream** stream) {
  if (uri == nullptr || stream == nullptr) return E_POINTER;
  if (!m_resources) return E_PENDING;
  EXPSResourceKind kind = ResourceKind_Other;
  CComBSTR folder;
  return m_resources->OpenPart(uri, u"/", &kind, stream, &folder);
}

HRESULT CXpsPageRenderer::PageBitmapSize(const SSize& page, double scale, SBitmapSize* size) {
  if (size == nullptr) return E_POINTER;
  // Written as a negated comparison so that a scale that is not a number is refused too.
  if (!(scale > 0) || std::isnan(page.Width) || std::isnan(page.Height)) return E_INVALIDARG;
  // A page of 816 x 1056 gives 816 x 1056 at scale 1 and 1633 x 2113 at scale 2, from 2 x 816.5
  // and 2 x 1056.5.
  double sides[2] = {std::trunc(scale * (page.Width + 0.5)), std::trunc(scale * (page.Height + 0.5))};
  for (double& side : sides) {
    // Lifts tiny and negative sides to one pixel: a width of 10 at scale 0.05 gives 0.525,
    // truncated to 0, then 1.
    if (!(side >= 1)) side = 1;
    // Also keeps an infinite side away from the conversion below.
    if (side > static_cast<double>(PagePixelLimit)) return E_OUTOFMEMORY;
  }
  // Multiplied in double, where two sides that each pass the limit cannot overflow.
  if (sides[0] * sides[1] > static_cast<double>(PagePixelLimit)) return E_OUTOFMEMORY;
  *size = SBitmapSize{static_cast<std::uint32_t>(sides[0]), static_cast<std::uint32_t>(sides[1])};
  return S_OK;
}

HRESULT CXpsPageRenderer::Render(IPageGraphics* page, double scale, IBitmap** bitmap) {
  if (page == nullptr || bitmap == nullptr) return E_POINTER;
  if (!m_renderer) return E_PENDING;
  CTransformT<double> saved;
  // The scale is appended, so it acts after the page's own transform. The drawing result is held
  // back until the saved transform is set again; checking it earlier would leave a failed page
  // scaled. The bitmap is handed over last, so a failure leaves *bitmap untouched. Its resolution
  // stays 96 dpi at any scale, because the scale lies in the transform and the pixel size.
  KORV_TRY {
    SSize pageSize;
    KORV_CHECK_HR(page->GetPageSize(&pageSize));
    SBitmapSize size;
    KORV_CHECK_HR(PageBitmapSize(pageSize, scale, &size));
    KORV_CHECK_HR(page->GetTransform(&saved));
    CTransformT<double> view = saved;
    view.Scale(scale, scale, MatrixOrderAppend);
    SPixelFormat format{};
    KORV_CHECK_HR(GetPredefinedPixelFormat(EPredefinedPixelFormat::BGR24, &format));
    CComPtr<IBitmap> made;
    KORV_CHECK_HR(CreateBitmap(format, size, SResolution{96, 96}, &made));
    const std::uint8_t white[3] = {0xFF, 0xFF, 0xFF};
    KORV_CHECK_HR(made->Fill(white, sizeof(white)));
    KORV_CHECK_HR(page->SetTransform(&view));
    const HRESULT rendered = m_renderer->Render(page, made);
    KORV_CHECK_HR(page->SetTransform(&saved));
    KORV_CHECK_HR(rendered);
    *bitmap = made.Detach();
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
