// The page-number edit on its own: the number it reports on Enter, only when it
// differs from the last, and the keys it keeps while focused.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "CPageNumberEdit.h"
#include "CTransparentStatic.h"

namespace Korv {
namespace {

TEST(ToolbarControls, EditReportsOnlyANewNumber) {
  CPageNumberEdit edit;
  edit.show();
  QSignalSpy entered(&edit, &CPageNumberEdit::pageEntered);
  edit.setText("5");
  QTest::keyClick(&edit, Qt::Key_Return);
  ASSERT_EQ(entered.count(), 1);
  EXPECT_EQ(entered.at(0).at(0).toInt(), 5);
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(entered.count(), 1);
  // The frame resets the remembered number: the same number goes again.
  edit.SetLastReported(4);
  QTest::keyClick(&edit, Qt::Key_Enter);
  EXPECT_EQ(entered.count(), 2);
  // An empty edit is 0, and is reported (the frame refuses it).
  edit.clear();
  QTest::keyClick(&edit, Qt::Key_Return);
  ASSERT_EQ(entered.count(), 3);
  EXPECT_EQ(entered.at(2).at(0).toInt(), 0);
}

TEST(ToolbarControls, EditTakesDigitsOnly) {
  CPageNumberEdit edit;
  edit.show();
  QTest::keyClicks(&edit, "1a2b3456789012");
  EXPECT_EQ(edit.text(), "123456789");
  EXPECT_EQ(edit.alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
  EXPECT_EQ(CPageNumberEdit::NumberOf("12x3"), 12);
  EXPECT_EQ(CPageNumberEdit::NumberOf(""), 0);
  EXPECT_EQ(CPageNumberEdit::NumberOf("x7"), 0);
  EXPECT_EQ(CPageNumberEdit::NumberOf("99999999999"), 0x7FFFFFFF);
}

TEST(ToolbarControls, EditKeepsItsEditingKeys) {
  CPageNumberEdit edit;
  for (Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Left, Qt::Key_Right}) {
    QKeyEvent override(QEvent::ShortcutOverride, key, Qt::NoModifier);
    override.ignore();
    QCoreApplication::sendEvent(&edit, &override);
    EXPECT_TRUE(override.isAccepted()) << key;
  }
  QKeyEvent other(QEvent::ShortcutOverride, Qt::Key_T, Qt::ControlModifier);
  other.ignore();
  QCoreApplication::sendEvent(&edit, &other);
  EXPECT_FALSE(other.isAccepted());
}

}  // namespace
}  // namespace Korv
