// The start-up test of the two system components the SDK depends on: the SAX
// reader and the imaging factory must both be creatable.
#pragma once

#include "com/WinTypes.h"

class QWidget;

namespace Korv {

class CPrerequisites {
 public:
  // Each creates the component and releases it at once; false on any failure.
  static bool HasMsxml6();
  static bool HasWic();
};

// S_OK when both components can be created; otherwise one error box, owned by
// owner, lists every missing component, and E_FAIL.
HRESULT CheckPrerequisites(QWidget* owner);

}  // namespace Korv
