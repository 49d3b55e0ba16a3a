// The Windows colour system (ICM2) as the SDK uses it: ICC profiles opened from
// memory, multi-profile transforms and the translation of bitmap buffers,
// carried out by Little CMS 2.
//
// Every call that fails leaves a non-zero last error (GetLastError):
//   ERROR_INVALID_PROFILE      bytes lcms cannot read, a size of 0 or below 128
//   ERROR_INVALID_HANDLE       a null or unknown profile or transform handle
//   ERROR_INVALID_TRANSFORM    a chain of profiles that cannot be linked
//   ERROR_COLORSPACE_MISMATCH  a bitmap format whose colour channels differ
//                              from the profile space at that end of the chain
//   ERROR_INVALID_PARAMETER    an unknown BMFORMAT, a null buffer or record
//   ERROR_NOT_ENOUGH_MEMORY    allocation failure
// Little CMS never prints and never ends the process on bad input.
#pragma once

#include <cstdint>

#include "com/WinError.h"
#include "com/WinTypes.h"

using HPROFILE = HANDLE;
using HTRANSFORM = HANDLE;
using LPARAM = LONG_PTR;

// PROFILE::dwType
#define PROFILE_FILENAME 1u
#define PROFILE_MEMBUFFER 2u

// OpenColorProfileW access, sharing and creation
#define PROFILE_READ 1u
#define PROFILE_READWRITE 2u
#ifndef FILE_SHARE_READ
#define FILE_SHARE_READ 0x00000001u
#endif
#ifndef OPEN_EXISTING
#define OPEN_EXISTING 3u
#endif

// Rendering intents (ICM and Little CMS number them alike).
#ifndef INTENT_PERCEPTUAL
#define INTENT_PERCEPTUAL 0
#endif
#ifndef INTENT_RELATIVE_COLORIMETRIC
#define INTENT_RELATIVE_COLORIMETRIC 1
#endif
#ifndef INTENT_SATURATION
#define INTENT_SATURATION 2
#endif
#ifndef INTENT_ABSOLUTE_COLORIMETRIC
#define INTENT_ABSOLUTE_COLORIMETRIC 3
#endif

// CreateMultiProfileTransform flags (the quality mode lives in the low word).
#define PROOF_MODE 0x00000001u
#define NORMAL_MODE 0x00000002u
#define BEST_MODE 0x00000003u
#define INDEX_DONT_CARE 0u

struct PROFILE {
  DWORD dwType;
  void* pProfileData;
  DWORD cbDataSize;
};

struct CIEXYZ {
  LONG ciexyzX;
  LONG ciexyzY;
  LONG ciexyzZ;
};

// The 128-byte ICC header, every 32-bit field in native byte order.
struct PROFILEHEADER {
  DWORD phSize;
  DWORD phCMMType;
  DWORD phVersion;
  DWORD phClass;
  DWORD phDataColorSpace;
  DWORD phConnectionSpace;
  DWORD phDateTime[3];
  DWORD phSignature;
  DWORD phPlatform;
  DWORD phProfileFlags;
  DWORD phManufacturer;
  DWORD phModel;
  DWORD phAttributes[2];
  DWORD phRenderingIntent;
  CIEXYZ phIlluminant;
  DWORD phCreator;
  BYTE phReserved[44];
};

static_assert(sizeof(PROFILEHEADER) == 128, "PROFILEHEADER is the 128-byte ICC header");
static_assert(offsetof(PROFILEHEADER, phDataColorSpace) == 16, "data colour space at offset 16");

// Bitmap layouts of TranslateBitmapBits. Memory order of each:
//   BM_RGBTRIPLETS B,G,R   BM_BGRTRIPLETS R,G,B   BM_xRGBQUADS B,G,R,x
//   BM_xBGRQUADS R,G,B,x   BM_KYMCQUADS C,M,Y,K   BM_16b_RGB B,G,R (16-bit)
//   BM_32b_scRGB / scARGB R,G,B(,A) float   BM_S2DOT13FIXED_* R,G,B(,A) signed 2.13
// The fourth byte of 8-bit quads and the alpha of the sc formats are neither
// read nor written. lcms receives TYPE_RGB_8, TYPE_BGR_8, TYPE_RGBA_8,
// TYPE_BGRA_8, TYPE_CMYK_8, TYPE_BGR_16, TYPE_GRAY_8, TYPE_GRAY_16, TYPE_RGB_FLT
// and TYPE_RGBA_FLT with their colour space when the profile at that end has it,
// with PT_ANY otherwise; the Lab, XYZ, Yxy, 3-channel and 5-8 channel formats go
// as plain bytes whose numbers are the engine's.
enum BMFORMAT : std::int32_t {
  BM_RGBTRIPLETS = 0x0002,
  BM_BGRTRIPLETS = 0x0004,
  BM_xRGBQUADS = 0x0008,
  BM_xBGRQUADS = 0x0010,
  BM_16b_RGB = 0x000A,
  BM_XYZTRIPLETS = 0x0201,
  BM_YxyTRIPLETS = 0x0202,
  BM_LabTRIPLETS = 0x0203,
  BM_G3CHTRIPLETS = 0x0204,
  BM_5CHANNEL = 0x0205,
  BM_6CHANNEL = 0x0206,
  BM_7CHANNEL = 0x0207,
  BM_8CHANNEL = 0x0208,
  BM_GRAY = 0x0209,
  BM_KYMCQUADS = 0x0305,
  BM_16b_GRAY = 0x0505,
  BM_32b_scRGB = 0x0601,
  BM_32b_scARGB = 0x0602,
  BM_S2DOT13FIXED_scRGB = 0x0603,
  BM_S2DOT13FIXED_scARGB = 0x0604,
};

using PBMCALLBACKFN = BOOL (*)(ULONG, ULONG, LPARAM);

// Opens a profile from a PROFILE_MEMBUFFER record; the bytes are copied, so the
// caller may free them as soon as the call returns. Only reading is supported.
HPROFILE OpenColorProfileW(PROFILE* profile, DWORD desiredAccess, DWORD shareMode, DWORD creationMode);
BOOL GetColorProfileHeader(HPROFILE profile, PROFILEHEADER* header);
BOOL CloseColorProfile(HPROFILE profile);
// Links profiles[0] .. profiles[count-1] with one intent (intents[0]); the
// transform keeps its own references, so the profiles may be closed at once.
// The preferred CMM index is ignored.
HTRANSFORM CreateMultiProfileTransform(HPROFILE* profiles, DWORD profileCount, DWORD* intents, DWORD intentCount,
                                       DWORD flags, DWORD indexPreferredCMM);
// Converts height rows of width pixels; a stride of 0 means rows padded to 4 bytes.
BOOL TranslateBitmapBits(HTRANSFORM transform, void* sourceBits, BMFORMAT sourceFormat, DWORD width, DWORD height,
                         DWORD sourceStride, void* destinationBits, BMFORMAT destinationFormat,
                         DWORD destinationStride, PBMCALLBACKFN callback, LPARAM callbackData);
BOOL DeleteColorTransform(HTRANSFORM transform);

// The table every call above goes through. Tests install a table of their own
// (for example one that records its arguments) and restore the previous one.
struct IcmFunctionTable {
  HPROFILE (*OpenColorProfileW)(PROFILE*, DWORD, DWORD, DWORD);
  BOOL (*GetColorProfileHeader)(HPROFILE, PROFILEHEADER*);
  BOOL (*CloseColorProfile)(HPROFILE);
  HTRANSFORM (*CreateMultiProfileTransform)(HPROFILE*, DWORD, DWORD*, DWORD, DWORD, DWORD);
  BOOL (*TranslateBitmapBits)(HTRANSFORM, void*, BMFORMAT, DWORD, DWORD, DWORD, void*, BMFORMAT, DWORD,
                              PBMCALLBACKFN, LPARAM);
  BOOL (*DeleteColorTransform)(HTRANSFORM);
};

// The Little CMS implementation.
const IcmFunctionTable* GetLcmsIcmFunctionTable();
// Installs table (null restores the Little CMS one) and returns the one it replaces.
const IcmFunctionTable* SetIcmFunctionTable(const IcmFunctionTable* table);

// The largest span in bytes ((rows - 1) x stride + row bytes) that one engine
// call may cover on either side; lcms adds row offsets in 32-bit counters.
// Tests lower it to exercise banding. Returns the previous limit.
std::uint64_t SetIcmBandLimit(std::uint64_t limit);
