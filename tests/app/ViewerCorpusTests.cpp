// Every document of the shared corpus, folder by folder, opened in turn in one
// frame: each gives a page and "Ready", or exactly one error box and no
// document, within the wait bound. Folders that are missing are skipped.
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "CMainFrame.h"
#include "CPageView.h"
#include "FrameTestSupport.h"
#include "ViewerTestSupport.h"

namespace Korv {
namespace {

// Opens the .xps files of one corpus folder in turn in a single frame and records how many were
// found and how many were shown. The folder is the test parameter, so each one runs with its own
// frame, cleared settings and box recorder. For each file the box count is taken first, then the
// open is started and waited for, and the frame's document path decides which outcome is checked.
class Folder : public ::testing::TestWithParam<const char*> {};

TEST_P(Folder, EveryDocumentShowsAPageOrOneBox) {
  const QString root = QString::fromUtf8(KORV_SOURCE_DIR "/../shared/corpus/") + QString::fromUtf8(GetParam());
  if (!QDir(root).exists()) GTEST_SKIP() << "no corpus folder " << root.toStdString();
  QStringList files;
  QDirIterator it(root, {"*.xps"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  // Directory iteration promises no order, and the documents share one frame, so sorting keeps the
  // sequence the same between runs.
  files.sort();
  Testing::ClearSettings();
  Testing::CErrorBoxRecorder boxes;
  CMainFrame frame;
  frame.resize(1000, 800);
  frame.show();
  int shown = 0;
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const std::size_t before = boxes.Count();
    frame.OpenFromCommandLine(file);
    // An empty path settles the wait at once; otherwise all four conditions must hold at the same
    // moment.
    const bool settled = Testing::WaitFor([&] {
      return frame.DocumentPath().isEmpty() ||
             (frame.PageShown() && frame.ParseFinished() && frame.Activity() == 0 &&
              frame.StatusText()->text() == "Ready");
    });
    ASSERT_TRUE(settled);
    // Lets events run a little longer, so that a late error box is still counted.
    QTest::qWait(5);
    if (frame.DocumentPath().isEmpty()) {
      EXPECT_EQ(boxes.Count(), before + 1);
      EXPECT_FALSE(frame.PageShown());
    } else {
      EXPECT_EQ(boxes.Count(), before);
      EXPECT_TRUE(frame.PageShown());
      ++shown;
    }
  }
  RecordProperty("documents", static_cast<int>(files.size()));
  RecordProperty("shown", shown);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Folder,
                         ::testing::Values("minbar", "conformance/MarkupCompatibility",
                                           "conformance/OpenPackagingConventions", "conformance/XPS"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // GoogleTest takes only letters, digits and underscores in these names:
                           // conformance/XPS becomes conformance_XPS.
                           for (char& c : name) {
                             if (c == '/') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace Korv
