// Pagemere, the viewer of XPS documents: pagemere [file.xps]
#include <QApplication>

#include "Run.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Korvella"));
  QApplication::setApplicationName(QStringLiteral("Pagemere"));
  return Korv::Run(QApplication::arguments());
}
