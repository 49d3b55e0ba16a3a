// The program's body: the main frame, the start-up check, the document named
// on the command line and the event loop.
#pragma once

#include <QStringList>

namespace Korv {

class CMainFrame;

// Shows frame, checks the prerequisites and opens the first argument after the
// program (made absolute). False, with the box shown and nothing opened, when
// a prerequisite is missing.
bool StartUp(CMainFrame& frame, const QStringList& arguments);

// The whole program on a QApplication that exists: returns the event loop's
// result, or 0 at once when a prerequisite is missing.
int Run(const QStringList& arguments);

}  // namespace Korv
