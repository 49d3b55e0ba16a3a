// The dialogs and the system error text: range checks that keep the dialog
// open, the colour profile check on profiles Little CMS makes, and the line
// break cut from system texts.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "CAboutDialog.h"
#include "CColorProfileDialog.h"
#include "CGoToPageDialog.h"
#include "CSystemErrorText.h"
#include "CZoomDialog.h"
#include "TestProfiles.h"
#include "ViewerTestSupport.h"
#include "com/ErrorText.h"
#include "com/WinError.h"

namespace Korv {
namespace {

class Dialogs : public ::testing::Test {
 protected:
  // The file is closed, and so flushed, when the function returns, so a dialog can read the path
  // at once. A failed open is only recorded by EXPECT, because ASSERT cannot be used in a function
  // that returns a value.
  QString Write(const char* name, const TestProfiles::Bytes& bytes) {
    const QString path = m_folder.filePath(QString::fromUtf8(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
  }
  QTemporaryDir m_folder;
  Testing::CErrorBoxRecorder m_boxes;
};

// The limits are given in percent, the scale as a factor: 0.75 is shown as 75%. The number is
// padded to three places, so 75 gets a leading space and 100 gets none.
TEST_F(Dialogs, ZoomDialogRange) {
  // The fixture's own recorder is alive as well; the checks below read this inner one.
  Testing::CErrorBoxRecorder boxes;
  CZoomDialog dialog(0.75, 10, 1000);
  EXPECT_EQ(dialog.Edit()->text(), " 75%");
  EXPECT_EQ(dialog.RangeLabel()->text(), "[10% - 1000%]");
  EXPECT_EQ(CZoomDialog(1.0, 10, 1000).Edit()->text(), "100%");
  dialog.show();
  struct SRow {
    const char* typed;
    bool accepted;
    const char* message;
    double scale;
  };
  // Both limits are inclusive. The percent sign may be missing and a leading space is accepted, as
  // in the dialog's own initial text; an empty edit counts as 0 and is refused.
  const SRow rows[] = {
      {"5", false, "The zoom value '5%' is out of range", 0},
      {"1001", false, "The zoom value '1001%' is out of range", 0},
      {"", false, "The zoom value '0%' is out of range", 0},
      {"10", true, nullptr, 0.1},
      {"1000%", true, nullptr, 10.0},
      {" 250%", true, nullptr, 2.5},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.typed);
    boxes.Clear();
    // One dialog serves all rows, and an accepted row leaves it hidden with the result Accepted.
    // Without this reset a later refused row would see the old result.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    dialog.Edit()->setText(QString::fromUtf8(row.typed));
    dialog.accept();
    if (row.accepted) {
      EXPECT_EQ(boxes.Count(), 0u);
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_NEAR(dialog.ZoomScale(), row.scale, 1e-6);
    } else {
      // A fatal check, because the lines after it read the recorded box.
      ASSERT_EQ(boxes.Count(), 1u);
      EXPECT_EQ(boxes.Last(), QString::fromUtf8(row.message));
      EXPECT_EQ(boxes.Boxes()[0].owner, &dialog);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
  }
  // Cancel keeps the scale.
  CZoomDialog cancelled(1.5, 10, 1000);
  cancelled.Edit()->setText("300");
  cancelled.reject();
  // The typed 300 has no effect: the edit is taken over on accept, not on reject.
  EXPECT_EQ(cancelled.ZoomScale(), 1.5);
}

// Above the count the dialog refuses and keeps the old number, 3. Below the range it lets 0
// through, so its caller must still check the number, as GoToPageAction does by refusing 0.
TEST_F(Dialogs, PageDialogUpperBoundOnly) {
  Testing::CErrorBoxRecorder boxes;
  CGoToPageDialog dialog(3, 12);
  EXPECT_EQ(dialog.Edit()->text(), "3");
  EXPECT_EQ(dialog.CountLabel()->text(), "/ 12");
  dialog.show();
  dialog.Edit()->setText("13");
  dialog.accept();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last(), "There is no page '13' found in this document");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.PageNumber(), 3);
  dialog.Edit()->setText("0");
  dialog.accept();
  // The one box is still that of page 13; accepting 0 added none.
  EXPECT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.PageNumber(), 0);
  // The count itself is a valid page, so the upper bound is inclusive.
  CGoToPageDialog twelve(1, 12);
  twelve.Edit()->setText("12");
  twelve.accept();
  EXPECT_EQ(twelve.PageNumber(), 12);
}


// An empty path stands for no profile: the edit shows "[Default]", the box is cleared, and the
// edit and browse button are disabled until the box is checked. A given path starts with the box
// checked. The intent is the index in the combo box.
TEST_F(Dialogs, ColorProfileInitialState) {
  CColorProfileDialog none(QString(), 2);
  EXPECT_EQ(none.PathEdit()->text(), "[Default]");
  EXPECT_FALSE(none.EnableBox()->isChecked());
  EXPECT_FALSE(none.PathEdit()->isEnabled());
  EXPECT_FALSE(none.BrowseButton()->isEnabled());
  EXPECT_EQ(none.IntentCombo()->currentIndex(), 2);
  ASSERT_EQ(none.IntentCombo()->count(), 4);
  EXPECT_EQ(none.IntentCombo()->itemText(0), "Perceptual");
  EXPECT_EQ(none.IntentCombo()->itemText(3), "Absolute Colorimetric");
  none.show();
  none.EnableBox()->click();
  EXPECT_TRUE(none.PathEdit()->isEnabled());
  EXPECT_TRUE(none.BrowseButton()->isEnabled());
  CColorProfileDialog some(QStringLiteral("/x/p.icc"), 0);
  EXPECT_EQ(some.PathEdit()->text(), "/x/p.icc");
  EXPECT_TRUE(some.EnableBox()->isChecked());
}

TEST_F(Dialogs, ColorProfileOnlyRgbAndThreeColourPass) {
  const QString rgb = Write("rgb.icc", TestProfiles::SRgb());
  const QString three = Write("3clr.icc", TestProfiles::WithColorSpace(TestProfiles::SRgb(), "3CLR"));
  const QString cmyk = Write("cmyk.icc", TestProfiles::Cmyk());
  // Each dialog starts without a profile and with intent 0, so the path and intent read back at
  // the end can only come from accept.
  for (const QString& good : {rgb, three}) {
    CColorProfileDialog dialog(QString(), 0);
    dialog.show();
    dialog.EnableBox()->setChecked(true);
    dialog.PathEdit()->setText(good);
    dialog.IntentCombo()->setCurrentIndex(1);
    dialog.accept();
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ProfilePath(), good);
    EXPECT_EQ(dialog.Intent(), 1);
  }
  // CMYK: refused with the system text, old path kept, intent stored.
  CColorProfileDialog dialog(rgb, 0);
  dialog.show();
  dialog.PathEdit()->setText(cmyk);
  dialog.IntentCombo()->setCurrentIndex(3);
  dialog.accept();
  ASSERT_EQ(m_boxes.Count(), 1u);
  EXPECT_EQ(m_boxes.Last(), CSystemErrorText(HRESULT_FROM_WIN32(ERROR_COLORSPACE_MISMATCH)).DisplayText());
  // The line above ties the box to the error code; this one pins the wording as well.
  EXPECT_EQ(m_boxes.Last(), "The specified transform does not match the bitmap's color space.");
  EXPECT_EQ(m_boxes.Boxes()[0].owner, &dialog);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.ProfilePath(), rgb);
  EXPECT_EQ(dialog.Intent(), 3);
  // A missing file: the text of error 2.
  m_boxes.Clear();
  dialog.PathEdit()->setText(m_folder.filePath("missing.icc"));
  dialog.accept();
  // The dialog is still open after the first refusal, so a second accept on it must report afresh,
  // and the cleared recorder counts only that report.
  ASSERT_EQ(m_boxes.Count(), 1u);
  EXPECT_EQ(m_boxes.Last(), "The system cannot find the file specified.");
  EXPECT_EQ(dialog.ProfilePath(), rgb);
}

// There are two ways to end up without a profile: the text "[Default]" with the box checked, or a
// cleared box with any text in the edit.
TEST_F(Dialogs, ColorProfileDefaultOrClearedBoxGivesNoProfile) {
  const QString rgb = Write("rgb.icc", TestProfiles::SRgb());
  {
    CColorProfileDialog dialog(rgb, 0);
    dialog.PathEdit()->setText("[Default]");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.ProfilePath().isEmpty());
  }
  {
    CColorProfileDialog dialog(rgb, 0);
    dialog.EnableBox()->setChecked(false);
    // The file does not exist, yet no box appears: with the box cleared the path is not checked at
    // all.
    dialog.PathEdit()->setText("/not/even/there.icc");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.ProfilePath().isEmpty());
  }
  EXPECT_EQ(m_boxes.Count(), 0u);
  // The browse button fills the edit from the open-file dialog.
  Testing::COpenFileAnswer answer(rgb);
  CColorProfileDialog dialog(QString(), 0);
  dialog.show();
  dialog.EnableBox()->setChecked(true);
  // The answer object supplies the chosen path in place of a user and records the filters it was
  // offered.
  dialog.BrowseButton()->click();
  EXPECT_EQ(dialog.PathEdit()->text(), rgb);
  ASSERT_EQ(answer.Filters().size(), 1u);
  EXPECT_EQ(answer.Filters()[0], "ICC Color Profiles(*.icc);;All Files (*)");
}

// One trailing line feed is cut, then one carriage return before it, but the last remaining
// character always stays: "\r\n" shrinks to "\r" and "\n" is left alone. A second line break, as
// in "a\r\n\r\n", is kept.
TEST_F(Dialogs, SystemErrorText) {
  EXPECT_EQ(CSystemErrorText::CutLineBreak("ab\r\n"), "ab");
  EXPECT_EQ(CSystemErrorText::CutLineBreak("\r\n"), "\r");
  EXPECT_EQ(CSystemErrorText::CutLineBreak("\n"), "\n");
  EXPECT_EQ(CSystemErrorText::CutLineBreak("ab\n"), "ab");
  EXPECT_EQ(CSystemErrorText::CutLineBreak("a\r\n\r\n"), "a\r\n");
  // A code without a text still displays something, so HasText is the way to tell a real text from
  // the fallback.
  EXPECT_EQ(CSystemErrorText(static_cast<HRESULT>(0x80041234u)).DisplayText(), "Unknown error");
  EXPECT_FALSE(CSystemErrorText(static_cast<HRESULT>(0x80041234u)).HasText());
  EXPECT_EQ(CSystemErrorText(E_INVALIDARG).DisplayText(), "The parameter is incorrect.");
  // Every code the viewer can show has a text.
  const HRESULT shown[] = {
      E_INVALIDARG, E_POINTER, E_FAIL, E_PENDING, E_OUTOFMEMORY, E_UNEXPECTED, E_NOTIMPL, E_NOINTERFACE,
      E_ACCESSDENIED, E_HANDLE, E_ABORT, STRSAFE_E_INSUFFICIENT_BUFFER, CLASS_E_NOAGGREGATION, REGDB_E_CLASSNOTREG,
      DISP_E_TYPEMISMATCH, DISP_E_BADVARTYPE, DISP_E_OVERFLOW, STG_E_INVALIDFUNCTION, STG_E_INVALIDPOINTER,
      WINCODEC_ERR_WRONGSTATE, WINCODEC_ERR_ALREADYLOCKED, WINCODEC_ERR_PROPERTYNOTFOUND,
      WINCODEC_ERR_COMPONENTNOTFOUND, WINCODEC_ERR_COMPONENTINITIALIZEFAILURE, WINCODEC_ERR_BADIMAGE,
      WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, WINCODEC_ERR_UNSUPPORTEDOPERATION, WINCODEC_ERR_INSUFFICIENTBUFFER,
      WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE, HRESULT_FROM_WIN32(ERROR_NOT_FOUND),
      HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW),
      HRESULT_FROM_WIN32(ERROR_INVALID_DATA), HRESULT_FROM_WIN32(ERROR_INVALID_USER_BUFFER),
      HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
      HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
      HRESULT_FROM_WIN32(ERROR_FILE_INVALID), HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY),
      HRESULT_FROM_WIN32(ERROR_INVALID_PROFILE), HRESULT_FROM_WIN32(ERROR_INVALID_COLORSPACE),
      HRESULT_FROM_WIN32(ERROR_COLORSPACE_MISMATCH), HRESULT_FROM_WIN32(ERROR_INVALID_TRANSFORM),
      HRESULT_FROM_WIN32(ERROR_INVALID_FUNCTION), HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES),
      HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE),
      HRESULT_FROM_WIN32(487), HRESULT_FROM_WIN32(1132),
  };
  for (HRESULT hr : shown) {
    const std::u16string text = GetErrorText(hr);
    // More than two characters, so a text made up of nothing but a CR LF pair does not count. The
    // code is printed in hexadecimal to find the failing entry in the table.
    EXPECT_GT(text.size(), 2u) << std::hex << static_cast<unsigned>(hr);
    EXPECT_TRUE(CSystemErrorText(hr).HasText()) << std::hex << static_cast<unsigned>(hr);
  }
}

TEST_F(Dialogs, AboutLinksUseTheWebHook) {
  Testing::CUrlRecorder urls;
  CAboutDialog dialog;
  // The label's signal is emitted directly, so no mouse click has to hit the link; the recorder
  // catches the address instead of a browser.
  emit dialog.SiteLink()->linkActivated(QStringLiteral("https://pagemere.korvella.dev/"));
  ASSERT_EQ(urls.Urls().size(), 1u);
  EXPECT_EQ(urls.Urls()[0].toString(), "https://pagemere.korvella.dev/");
  EXPECT_TRUE(dialog.SiteLink()->text().contains("The Pagemere"));
  EXPECT_TRUE(dialog.TechnologyLink()->text().contains("BrevantXPS"));
}

}  // namespace
}  // namespace Korv
