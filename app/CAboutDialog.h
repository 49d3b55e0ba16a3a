// The About box: the program's name and two links (the program's site and the
// rendering technology's page), opened through the web-address hook.
#pragma once

#include <QDialog>

class QLabel;

namespace Korv {

class CAboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDialog(QWidget* parent = nullptr);

  QLabel* SiteLink() const { return m_site; }
  QLabel* TechnologyLink() const { return m_technology; }

 private:
  QLabel* m_site;
  QLabel* m_technology;
};

}  // namespace Korv
