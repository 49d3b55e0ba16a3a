// The destination colour profile dialog: the rendering intent, and a profile
// path that is used only while "Enable Color Profile" is ticked. OK tests a
// chosen file: it must be an ICC profile of an RGB or three-colour space; a
// failure shows the system text of its error, keeps the old path and the
// dialog open, but the chosen intent is stored all the same.
#pragma once

#include <QDialog>
#include <QString>

#include "com/WinTypes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Korv {

class CColorProfileDialog : public QDialog {
  Q_OBJECT

 public:
  CColorProfileDialog(const QString& profilePath, int intent, QWidget* parent = nullptr);

  const QString& ProfilePath() const { return m_path; }
  int Intent() const { return m_intent; }

  QComboBox* IntentCombo() const { return m_intents; }
  QCheckBox* EnableBox() const { return m_enable; }
  QLineEdit* PathEdit() const { return m_edit; }
  QPushButton* BrowseButton() const { return m_browse; }

  void accept() override;

  // S_OK when the file at path is a usable destination profile; otherwise the
  // failure (HRESULT_FROM_WIN32(ERROR_COLORSPACE_MISMATCH) for a profile of
  // another colour space).
  static HRESULT CheckProfile(const QString& path);

 private:
  void UpdateEnabled();
  void Browse();

  QString m_path;
  int m_intent;
  QComboBox* m_intents;
  QCheckBox* m_enable;
  QLabel* m_pathLabel;
  QLineEdit* m_edit;
  QPushButton* m_browse;
};

}  // namespace Korv
