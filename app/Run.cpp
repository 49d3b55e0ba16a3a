#include "Run.h"

#include <QApplication>
#include <QFileInfo>

#include "CMainFrame.h"
#include "Common/CPrerequisites.h"
#include "com/ComClasses.h"
#include "com/WinError.h"

namespace Korv {

bool StartUp(CMainFrame& frame, const QStringList& arguments) {
  frame.show();
  if (FAILED(CheckPrerequisites(&frame))) return false;
  if (arguments.size() > 1) frame.OpenFromCommandLine(QFileInfo(arguments.at(1)).absoluteFilePath());
  return true;
}

int Run(const QStringList& arguments) {
  // The UI thread's apartment; its result is not needed (a failure shows up in
  // the component check).
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int result = 0;
  {
    CMainFrame frame;
    frame.resize(1000, 800);
    if (StartUp(frame, arguments)) result = QApplication::exec();
  }
  CoUninitialize();
  return result;
}

}  // namespace Korv
