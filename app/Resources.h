// The program's resource numbers (commands, strings, menus, dialogs) and its
// string table. Commands keep their numbers so the command rules, the menus,
// the keys and the toolbar all speak of the same thing.
#pragma once

#include <QString>

#include "com/WinTypes.h"

namespace Korv {

// Commands.
inline constexpr UINT ID_FILE_OPEN = 57601;
inline constexpr UINT ID_FILE_CLOSE = 57602;
inline constexpr UINT ID_FILE_MRU_FIRST = 57616;
inline constexpr UINT ID_FILE_MRU_LAST = 57631;
inline constexpr UINT ID_APP_ABOUT = 57664;
inline constexpr UINT ID_APP_EXIT = 57665;
inline constexpr UINT ID_VIEW_TOOLBAR = 59392;
inline constexpr UINT ID_VIEW_STATUS_BAR = 59393;
inline constexpr UINT ID_RECENT_FILES = 32700;
inline constexpr UINT ID_NEXT_PAGE = 32702;
inline constexpr UINT ID_PREVIOUS_PAGE = 32703;
inline constexpr UINT ID_ROTATE_LEFT = 32704;
inline constexpr UINT ID_ROTATE_RIGHT = 32705;
inline constexpr UINT ID_FIRST_PAGE = 32706;
inline constexpr UINT ID_LAST_PAGE = 32707;
inline constexpr UINT ID_ACTUAL_SIZE = 32710;
inline constexpr UINT ID_ZOOM_IN = 32712;
inline constexpr UINT ID_ZOOM_OUT = 32713;
inline constexpr UINT ID_FIT_WIDTH = 32714;
inline constexpr UINT ID_FIT_HEIGHT = 32715;
inline constexpr UINT ID_FIT_PAGE = 32716;
inline constexpr UINT ID_ZOOM_COMBO = 32717;
inline constexpr UINT ID_EDGE_MODE = 32718;
inline constexpr UINT ID_COLOR_PROFILES = 32719;
inline constexpr UINT ID_HELP_PAGE = 32720;
inline constexpr UINT ID_HOME_PAGE = 32721;
inline constexpr UINT ID_FEEDBACK_PAGE = 32723;
inline constexpr UINT ID_PAGE_EDIT = 32724;
inline constexpr UINT ID_PAGE_LABEL = 32725;
inline constexpr UINT ID_GOTO_PAGE = 32726;
inline constexpr UINT ID_ZOOM_TO = 32727;

// Strings.
inline constexpr UINT IDS_APP_TITLE = 128;
inline constexpr UINT IDS_UNABLE_TO_LOAD = 1000;
inline constexpr UINT IDS_PAGE_OF = 1001;
inline constexpr UINT IDS_ZOOM_PERCENT = 1004;
inline constexpr UINT IDS_INTENT_FIRST = 1005;  // 1005 to 1008
inline constexpr UINT IDS_TITLE_FORMAT = 1009;
inline constexpr UINT IDS_PARSING = 1010;
inline constexpr UINT IDS_RENDERING = 1011;
inline constexpr UINT IDS_READY_ACTIVITY = 1012;
inline constexpr UINT IDS_ZOOM_ENTRY_FIRST = 1013;  // 1013 to 1025
inline constexpr UINT IDS_SIZE_FORMAT = 1028;
inline constexpr UINT IDS_DEFAULT_PROFILE = 1029;
inline constexpr UINT IDS_ALIASED = 1032;
inline constexpr UINT IDS_ANTI_ALIASED = 1033;
inline constexpr UINT IDS_HOME_ADDRESS = 1034;
inline constexpr UINT IDS_HELP_ADDRESS = 1035;
inline constexpr UINT IDS_FEEDBACK_ADDRESS = 1037;
inline constexpr UINT IDS_TECHNOLOGY_ADDRESS = 1038;
inline constexpr UINT IDS_PARSE_ERROR = 1039;
inline constexpr UINT IDS_MISSING_COMPONENTS = 1040;
inline constexpr UINT IDS_MISSING_MSXML = 1041;
inline constexpr UINT IDS_MISSING_WIC = 1042;
inline constexpr UINT IDS_NUMBER = 1043;
inline constexpr UINT IDS_PAGE_COUNT = 1044;
inline constexpr UINT IDS_NO_SUCH_PAGE = 1046;
inline constexpr UINT IDS_ZOOM_OUT_OF_RANGE = 1047;
inline constexpr UINT IDS_ZOOM_RANGE = 1048;
inline constexpr UINT IDS_READY = 57345;
inline constexpr UINT IDS_EMPTY_RECENT = 57616;

// The string of a number, or an empty string for a number without one.
QString ResourceString(UINT id);

// The file filters of the two open-file dialogs.
QString DocumentFileFilter();
QString ProfileFileFilter();

}  // namespace Korv
