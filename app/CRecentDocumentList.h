// The recent documents: full paths, oldest first, shown in a bound menu as
// "&1 <newest>", "&2 ..." with the commands 57616 + k, and kept in the settings
// store under "Recent Document List" ("DocumentCount", "Document1" newest).
#pragma once

#include <QString>
#include <QStringList>

#include "com/WinTypes.h"

class QMenu;

namespace Korv {

class CRecentDocumentList {
 public:
  // The longest path kept (longer ones are cut), and the bound of an entry.
  static constexpr int kMaxPath = 4096;
  static constexpr int kMinEntries = 2;
  static constexpr int kMaxEntries = 16;
  // A stored value larger than this many bytes is skipped when read.
  static constexpr int kReadBufferBytes = 8192;

  CRecentDocumentList() = default;

  // Binds the menu whose items show the list; its item of command 57616 (or
  // the end of the menu) is where the entries go. The empty-list text is that
  // item's text, or "(empty)".
  void SetMenu(QMenu* menu);
  QMenu* Menu() const { return m_menu; }
  const QString& EmptyText() const { return m_emptyText; }

  int MaxEntries() const { return m_maxEntries; }
  // Clamped to 2..16.
  void SetMaxEntries(int maximum);

  // Paths oldest first.
  const QStringList& Entries() const { return m_entries; }

  // Adds path as the newest entry (cut to 4095 characters), dropping an equal
  // entry (ordinal comparison) and the oldest when the list is full. False when
  // no menu is bound.
  bool AddToList(const QString& path);
  // The path of command 57616 + k, the (k + 1)-th newest; false outside the
  // list or for an entry of 4096 characters or more.
  bool GetFromList(UINT command, QString* path) const;
  // Moves the entry of the command to the top; false outside the list.
  bool MoveToTop(UINT command);
  // Removes the entry of the command; false outside the list.
  bool RemoveFromList(UINT command);

  // Reads the list from the settings store; false (list and menu unchanged)
  // when the key or a REG_DWORD "DocumentCount" is missing.
  bool ReadFromRegistry();
  // Writes the maximum and every entry, and deletes the values above the last
  // entry up to Document16; false when the key cannot be created.
  bool WriteToRegistry() const;

  // Rebuilds the bound menu's entries; false without a menu.
  bool UpdateMenu();

  // The menu text of the i-th newest entry (1-based): "&i path", every "&" of
  // the path doubled.
  static QString MenuText(int number, const QString& path);
  static QString SubkeyName() { return QStringLiteral("Recent Document List"); }

 private:
  int IndexOf(UINT command) const;

  QStringList m_entries;
  int m_maxEntries = 4;
  QMenu* m_menu = nullptr;
  QString m_emptyText = QStringLiteral("(empty)");
};

}  // namespace Korv
