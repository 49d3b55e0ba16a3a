/*
 * Renders a page into a 24-bit image on its own thread and posts the result to a notification
 * window. A step takes the current page from the settings, makes sure there is a renderer, brings
 * the page's property bag in line with the settings, posts the page size, draws under a temporary
 * transform, posts the image and pauses; without a page it just pauses. The renderer pointer is
 * guarded by m_rendererLock, so that OnStopping can abort a render in progress. A failed check
 * leaves the step as an exception.
 */
#include "CRenderProcess.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "CCritSecLock.h"
#include "CException.h"
#include "CFileLockStream.h"
#include "CTransformT.h"
#include "EMatrixOrder.h"
#include "IPropertyMap.h"
#include "SPixelFormat.h"
#include "atl/CComBSTR.h"
#include "atl/CComVariant.h"
#include "com/ComClasses.h"
#include "ui/DibSection.h"

namespace Korv {

namespace {

// The bag's answer for a name it does not hold; ApplySettings takes it as a missing value, not as
// a failure.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// The screen resolution every page is rendered at.
constexpr SResolution kScreenResolution{96.0, 96.0};

// A 32-bit integer value of the bag, or false for any other type.
bool Read32(const VARIANT& value, std::uint32_t* out) {
  // Signed and unsigned types are reduced to the same 32 bits, so a stored value compares equal
  // whichever of them it was stored as.
  switch (value.vt) {
    case VT_I4: *out = static_cast<std::uint32_t>(value.lVal); return true;
    case VT_UI4: *out = value.ulVal; return true;
    case VT_INT: *out = static_cast<std::uint32_t>(value.intVal); return true;
    case VT_UINT: *out = value.uintVal; return true;
    default: return false;
  }
}

// Replaces name by value: removed first, stored only when the removal worked.
// The store's own result is not looked at; false when the removal failed.
bool Replace(IPropertyMap* bag, const WCHAR* name, std::uint32_t value) {
  CComVariant variant(static_cast<unsigned int>(value), VT_UI4);
  if (FAILED(bag->RemoveProperty(name))) return false;
  bag->SetProperty(name, &variant);
  return true;
}

// Restores the page's transform when a render ends, also by a failure.
class CTransformRestore {
 public:
  CTransformRestore(IPageGraphics* page, const CTransformT<double>& saved) : m_page(page), m_saved(saved) {}
  ~CTransformRestore() {
    // The result is dropped: this may run while an exception unwinds, and a second one would end
    // the program.
    if (m_page != nullptr) m_page->SetTransform(&m_saved);
  }
  // Restores now, reporting a failure; the destructor then does nothing.
  void Restore() {
    IPageGraphics* page = m_page;
    // Cleared before the call, so a failure thrown below does not make the destructor try again.
    m_page = nullptr;
    KORV_CHECK_HR(page->SetTransform(&m_saved));
  }

 private:
  IPageGraphics* m_page;
  CTransformT<double> m_saved;
};

}  // namespace

CRenderProcess::CRenderProcess() = default;

CRenderProcess::~CRenderProcess() = default;

HRESULT CRenderProcess::ComputeImageSize(double width, double height, LONG zoomPercent, UINT* imageWidth,
                                         UINT* imageHeight) {
  if (imageWidth == nullptr || imageHeight == nullptr) return E_POINTER;
  if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0) || zoomPercent <= 0) {
    return E_INVALIDARG;
  }
  // The half is added before scaling and so grows with the zoom: a side of 100 gives floor(1.5 ×
  // 100.5) = 150 at 150 percent, but 1005 at 1000 percent.
  const double scale = zoomPercent / 100.0;
  // In double, so a huge page or zoom cannot overflow an integer; a side that
  // truncates to 0 still gets one pixel.
  double sides[2] = {std::floor(scale * (width + 0.5)), std::floor(scale * (height + 0.5))};
  for (double& side : sides) {
    if (side < 1) side = 1;
    // Tested before the casts below, since converting a double that does not fit the integer type
    // is undefined.
    if (!(side <= INT_MAX)) return E_OUTOFMEMORY;
  }
  if (sides[0] * sides[1] > static_cast<double>(PagePixelLimit)) return E_OUTOFMEMORY;
  *imageWidth = static_cast<UINT>(sides[0]);
  *imageHeight = static_cast<UINT>(sides[1]);
  return S_OK;
}

QImage CRenderProcess::CreateImage(int width, int height) { return CreateDibSection24(width, height); }

void CRenderProcess::ThreadInit() {
  KORV_CHECK_HR(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // Set after the success, so ThreadExit calls CoUninitialize just for an initialisation that
  // worked.
  m_comInitialised = true;
}

void CRenderProcess::ThreadStep() {
  KORV_CHECK(GetNotificationWindow() != nullptr, E_PENDING);
  ++m_steps;
  m_busy.exchange(1);
  CComPtr<IPageGraphics> page;
  // Attach takes over the reference that GetPage returns, without adding another.
  page.Attach(m_settings.GetPage());
  if (page == nullptr) {
    m_busy.exchange(0);
    Pause();
    return;
  }
  CreateRenderer();
  RenderPage(page);
}

// COM objects are let go before CoUninitialize. The renderer is detached under the lock, so
// OnStopping sees either a live renderer or none, and it is released outside the lock, so that
// nobody waits for its teardown.
void CRenderProcess::ThreadExit() {
  CComPtr<IGraphicsTreeRenderer> renderer;
  {
    CCritSecLock lock(m_rendererLock);
    renderer.Attach(m_renderer.Detach());
  }
  renderer.Release();
  m_settings.SetPage(nullptr);
  if (m_comInitialised) {
    m_comInitialised = false;
    CoUninitialize();
  }
}

void CRenderProcess::OnStopping() {
  CCritSecLock lock(m_rendererLock);
  // The lock is held during the call, so ThreadExit cannot detach and release the renderer in the
  // middle of it.
  if (m_renderer != nullptr) m_renderer->Abort();
}

void CRenderProcess::CreateRenderer() {
  CCritSecLock lock(m_rendererLock);
  // Created by the first step that has a page and kept for the later ones.
  if (m_renderer == nullptr) KORV_CHECK_HR(CreateGraphicsTreeRenderer(&m_renderer));
}

// Writes just the settings that differ from the bag, in the order intent, profile, edge mode. A
// bag call that fails ends the method quietly: the remaining settings are skipped and the page is
// rendered with what the bag then holds.
void CRenderProcess::ApplySettings(IPageGraphics* page) {
  CComPtr<IPageGraphics> graphics;
  if (FAILED(page->QueryInterface(IID_IPageGraphics, reinterpret_cast<void**>(&graphics))) || graphics == nullptr) {
    return;
  }
  CComPtr<IPropertyMap> bag;
  if (FAILED(graphics->GetPropertyBag(&bag)) || bag == nullptr) return;

  // Rendering intent.
  {
    const auto intent = static_cast<std::uint32_t>(m_settings.GetIntent());
    CComVariant value;
    const HRESULT hr = bag->GetProperty(u"ColorMatchingIntent", &value);
    std::uint32_t stored = 0;
    if (hr == kNotFound || (SUCCEEDED(hr) && Read32(value, &stored) && stored != intent)) {
      if (!Replace(bag, u"ColorMatchingIntent", intent)) return;
    } else if (FAILED(hr)) {
      return;
    }
  }

  // Destination profile: the file and its path go in together.
  {
    CComVariant value;
    const HRESULT hr = bag->GetProperty(u"DestinationICCProfileURI", &value);
    if (FAILED(hr) && hr != kNotFound) return;
    // An absent path counts as empty, so a bag without a profile stays untouched when the settings
    // name none.
    std::u16string stored;
    bool known = true;
    if (SUCCEEDED(hr)) {
      if (value.vt == VT_BSTR) {
        if (value.bstrVal != nullptr) stored.assign(value.bstrVal, SysStringLen(value.bstrVal));
      } else {
        known = false;  // not a path: replaced like a different one
      }
    }
    const std::u16string path = m_settings.GetProfilePath();
    if (!known || stored != path) {
      if (FAILED(bag->RemoveProperty(u"DestinationICCProfile"))) return;
      if (FAILED(bag->RemoveProperty(u"DestinationICCProfileURI"))) return;
      if (!path.empty()) {
        // A file that no longer opens fails the render.
        CComPtr<IUnknown> file;
        file.Attach(static_cast<ILockStream*>(new CFileLockStream(path.c_str())));
        CComVariant profile(file.p);
        // The file goes in before its path. If this fails, the bag holds no path, so the next
        // render finds a difference and tries again.
        if (FAILED(bag->SetProperty(u"DestinationICCProfile", &profile))) return;
        CComBSTR uri(path.c_str());
        KORV_CHECK(uri.m_str != nullptr, E_OUTOFMEMORY);
        CComVariant uriValue(uri);
        if (FAILED(bag->SetProperty(u"DestinationICCProfileURI", &uriValue))) return;
      }
    }
  }

  // Edge mode: an absent key counts as anti-aliased.
  {
    const auto aliased = static_cast<std::uint32_t>(m_settings.GetAliased());
    CComVariant value;
    const HRESULT hr = bag->GetProperty(u"DefaultAliasing", &value);
    std::uint32_t stored = 0;
    if (hr == kNotFound) {
      stored = 0;
    } else if (FAILED(hr)) {
      return;
    } else if (!Read32(value, &stored)) {
      // The complement differs from the wanted value whatever that is, which forces the
      // replacement below.
      stored = ~aliased;  // another type: replaced
    }
    if (stored != aliased) Replace(bag, u"DefaultAliasing", aliased);
  }
}

void CRenderProcess::RenderPage(IPageGraphics* page) {
  KORV_CHECK_POINTER(page);
  CComPtr<IGraphicsTreeRenderer> renderer;
  {
    // A reference of its own is taken under the lock, but the render runs without it; otherwise
    // OnStopping would wait for the very render it wants to abort.
    CCritSecLock lock(m_rendererLock);
    renderer = m_renderer;
  }
  KORV_CHECK(renderer != nullptr, E_PENDING);

  ApplySettings(page);

  // Rotation and zoom are read once, so the size, the transform and the posted percent agree even
  // if the settings change meanwhile.
  const LONG rotation = m_settings.GetRotation();
  const LONG zoom = m_settings.GetZoom();
  SSize size;
  KORV_CHECK_HR(page->GetPageSize(&size));
  double w = size.Width;
  double h = size.Height;
  UINT width = 0;
  UINT height = 0;
  // Refused before anything is posted or allocated.
  KORV_CHECK_HR(ComputeImageSize(w, h, zoom, &width, &height));
  const bool sideways = rotation == 90 || rotation == 270;
  // The size posted is that of the turned page, without zoom: 600 by 800 at 90 degrees is reported
  // as 800 by 600.
  m_pageWidth.store(sideways ? h : w);
  m_pageHeight.store(sideways ? w : h);
  PostPageSize(GetNotificationWindow(), m_pageWidth.load(), m_pageHeight.load());

  CTransformT<double> saved;
  KORV_CHECK_HR(page->GetTransform(&saved));
  CTransformT<double> working = saved;
  // Turning about the origin moves the page out of the image, and the translation brings it back.
  // At 90 degrees with a height of 800, the corner (0, 800) turns to (-800, 0) and is moved to (0,
  // 0). A quarter turn also swaps the sides of the bitmap.
  switch (rotation) {
    case 0:
      break;
    case 90:
      working.Translate(h, 0, MatrixOrderPrepend);
      std::swap(width, height);
      std::swap(w, h);
      break;
    case 180:
      working.Translate(w, h, MatrixOrderPrepend);
      break;
    case 270:
      working.Translate(0, w, MatrixOrderPrepend);
      std::swap(width, height);
      std::swap(w, h);
      break;
    default:
      break;
  }
  // Prepended after the translation, the rotation acts on page points before it. The zoom is
  // appended and acts last, so it scales the offsets too.
  working.Rotate(static_cast<double>(rotation), MatrixOrderPrepend);
  working.Scale(zoom / 100.0, zoom / 100.0, MatrixOrderAppend);
  // Set up before the transform is changed, so any failure from here on puts the saved one back.
  CTransformRestore restore(page, saved);
  KORV_CHECK_HR(page->SetTransform(&working));

  SPixelFormat format;
  KORV_CHECK_HR(GetPredefinedPixelFormat(EPredefinedPixelFormat::BGR24, &format));
  CComPtr<IBitmap> bitmap;
  KORV_CHECK_HR(CreateBitmap(format, SBitmapSize{width, height}, kScreenResolution, &bitmap));
  KORV_CHECK_HR(bitmap->GetPixelFormat(&format));
  const std::uint64_t pixelSize = format.ChannelCount * format.BytesPerChannel;
  unsigned char white[16];
  // Fill reads one pixel from white, so a pixel must fit its 16 bytes; with every byte 0xFF it
  // does not matter how many are used.
  KORV_CHECK(pixelSize != 0 && pixelSize <= sizeof white, E_UNEXPECTED);
  std::memset(white, 0xFF, sizeof white);
  KORV_CHECK_HR(bitmap->Fill(white, pixelSize));

  // An aborted render returns normally with what was drawn so far.
  KORV_CHECK_HR(renderer->Render(page, bitmap));
  // Restored by hand here so that a failure is reported, which the destructor could not do.
  restore.Restore();

  QImage image = CopyToImage(bitmap);
  // Lowered before the post, so the receiver of the image finds the flag already cleared.
  m_busy.exchange(0);
  PostRenderDone(GetNotificationWindow(), static_cast<UINT>(zoom), std::move(image));
  Pause();
}

QImage CRenderProcess::CopyToImage(IBitmap* bitmap) {
  SBitmapSize size;
  KORV_CHECK_HR(bitmap->GetSize(&size));
  KORV_CHECK(size.Width <= INT_MAX && size.Height <= INT_MAX, E_UNEXPECTED);
  // Without an image nothing could be posted and the same render would run
  // again for ever: the step fails instead.
  QImage image = CreateImage(static_cast<int>(size.Width), static_cast<int>(size.Height));
  KORV_CHECK(!image.isNull(), E_OUTOFMEMORY);
  std::uint64_t stride = 0;
  KORV_CHECK_HR(bitmap->GetStride(&stride));
  void* data = nullptr;
  std::uint64_t bytes = 0;
  KORV_CHECK_HR(bitmap->Lock(&data, &bytes));
  // Unlocks on every way out once Lock has succeeded, also when a check below throws.
  struct SUnlock {
    IBitmap* bitmap;
    ~SUnlock() { bitmap->Unlock(); }
  } unlock{bitmap};
  // Three bytes a pixel, the layout of the BGR24 bitmap and of the 24-bit image.
  const std::uint64_t rowBytes = std::uint64_t{size.Width} * 3;
  const auto imageRowBytes = static_cast<std::uint64_t>(image.bytesPerLine());
  // The bitmap's rows must lie inside its memory and fit the image's rows.
  KORV_CHECK(stride != 0 && rowBytes <= stride && rowBytes <= imageRowBytes, E_UNEXPECTED);
  if (size.Height != 0) {
    // Checks the end of the last row by division, as a product could overflow: 10 rows of 300
    // bytes at a stride of 304 need 9 × 304 + 300 = 3036 bytes.
    KORV_CHECK(data != nullptr && rowBytes <= bytes && (size.Height - 1) <= (bytes - rowBytes) / stride,
               E_UNEXPECTED);
  }
  const auto* source = static_cast<const unsigned char*>(data);
  unsigned char* target = image.bits();
  for (std::uint32_t y = 0; y < size.Height; ++y) {
    // Copies the pixels without the padding; source and target then advance by their own strides,
    // which may differ.
    std::memcpy(target, source, rowBytes);
    source += stride;
    target += imageRowBytes;
  }
  return image;
}

}  // namespace Korv
