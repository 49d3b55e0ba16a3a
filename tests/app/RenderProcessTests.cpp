/*
 * Drives a render worker over the pages of one small document and checks the images, messages and
 * results it hands back. The document is parsed once and its pages and property bag are shared by
 * the fixture's tests, so what one test leaves in them is seen by the next. A render follows a
 * fixed order: pause the worker, wait until it is idle, assign the settings, let it go, then wait
 * for a done or failed message. Pixels are compared with a direct render of the same page, and
 * failures are read from the stored result or from what the worker's calls throw.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CDocumentProcessor.h"
#include "CRenderProcess.h"
#include "CRenderSettings.h"
#include "IBitmap.h"
#include "IGraphicsTreeRenderer.h"
#include "IPropertyMap.h"
#include "PackageFolder.h"
#include "ProviderTestSupport.h"
#include "RecordingReceiver.h"
#include "SPixelFormat.h"
#include "WorkerTestSupport.h"
#include "atl/CComVariant.h"
#include "com/Unicode.h"

namespace {

using Korv::CRenderProcess;
using Korv::CRenderSettings;
using Korv::EColorMatchingIntent;
using Korv::IPageGraphics;
using Korv::SSize;
using Korv::Testing::CPackageFolder;
using Korv::Testing::CRecordingReceiver;
using Korv::Testing::SpinUntil;
using Korv::Testing::ThrownBy;

// The result expected from the property bag for a key it does not hold.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// Builds the markup of one fixed page. std::to_string writes a double with six decimals, so 816
// becomes "816.000000".
std::string Page(double width, double height, const std::string& body) {
  return "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"" + std::to_string(width) +
         "\" Height=\"" + std::to_string(height) + "\" xml:lang=\"en-US\">" + body + "</FixedPage>";
}

// The pages of the suite's document, by index.
enum EPage : std::size_t {
  // The order must match the array in SuitePackage: an enumerator is the index there and in the
  // parsed document, and index + 1 is the number in the page's file name.
  kLetter,    // 816 × 1056, a red 100 × 100 square at the bottom-left corner
  kNarrow,    // 100 × 200, white
  kTiny,      // 5 × 5, white
  kDiagonal,  // 100 × 100, a black triangle whose long edge is a diagonal
  kHuge,      // 20000 × 20000: above the page pixel limit at zoom 100
  kBusy,      // Letter with many overlapping shapes, slow to draw
  kPageCount
};

// Makes 400 half-transparent triangles. The factors 37 and 53 with the remainders spread the
// corners over the page in a fixed pattern: shape 1 starts at (37, 53), and shape 19 wraps round
// to x = 703 - 700 = 3.
std::string BusyPage() {
  std::string body;
  for (int i = 0; i < 400; ++i) {
    const int x = (i * 37) % 700;
    const int y = (i * 53) % 950;
    body += "<Path Data=\"M " + std::to_string(x) + "," + std::to_string(y) + " L " + std::to_string(x + 300) + "," +
            std::to_string(y + 40) + " " + std::to_string(x + 90) + "," + std::to_string(y + 260) +
            " Z\" Fill=\"#80" + (i % 2 ? std::string("3366CC") : std::string("CC6633")) + "\"/>";
  }
  return Page(816, 1056, body);
}

KorvTest::Entries SuitePackage() {
  const std::string pages[kPageCount] = {
      Page(816, 1056, "<Path Data=\"M 0,956 L 100,956 100,1056 0,1056 Z\" Fill=\"#FFFF0000\"/>"),
      Page(100, 200, ""),
      Page(5, 5, ""),
      Page(100, 100, "<Path Data=\"M 0,0 L 100,0 0,100 Z\" Fill=\"#FF000000\"/>"),
      Page(20000, 20000, "<Path Data=\"M 0,0 L 10,0 10,10 Z\" Fill=\"#FF000000\"/>"),
      BusyPage(),
  };
  // The reference package supplies the surrounding parts; only the page markup is replaced below.
  KorvTest::Entries entries = KorvTest::ReferenceOrderPackage(1, kPageCount);
  for (std::size_t p = 0; p < kPageCount; ++p) {
    const std::string name = "Documents/1/Pages/" + std::to_string(p + 1) + ".fpage";
    for (auto& entry : entries) {
      // Pages are found by part name, so index 0 replaces "Documents/1/Pages/1.fpage". Entries
      // with other names keep their content.
      if (entry.first == name) entry.second = pages[p];
    }
  }
  return entries;
}

// A render worker that counts the images it is asked to make and can be told
// to fail making them.
class CCountingRenderProcess : public CRenderProcess {
 public:
  // Atomic because the worker's thread can be making an image while the test thread reads or sets
  // these.
  std::atomic<int> images{0};
  std::atomic<bool> failImages{false};

 protected:
  QImage CreateImage(int width, int height) override {
    // Counted before the failure check, so a failed attempt counts too.
    ++images;
    // A null image stands for an allocation that failed.
    if (failImages) return QImage();
    return CRenderProcess::CreateImage(width, height);
  }
};

// What one render posted, gathered by Render. A field keeps its default when its message did not
// come, so a failed render has a null image.
struct SRender {
  HRESULT result = S_OK;  // the stored result when the render failed
  QImage image;
  UINT zoom = 0;
  double pageWidth = 0;
  double pageHeight = 0;
  bool pageSizePosted = false;
};

// The document is parsed once for the whole suite; each test renders its pages
// with a fresh render worker, as the frame does: parsing paused, the render
// worker paused and idle, the settings assigned, then go.
class RenderProcess : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = new CPackageFolder;
    s_documentReceiver = new CRecordingReceiver;
    s_documents = new Korv::CDocumentProcessor;
    s_documents->SetNotificationWindow(s_documentReceiver);
    s_documents->Open(s_folder->Write("suite.xps", SuitePackage()));
    // Waits for a failure or for a last event whose first value is 1. The progress count is tested
    // before back() is called, because back() on an empty list is undefined.
    const bool finished = SpinUntil([] {
      return s_documentReceiver->Count(WM_DOCUMENT_FAILED) != 0 ||
             (s_documentReceiver->Count(WM_DOCUMENT_PROGRESS) != 0 &&
              s_documentReceiver->Events().back().first == 1);
    });
    ASSERT_TRUE(finished);
    ASSERT_EQ(s_documents->GetStoredResult(), S_OK);
  }
  static void TearDownTestSuite() {
    // The order matters: stop the parser, deliver what it has already posted while its receiver
    // still exists, then delete the parser before the receiver it points to. The folder with the
    // package goes last.
    s_documents->Stop();
    Korv::Testing::DrainEvents();
    delete s_documents;
    delete s_documentReceiver;
    delete s_folder;
  }

  void SetUp() override {
    // Stops a test early if the parsed pages do not match EPage, since the tests address pages by
    // index.
    ASSERT_EQ(s_documents->GetPageCount(), static_cast<std::size_t>(kPageCount));
    worker.SetNotificationWindow(&receiver);
  }
  void TearDown() override {
    // A worker whose render failed can throw that failure from its calls; ThrownBy catches it so
    // that the checks below still run.
    ThrownBy([&] { worker.Stop(); });
    Korv::Testing::DrainEvents();
    // Every page is left with the transform it had.
    for (std::size_t p = 0; p < kPageCount; ++p) {
      // The pages are shared by the suite, so a zoom or rotation left on one would distort the
      // renders of later tests.
      Korv::CTransformT<double> transform;
      ASSERT_EQ(PageAt(p)->GetTransform(&transform), S_OK);
      EXPECT_TRUE(transform == Korv::CTransformT<double>()) << p;
    }
  }

  static CComPtr<IPageGraphics> PageAt(std::size_t index) {
    CComPtr<IPageGraphics> page;
    // Attach takes over the reference GetPage hands out. Assigning the raw pointer would add a
    // second one and leak the page.
    page.Attach(s_documents->GetPage(index));
    EXPECT_NE(page, nullptr) << index;
    return page;
  }

  // Read from the Letter page, but the aliasing test finds there what a render of another page
  // wrote: the pages share one bag, and its keys last from test to test.
  static CComPtr<IPropertyMap> Bag() {
    CComPtr<IPropertyMap> bag;
    EXPECT_EQ(PageAt(kLetter)->GetPropertyBag(&bag), S_OK);
    return bag;
  }

  // Lets the render worker render the UI record's settings once and collects
  // what it posted.
  SRender Render(CRenderSettings& ui) {
    EXPECT_EQ(s_documents->GetOpenPending(), 1) << "parsing has ended";
    // A worker that paused itself after an earlier step must be running again before this sequence
    // starts.
    worker.ResumeIfSuspended();
    worker.Pause();
    // Pause alone is not enough: a step may still be reading the settings. Only an idle worker
    // lets them be replaced.
    worker.WaitIdle();
    worker.Settings().Assign(ui);
    // Cleared before Go, so that messages of an earlier render cannot end the wait below.
    receiver.Clear();
    worker.Go();
    EXPECT_TRUE(SpinUntil([&] {
      return receiver.Count(WM_RENDER_DONE) != 0 || receiver.Count(WM_RENDER_FAILED) != 0;
    }));
    // Delivers whatever is still queued, so that a second done or failed message would show up in
    // the count at the end.
    Korv::Testing::DrainEvents();
    SRender render;
    for (const auto& event : receiver.Events()) {
      if (event.type == WM_PAGE_SIZE) {
        render.pageSizePosted = true;
        render.pageWidth = event.width;
        render.pageHeight = event.height;
      } else if (event.type == WM_RENDER_DONE) {
        render.image = event.image;
        render.zoom = event.first;
      } else if (event.type == WM_RENDER_FAILED) {
        // The result is read from the worker, which keeps it after the step has failed.
        render.result = worker.GetStoredResult();
      }
    }
    EXPECT_EQ(receiver.Count(WM_RENDER_DONE) + receiver.Count(WM_RENDER_FAILED), 1u);
    return render;
  }

  // Renders with settings that are at their defaults except for page, zoom and rotation.
  SRender RenderPage(EPage page, LONG zoom = 100, LONG rotation = 0) {
    CRenderSettings ui;
    ui.SetPage(PageAt(page));
    ui.SetZoom(zoom);
    ui.SetRotation(rotation);
    return Render(ui);
  }

  // The page rendered straight through a renderer into a white 24-bit bitmap
  // of the given size, with the page's own transform: the rows, each
  // width × 3 bytes.
  static std::vector<std::vector<std::uint8_t>> DirectRows(IPageGraphics* page, UINT width, UINT height) {
    CComPtr<Korv::IGraphicsTreeRenderer> renderer;
    EXPECT_EQ(Korv::CreateGraphicsTreeRenderer(&renderer), S_OK);
    Korv::SPixelFormat format;
    EXPECT_EQ(Korv::GetPredefinedPixelFormat(Korv::EPredefinedPixelFormat::BGR24, &format), S_OK);
    CComPtr<Korv::IBitmap> bitmap;
    // At 96 dpi one page unit, 1/96 inch, covers one pixel, so an 816 unit wide page fills 816
    // pixels.
    EXPECT_EQ(Korv::CreateBitmap(format, {width, height}, {96, 96}, &bitmap), S_OK);
    const std::uint8_t white[3] = {255, 255, 255};
    // A page draws only its own shapes, so the background has to be white beforehand to match the
    // worker's image.
    EXPECT_EQ(bitmap->Fill(white, 3), S_OK);
    EXPECT_EQ(renderer->Render(page, bitmap), S_OK);
    std::uint64_t stride = 0;
    EXPECT_EQ(bitmap->GetStride(&stride), S_OK);
    void* data = nullptr;
    std::uint64_t size = 0;
    EXPECT_EQ(bitmap->Lock(&data, &size), S_OK);
    std::vector<std::vector<std::uint8_t>> rows;
    for (UINT y = 0; y < height; ++y) {
      // Rows lie a stride apart, which can exceed width × 3. Only the pixel bytes are copied, so
      // padding stays out of the comparison.
      const auto* row = static_cast<const std::uint8_t*>(data) + y * stride;
      rows.emplace_back(row, row + std::size_t{width} * 3);
    }
    // Unlocked only after the rows are copied, since the data pointer belongs to the lock.
    bitmap->Unlock();
    return rows;
  }

  // Compares pixel bytes and ignores row padding. The height is checked but the width is not: the
  // rows must come from a render of the image's own width, or the comparison could read past a
  // scan line.
  static bool SameRows(const QImage& image, const std::vector<std::vector<std::uint8_t>>& rows) {
    if (static_cast<std::size_t>(image.height()) != rows.size()) return false;
    for (int y = 0; y < image.height(); ++y) {
      if (std::memcmp(image.constScanLine(y), rows[y].data(), rows[y].size()) != 0) return false;
    }
    return true;
  }

  // Shared by the suite, created in SetUpTestSuite and deleted in TearDownTestSuite.
  static CPackageFolder* s_folder;
  static CRecordingReceiver* s_documentReceiver;
  static Korv::CDocumentProcessor* s_documents;

  // Declared before the worker, so it is still alive while the worker that posts to it is
  // destroyed.
  CRecordingReceiver receiver;
  CCountingRenderProcess worker;
};

CPackageFolder* RenderProcess::s_folder = nullptr;
CRecordingReceiver* RenderProcess::s_documentReceiver = nullptr;
Korv::CDocumentProcessor* RenderProcess::s_documents = nullptr;

// Blue, green, red of the pixel at (x, y).
struct SPixel {
  int b, g, r;
};
// Reads three bytes per pixel in the order of Format_BGR888: x = 5 starts at byte 15. There is no
// range check, so x and y must lie inside the image.
SPixel PixelAt(const QImage& image, int x, int y) {
  const std::uint8_t* p = image.constScanLine(y) + 3 * x;
  return {p[0], p[1], p[2]};
}
// The limits leave room for small shifts from colour conversion and blending.
bool IsRed(SPixel p) { return p.r > 200 && p.g < 40 && p.b < 40; }
bool IsWhite(SPixel p) { return p.r > 245 && p.g > 245 && p.b > 245; }

// --- The settings record ---------------------------------------------------

ULONG References(IUnknown* object) {
  const ULONG count = object->AddRef();
  object->Release();
  return count - 1;
}

TEST_F(RenderProcess, SettingsEqualsComparesEveryField) {
  CComPtr<IPageGraphics> page = PageAt(kLetter);
  CComPtr<IPageGraphics> other = PageAt(kNarrow);
  CRenderSettings base;
  base.SetPage(page);
  // A lower-case path, so that the rows below can differ from it by case alone or by being empty.
  base.SetProfilePath(u"a.icc");
  struct SCase {
    const char* name;
    std::function<void(CRenderSettings&)> change;
    bool equal;
  };
  const SCase cases[] = {
      {"unchanged", [](CRenderSettings&) {}, true},
      {"rotation", [](CRenderSettings& s) { s.SetRotation(90); }, false},
      {"zoom", [](CRenderSettings& s) { s.SetZoom(101); }, false},
      {"aliased", [](CRenderSettings& s) { s.SetAliased(1); }, false},
      {"intent", [](CRenderSettings& s) { s.SetIntent(EColorMatchingIntent::Saturation); }, false},
      {"path case", [](CRenderSettings& s) { s.SetProfilePath(u"A.icc"); }, false},
      {"path empty", [](CRenderSettings& s) { s.SetProfilePath(u""); }, false},
      {"the same page again", [&](CRenderSettings& s) { s.SetPage(page); }, true},
      {"another page", [&](CRenderSettings& s) { s.SetPage(other); }, false},
      {"no page", [](CRenderSettings& s) { s.SetPage(nullptr); }, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each row, so the row's change is the only difference from the base.
    CRenderSettings copy;
    copy.Assign(base);
    c.change(copy);
    EXPECT_EQ(copy.Equals(base), c.equal);
    // Equality is checked in both directions, since each side reads the other's fields.
    EXPECT_EQ(base.Equals(copy), c.equal);
  }
  EXPECT_TRUE(base.Equals(base));
  EXPECT_EQ(base.GetLockResult(), S_OK);
}

TEST_F(RenderProcess, SettingsAssignAndSetPageKeepReferencesBalanced) {
  CComPtr<IPageGraphics> first = PageAt(kLetter);
  CComPtr<IPageGraphics> second = PageAt(kNarrow);
  const ULONG firstBefore = References(first);
  const ULONG secondBefore = References(second);
  {
    CRenderSettings ui;
    CRenderSettings copy;
    ui.SetPage(first);
    EXPECT_EQ(References(first), firstBefore + 1);
    ui.SetPage(first);  // the same page again
    // Setting the page already held must leave the count alone, neither leaking a reference nor
    // dropping the last one.
    EXPECT_EQ(References(first), firstBefore + 1);
    copy.Assign(ui);
    EXPECT_EQ(References(first), firstBefore + 2);
    copy.Assign(ui);
    EXPECT_EQ(References(first), firstBefore + 2);
    ui.SetPage(second);
    copy.Assign(ui);
    // Both records have moved on to the second page, so the two references they had on the first
    // are gone.
    EXPECT_EQ(References(first), firstBefore);
    EXPECT_EQ(References(second), secondBefore + 2);
    ui.SetRotation(270);
    ui.SetZoom(33);
    ui.SetAliased(1);
    ui.SetIntent(EColorMatchingIntent::AbsoluteColorimetric);
    ui.SetProfilePath(u"/tmp/x.icc");
    copy.Assign(ui);
    EXPECT_TRUE(copy.Equals(ui));
    EXPECT_EQ(copy.GetRotation(), 270);
    EXPECT_EQ(copy.GetZoom(), 33);
    EXPECT_EQ(copy.GetAliased(), 1);
    EXPECT_EQ(copy.GetIntent(), EColorMatchingIntent::AbsoluteColorimetric);
    EXPECT_EQ(copy.GetProfilePath(), u"/tmp/x.icc");
    CComPtr<IPageGraphics> held;
    // GetPage hands out a reference of its own. With those of the two records this makes three,
    // and leaving the block releases them together.
    held.Attach(copy.GetPage());
    EXPECT_EQ(held.p, second.p);
    EXPECT_EQ(References(second), secondBefore + 3);
  }
  EXPECT_EQ(References(first), firstBefore);
  EXPECT_EQ(References(second), secondBefore) << "each record released its page";
}

// --- Sizes ------------------------------------------------------------------

TEST(RenderProcessSizes, ImageSidesAreComputedInDouble) {
  struct SCase {
    double width, height;
    LONG zoom;
    HRESULT result;
    UINT imageWidth, imageHeight;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const SCase cases[] = {
      {816, 1056, 100, S_OK, 816, 1056},
      {816, 1056, 50, S_OK, 408, 528},
      {100, 100, 33, S_OK, 33, 33},
      {5, 5, 10, S_OK, 1, 1},  // 0.55 would truncate to 0
      {9.4, 1, 10, S_OK, 1, 1},
      {9.5, 9.5, 10, S_OK, 1, 1},
      {10.5, 816, 10, S_OK, 1, 81},
      {0.001, 0.001, 1, S_OK, 1, 1},
      {816, 1056, 1000, S_OK, 8165, 10565},
      {16384, 16384, 100, S_OK, 16384, 16384},  // exactly the pixel limit
      {16384, 16385, 100, E_OUTOFMEMORY, 0, 0},
      {1e300, 1, 100, E_OUTOFMEMORY, 0, 0},
      {1e308, 1e308, 1000, E_OUTOFMEMORY, 0, 0},  // the product is infinite
      {4e9, 0.01, 100, E_OUTOFMEMORY, 0, 0},       // a side beyond an image's
      {0, 10, 100, E_INVALIDARG, 0, 0},
      {10, -1, 100, E_INVALIDARG, 0, 0},
      {inf, 10, 100, E_INVALIDARG, 0, 0},
      {10, nan, 100, E_INVALIDARG, 0, 0},
      {10, 10, 0, E_INVALIDARG, 0, 0},
      {10, 10, -100, E_INVALIDARG, 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.zoom);
    // Starts at 7, a value no row expects, so that a write on failure would be noticed.
    UINT width = 7;
    UINT height = 7;
    EXPECT_EQ(CRenderProcess::ComputeImageSize(c.width, c.height, c.zoom, &width, &height), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(width, c.imageWidth);
      EXPECT_EQ(height, c.imageHeight);
    } else {
      EXPECT_EQ(width, 7u) << "nothing written on failure";
    }
  }
  UINT side = 0;
  EXPECT_EQ(CRenderProcess::ComputeImageSize(1, 1, 100, nullptr, &side), E_POINTER);
  EXPECT_EQ(CRenderProcess::ComputeImageSize(1, 1, 100, &side, nullptr), E_POINTER);
}

TEST_F(RenderProcess, ImageSizesFollowZoomAndSmallSidesGetOnePixel) {
  struct SCase {
    EPage page;
    LONG zoom;
    int width, height;
  };
  const SCase cases[] = {
      {kLetter, 100, 816, 1056}, {kLetter, 50, 408, 528}, {kNarrow, 33, 33, 66}, {kTiny, 10, 1, 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << " at " << c.zoom);
    const SRender render = RenderPage(c.page, c.zoom);
    ASSERT_EQ(render.result, S_OK);
    EXPECT_EQ(render.image.width(), c.width);
    EXPECT_EQ(render.image.height(), c.height);
    // PixelAt and SameRows depend on this layout of three bytes per pixel.
    EXPECT_EQ(render.image.format(), QImage::Format_BGR888);
    EXPECT_EQ(render.zoom, static_cast<UINT>(c.zoom));
    EXPECT_EQ(worker.GetBusy(), 0);
  }
}

TEST_F(RenderProcess, APageOverThePixelLimitFailsBeforeAnythingIsAllocated) {
  // 20000 × 20000 is 400,000,000 pixels, above the limit of 16384 × 16384 = 268,435,456.
  const SRender render = RenderPage(kHuge);
  EXPECT_EQ(render.result, E_OUTOFMEMORY);
  EXPECT_TRUE(render.image.isNull());
  // The size check comes before the page size message, so the window hears of no size for a page
  // that cannot be drawn.
  EXPECT_FALSE(render.pageSizePosted);
  EXPECT_EQ(worker.images, 0);
  // The stored failure is thrown again to the caller by the next control call.
  EXPECT_EQ(ThrownBy([&] { worker.Pause(); }), E_OUTOFMEMORY);
}

TEST_F(RenderProcess, AnImageThatCannotBeMadeFailsTheStep) {
  worker.failImages = true;
  const SRender render = RenderPage(kNarrow);
  EXPECT_EQ(render.result, E_OUTOFMEMORY);
  // Exactly one attempt was made, so the failure comes from making the image and not from an
  // earlier check.
  EXPECT_EQ(worker.images, 1);
  EXPECT_EQ(worker.GetStepCount(), 1u) << "the same render is not run again";
}

// --- Rotation and pixels -----------------------------------------------------

TEST_F(RenderProcess, RotationMovesTheBottomLeftSquareClockwise) {
  struct SCase {
    LONG rotation;
    bool right, bottom;  // where the red square lands in the image
  };
  // The square starts at the bottom left; a quarter turn takes it to the top left, then the top
  // right, then the bottom right.
  const SCase cases[] = {{0, false, true}, {90, false, false}, {180, true, false}, {270, true, true}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.rotation);
    const SRender render = RenderPage(kLetter, 100, c.rotation);
    ASSERT_EQ(render.result, S_OK);
    // A quarter or three-quarter turn swaps the sides, so the Letter page becomes 1056 × 816 both
    // in the message and in the image.
    const bool sideways = c.rotation % 180 != 0;
    ASSERT_TRUE(render.pageSizePosted);
    EXPECT_EQ(render.pageWidth, sideways ? 1056.0 : 816.0);
    EXPECT_EQ(render.pageHeight, sideways ? 816.0 : 1056.0);
    EXPECT_EQ(worker.GetPageWidth(), render.pageWidth);
    const QImage& image = render.image;
    ASSERT_EQ(image.width(), sideways ? 1056 : 816);
    ASSERT_EQ(image.height(), sideways ? 816 : 1056);
    const int w = image.width();
    const int h = image.height();
    // Probe points lie 4 pixels in from an edge. Counted from the far side, pixel 4 is w - 5,
    // because the last pixel is w - 1.
    const int nearX = c.right ? w - 5 : 4;
    const int nearY = c.bottom ? h - 5 : 4;
    const int farX = c.right ? 4 : w - 5;
    const int farY = c.bottom ? 4 : h - 5;
    EXPECT_TRUE(IsRed(PixelAt(image, nearX, nearY)));
    // The square is 100 pixels on each side and no more.
    EXPECT_TRUE(IsRed(PixelAt(image, c.right ? w - 95 : 94, c.bottom ? h - 95 : 94)));
    EXPECT_TRUE(IsWhite(PixelAt(image, c.right ? w - 106 : 105, nearY)));
    EXPECT_TRUE(IsWhite(PixelAt(image, nearX, c.bottom ? h - 106 : 105)));
    EXPECT_TRUE(IsWhite(PixelAt(image, farX, farY)));
    EXPECT_TRUE(IsWhite(PixelAt(image, farX, nearY)));
    EXPECT_TRUE(IsWhite(PixelAt(image, nearX, farY)));
  }
}

TEST_F(RenderProcess, ImageRowsEqualADirectRenderAndPaddingStaysZero) {
  for (EPage page : {kLetter, kDiagonal, kTiny}) {
    SCOPED_TRACE(page);
    const SRender render = RenderPage(page);
    ASSERT_EQ(render.result, S_OK);
    CComPtr<IPageGraphics> graphics = PageAt(page);
    // Zoom 100 without rotation is the page's own transform, so the direct render needs no scaling
    // to match.
    EXPECT_TRUE(SameRows(render.image, DirectRows(graphics, render.image.width(), render.image.height())));
  }
  // A 5-pixel row is 15 bytes padded to 16; the pad byte keeps its 0.
  const SRender tiny = RenderPage(kTiny);
  ASSERT_EQ(tiny.image.width(), 5);
  EXPECT_EQ(tiny.image.bytesPerLine(), 16);
  for (int y = 0; y < tiny.image.height(); ++y) {
    EXPECT_EQ(tiny.image.constScanLine(y)[14], 0xFF) << "the last pixel byte is white";
    EXPECT_EQ(tiny.image.constScanLine(y)[15], 0) << y;
  }
}

// --- The bag ------------------------------------------------------------------

TEST_F(RenderProcess, TheFirstRenderWritesTheIntentOnly) {
  // Keys of earlier renders are cleared, so this sees a first render.
  CComPtr<IPropertyMap> bag = Bag();
  // These keys live in the shared bag. Removal has to succeed whether or not an earlier test wrote
  // them, as this test may also run alone.
  for (const char16_t* key : {u"ColorMatchingIntent", u"DefaultAliasing", u"DestinationICCProfile",
                              u"DestinationICCProfileURI"}) {
    ASSERT_EQ(bag->RemoveProperty(key), S_OK);
  }
  ASSERT_EQ(RenderPage(kLetter, 25).result, S_OK);
  CComVariant intent;
  ASSERT_EQ(bag->GetProperty(u"ColorMatchingIntent", &intent), S_OK);
  EXPECT_EQ(intent.vt, VT_UI4);
  // The intent is written even at its default of 0, while the settings checked below leave no key
  // at theirs.
  EXPECT_EQ(intent.ulVal, 0u);
  CComVariant other;
  EXPECT_EQ(bag->GetProperty(u"DefaultAliasing", &other), kNotFound);
  EXPECT_EQ(bag->GetProperty(u"DestinationICCProfile", &other), kNotFound);
  EXPECT_EQ(bag->GetProperty(u"DestinationICCProfileURI", &other), kNotFound);

  CRenderSettings ui;
  ui.SetPage(PageAt(kLetter));
  ui.SetZoom(25);
  ui.SetIntent(EColorMatchingIntent::RelativeColorimetric);
  ASSERT_EQ(Render(ui).result, S_OK);
  ASSERT_EQ(bag->GetProperty(u"ColorMatchingIntent", &intent), S_OK);
  EXPECT_EQ(intent.vt, VT_UI4);
  // The setting reaches the bag as its number, 2 for relative colorimetric, replacing the 0 of the
  // first render.
  EXPECT_EQ(intent.ulVal, 2u);
}

TEST_F(RenderProcess, AliasedRenderingGivesOnlyFullOrEmptyPixels) {
  CComPtr<IPropertyMap> bag = Bag();
  struct SCase {
    LONG aliased;
    bool onlyFullOrEmpty;
  };
  // Aliased comes first on purpose: it puts a 1 in the bag, so the second render has to overwrite
  // it with 0. In a bag without the key, a 0 would not be written.
  for (const SCase& c : {SCase{1, true}, SCase{0, false}}) {
    SCOPED_TRACE(c.aliased);
    CRenderSettings ui;
    ui.SetPage(PageAt(kDiagonal));
    ui.SetAliased(c.aliased);
    const SRender render = Render(ui);
    ASSERT_EQ(render.result, S_OK);
    CComVariant value;
    ASSERT_EQ(bag->GetProperty(u"DefaultAliasing", &value), S_OK) << "written once it differs from the absent 0";
    EXPECT_EQ(value.vt, VT_UI4);
    EXPECT_EQ(value.ulVal, static_cast<ULONG>(c.aliased));
    // Full is the triangle's inside, empty the white page.
    const SPixel full = PixelAt(render.image, 5, 5);
    const SPixel empty = PixelAt(render.image, 94, 94);
    EXPECT_LT(full.r, 40);
    EXPECT_TRUE(IsWhite(empty));
    const auto same = [](SPixel a, SPixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    int partial = 0;
    for (int y = 0; y < render.image.height(); ++y) {
      for (int x = 0; x < render.image.width(); ++x) {
        const SPixel p = PixelAt(render.image, x, y);
        // A pixel equal to neither reference colour must be partly covered.
        if (!same(p, full) && !same(p, empty)) ++partial;
      }
    }
    if (c.onlyFullOrEmpty) {
      EXPECT_EQ(partial, 0);
    } else {
      // The edge crosses about 100 rows, so more than 50 blended pixels is a modest demand.
      EXPECT_GT(partial, 50) << "the anti-aliased diagonal has partly covered pixels";
    }
  }
}

TEST_F(RenderProcess, AProfilePathIsWrittenWithItsFileAndAnEmptyOneRemovesBoth) {
  CComPtr<IPropertyMap> bag = Bag();
  const std::u16string path = Utf8ToUtf16(std::string(KORV_SOURCE_DIR) + "/resources/icc/sRGB.icc");
  CRenderSettings ui;
  ui.SetPage(PageAt(kLetter));
  // A quarter of the size is enough here and keeps the render short.
  ui.SetZoom(25);
  ui.SetProfilePath(path);
  const SRender matched = Render(ui);
  ASSERT_EQ(matched.result, S_OK);
  CComVariant profile;
  CComVariant uri;
  ASSERT_EQ(bag->GetProperty(u"DestinationICCProfile", &profile), S_OK);
  EXPECT_EQ(profile.vt, VT_UNKNOWN);
  EXPECT_NE(profile.punkVal, nullptr);
  ASSERT_EQ(bag->GetProperty(u"DestinationICCProfileURI", &uri), S_OK);
  ASSERT_EQ(uri.vt, VT_BSTR);
  // The string's length comes from the BSTR itself, so the whole value is compared and not just
  // the part before a NUL.
  EXPECT_EQ(std::u16string(uri.bstrVal, SysStringLen(uri.bstrVal)), path);
  // sRGB to sRGB leaves the red square red.
  EXPECT_TRUE(IsRed(PixelAt(matched.image, 2, matched.image.height() - 3)));

  ui.SetProfilePath(u"");
  // The same record with an empty path: the render must take out the two keys the previous one
  // wrote.
  ASSERT_EQ(Render(ui).result, S_OK);
  EXPECT_EQ(bag->GetProperty(u"DestinationICCProfile", &profile), kNotFound);
  EXPECT_EQ(bag->GetProperty(u"DestinationICCProfileURI", &uri), kNotFound);
}

TEST_F(RenderProcess, AProfileThatDoesNotOpenEndsTheThread) {
  CRenderSettings ui;
  ui.SetPage(PageAt(kNarrow));
  ui.SetProfilePath(Utf8ToUtf16(std::string(KORV_SOURCE_DIR) + "/resources/icc/absent.icc"));
  const SRender render = Render(ui);
  // The HRESULT for a file that was not found, passed on unchanged from opening the profile.
  EXPECT_EQ(static_cast<std::uint32_t>(render.result), 0x80070002u);
  EXPECT_TRUE(render.image.isNull());
  EXPECT_TRUE(SpinUntil([&] { return worker.GetStoredResult() != S_OK; }));
  // Waiting on a worker whose thread has ended throws the stored failure instead of blocking.
  EXPECT_EQ(ThrownBy([&] { worker.WaitIdle(); }), static_cast<HRESULT>(0x80070002));
  // The thread has ended: Stop does not wait and clears the busy flag.
  EXPECT_EQ(ThrownBy([&] { worker.Stop(); }), S_OK);
  EXPECT_EQ(worker.GetBusy(), 0);
  // Nothing of the path reached the bag.
  CComPtr<IPropertyMap> bag = Bag();
  CComVariant uri;
  // This relies on no earlier test leaving a path in the shared bag; the test that writes one
  // removes it at the end.
  EXPECT_EQ(bag->GetProperty(u"DestinationICCProfileURI", &uri), kNotFound);
}

// --- Stop, empty steps, no receiver --------------------------------------------

TEST_F(RenderProcess, StopDuringARenderPostsItOnceAndARestartRendersWhole) {
  CRenderSettings ui;
  // The slow page gives Stop a chance to arrive while the drawing is still under way.
  ui.SetPage(PageAt(kBusy));
  ui.SetZoom(50);
  // The sequence of Render is written out here because that helper waits for the end, and this
  // test has to step in before it.
  worker.ResumeIfSuspended();
  worker.Pause();
  worker.WaitIdle();
  worker.Settings().Assign(ui);
  worker.Go();
  // The page size is posted ahead of the finished render, so its arrival shows that the step has
  // begun.
  ASSERT_TRUE(SpinUntil([&] { return receiver.Count(WM_PAGE_SIZE) == 1; }));
  EXPECT_EQ(ThrownBy([&] { worker.Stop(); }), S_OK);
  EXPECT_EQ(worker.GetBusy(), 0);
  Korv::Testing::DrainEvents();
  EXPECT_EQ(receiver.Count(WM_RENDER_DONE), 1u) << "a render cut short is still posted";
  EXPECT_EQ(receiver.Count(WM_RENDER_FAILED), 0u);
  // The render copy survives the stop without its page.
  CComPtr<IPageGraphics> kept;
  kept.Attach(worker.Settings().GetPage());
  // Stop releases the page but leaves the other settings, so a stopped worker does not keep a page
  // alive.
  EXPECT_EQ(kept, nullptr);
  EXPECT_EQ(worker.Settings().GetZoom(), 50);

  worker.Restart();
  const SRender again = Render(ui);
  ASSERT_EQ(again.result, S_OK);
  CComPtr<IPageGraphics> page = PageAt(kBusy);
  // A new renderer: the abort of the old one does not cut this render short.
  Korv::CTransformT<double> zoom;
  // The direct render uses the page's own transform, so the zoom of 50 has to be put there as a
  // scale of 0.5.
  zoom.Scale(0.5, 0.5, Korv::MatrixOrderAppend);
  ASSERT_EQ(page->SetTransform(&zoom), S_OK);
  const auto rows = DirectRows(page, again.image.width(), again.image.height());
  const Korv::CTransformT<double> identity;
  // Put back before the comparison: the page is shared, and TearDown checks that it has the
  // identity again.
  ASSERT_EQ(page->SetTransform(&identity), S_OK);
  EXPECT_TRUE(SameRows(again.image, rows));
}

TEST_F(RenderProcess, AStepWithoutAPageClearsBusyAndPauses) {
  CRenderSettings ui;  // no page
  worker.ResumeIfSuspended();
  worker.Pause();
  worker.WaitIdle();
  worker.Settings().Assign(ui);
  worker.Go();
  // A step without a page posts nothing, so the step counter is the only sign that it ran.
  ASSERT_TRUE(SpinUntil([&] { return worker.GetStepCount() == 1; }));
  worker.WaitIdle();
  Korv::Testing::DrainEvents();
  // A worker that had not paused would have taken further steps by now, and the count below would
  // exceed 1.
  worker.WaitIdle();
  EXPECT_EQ(worker.GetStepCount(), 1u) << "the worker paused itself";
  EXPECT_EQ(worker.GetBusy(), 0);
  EXPECT_TRUE(receiver.Events().empty());
  EXPECT_EQ(worker.GetStoredResult(), S_OK);
}

TEST_F(RenderProcess, WithoutAReceiverTheStepFailsPending) {
  // Replaces the receiver set in SetUp. With no messages to wait for, Render cannot be used and
  // the test watches the stored result instead.
  worker.SetNotificationWindow(nullptr);
  CRenderSettings ui;
  ui.SetPage(PageAt(kTiny));
  worker.ResumeIfSuspended();
  worker.Pause();
  worker.WaitIdle();
  worker.Settings().Assign(ui);
  worker.Go();
  ASSERT_TRUE(SpinUntil([&] { return worker.GetStoredResult() != S_OK; }));
  EXPECT_EQ(worker.GetStoredResult(), E_PENDING);
  Korv::Testing::DrainEvents();
  EXPECT_TRUE(receiver.Events().empty());
  // The missing receiver is noticed before an image is made.
  EXPECT_EQ(worker.images, 0);
}

}  // namespace
