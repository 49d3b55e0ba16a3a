// Start-up: the frame with and without a document on the command line, and the
// component check, which shows one box and ends before the event loop.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

#include <gtest/gtest.h>

#include "CMainFrame.h"
#include "Common/CPrerequisites.h"
#include "FrameTestSupport.h"
#include "Resources.h"
#include "Run.h"
#include "TestPackages.h"
#include "ViewerTestSupport.h"
#include "com/ComClasses.h"
#include "com/WinError.h"
#include "imaging/Wic.h"
#include "sax/Sax.h"

namespace Korv {
namespace {

// Takes the place of a class's creator and answers as if the class were not registered, clearing
// the output first as a failed creation should.
HRESULT Refuse(REFIID, void** object) {
  if (object != nullptr) *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}

// Makes a class fail to be created while it lives.
class CMissingClass {
 public:
  // Keeps the creator that was set before, and the destructor puts it back, so an override never
  // outlasts its object even when an assertion leaves the test early.
  explicit CMissingClass(const CLSID& clsid) : m_clsid(clsid) { m_previous = CoSetClassOverride(clsid, &Refuse); }
  ~CMissingClass() { CoSetClassOverride(m_clsid, m_previous); }

 private:
  CLSID m_clsid;
  ClassCreator m_previous;
};

class Startup : public ::testing::Test {
 protected:
  // Settings persist between runs of the frame, so clearing them keeps the recent list of one test
  // out of the next.
  void SetUp() override { Testing::ClearSettings(); }
  QTemporaryDir m_folder;
  Testing::CErrorBoxRecorder m_boxes;
};

TEST_F(Startup, NoArgumentOpensNothing) {
  CMainFrame frame;
  // The first entry is the program's name, as in argv; a document would be the second.
  ASSERT_TRUE(StartUp(frame, {"pagemere"}));
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(frame.windowTitle(), "Pagemere");
  EXPECT_TRUE(frame.DocumentPath().isEmpty());
  EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(Startup, MissingFileShowsItsBoxAndTheWindowStays) {
  CMainFrame frame;
  const QString missing = m_folder.filePath("missing.xps");
  ASSERT_TRUE(StartUp(frame, {"pagemere", missing}));
  ASSERT_EQ(m_boxes.Count(), 1u);
  EXPECT_EQ(m_boxes.Last(), "Unable to load XPS file: " + missing + "\n");
  // The owner is compared as well, so a box that belongs to no window or to another one fails.
  EXPECT_EQ(m_boxes.Boxes()[0].owner, &frame);
  EXPECT_TRUE(frame.isVisible());
  EXPECT_TRUE(frame.DocumentPath().isEmpty());
}

TEST_F(Startup, OnlyTheFirstArgumentCountsAndIsMadeAbsolute) {
  ASSERT_TRUE(Testing::WriteTestPackage(m_folder.filePath("first.xps"), {Testing::SolidPage(30, 30, "#FF000000")}));
  ASSERT_TRUE(Testing::WriteTestPackage(m_folder.filePath("second.xps"), {Testing::SolidPage(30, 30, "#FF000000")}));
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(m_folder.path()));
  CMainFrame frame;
  const bool started = StartUp(frame, {"pagemere", "first.xps", "second.xps"});
  // Restored before the assertion on the result, which may leave the test, and before the
  // temporary folder is removed.
  QDir::setCurrent(before);
  ASSERT_TRUE(started);
  EXPECT_EQ(frame.DocumentPath(), QDir(m_folder.path()).absoluteFilePath("first.xps"));
  EXPECT_EQ(frame.windowTitle(), "first.xps - Pagemere");
  EXPECT_EQ(frame.RecentList().Entries().size(), 1);
  // The page need not be shown yet when StartUp returns, so this waits for it instead of checking
  // once.
  EXPECT_TRUE(Testing::WaitFor([&] { return frame.PageShown(); }));
}

TEST_F(Startup, MissingComponentsShowOneBoxAndEnd) {
  struct SRow {
    bool sax, wic;
    QString text;
  };
  const QString head = "The following components are not installed:\n";
  const SRow rows[] = {
      {false, false, head + "- Microsoft XML 6 (MSXML6).\n" + "- Windows Imaging Component (WIC).\n"},
      {false, true, head + "- Microsoft XML 6 (MSXML6).\n"},
      {true, false, head + "- Windows Imaging Component (WIC).\n"},
  };
  ASSERT_TRUE(Testing::WriteTestPackage(m_folder.filePath("doc.xps"), {Testing::SolidPage(30, 30, "#FF000000")}));
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.text.toStdString());
    Testing::ClearSettings();
    // An optional allows a row to block either class, both or none. They are destroyed at the end
    // of each pass, which is why both components are present again after the loop.
    std::optional<CMissingClass> sax;
    std::optional<CMissingClass> wic;
    if (!row.sax) sax.emplace(CLSID_SAXXMLReader60);
    if (!row.wic) wic.emplace(CLSID_WICImagingFactory);
    EXPECT_EQ(CPrerequisites::HasMsxml6(), row.sax);
    EXPECT_EQ(CPrerequisites::HasWic(), row.wic);
    bool ownerVisible = false;
    m_boxes.Clear();
    // Run returns without entering the event loop.
    std::vector<QString> texts;
    SetErrorBoxHook([&](QWidget* owner, const QString& text) {
      // The owner is examined while the box is being shown, because the frame that Run shows may
      // no longer exist once Run has returned.
      ownerVisible = owner != nullptr && owner->isVisible() && qobject_cast<CMainFrame*>(owner) != nullptr;
      texts.push_back(text);
    });
    EXPECT_EQ(Korv::Run(QStringList{"pagemere", m_folder.filePath("doc.xps")}), 0);
    // The hook refers to locals of this pass, so it has to be removed before they go out of scope.
    SetErrorBoxHook(nullptr);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], row.text);
    EXPECT_TRUE(ownerVisible);
    // Nothing was opened, so nothing was recorded.
    CSettingsKey key;
    // The document on the command line was valid, so a missing recent list shows that the check
    // ended start-up before the file was opened.
    EXPECT_EQ(key.Open("Recent Document List"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  }
  EXPECT_TRUE(CPrerequisites::HasMsxml6());
  EXPECT_TRUE(CPrerequisites::HasWic());
  EXPECT_EQ(CheckPrerequisites(nullptr), S_OK);
}

TEST_F(Startup, RunEndsWhenTheFrameExits) {
  // The timer can fire only once events are processed, so the exit command arrives from inside
  // Run. The frame belongs to Run, and is therefore looked up among the top-level widgets.
  QTimer::singleShot(0, [] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* frame = qobject_cast<CMainFrame*>(widget)) frame->OnCommand(ID_APP_EXIT);
    }
  });
  EXPECT_EQ(Korv::Run(QStringList{"pagemere"}), 0);
  EXPECT_EQ(m_boxes.Count(), 0u);
}

}  // namespace
}  // namespace Korv
