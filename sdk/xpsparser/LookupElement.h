// Maps an element's qualified name to its element identifier.
#pragma once

#include <string_view>

#include "CSubString.h"
#include "EMarkupElement.h"
#include "SParseStatistics.h"

namespace Korv {

// name: the qualified name as the reader reports it. xpsPrefix: the prefix
// currently bound to the XPS namespace ("" for the default namespace).
// mcPrefix: the prefix currently bound to the markup-compatibility namespace
// ("" when none, which never matches). Unknown names give ElementUnknown;
// those that do not begin like a known element raise the unknown-element
// counter of statistics. Never fails.
EMarkupElement LookupElement(CSubString name, std::u16string_view xpsPrefix, std::u16string_view mcPrefix,
                             SParseStatistics& statistics);

}  // namespace Korv
