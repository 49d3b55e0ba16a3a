// Pages whose dashed strokes follow curves of hostile size: the dashing is
// refused before its pieces are cut and the page is drawn with the strokes
// undashed, promptly (the suite's time limit catches a page that spins).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProviderTestSupport.h"
#include "RenderToolSupport.h"

namespace Korv::Testing {
namespace {

// A page of dashed arcs to ends near -1e38 (each cut piece by piece would
// search the arc a million times), and a black square drawn after them.
std::string HostileDashPage() {
  std::string page =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"100\" Height=\"100\">\n";
  const char* arcs[] = {
      "M 10,10 A 20,30 45 0 1 -1e38,-1e38",
      "M 10,10 A 20,20 0 1 0 -1e38,10",
      "M 50,90 A 5,80 -30 1 1 -3e37,1e38",
      "M 90,10 C 1e37,1e37 -1e38,1e38 -1e38,-1e38",
  };
  for (const char* data : arcs) {
    page += std::string("  <Path Data=\"") + data +
            "\" Stroke=\"#FF0000FF\" StrokeThickness=\"1\" StrokeDashArray=\"3 1\"/>\n";
  }
  page += "  <Path Data=\"M 60,40 L 80,40 80,60 60,60 Z\" Fill=\"#FF000000\"/>\n</FixedPage>\n";
  return page;
}

TEST(XpsRenderDashedArcs, HostileDashedArcsRenderPromptly) {
  CScratchFolder folder;
  KorvTest::Entries entries = KorvTest::ReferenceOrderPackage(1, 1);
  for (auto& [name, content] : entries) {
    if (name == "Documents/1/Pages/1.fpage") content = HostileDashPage();
  }
  const KorvTest::Bytes bytes = KorvTest::BuildPackage(entries);
  const std::string package = folder.Write("arcs.xps", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  const SToolRun run = RunTool({"-p", "1", "-F", "pam", "-o", folder.Path("arcs.pam"), package});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const SRgbImage image = ReadPam(folder.Path("arcs.pam"));
  ASSERT_TRUE(image.Valid());
  EXPECT_EQ(image.width, 100u);
  EXPECT_EQ(image.height, 100u);
  const std::uint8_t* inside = image.At(70, 50);
  EXPECT_EQ(std::vector<std::uint8_t>(inside, inside + 3), (std::vector<std::uint8_t>{0, 0, 0}));
}

}  // namespace
}  // namespace Korv::Testing
