// The render worker. Each step writes the render copy's colour and edge
// settings into the document's property bag, works out the image size and the
// view transform for the zoom and rotation, renders the page with the graphics
// tree renderer into a white 24-bit image and posts that image to the receiver,
// which then owns it. The UI thread pauses the worker and waits for idle before
// it overwrites the render copy (Settings()), then lets it go.
#pragma once

#include <QImage>

#include <atomic>
#include <cstdint>

#include "CCritSec.h"
#include "CRenderSettings.h"
#include "CWorkThreadT.h"
#include "IBitmap.h"
#include "IGraphicsTreeRenderer.h"
#include "IPageGraphics.h"
#include "atl/CComPtr.h"

namespace Korv {

class CRenderProcess : public CWorkThreadT<CRenderProcess> {
 public:
  static constexpr UINT kFailureMessage = WM_RENDER_FAILED;

  CRenderProcess();
  // The thread must have been stopped. Releases what no thread released.
  virtual ~CRenderProcess();

  // The render copy. The UI thread writes it only while the worker is paused
  // and idle.
  CRenderSettings& Settings() { return m_settings; }

  // 1 from the start of a render step until its result is posted, or until
  // the worker is stopped; readable from any thread.
  LONG GetBusy() const { return m_busy.load(); }

  // The number of render steps the worker has begun, over all its threads.
  unsigned GetStepCount() const { return m_steps.load(); }

  // The size of the last rendered page after rotation, in page units.
  double GetPageWidth() const { return m_pageWidth.load(); }
  double GetPageHeight() const { return m_pageHeight.load(); }

  // The image size for a page of width × height units at zoom percent:
  // each side zoom / 100 × (side + 0.5), truncated, computed in double; a side
  // that comes to 0 is 1 pixel. E_INVALIDARG for a side or zoom that is not
  // finite and positive, E_OUTOFMEMORY when the image would have more pixels
  // than the renderer's page limit or a side beyond what an image can hold.
  static HRESULT ComputeImageSize(double width, double height, LONG zoomPercent, UINT* imageWidth,
                                  UINT* imageHeight);

 protected:
  // The image the rendered pixels are copied into: zero-filled, 24 bits a
  // pixel, rows padded to 4 bytes; null when it cannot be made.
  virtual QImage CreateImage(int width, int height);

 private:
  friend class CWorkThreadT<CRenderProcess>;

  void ThreadInit();
  void ThreadStep();
  void ThreadExit();
  // Aborts a running render, so the stop handshake does not wait for all of it.
  void OnStopping();
  void OnStopped() { m_busy.exchange(0); }

  void CreateRenderer();
  void RenderPage(IPageGraphics* page);
  void ApplySettings(IPageGraphics* page);
  QImage CopyToImage(IBitmap* bitmap);

  CComPtr<IGraphicsTreeRenderer> m_renderer;  // under m_rendererLock
  std::atomic<double> m_pageWidth{0};
  std::atomic<double> m_pageHeight{0};
  bool m_comInitialised = false;
  std::atomic<LONG> m_busy{0};
  std::atomic<unsigned> m_steps{0};
  CRenderSettings m_settings;
  CCritSec m_rendererLock;
  HRESULT m_rendererLockResult = S_OK;
};

}  // namespace Korv
