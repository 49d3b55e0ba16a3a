/*
 * Keeps a bounded list of paths and mirrors it in a menu and in the settings store. The list runs
 * from the oldest to the newest, while commands, menu numbers and stored value names count from
 * the newest, so crossing between them reverses the index. Adding, moving, removing and reading
 * change the list first and then rebuild the menu from it. Binding a menu or setting the maximum
 * does not rebuild it, and writing to the store is a separate call.
 */
#include "CRecentDocumentList.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <vector>

#include "Resources.h"
#include "com/WinError.h"
#include "ui/SettingsStore.h"

namespace Korv {

void CRecentDocumentList::SetMenu(QMenu* menu) {
  m_menu = menu;
  m_emptyText = ResourceString(IDS_EMPTY_RECENT);
  if (menu == nullptr) return;
  for (QAction* action : menu->actions()) {
    // The text has to be picked up here, because UpdateMenu deletes the menu's own item along with
    // the old entries.
    if (action->data().toUInt() == ID_FILE_MRU_FIRST && !action->text().isEmpty()) {
      m_emptyText = action->text();
      break;
    }
  }
}

void CRecentDocumentList::SetMaxEntries(int maximum) {
  // A smaller maximum then drops entries from the front, where the oldest are.
  m_maxEntries = std::clamp(maximum, kMinEntries, kMaxEntries);
  while (m_entries.size() > m_maxEntries) m_entries.removeFirst();
}

int CRecentDocumentList::IndexOf(UINT command) const {
  if (command < ID_FILE_MRU_FIRST || command > ID_FILE_MRU_LAST) return -1;
  const int k = static_cast<int>(command - ID_FILE_MRU_FIRST);
  if (k >= m_entries.size()) return -1;
  // With 3 entries, command 57616 gives k = 0 and index 2, the newest; 57618 gives k = 2 and index
  // 0, the oldest.
  return static_cast<int>(m_entries.size()) - 1 - k;
}

bool CRecentDocumentList::AddToList(const QString& path) {
  // Cut before the search for a duplicate, so a too long path added twice finds its own shortened
  // entry.
  const QString entry = path.left(kMaxPath - 1);
  // Removed before the test for a full list, so adding a known path again pushes no other entry
  // out.
  m_entries.removeOne(entry);
  if (m_entries.size() >= m_maxEntries) m_entries.removeFirst();
  m_entries.append(entry);
  return UpdateMenu();
}

bool CRecentDocumentList::GetFromList(UINT command, QString* path) const {
  const int index = IndexOf(command);
  if (index < 0 || m_entries[index].size() >= kMaxPath) return false;
  if (path != nullptr) *path = m_entries[index];
  return true;
}

bool CRecentDocumentList::MoveToTop(UINT command) {
  const int index = IndexOf(command);
  if (index < 0) return false;
  m_entries.append(m_entries.takeAt(index));
  UpdateMenu();
  return true;
}

bool CRecentDocumentList::RemoveFromList(UINT command) {
  const int index = IndexOf(command);
  if (index < 0) return false;
  m_entries.removeAt(index);
  UpdateMenu();
  return true;
}

bool CRecentDocumentList::ReadFromRegistry() {
  CSettingsKey key;
  if (key.Open(SubkeyName()) != static_cast<LONG>(ERROR_SUCCESS)) return false;
  DWORD type = 0;
  std::vector<BYTE> bytes;
  // Checked before anything is changed, so a failed read leaves the list and the maximum as they
  // were.
  if (key.QueryValue(QStringLiteral("DocumentCount"), &type, &bytes) != static_cast<LONG>(ERROR_SUCCESS) ||
      type != REG_DWORD || bytes.size() != 4) {
    return false;
  }
  // Low byte first: 4, 0, 0, 0 gives 4. The top byte is widened before the shift, which could
  // otherwise reach the sign bit of an int.
  const DWORD count = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24);
  // Compared as unsigned before the cast, so a huge stored number becomes 16 and not a negative
  // int.
  m_maxEntries = count <= static_cast<DWORD>(kMinEntries) ? kMinEntries
                 : count > static_cast<DWORD>(kMaxEntries) ? kMaxEntries
                                                           : static_cast<int>(count);
  m_entries.clear();
  // Counts down because Document1 is the newest and the list is filled from the oldest. A missing
  // or malformed value is skipped, and its neighbours close the gap.
  for (int n = m_maxEntries; n >= 1; --n) {
    if (key.QueryValue(QStringLiteral("Document%1").arg(n), &type, &bytes) != static_cast<LONG>(ERROR_SUCCESS)) {
      continue;
    }
    if (bytes.size() > static_cast<std::size_t>(kReadBufferBytes)) continue;
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    if (bytes.size() % 2 != 0) continue;
    // A value that is not empty must end in a 16-bit zero; one without any bytes passes and
    // becomes an empty path.
    if (!bytes.empty() && (bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0)) continue;
    QString path;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      path.append(QChar(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8))));
    }
    // The string ends at its first NUL, as a stored C string does.
    const int nul = path.indexOf(QChar(u'\0'));
    if (nul >= 0) path.truncate(nul);
    m_entries.append(path);
  }
  return UpdateMenu();
}

bool CRecentDocumentList::WriteToRegistry() const {
  CSettingsKey key;
  if (key.Create(SubkeyName()) != static_cast<LONG>(ERROR_SUCCESS)) return false;
  key.SetDwordValue(QStringLiteral("DocumentCount"), static_cast<DWORD>(m_maxEntries));
  const int count = static_cast<int>(m_entries.size());
  for (int n = count; n >= 1; --n) {
    // With 3 entries, n = 3 takes index 0, the oldest, and n = 1 takes index 2, the newest.
    const QString& path = m_entries[count - n];
    std::vector<BYTE> bytes;
    bytes.reserve((path.size() + 1) * 2);
    for (QChar c : path) {
      // Low byte first, the order in which ReadFromRegistry puts the characters together again.
      bytes.push_back(static_cast<BYTE>(c.unicode() & 0xFF));
      bytes.push_back(static_cast<BYTE>(c.unicode() >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    key.SetValue(QStringLiteral("Document%1").arg(n), REG_SZ, bytes.data(), bytes.size());
  }
  // Up to the largest list there can be, so a removed entry never returns.
  for (int n = count + 1; n <= kMaxEntries; ++n) key.DeleteValue(QStringLiteral("Document%1").arg(n));
  return true;
}

QString CRecentDocumentList::MenuText(int number, const QString& path) {
  QString escaped = path;
  // A single "&" in a menu text would be swallowed and make the next character a shortcut.
  escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return QStringLiteral("&%1 %2").arg(number).arg(escaped);
}

bool CRecentDocumentList::UpdateMenu() {
  if (m_menu == nullptr) return false;
  const QList<QAction*> actions = m_menu->actions();
  QAction* before = nullptr;
  bool seenFirst = false;
  std::vector<QAction*> old;
  for (QAction* action : actions) {
    const UINT command = action->data().toUInt();
    if (command >= ID_FILE_MRU_FIRST && command <= ID_FILE_MRU_LAST) {
      seenFirst = true;
      old.push_back(action);
    } else if (seenFirst && before == nullptr) {
      // The first other item behind the old entries marks the place for the new ones. It stays
      // null when nothing follows them, and insertAction then appends.
      before = action;
    }
  }
  for (QAction* action : old) {
    m_menu->removeAction(action);
    delete action;
  }
  if (m_entries.isEmpty()) {
    auto* empty = new QAction(m_emptyText, m_menu);
    // Carrying the first command lets the next rebuild find this item, remove it and reuse its
    // place.
    empty->setData(ID_FILE_MRU_FIRST);
    empty->setEnabled(false);
    m_menu->insertAction(before, empty);
    return true;
  }
  const int count = static_cast<int>(m_entries.size());
  for (int i = 1; i <= count; ++i) {
    auto* item = new QAction(MenuText(i, m_entries[count - i]), m_menu);
    item->setData(ID_FILE_MRU_FIRST + static_cast<UINT>(i - 1));
    m_menu->insertAction(before, item);
  }
  return true;
}

}  // namespace Korv
