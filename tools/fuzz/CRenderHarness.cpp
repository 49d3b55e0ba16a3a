/*
 * Takes one page through parsing, optional flattening, fitting to a small target and two drawings,
 * and notes in SOutcome how far it came. Run stops at the first step that fails, leaving the later
 * results at their defaults. Both drawings share one page object and its property bag, so whatever
 * the first leaves in them meets the second. Draw therefore sets the edge mode and the transform
 * anew each time, while the target and the renderer are its own.
 */
#include "CRenderHarness.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BuiltInProfiles.h"
#include "CXpsPageRenderer.h"
#include "IBitmap.h"
#include "IGraphicsTreeRenderer.h"
#include "IPageGraphics.h"
#include "IPropertyMap.h"
#include "IXPSParser.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"
#include "atl/CComVariant.h"

namespace Korv {

namespace {

const char* FormatName(EPredefinedPixelFormat format) {
  switch (format) {
    case EPredefinedPixelFormat::BGR24: return "BGR24";
    case EPredefinedPixelFormat::RGB24: return "RGB24";
    case EPredefinedPixelFormat::BGRA32: return "BGRA32";
    case EPredefinedPixelFormat::BGR48: return "BGR48";
    case EPredefinedPixelFormat::RGB48: return "RGB48";
    case EPredefinedPixelFormat::Gray8: return "Gray8";
    case EPredefinedPixelFormat::Gray16: return "Gray16";
  }
  return "?";
}

// Anti-aliasing is expressed by the property being absent, so not finding it to remove counts as
// success.
HRESULT SetAliased(IPropertyMap* bag, bool aliased) {
  if (!aliased) {
    const HRESULT hr = bag->RemoveProperty(u"DefaultAliasing");
    return hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND) ? S_OK : hr;
  }
  CComVariant value(1u);
  return bag->SetProperty(u"DefaultAliasing", &value);
}

// One drawing of page into a new white target of the given format.
HRESULT Draw(IPageGraphics* page, IPropertyMap* bag, bool aliased, EPredefinedPixelFormat id,
             const CTransformT<double>& view, SBitmapSize size) {
  HRESULT hr = SetAliased(bag, aliased);
  if (FAILED(hr)) return hr;
  SPixelFormat format{};
  hr = GetPredefinedPixelFormat(id, &format);
  if (FAILED(hr)) return hr;
  CComPtr<IBitmap> target;
  hr = CreateBitmap(format, size, SResolution{96, 96}, &target);
  if (FAILED(hr)) return hr;
  std::uint8_t white[16];
  std::memset(white, 0xFF, sizeof white);
  // The white pattern is one pixel long: 6 bytes for BGR48 at three channels of two bytes. It must
  // fit the 16-byte buffer.
  const std::uint64_t pixelSize = format.ChannelCount * format.BytesPerChannel;
  if (pixelSize == 0 || pixelSize > sizeof white) return E_UNEXPECTED;
  hr = target->Fill(white, pixelSize);
  if (FAILED(hr)) return hr;
  hr = page->SetTransform(&view);
  if (FAILED(hr)) return hr;
  CComPtr<IGraphicsTreeRenderer> renderer;
  hr = CreateGraphicsTreeRenderer(&renderer);
  if (FAILED(hr)) return hr;
  return renderer->Render(page, target);
}

}  // namespace

// A default view gives "aa BGR24, then aliased BGRA32"; flattening and zoom are added only when
// they are in use.
std::string CRenderHarness::Describe(const SView& view) {
  std::string text = std::string(view.aliasedFirst ? "aliased" : "aa") + " BGR24, then " +
                     (view.aliasedFirst ? "aa " : "aliased ") + FormatName(view.second);
  if (view.flatten) text += ", flattened";
  if (view.zoom != 1) {
    char zoom[96];
    std::snprintf(zoom, sizeof zoom, ", zoom %g at %g,%g", view.zoom, view.panX, view.panY);
    text += zoom;
  }
  return text;
}

CRenderHarness::SOutcome CRenderHarness::Run(IResourceProvider* resources, const std::u16string& base,
                                             const FuzzBytes& bytes, const SView& view) {
  SOutcome outcome;
  CComPtr<IXPSParser> parser;
  CComPtr<IPropertyMap> bag;
  outcome.parsed = CreateXPSParser(&parser, &bag);
  if (FAILED(outcome.parsed)) return outcome;
  CComPtr<IStream> stream;
  outcome.parsed = CreateMemoryStream(bytes.data(), bytes.size(), &stream);
  if (FAILED(outcome.parsed)) return outcome;
  CComPtr<IPageGraphics> page;
  const CComBSTR folder(base.c_str());
  outcome.parsed = parser->ParsePage(resources, folder, stream, &page);
  if (FAILED(outcome.parsed)) return outcome;
  // Success without a page is turned into a failure, so a successful parsed means that there was a
  // page.
  if (page == nullptr) {
    outcome.parsed = E_POINTER;
    return outcome;
  }
  if (view.flatten) {
    // As "xpsrender -T": the flat tree replaces the page's own, and a page
    // that cannot be flattened is not drawn.
    outcome.flattened = page->FlattenTransparency(FALSE);
    if (FAILED(outcome.flattened)) return outcome;
  }
  CComPtr<IPropertyMap> pageBag;
  // From here to the drawings an early return leaves reached false although parsed succeeded.
  if (FAILED(page->GetPropertyBag(&pageBag)) || pageBag == nullptr) return outcome;

  // The page fitted into the largest target, then zoomed; the target is the
  // page's bitmap at that scale, cut down to a window of kMaxSide pixels.
  SSize pageSize{};
  CTransformT<double> saved;
  if (FAILED(page->GetPageSize(&pageSize)) || FAILED(page->GetTransform(&saved))) return outcome;
  const double longest = std::max(pageSize.Width, pageSize.Height);
  // A page of 816 by 1056 gets 256 / 1056, about 0.242, and so covers about 198 by 256 pixels. An
  // infinite or non-positive longest side falls back to a scale of 1.
  const double fit = std::isfinite(longest) && longest > 0 ? kMaxSide / longest : 1;
  const double scale = fit * view.zoom;
  SBitmapSize size{kMaxSide, kMaxSide};
  const HRESULT sized = CXpsPageRenderer::PageBitmapSize(pageSize, scale, &size);
  if (sized == E_INVALIDARG) size = SBitmapSize{64, 64};
  size.Width = std::min(size.Width, kMaxSide);
  size.Height = std::min(size.Height, kMaxSide);
  CTransformT<double> transform = saved;
  // Appended, so the scale acts after the page's own transform.
  transform.Scale(scale, scale, MatrixOrderAppend);
  if (view.zoom != 1) {
    // Pan picks a share of what the window leaves uncovered. At zoom 4 a width of 816 scales to
    // about 791 pixels, leaving 535 beyond a 256 window, so a pan of 0.25 shifts the page by about
    // -134. A page narrower than the window is not moved.
    const auto offset = [&](double side, std::uint32_t window, double pan) {
      const double room = std::isfinite(side) ? scale * side - window : 0;
      return room > 0 ? -pan * room : 0.0;
    };
    transform.Translate(offset(pageSize.Width, size.Width, view.panX),
                        offset(pageSize.Height, size.Height, view.panY), MatrixOrderAppend);
  }
  outcome.reached = true;
  outcome.rendered[0] = Draw(page, pageBag, view.aliasedFirst, EPredefinedPixelFormat::BGR24, transform, size);
  // Runs even if the first drawing failed; each result is kept separately.
  outcome.rendered[1] = Draw(page, pageBag, !view.aliasedFirst, view.second, transform, size);
  page->SetTransform(&saved);
  return outcome;
}

}  // namespace Korv
