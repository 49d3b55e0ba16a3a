// The table slots of a font object: one id per table tag, in the order of the
// tags of COpenTypeFontTags.
#pragma once

#include "com/WinTypes.h"

namespace Korv {

enum EFontTable : LONG {
  FontTable_OTTO = 0,  // never filled by the directory parser
  FontTable_ttcf = 1,  // never filled by the directory parser
  FontTable_cmap = 2,
  FontTable_head = 3,
  FontTable_hhea = 4,
  FontTable_hmtx = 5,
  FontTable_maxp = 6,
  FontTable_name = 7,
  FontTable_OS2 = 8,      // "OS/2", recorded only when at least 78 bytes long
  FontTable_OS2Alt = 9,   // "OS2 ", never filled by the directory parser
  FontTable_post = 10,
  FontTable_cvt = 11,
  FontTable_fpgm = 12,
  FontTable_glyf = 13,
  FontTable_loca = 14,
  FontTable_prep = 15,
  FontTable_CFF = 16,
  FontTable_VORG = 17,
  FontTable_EBDT = 18,
  FontTable_EBLC = 19,
  FontTable_EBSC = 20,
  FontTable_BASE = 21,
  FontTable_GDEF = 22,
  FontTable_GPOS = 23,
  FontTable_GSUB = 24,
  FontTable_JSTF = 25,  // never filled by the directory parser
  FontTable_DSIG = 26,
  FontTable_gasp = 27,
  FontTable_hdmx = 28,
  FontTable_kern = 29,
  FontTable_LTSH = 30,
  FontTable_PCLT = 31,
  FontTable_VDMX = 32,
  FontTable_vhea = 33,
  FontTable_vmtx = 34,
  FontTable_bsln = 35,  // never filled by the directory parser
  FontTable_gdir = 36,  // never filled by the directory parser
};

// The number of table slots (ids 0 to 36).
inline constexpr LONG kFontTableCount = 37;

// Size of one table record of a font's table directory.
inline constexpr ULONG kFontTableRecordSize = 16;

}  // namespace Korv
