// The xpsrender tool: its argument forms, the page bitmap size and its limit,
// the numbered file names, and whole runs over a two-page package made here
// (pages written, a failing page, PNG against PAM, zoom and aliasing).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "CXpsPageRenderer.h"
#include "IGraphicsTreeRenderer.h"
#include "PageFiles.h"
#include "ProviderTestSupport.h"
#include "RenderToolSupport.h"

namespace Korv::Testing {
namespace {

constexpr char kBlackPage[] =
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"100\" Height=\"50\">\n"
    "  <Path Data=\"M 10,10 L 40,10 40,30 10,30 Z\" Fill=\"#FF000000\"/>\n"
    "</FixedPage>\n";
// A red rectangle whose edges lie on pixel centres.
constexpr char kRedPage[] =
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"60\" Height=\"80\">\n"
    "  <Path Data=\"M 20.5,20.5 L 40.5,20.5 40.5,60.5 20.5,60.5 Z\" Fill=\"#FFFF0000\"/>\n"
    "</FixedPage>\n";
// Markup that is no XML: its closing tag does not match.
constexpr char kBrokenPage[] =
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"10\" Height=\"10\"><Path></FixedPage>";

// One document of two pages with the given markup.
std::vector<std::uint8_t> TwoPagePackage(const std::string& first, const std::string& second) {
  KorvTest::Entries entries = KorvTest::ReferenceOrderPackage(1, 2);
  for (auto& [name, content] : entries) {
    if (name == "Documents/1/Pages/1.fpage") content = first;
    if (name == "Documents/1/Pages/2.fpage") content = second;
  }
  const KorvTest::Bytes bytes = KorvTest::BuildPackage(entries);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

using Rgb = std::vector<std::uint8_t>;
// Empty outside the image.
Rgb PixelOf(const SRgbImage& image, std::uint32_t x, std::uint32_t y) {
  if (!image.Valid() || x >= image.width || y >= image.height) return {};
  const std::uint8_t* p = image.At(x, y);
  return Rgb(p, p + 3);
}

TEST(XpsRenderTool, BadArgumentsExitTwo) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"f.xps"},
      {"-o", "x.png"},
      {"-o"},
      {"-o", "", "f.xps"},
      {"-o", "x.png", "f.xps", "g.xps"},
      {"-p", "0", "-o", "x.png", "f.xps"},
      {"-p", "-1", "-o", "x.png", "f.xps"},
      {"-p", "1x", "-o", "x.png", "f.xps"},
      {"-p", "4294967296", "-o", "x.png", "f.xps"},
      {"-p", "All", "-o", "x.png", "f.xps"},
      {"-p", "1", "-p", "2", "-o", "x.png", "f.xps"},
      {"-r", "0", "-o", "x.png", "f.xps"},
      {"-r", "-96", "-o", "x.png", "f.xps"},
      {"-r", "nan", "-o", "x.png", "f.xps"},
      {"-r", "inf", "-o", "x.png", "f.xps"},
      {"-r", "1e400", "-o", "x.png", "f.xps"},
      {"-r", " 96", "-o", "x.png", "f.xps"},
      {"-r", "96dpi", "-o", "x.png", "f.xps"},
      {"-z", "", "-o", "x.png", "f.xps"},
      {"-r", "96", "-z", "100", "-o", "x.png", "f.xps"},
      {"-z", "50", "-z", "50", "-o", "x.png", "f.xps"},
      {"-F", "bmp", "-o", "x.png", "f.xps"},
      {"-F", "PNG", "-o", "x.png", "f.xps"},
      {"-A", "-A", "-o", "x.png", "f.xps"},
      {"-q", "-o", "x.png", "f.xps"},
      {"-o", "x.png", "-o", "y.png", "f.xps"},
      {"-o", "x.png", "f.xps", "-r"},
  };
  for (const auto& arguments : bad) {
    std::string joined;
    for (const auto& a : arguments) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    SXpsRenderOptions options;
    std::string message;
    EXPECT_FALSE(CXpsRenderTool::ParseArguments(arguments, &options, &message));
    EXPECT_FALSE(message.empty());
    const SToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("usage: xpsrender"), std::string::npos);
  }
}

TEST(XpsRenderTool, GoodArgumentsAndDefaults) {
  struct SCase {
    std::vector<std::string> arguments;
    bool all;
    std::uint32_t page;
    double scale;
    bool aliased;
    bool pam;
  };
  const SCase cases[] = {
      {{"-o", "o.png", "f.xps"}, false, 1, 1.0, false, false},
      {{"f.xps", "-o", "o.png"}, false, 1, 1.0, false, false},
      {{"-p", "all", "-r", "48", "-A", "-F", "pam", "-o", "o.pam", "f.xps"}, true, 1, 0.5, true, true},
      {{"-p", "4294967295", "-z", "150", "-F", "png", "-o", "o", "f.xps"}, false, 4294967295u, 1.5, false, false},
      {{"-r", "72.5", "-o", "o.png", "f.xps"}, false, 1, 72.5 / 96.0, false, false},
      {{"-z", "1e-3", "-o", "o.png", "f.xps"}, false, 1, 1e-5, false, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    SXpsRenderOptions options;
    std::string message;
    ASSERT_TRUE(CXpsRenderTool::ParseArguments(c.arguments, &options, &message)) << message;
    EXPECT_EQ(options.allPages, c.all);
    EXPECT_EQ(options.page, c.page);
    EXPECT_DOUBLE_EQ(options.scale, c.scale);
    EXPECT_EQ(options.aliased, c.aliased);
    EXPECT_EQ(options.pam, c.pam);
    EXPECT_EQ(options.input, "f.xps");
  }
}

TEST(XpsRenderTool, UnreadableFilesExitTwo) {
  CScratchFolder folder;
  for (const std::string& path : {folder.Path("missing.xps"), folder.Path("")}) {
    SCOPED_TRACE(path);
    const SToolRun run = RunTool({"-o", folder.Path("out.png"), path});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("cannot open"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("out.png")));
  }
  // A file that is there but no package: the package's own failure, exit 1.
  const std::string junk = folder.Write("junk.xps", std::vector<std::uint8_t>(100, 'x'));
  const SToolRun run = RunTool({"-o", folder.Path("out.png"), junk});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("error 0x"), std::string::npos);
}

TEST(XpsRenderTool, PageBitmapSize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct SCase {
    double w, h, scale;
    HRESULT hr;
    std::uint32_t width, height;
  };
  const SCase cases[] = {
      {816, 1056, 1, S_OK, 816, 1056},
      {816, 1056, 0.5, S_OK, 408, 528},
      {100, 10, 0.33, S_OK, 33, 3},             // trunc(0.33 x 100.5)
      {0, 0.4, 1, S_OK, 1, 1},                  // sides rounding to 0 become 1
      {-50, 10, 1, S_OK, 1, 10},
      {16383.5, 16383.5, 1, S_OK, 16384, 16384},  // exactly the limit
      {16384.5, 16383.5, 1, E_OUTOFMEMORY, 0, 0},
      {1e300, 1, 1, E_OUTOFMEMORY, 0, 0},
      {inf, 10, 1, E_OUTOFMEMORY, 0, 0},
      {816, 1056, 1e6, E_OUTOFMEMORY, 0, 0},
      {nan, 10, 1, E_INVALIDARG, 0, 0},
      {10, 10, 0, E_INVALIDARG, 0, 0},
      {10, 10, nan, E_INVALIDARG, 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.scale);
    SBitmapSize size{7, 7};
    EXPECT_EQ(CXpsPageRenderer::PageBitmapSize(SSize(c.w, c.h), c.scale, &size), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(size.Width, c.width);
      EXPECT_EQ(size.Height, c.height);
      EXPECT_LE(std::uint64_t{size.Width} * size.Height, PagePixelLimit);
    } else {
      EXPECT_EQ(size.Width, 7u) << "left alone on failure";
    }
  }
  EXPECT_EQ(CXpsPageRenderer::PageBitmapSize(SSize(1, 1), 1, nullptr), E_POINTER);
}

TEST(XpsRenderTool, NumberedPaths) {
  const std::pair<std::string, std::string> cases[] = {
      {"out.png", "out-2.png"},       {"dir/out.pam", "dir/out-2.pam"}, {"out", "out-2"},
      {"dir.d/out", "dir.d/out-2"},   {".png", ".png-2"},                {"a.b.png", "a.b-2.png"},
      {"/tmp/x/.hidden", "/tmp/x/.hidden-2"},
  };
  for (const auto& [out, numbered] : cases) EXPECT_EQ(NumberedPath(out, 2), numbered) << out;
}

// Rows of every length up to a few steps of the five-pixel loop and past,
// each from a source and into a target at every offset of a 16-byte line: each
// pixel's blue and red change places, green stays, and the bytes around the
// row are left alone.
TEST(XpsRenderTool, SwapRedAndBlueTurnsEachPixelOfAnyRow) {
  for (std::size_t pixels = 0; pixels <= 23; ++pixels) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      const std::size_t bytes = pixels * 3;
      std::vector<std::uint8_t> source(bytes + 32);
      for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 37 + pixels);
      std::vector<std::uint8_t> target(bytes + 32, 0xA5);
      SwapRedAndBlue(source.data() + offset, target.data() + offset, bytes);
      for (std::size_t i = 0; i < target.size(); ++i) {
        std::uint8_t expected = 0xA5;
        if (i >= offset && i < offset + bytes) {
          const std::size_t at = i - offset;
          const std::size_t pixel = at - at % 3;
          expected = source[offset + pixel + (2 - at % 3)];
        }
        ASSERT_EQ(target[i], expected) << pixels << " pixels at offset " << offset << ", byte " << i;
      }
    }
  }
}

class XpsRenderToolRuns : public ::testing::Test {
 protected:
  CScratchFolder folder;
};

// Both pages as numbered files, each at its own size, with the markup's shapes.
TEST_F(XpsRenderToolRuns, TwoPagesWriteTwoNumberedFiles) {
  const std::string package = folder.Write("two.xps", TwoPagePackage(kBlackPage, kRedPage));
  const SToolRun run = RunTool({"-p", "all", "-o", folder.Path("out.png"), package});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("page 1 100x50 "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("page 2 60x80 "), std::string::npos) << run.out;
  const SRgbImage first = ReadPng(folder.Path("out-1.png"));
  const SRgbImage second = ReadPng(folder.Path("out-2.png"));
  ASSERT_TRUE(first.Valid());
  ASSERT_TRUE(second.Valid());
  EXPECT_EQ(first.width, 100u);
  EXPECT_EQ(first.height, 50u);
  EXPECT_EQ(second.width, 60u);
  EXPECT_EQ(second.height, 80u);
  EXPECT_EQ(PixelOf(first, 20, 20), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelOf(first, 5, 5), (Rgb{255, 255, 255}));
  EXPECT_EQ(PixelOf(first, 45, 20), (Rgb{255, 255, 255}));
  EXPECT_EQ(PixelOf(second, 30, 40), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelOf(second, 10, 40), (Rgb{255, 255, 255}));
  EXPECT_FALSE(std::filesystem::exists(folder.Path("out.png")));
}

// A page whose markup the parser refuses is reported with the description of
// the refusal after its code: the text, the element, the attribute and the value.
TEST_F(XpsRenderToolRuns, PageFailureIsDescribed) {
  const std::string refused =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"10\" Height=\"10\">"
      "<Path Data=\"M 1,1 L 5,5\" Stroke=\"#FF000000\" StrokeLineJoin=\"miter\"/></FixedPage>";
  const std::string package = folder.Write("refused.xps", TwoPagePackage(kBlackPage, refused));
  const SToolRun run = RunTool({"-p", "all", "-o", folder.Path("out.png"), package});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "error 0x80070057 page 2: Error parsing LineJoin: element Path, attribute StrokeLineJoin, value "
            "\"miter\"\n");
  EXPECT_TRUE(std::filesystem::exists(folder.Path("out-1.png")));
}

// An OpenXPS package is named as not supported instead of passing for a
// package without pages.
TEST_F(XpsRenderToolRuns, OpenXpsPackageIsNamed) {
  const KorvTest::Bytes bytes =
      KorvTest::BuildPackage(KorvTest::OpenXpsPackage(KorvTest::ReferenceOrderPackage(1, 2)));
  const std::string package = folder.Write("open.oxps", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  for (const char* page : {"1", "all"}) {
    SCOPED_TRACE(page);
    const SToolRun run = RunTool({"-p", page, "-o", folder.Path("out.png"), package});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "error 0x80070032 package: OpenXPS (ECMA-388) packages are not supported\n");
    EXPECT_EQ(run.out, "");
  }
}

// A page that does not parse fails alone: the other page is still written.
TEST_F(XpsRenderToolRuns, FailingPageExitsOneAfterTheOtherIsWritten) {
  const std::string package = folder.Write("broken.xps", TwoPagePackage(kBrokenPage, kBlackPage));
  const SToolRun run = RunTool({"-p", "all", "-F", "pam", "-o", folder.Path("out.pam"), package});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.rfind("error 0x", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(" page 1\n"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(folder.Path("out-1.pam")));
  const SRgbImage second = ReadPam(folder.Path("out-2.pam"));
  ASSERT_TRUE(second.Valid());
  EXPECT_EQ(PixelOf(second, 20, 20), (Rgb{0, 0, 0}));
  // The broken page asked for alone, and a page the package does not have.
  EXPECT_EQ(RunTool({"-p", "1", "-o", folder.Path("one.png"), package}).exitCode, 1);
  const SToolRun missing = RunTool({"-p", "3", "-o", folder.Path("three.png"), package});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("error 0x80070490 page 3"), std::string::npos) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(folder.Path("three.png")));
  // An output that cannot be written fails its page.
  const SToolRun unwritable = RunTool({"-p", "2", "-o", folder.Path("no/such/folder.png"), package});
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_NE(unwritable.err.find("page 2"), std::string::npos);
}

// The PNG read back by libpng holds the same pixels as the PAM; -p N writes
// OUT itself; -r and -z scale the bitmap.
TEST_F(XpsRenderToolRuns, PngEqualsPamAndScales) {
  const std::string package = folder.Write("two.xps", TwoPagePackage(kBlackPage, kRedPage));
  ASSERT_EQ(RunTool({"-p", "2", "-o", folder.Path("p.png"), package}).exitCode, 0);
  ASSERT_EQ(RunTool({"-p", "2", "-F", "pam", "-o", folder.Path("p.pam"), package}).exitCode, 0);
  const SRgbImage png = ReadPng(folder.Path("p.png"));
  const SRgbImage pam = ReadPam(folder.Path("p.pam"));
  ASSERT_TRUE(png.Valid());
  ASSERT_TRUE(pam.Valid());
  EXPECT_EQ(png.width, pam.width);
  EXPECT_EQ(png.height, pam.height);
  EXPECT_TRUE(png.rgb == pam.rgb);
  // The edges on pixel centres cover their pixels half. The coverage sweep
  // samples 16 rows per pixel and counts one fewer at a shape's top edge:
  // that row may be up to 255 / 16 lighter.
  EXPECT_NEAR(PixelOf(pam, 20, 40)[1], 127, 3);
  const int top = PixelOf(pam, 30, 20)[1];
  EXPECT_GE(top, 124);
  EXPECT_LE(top, 144);

  struct SScale {
    std::vector<std::string> option;
    std::uint32_t width, height;
  };
  const SScale scales[] = {{{"-r", "48"}, 30, 40}, {{"-z", "200"}, 121, 161}, {{"-r", "192"}, 121, 161}};
  for (const SScale& s : scales) {
    std::vector<std::string> arguments = s.option;
    arguments.insert(arguments.end(), {"-p", "2", "-F", "pam", "-o", folder.Path("s.pam"), package});
    ASSERT_EQ(RunTool(arguments).exitCode, 0);
    const SRgbImage scaled = ReadPam(folder.Path("s.pam"));
    ASSERT_TRUE(scaled.Valid());
    EXPECT_EQ(scaled.width, s.width) << s.option[1];
    EXPECT_EQ(scaled.height, s.height) << s.option[1];
  }
}

// -A draws without anti-aliasing: every pixel of the page is red or white.
TEST_F(XpsRenderToolRuns, AliasedPagesHaveOnlyFullCoverage) {
  const std::string package = folder.Write("two.xps", TwoPagePackage(kBlackPage, kRedPage));
  ASSERT_EQ(RunTool({"-A", "-p", "2", "-F", "pam", "-o", folder.Path("a.pam"), package}).exitCode, 0);
  const SRgbImage aliased = ReadPam(folder.Path("a.pam"));
  ASSERT_TRUE(aliased.Valid());
  int red = 0, partial = 0;
  for (std::uint32_t y = 0; y < aliased.height; ++y)
    for (std::uint32_t x = 0; x < aliased.width; ++x) {
      const Rgb p = PixelOf(aliased, x, y);
      red += p == Rgb{255, 0, 0};
      partial += p != Rgb{255, 0, 0} && p != Rgb{255, 255, 255};
    }
  EXPECT_EQ(partial, 0);
  EXPECT_NEAR(red, 20 * 40, 2 * (20 + 40)) << "the rectangle's area, give or take its edge pixels";
}

}  // namespace
}  // namespace Korv::Testing
