/*
 * Keeps the program's texts in a constant table and finds them by number. Several are printf
 * formats, which callers such as CZoomDialog pass to QString::asprintf, so placeholders and
 * arguments must change together.
 */
#include "Resources.h"

namespace Korv {
namespace {

struct SStringEntry {
  UINT id;
  const char* text;
};

// In the formats "%%" prints one percent sign: entry 1047 with the value 5 reads "The zoom value
// '5%' is out of range".
constexpr SStringEntry kStrings[] = {
    {128, "Pagemere"},
    {1000, "Unable to load XPS file: %s\n"},
    {1001, "%d of %d"},
    {1004, "%3.f%%"},
    {1005, "Perceptual"},
    {1006, "Saturation"},
    {1007, "Relative Colorimetric"},
    {1008, "Absolute Colorimetric"},
    {1009, "%s - %s"},
    {1010, "Parsing..."},
    {1011, "Renderering..."},
    {1012, "Ready"},
    {1013, "50%"},
    {1014, "75%"},
    {1015, "100%"},
    {1016, "125%"},
    {1017, "150%"},
    {1018, "200%"},
    {1019, "250%"},
    {1020, "300%"},
    {1021, "400%"},
    {1022, "Fit width"},
    {1023, "Fit height"},
    {1024, "Fit page"},
    {1025, "Custom"},
    {1026, "xps"},
    {1028, "%u x %u"},
    {1029, "[Default]"},
    {1030, "icc"},
    {1032, "Aliased"},
    {1033, "Anti-Aliased"},
    {1034, "https://pagemere.korvella.dev/"},
    {1035, "https://pagemere.korvella.dev/help/"},
    {1037, "https://pagemere.korvella.dev/feedback/"},
    {1038, "https://korvella.dev/brevantxps/"},
    {1039, "Error parsing XPS file: %s\n"},
    {1040, "The following components are not installed:\n"},
    {1041, "- Microsoft XML 6 (MSXML6).\n"},
    {1042, "- Windows Imaging Component (WIC).\n"},
    {1043, "%d"},
    {1044, "/ %d"},
    {1046, "There is no page '%d' found in this document"},
    {1047, "The zoom value '%d%%' is out of range"},
    {1048, "[%d%% - %d%%]"},
    {57345, "Ready"},
    {57616, "(empty)"},
};

}  // namespace

QString ResourceString(UINT id) {
  // The scan runs from the top and the first match wins, so a second entry with the same number
  // would never be returned.
  for (const SStringEntry& entry : kStrings) {
    if (entry.id == id) return QString::fromUtf8(entry.text);
  }
  return QString();
}

// Qt separates the filters at ";;" and takes the patterns from the parentheses.
QString DocumentFileFilter() { return QStringLiteral("XPS Files (*.xps);;All Files (*)"); }
QString ProfileFileFilter() { return QStringLiteral("ICC Color Profiles(*.icc);;All Files (*)"); }

}  // namespace Korv
