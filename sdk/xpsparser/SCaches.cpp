/*
 * Empties the caches in turn; a failing Clear throws, leaving the later ones unemptied.
 */
#include "SCaches.h"

#include "CException.h"

namespace Korv {

void SCaches::ClearAll() {
  if (resources) KORV_CHECK_HR(resources->Clear());
  if (clips) KORV_CHECK_HR(clips->Clear());
  if (solidColors) KORV_CHECK_HR(solidColors->Clear());
  if (colors) KORV_CHECK_HR(colors->Clear());
}

}  // namespace Korv
