// The recent documents: order, the bound menu, the settings format and the
// popup list.
#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "CRecentDocumentList.h"
#include "CRecentFilesList.h"
#include "Resources.h"
#include "ViewerTestSupport.h"
#include "com/WinError.h"
#include "ui/SettingsStore.h"

namespace Korv {
namespace {

// Each test starts from cleared settings, a menu that holds only the grayed placeholder and a
// separator, and a list bound to that menu with room for 10 entries.
class RecentDocs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored values outlive a list object, so without this a later ReadFromRegistry could pick up
    // the documents of an earlier test.
    Testing::ClearSettings();
    // The File menu's popup as the frame builds it: the grayed empty item.
    auto* empty = m_menu.addAction(QStringLiteral("(empty)"));
    // The placeholder carries the first list command, so ItemTexts counts it too while it is in
    // the menu.
    empty->setData(ID_FILE_MRU_FIRST);
    empty->setEnabled(false);
    m_menu.addSeparator();
    m_list.SetMenu(&m_menu);
    m_list.SetMaxEntries(10);
  }

  // The texts of the menu's list items, top to bottom.
  QStringList ItemTexts() const {
    QStringList texts;
    for (QAction* action : m_menu.actions()) {
      const UINT command = action->data().toUInt();
      // Selecting by command range leaves the separator out: it has no data, which reads as
      // command 0.
      if (command >= ID_FILE_MRU_FIRST && command <= ID_FILE_MRU_LAST) texts << action->text();
    }
    return texts;
  }

  // Reads a value back as raw UTF-16 text. The two marker strings tell a missing key from a
  // missing value in a failed comparison, and the terminating NUL stays in the text, so callers
  // have to expect it.
  static QString StoredString(const QString& name, DWORD* type = nullptr) {
    CSettingsKey key;
    if (key.Open(CRecentDocumentList::SubkeyName()) != static_cast<LONG>(ERROR_SUCCESS)) return QStringLiteral("<no key>");
    DWORD storedType = 0;
    std::vector<BYTE> bytes;
    if (key.QueryValue(name, &storedType, &bytes) != static_cast<LONG>(ERROR_SUCCESS)) return QStringLiteral("<missing>");
    if (type != nullptr) *type = storedType;
    QString text;
    // Joins little-endian byte pairs: 0x41, 0x00 gives "A". A single byte left over at the end is
    // dropped by the i + 1 bound.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) text.append(QChar(char16_t(bytes[i] | (bytes[i + 1] << 8))));
    return text;
  }

  // Writes the bytes directly instead of going through the list, so a test can store malformed
  // text. "/d/three.xps" takes 24 bytes, 26 with the NUL and 27 with the odd byte, which is no
  // whole number of UTF-16 units.
  static void StoreString(CSettingsKey& key, const QString& name, DWORD type, const QString& text, bool nul = true,
                          bool odd = false) {
    std::vector<BYTE> bytes;
    for (QChar c : text) {
      bytes.push_back(static_cast<BYTE>(c.unicode() & 0xFF));
      bytes.push_back(static_cast<BYTE>(c.unicode() >> 8));
    }
    if (nul) bytes.insert(bytes.end(), {0, 0});
    if (odd) bytes.push_back(0);
    ASSERT_EQ(key.SetValue(name, type, bytes.data(), bytes.size()), static_cast<LONG>(ERROR_SUCCESS));
  }

  // Declared before the list, so the list is destroyed first, while the menu it is bound to still
  // exists.
  QMenu m_menu;
  CRecentDocumentList m_list;
};

TEST_F(RecentDocs, NewestFirstInMenuAndSettings) {
  for (const char* path : {"/docs/A.xps", "/docs/B.xps", "/docs/C.xps"}) m_list.AddToList(QString::fromUtf8(path));
  EXPECT_EQ(ItemTexts(), (QStringList{"&1 /docs/C.xps", "&2 /docs/B.xps", "&3 /docs/A.xps"}));
  ASSERT_TRUE(m_list.WriteToRegistry());
  DWORD type = 0;
  EXPECT_EQ(StoredString("Document1", &type), QStringLiteral("/docs/C.xps") + QChar(u'\0'));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(StoredString("Document2"), QStringLiteral("/docs/B.xps") + QChar(u'\0'));
  EXPECT_EQ(StoredString("Document3"), QStringLiteral("/docs/A.xps") + QChar(u'\0'));
  CSettingsKey key;
  ASSERT_EQ(key.Open(CRecentDocumentList::SubkeyName()), static_cast<LONG>(ERROR_SUCCESS));
  std::vector<BYTE> bytes;
  ASSERT_EQ(key.QueryValue("DocumentCount", &type, &bytes), static_cast<LONG>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_DWORD);
  // The stored count is the maximum of 10 as a little-endian DWORD, not the three entries present.
  EXPECT_EQ(bytes, (std::vector<BYTE>{10, 0, 0, 0}));
  // Commands 57616 + k read back the same order.
  QString path;
  ASSERT_TRUE(m_list.GetFromList(ID_FILE_MRU_FIRST, &path));
  EXPECT_EQ(path, "/docs/C.xps");
  ASSERT_TRUE(m_list.GetFromList(ID_FILE_MRU_FIRST + 2, &path));
  EXPECT_EQ(path, "/docs/A.xps");
  // Three documents fill commands first to first + 2, so the next one finds nothing.
  EXPECT_FALSE(m_list.GetFromList(ID_FILE_MRU_FIRST + 3, &path));
  // A "&" in a path is shown, not taken as a mnemonic.
  m_list.AddToList("/docs/R&D.xps");
  EXPECT_EQ(ItemTexts().front(), "&1 /docs/R&&D.xps");
}

TEST_F(RecentDocs, RepeatsCaseAndOverflow) {
  m_list.AddToList("/d/a.xps");
  m_list.AddToList("/d/b.xps");
  m_list.AddToList("/d/a.xps");
  // Entries runs oldest first, the reverse of the menu. Adding a.xps again moves it to the back
  // instead of listing it twice.
  EXPECT_EQ(m_list.Entries(), (QStringList{"/d/b.xps", "/d/a.xps"}));
  // Linux names differ by case: two files.
  m_list.AddToList("/d/A.xps");
  EXPECT_EQ(m_list.Entries(), (QStringList{"/d/b.xps", "/d/a.xps", "/d/A.xps"}));
  // Three entries plus eight make eleven, one above the maximum of 10.
  for (int i = 0; i < 8; ++i) m_list.AddToList(QStringLiteral("/d/%1.xps").arg(i));
  ASSERT_EQ(m_list.Entries().size(), 10);
  EXPECT_EQ(m_list.Entries().front(), "/d/a.xps");  // b, the oldest, dropped
  EXPECT_EQ(ItemTexts().size(), 10);
  // MoveToTop and RemoveFromList by command.
  ASSERT_TRUE(m_list.MoveToTop(ID_FILE_MRU_FIRST + 9));
  EXPECT_EQ(m_list.Entries().back(), "/d/a.xps");
  ASSERT_TRUE(m_list.RemoveFromList(ID_FILE_MRU_FIRST));
  EXPECT_EQ(m_list.Entries().size(), 9);
  EXPECT_FALSE(m_list.RemoveFromList(ID_FILE_MRU_FIRST + 9));
}

TEST_F(RecentDocs, CountIsClampedAndMustBeANumber) {
  struct SRow {
    DWORD stored;
    int expected;
  };
  // The stored count is held between 2 and 16: 0 and 1 become 2, and 40 becomes 16.
  for (const SRow& row : {SRow{0, 2}, SRow{1, 2}, SRow{2, 2}, SRow{7, 7}, SRow{16, 16}, SRow{40, 16}}) {
    SCOPED_TRACE(row.stored);
    Testing::ClearSettings();
    CSettingsKey key;
    ASSERT_EQ(key.Create(CRecentDocumentList::SubkeyName()), static_cast<LONG>(ERROR_SUCCESS));
    key.SetDwordValue("DocumentCount", row.stored);
    // A new list with maximum 10 for each row, so the value checked can only come from the stored
    // count. The count is taken even though the read returns false.
    CRecentDocumentList list;
    list.SetMaxEntries(10);
    EXPECT_FALSE(list.ReadFromRegistry());  // no menu to rebuild
    EXPECT_EQ(list.MaxEntries(), row.expected);
  }
  // A count stored as a string fails the read: the menu keeps "(empty)".
  Testing::ClearSettings();
  CSettingsKey key;
  ASSERT_EQ(key.Create(CRecentDocumentList::SubkeyName()), static_cast<LONG>(ERROR_SUCCESS));
  StoreString(key, "DocumentCount", REG_SZ, "10");
  // This entry is well formed, so an empty list afterwards shows that the bad count alone stops
  // the read.
  StoreString(key, "Document1", REG_SZ, "/d/x.xps");
  EXPECT_FALSE(m_list.ReadFromRegistry());
  EXPECT_TRUE(m_list.Entries().isEmpty());
  const QList<QAction*> actions = m_menu.actions();
  ASSERT_FALSE(actions.isEmpty());
  EXPECT_EQ(actions.front()->text(), "(empty)");
  EXPECT_EQ(actions.front()->data().toUInt(), ID_FILE_MRU_FIRST);
  EXPECT_FALSE(actions.front()->isEnabled());
}

TEST_F(RecentDocs, UnreadableValuesAreSkipped) {
  struct SBad {
    const char* name;
    DWORD type;
    bool nul;
    bool odd;
  };
  // Three ways to spoil Document3: a type that is not a string, an odd byte count, and text
  // without its terminator.
  for (const SBad& bad : {SBad{"binary", REG_BINARY, true, false}, SBad{"odd", REG_SZ, true, true},
                          SBad{"no NUL", REG_SZ, false, false}}) {
    SCOPED_TRACE(bad.name);
    Testing::ClearSettings();
    CSettingsKey key;
    ASSERT_EQ(key.Create(CRecentDocumentList::SubkeyName()), static_cast<LONG>(ERROR_SUCCESS));
    key.SetDwordValue("DocumentCount", 10);
    StoreString(key, "Document1", REG_SZ, "/d/one.xps");
    StoreString(key, "Document2", REG_EXPAND_SZ, "/d/two.xps");
    StoreString(key, "Document3", bad.type, "/d/three.xps", bad.nul, bad.odd);
    StoreString(key, "Document4", REG_SZ, "/d/four.xps");
    ASSERT_TRUE(m_list.ReadFromRegistry());
    // REG_EXPAND_SZ is accepted like REG_SZ. The skipped value leaves no gap, so Document4 becomes
    // the third menu item.
    EXPECT_EQ(m_list.Entries(), (QStringList{"/d/four.xps", "/d/two.xps", "/d/one.xps"}));
    EXPECT_EQ(ItemTexts(), (QStringList{"&1 /d/one.xps", "&2 /d/two.xps", "&3 /d/four.xps"}));
  }
}

TEST_F(RecentDocs, WritingRemovesEveryValueAboveTheList) {
  CSettingsKey key;
  ASSERT_EQ(key.Create(CRecentDocumentList::SubkeyName()), static_cast<LONG>(ERROR_SUCCESS));
  // Fills sixteen slots, the highest count a list accepts, so there are old values both below and
  // above the current maximum of 10.
  for (int n = 1; n <= 16; ++n) StoreString(key, QStringLiteral("Document%1").arg(n), REG_SZ, "/old.xps");
  m_list.AddToList("/d/1.xps");
  m_list.AddToList("/d/2.xps");
  ASSERT_TRUE(m_list.WriteToRegistry());
  EXPECT_EQ(StoredString("Document1"), QStringLiteral("/d/2.xps") + QChar(u'\0'));
  EXPECT_EQ(StoredString("Document2"), QStringLiteral("/d/1.xps") + QChar(u'\0'));
  // Slots 11 to 16 lie above the maximum of 10 and must go as well, otherwise raising the maximum
  // later would bring old entries back.
  for (int n = 3; n <= 16; ++n) EXPECT_EQ(StoredString(QStringLiteral("Document%1").arg(n)), "<missing>") << n;
  // With a maximum of 16, a removed entry does not return at the next start.
  m_list.SetMaxEntries(16);
  ASSERT_TRUE(m_list.WriteToRegistry());
  // Stands for the next program start: it knows only what was written. It needs a menu of its own,
  // since reading without one returns false.
  CRecentDocumentList next;
  QMenu menu;
  next.SetMenu(&menu);
  ASSERT_TRUE(next.ReadFromRegistry());
  EXPECT_EQ(next.Entries(), (QStringList{"/d/1.xps", "/d/2.xps"}));
}

TEST_F(RecentDocs, PopupListsNewestFirstAndKeepsItsSize) {
  m_list.AddToList("/d/a.xps");
  m_list.AddToList("/d/b.xps");
  m_list.AddToList("/d/c.xps");
  CRecentFilesList popup;
  std::vector<UINT> chosen;
  QObject::connect(&popup, &CRecentFilesList::commandChosen, [&](UINT command) { chosen.push_back(command); });
  popup.Fill(m_list.Entries());
  ASSERT_EQ(popup.count(), 3);
  EXPECT_EQ(popup.item(0)->text(), "/d/c.xps");
  EXPECT_EQ(popup.item(2)->text(), "/d/a.xps");
  EXPECT_EQ(popup.currentRow(), 0);
  // The default size, reported before the popup has been shown.
  EXPECT_EQ(popup.RememberedSize(), QSize(200, 150));
  popup.ShowAt(QPoint(10, 10));
  // The key press below needs a window that is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
  EXPECT_EQ(popup.size(), QSize(200, 150));
  // Return chooses the current row, which Fill left at 0. The popup reports a command rather than
  // a path and hides itself.
  QTest::keyClick(&popup, Qt::Key_Return);
  ASSERT_EQ(chosen.size(), 1u);
  // Row 0 is the command of "&1", the newest document.
  QString path;
  ASSERT_TRUE(m_list.GetFromList(chosen[0], &path));
  EXPECT_EQ(path, "/d/c.xps");
  EXPECT_FALSE(popup.isVisible());
  // Resized, hidden, shown again: the new size.
  popup.ShowAt(QPoint(10, 10));
  popup.resize(320, 240);
  popup.hide();
  EXPECT_EQ(popup.RememberedSize(), QSize(320, 240));
  popup.ShowAt(QPoint(10, 10));
  EXPECT_EQ(popup.size(), QSize(320, 240));
  popup.hide();
}

}  // namespace
}  // namespace Korv
