/*
 * Reads and writes typed values in QSettings, with a group path standing for the open key. Open or
 * Create must succeed first, since they set the group and the open flag that the value calls
 * check. GroupOf turns a subkey into that path and KeyOf turns a value name into a full settings
 * key beneath it. Each call builds its own QSettings object, so between calls an instance holds
 * just the path and the flag.
 */
#include "ui/SettingsStore.h"

#include <QByteArray>
#include <QSettings>

#include <cstring>

#include "com/WinError.h"

namespace Korv {
namespace {

// Each value is one byte array: four bytes of type (little-endian), then the
// value's own bytes. Each key leaves a marker so an empty key still exists.
constexpr const char* kKeyMarker = "@key";

// Outer separators are dropped and inner ones become "/", so "\Recent\Files\" gives
// "Recent/Files". A subkey made up of separators alone gives the empty group, the program's own
// key.
QString GroupOf(const QString& subkey) {
  QString group = subkey;
  group.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (group.startsWith(QLatin1Char('/'))) group.remove(0, 1);
  while (group.endsWith(QLatin1Char('/'))) group.chop(1);
  return group;
}

QString Join(const QString& group, const QString& name) {
  return group.isEmpty() ? name : group + QLatin1Char('/') + name;
}

// The sync pushes pending changes out first, so that a failed write shows in the status. Access
// and format errors both come back as ERROR_ACCESS_DENIED.
LONG StatusOf(QSettings& settings) {
  settings.sync();
  return settings.status() == QSettings::NoError ? static_cast<LONG>(ERROR_SUCCESS)
                                                  : static_cast<LONG>(ERROR_ACCESS_DENIED);
}

}  // namespace

LONG CSettingsKey::Open(const QString& subkey) {
  const QString group = GroupOf(subkey);
  QSettings settings(Organisation(), Application());
  // The top key needs no marker and opens even in an empty store. A failed open leaves the
  // previous group and open flag as they were.
  if (!group.isEmpty() && !settings.contains(Join(group, kKeyMarker))) return ERROR_FILE_NOT_FOUND;
  m_group = group;
  m_open = true;
  return ERROR_SUCCESS;
}

LONG CSettingsKey::Create(const QString& subkey) {
  const QString group = GroupOf(subkey);
  QSettings settings(Organisation(), Application());
  if (!group.isEmpty()) {
    // Every level above exists as a key too.
    QString level;
    // For "A\B" this writes the markers "A/@key" and "A/B/@key".
    for (const QString& part : group.split(QLatin1Char('/'))) {
      level = Join(level, part);
      if (!settings.contains(Join(level, kKeyMarker))) settings.setValue(Join(level, kKeyMarker), true);
    }
  }
  const LONG status = StatusOf(settings);
  if (status != ERROR_SUCCESS) return status;
  m_group = group;
  m_open = true;
  return ERROR_SUCCESS;
}

QString CSettingsKey::KeyOf(const QString& name) const {
  // A value name never reaches another level: "/" and "\" stay in the name.
  QString escaped = name;
  // The percent sign must go first, or the "%" that the next two lines add would be escaped again.
  // "a/b" becomes "a%2Fb", while a literal "a%2Fb" becomes "a%252Fb", so the two stay apart.
  escaped.replace(QLatin1Char('%'), QStringLiteral("%25"));
  escaped.replace(QLatin1Char('/'), QStringLiteral("%2F"));
  escaped.replace(QLatin1Char('\\'), QStringLiteral("%5C"));
  if (escaped == QLatin1String(kKeyMarker)) escaped = QStringLiteral("%40key");
  return Join(m_group, escaped);
}

LONG CSettingsKey::QueryValue(const QString& name, DWORD* type, std::vector<BYTE>* data) const {
  if (!m_open) return ERROR_INVALID_HANDLE;
  QSettings settings(Organisation(), Application());
  const QVariant stored = settings.value(KeyOf(name));
  if (!stored.isValid()) return ERROR_FILE_NOT_FOUND;
  const QByteArray bytes = stored.toByteArray();
  // Anything shorter than the type prefix counts as missing; exactly four bytes is a valid value
  // with no data.
  if (bytes.size() < 4) return ERROR_FILE_NOT_FOUND;
  DWORD storedType = 0;
  // Runs from the highest byte down, so 04 00 00 00 gives 4. The BYTE cast keeps bytes of 0x80 and
  // above from being sign-extended.
  for (int i = 3; i >= 0; --i) storedType = (storedType << 8) | static_cast<BYTE>(bytes[i]);
  if (type != nullptr) *type = storedType;
  if (data != nullptr) data->assign(bytes.begin() + 4, bytes.end());
  return ERROR_SUCCESS;
}

LONG CSettingsKey::SetValue(const QString& name, DWORD type, const void* data, std::size_t size) {
  if (!m_open) return ERROR_INVALID_HANDLE;
  if (size != 0 && data == nullptr) return ERROR_INVALID_PARAMETER;
  if (size > static_cast<std::size_t>(1) << 30) return ERROR_NOT_ENOUGH_MEMORY;
  QByteArray bytes(static_cast<qsizetype>(4 + size), '\0');
  // A REG_DWORD of 300 is stored as 04 00 00 00 2C 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((type >> (8 * i)) & 0xFFu);
  if (size != 0) std::memcpy(bytes.data() + 4, data, size);
  QSettings settings(Organisation(), Application());
  settings.setValue(KeyOf(name), bytes);
  return StatusOf(settings);
}

LONG CSettingsKey::SetDwordValue(const QString& name, DWORD value) {
  BYTE bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>((value >> (8 * i)) & 0xFFu);
  return SetValue(name, REG_DWORD, bytes, sizeof bytes);
}

LONG CSettingsKey::DeleteValue(const QString& name) {
  if (!m_open) return ERROR_INVALID_HANDLE;
  QSettings settings(Organisation(), Application());
  const QString key = KeyOf(name);
  if (!settings.contains(key)) return ERROR_FILE_NOT_FOUND;
  settings.remove(key);
  return StatusOf(settings);
}

}  // namespace Korv
