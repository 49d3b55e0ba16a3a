// The xpsrender tool's -T, and the minbar pages of the shared corpus drawn
// aliased at 96 dpi before and after their transparency is flattened: the
// flat tree holds only paths and glyph runs at full opacity without masks, and
// the two drawings agree wherever the first is locally uniform. Regions that
// become images cannot be drawn yet (the renderer passes image paints over),
// so their pixels are left out of the comparison: they are found by drawing
// the flat page once more with those regions painted a marker colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CXpsPageRenderer.h"
#include "CXpsRenderTool.h"
#include "IBitmapConverter.h"
#include "IColorCache.h"
#include "IColorMatchedColor.h"
#include "IDataBrushSolid.h"
#include "IGraphicIterator.h"
#include "IGraphicPath.h"
#include "IGraphicRoot.h"
#include "IGraphicsTreeFactory.h"
#include "ILockStream.h"
#include "IPropertyMap.h"
#include "PixelRule.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"
#include "atl/CComVariant.h"

namespace Korv::Testing {
namespace {

std::string MinbarPath(const std::string& name) { return std::string(KORV_CORPUS_DIR) + "/minbar/" + name; }

// Pixels copied out of a bitmap, three bytes each with no row padding, so they stay usable after
// the bitmap is released. Two images of equal width and height can be compared byte by byte.
struct SPixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgr;
  // Does no bounds check; callers keep x and y inside the image. The row offset is computed in
  // size_t, so a large image does not overflow 32 bits.
  const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const { return &bgr[(std::size_t{y} * width + x) * 3]; }
};

// Copies a locked bitmap row by row, because its stride may be larger than width * 3. The bitmap
// must hold three bytes per pixel, and the lock is given back before the copy is returned.
SPixels Read(IBitmap* bitmap) {
  SPixels out;
  SBitmapSize size{};
  std::uint64_t stride = 0, bytes = 0;
  void* data = nullptr;
  EXPECT_EQ(bitmap->GetSize(&size), S_OK);
  EXPECT_EQ(bitmap->GetStride(&stride), S_OK);
  EXPECT_EQ(bitmap->Lock(&data, &bytes), S_OK);
  out.width = size.Width;
  out.height = size.Height;
  out.bgr.resize(std::size_t{size.Width} * size.Height * 3);
  for (std::uint32_t y = 0; y < size.Height; ++y) {
    std::memcpy(&out.bgr[std::size_t{y} * size.Width * 3], static_cast<const std::uint8_t*>(data) + y * stride,
                std::size_t{size.Width} * 3);
  }
  bitmap->Unlock();
  return out;
}

// Collects the direct children of a node into a list first, so the caller can change the tree's
// fills while looping without an iterator being open.
std::vector<CComPtr<IGraphic>> Children(IGraphicsTreeNavigator* tree, IGraphic* node) {
  std::vector<CComPtr<IGraphic>> out;
  CComPtr<IGraphicIterator> it;
  EXPECT_EQ(tree->GetChildren(node, &it, EGraphicType::All), S_OK);
  for (;;) {
    CComPtr<IGraphic> child;
    ULONG fetched = 0;
    // Both a failed call and a success that fetched nothing end the loop; without the second test
    // an exhausted iterator could keep it running.
    if (FAILED(it->Next(1, &child, &fetched)) || fetched == 0) break;
    out.push_back(child);
  }
  return out;
}

// A solid brush of an opaque colour made with the page's colour services.
CComPtr<IDataBrush> MarkerBrush(IPageGraphics* page) {
  // The page's property bag supplies the colour cache, the default profile and its URI, so the
  // marker goes through the same colour services as the page. The variants must outlive the calls
  // below, which borrow uriValue.bstrVal.
  CComPtr<IPropertyMap> bag;
  EXPECT_EQ(page->GetPropertyBag(&bag), S_OK);
  CComVariant cacheValue, profileValue, uriValue;
  EXPECT_EQ(bag->GetSharedValue(u"ColorCache", &cacheValue), S_OK);
  EXPECT_EQ(bag->GetSharedValue(u"DefaultProfile", &profileValue), S_OK);
  EXPECT_EQ(bag->GetSharedValue(u"DefaultProfileURI", &uriValue), S_OK);
  CComPtr<IColorCache> cache;
  EXPECT_EQ(cacheValue.punkVal->QueryInterface(IID_IColorCache, reinterpret_cast<void**>(&cache)), S_OK);
  CComPtr<ILockStream> profile;
  EXPECT_EQ(profileValue.punkVal->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&profile)), S_OK);
  CComPtr<IBitmapConverter> converter;
  EXPECT_EQ(CreateBitmapConverter(&converter), S_OK);
  CComPtr<IGraphicsTreeFactory> factory;
  EXPECT_EQ(CreateGraphicsTreeFactory(&factory), S_OK);
  CComPtr<IColorMatchedColor> color;
  EXPECT_EQ(factory->CreateColorMatchedColor(cache, uriValue.bstrVal, profile, converter, &color), S_OK);
  const std::uint8_t magenta[3] = {255, 0, 255};
  // Describes the three bytes of the array above: three UInt8 channels in RGB order without alpha.
  // It has to agree with the count passed to SetColor.
  const SPixelFormat format{3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB, 0};
  EXPECT_EQ(color->SetColor(magenta, 3, &format), S_OK);
  EXPECT_EQ(color->AddProfile(uriValue.bstrVal, profile), S_OK);
  CComPtr<IDataBrushSolid> brush;
  EXPECT_EQ(factory->CreateSolidBrush(&brush), S_OK);
  EXPECT_EQ(brush->SetColor(color), S_OK);
  // The returned pointer takes its own reference to the brush before the local one is released.
  return CComPtr<IDataBrush>(brush.p);
}

// Outcome of one package: hr tells whether both drawings could be made at all, and an empty rule
// string means that the check passed. imageRegions counts the paths whose image fill was replaced
// by the marker.
struct SResult {
  HRESULT hr = S_OK;
  std::string treeRule;
  std::string pixelRule;
  int imageRegions = 0;
};

// Draws the first page of the package, flattened or not.
HRESULT DrawFirstPage(const std::string& path, bool flatten, SPixels* pixels, SPixels* marked, std::string* treeRule,
                      int* imageRegions) {
  // Each call opens the package anew, so flattening the page in one call does not alter the tree
  // drawn by another.
  CXpsPageRenderer renderer;
  HRESULT hr = renderer.OpenFile(path);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = renderer.SetAliased(true))) return hr;
  CComPtr<IPageGraphics> page;
  HRESULT pageResult = S_OK;
  hr = renderer.NextPage(&page, &pageResult);
  // S_FALSE is a success code that FAILED would let through, so a package that yields no page is
  // turned into an error here. A page's own failure arrives separately in pageResult.
  if (hr == S_FALSE) return E_FAIL;
  if (FAILED(hr)) return hr;
  if (FAILED(pageResult)) return pageResult;
  // Flattening has to come before the first Render, since that drawing is the one compared with
  // the unflattened page.
  if (flatten && FAILED(hr = page->FlattenTransparency(FALSE))) return hr;
  CComPtr<IBitmap> bitmap;
  if (FAILED(hr = renderer.Render(page, 1.0, &bitmap))) return hr;
  *pixels = Read(bitmap);
  // The plain drawing ends here and never touches marked, treeRule or imageRegions, which is why
  // the caller may pass a null marked.
  if (!flatten) return S_OK;

  CComPtr<IGraphicsTreeNavigator> tree;
  if (FAILED(hr = page->GetGraphicsTree(&tree))) return hr;
  CComPtr<IGraphic> root;
  if (FAILED(hr = tree->GetRoot(&root))) return hr;
  // rootSize starts at zero, so a root without IGraphicRoot shows up below as a page size mismatch
  // unless the page itself is empty.
  SSize pageSize{}, rootSize{};
  page->GetPageSize(&pageSize);
  CComPtr<IGraphicRoot> graphicRoot;
  root->QueryInterface(IID_IGraphicRoot, reinterpret_cast<void**>(&graphicRoot));
  if (graphicRoot) graphicRoot->GetPageSize(&rootSize);
  // Tree faults are recorded rather than returned, so the pixels are still compared. A later fault
  // overwrites an earlier one, and the string names the last one found.
  if (root->GetOpacity() != 1.0 || root->HasOpacityMask()) *treeRule = "root opacity or mask";
  if (rootSize.Width != pageSize.Width || rootSize.Height != pageSize.Height) *treeRule = "page size";
  CComPtr<IDataBrush> marker = MarkerBrush(page);
  for (const CComPtr<IGraphic>& child : Children(tree, root)) {
    const EGraphicType type = child->GetType();
    if (type != EGraphicType::Path && type != EGraphicType::Glyphs) *treeRule = "a child that is not a leaf";
    if (child->GetOpacity() != 1.0) *treeRule = "a child below opacity 1";
    if (child->HasOpacityMask()) *treeRule = "a child with a mask";
    if (type != EGraphicType::Path) continue;
    CComPtr<IGraphicPath> path;
    child->QueryInterface(IID_IGraphicPath, reinterpret_cast<void**>(&path));
    CComPtr<IDataBrush> fill;
    if (path && path->HasFill() && SUCCEEDED(path->GetFill(&fill)) && fill && fill->GetType() == EBrushType::Image) {
      // This changes the page's own tree, so the second Render shows the marker where the first
      // passed the image over. It must not happen before the first drawing has been copied.
      EXPECT_EQ(path->SetFill(marker), S_OK);
      ++*imageRegions;
    }
  }
  // The pointer is emptied before its address is passed again, otherwise the reference to the
  // first bitmap would be overwritten. Its pixels have already been copied.
  bitmap.Release();
  if (FAILED(hr = renderer.Render(page, 1.0, &bitmap))) return hr;
  *marked = Read(bitmap);
  return S_OK;
}

// Runs both drawings and the comparison on a thread of their own. The lambda writes to result by
// reference, which holds because join comes before the return. The first failing HRESULT ends the
// work and leaves the rule strings as they are.
SResult FlattenAndCompare(const std::string& name) {
  SResult result;
  std::thread worker([&] {
    SPixels before, after, marked;
    int unused = 0;
    std::string ignored;
    result.hr = DrawFirstPage(MinbarPath(name), false, &before, nullptr, &ignored, &unused);
    if (FAILED(result.hr)) return;
    result.hr = DrawFirstPage(MinbarPath(name), true, &after, &marked, &result.treeRule, &result.imageRegions);
    if (FAILED(result.hr)) return;
    if (before.width != after.width || before.height != after.height || marked.width != after.width) {
      result.pixelRule = "sizes differ";
      return;
    }
    // Pixels of image regions (and one pixel around them) are not compared.
    const auto image = [&](std::int64_t x, std::int64_t y) {
      // A pixel is left out when it or one of its eight neighbours differs between the flat
      // drawing and the marked one. If only pixel (5,5) differs, x 4 to 6 and y 4 to 6 are left
      // out.
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
          // Signed 64-bit coordinates let x = 0 with dx = -1 give -1, which the next line skips,
          // instead of wrapping to a huge unsigned value.
          const std::int64_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= after.width || ny >= after.height) continue;
          if (std::memcmp(after.At(nx, ny), marked.At(nx, ny), 3) != 0) return true;
        }
      }
      return false;
    };
    // PixelRule reads both images through callbacks and asks the third one which pixels to leave
    // out; an empty string is the passing result.
    result.pixelRule = PixelRule(
        before.width, before.height, [&](std::uint32_t x, std::uint32_t y) { return before.At(x, y); },
        [&](std::uint32_t x, std::uint32_t y) { return after.At(x, y); },
        [&](std::uint32_t x, std::uint32_t y) { return image(x, y); });
  });
  worker.join();
  return result;
}

// Absent corpus files are passed over one by one, and the test is skipped only when none of the
// three exists. A failed drawing stops the test at once, while rule failures let the remaining
// pages run.
TEST(FlattenMinbar, PagesDrawTheSameFlattened) {
  int found = 0;
  for (const char* name : {"mb01.xps", "mb02.xps", "mb04.xps"}) {
    if (!std::filesystem::exists(MinbarPath(name))) continue;
    ++found;
    SCOPED_TRACE(name);
    const SResult result = FlattenAndCompare(name);
    ASSERT_EQ(result.hr, S_OK);
    EXPECT_EQ(result.treeRule, "");
    EXPECT_EQ(result.pixelRule, "");
    std::printf("%s: %d regions drawn as images (not compared)\n", name, result.imageRegions);
  }
  if (found == 0) GTEST_SKIP() << "no minbar corpus";
}

TEST(FlattenMinbar, TheToolTakesMinusT) {
  SXpsRenderOptions options;
  std::string message;
  ASSERT_TRUE(CXpsRenderTool::ParseArguments({"-T", "-A", "-o", "o.png", "f.xps"}, &options, &message)) << message;
  EXPECT_TRUE(options.flatten);
  EXPECT_TRUE(options.aliased);
  // The same options object is parsed into again, so this also checks that -T from the earlier
  // call does not linger.
  ASSERT_TRUE(CXpsRenderTool::ParseArguments({"-o", "o.png", "f.xps"}, &options, &message)) << message;
  EXPECT_FALSE(options.flatten);
  EXPECT_FALSE(CXpsRenderTool::ParseArguments({"-T", "-T", "-o", "o.png", "f.xps"}, &options, &message));
  EXPECT_EQ(message, "-T given twice");
}

}  // namespace
}  // namespace Korv::Testing
