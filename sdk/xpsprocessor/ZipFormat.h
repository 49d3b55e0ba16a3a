// The ZIP records as the package reader reads them and the writer writes them:
// signatures, fixed layouts (little-endian, packed) and the format functions.
#pragma once

#include <cstring>

#include "com/WinTypes.h"

namespace Korv {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the record layouts are read in place");

inline constexpr DWORD kZipLocalFileHeaderSignature = 0x04034B50;
inline constexpr DWORD kZipDataDescriptorSignature = 0x08074B50;
inline constexpr DWORD kZipCentralDirectorySignature = 0x02014B50;
inline constexpr DWORD kZipDigitalSignatureSignature = 0x05054B50;
inline constexpr DWORD kZipEndOfCentralDirectorySignature = 0x06054B50;
inline constexpr DWORD kZipArchiveExtraDataSignature = 0x08064B50;
inline constexpr DWORD kZipZip64EndOfCentralDirectorySignature = 0x06064B50;
inline constexpr DWORD kZipZip64LocatorSignature = 0x07064B50;

// General-purpose flag: CRC and sizes follow the data in a data descriptor.
inline constexpr WORD kZipFlagDataDescriptor = 0x0008;
// The entry name is UTF-8 (without it readers take it for code page 437).
inline constexpr WORD kZipFlagUtf8Name = 0x0800;
inline constexpr WORD kZipMethodStored = 0;
inline constexpr WORD kZipMethodDeflated = 8;

// The largest minimum record length: one probe of this many bytes classifies
// any record.
inline constexpr ULONG kZipProbeSize = 56;

#pragma pack(push, 1)
struct SZipLocalFileHeader {
  DWORD signature;
  WORD versionNeeded;
  WORD flags;
  WORD method;
  WORD time;
  WORD date;
  DWORD crc32;
  DWORD compressedSize;
  DWORD uncompressedSize;
  WORD nameLength;
  WORD extraLength;
};

struct SZipDataDescriptor {
  DWORD signature;
  DWORD crc32;
  DWORD compressedSize;
  DWORD uncompressedSize;
};

struct SZipZip64DataDescriptor {
  DWORD signature;
  DWORD crc32;
  ULONGLONG compressedSize;
  ULONGLONG uncompressedSize;
};

struct SZipCentralDirectoryHeader {
  DWORD signature;
  WORD versionMadeBy;
  WORD versionNeeded;
  WORD flags;
  WORD method;
  WORD time;
  WORD date;
  DWORD crc32;
  DWORD compressedSize;
  DWORD uncompressedSize;
  WORD nameLength;
  WORD extraLength;
  WORD commentLength;
  WORD diskNumberStart;
  WORD internalAttributes;
  DWORD externalAttributes;
  DWORD localHeaderOffset;
};

struct SZipEndOfCentralDirectory {
  DWORD signature;
  WORD diskNumber;
  WORD directoryDisk;
  WORD recordsOnDisk;
  WORD recordsTotal;
  DWORD directorySize;
  DWORD directoryOffset;
  WORD commentLength;
};
#pragma pack(pop)

static_assert(sizeof(SZipLocalFileHeader) == 30);
static_assert(sizeof(SZipDataDescriptor) == 16);
static_assert(sizeof(SZipZip64DataDescriptor) == 24);
static_assert(sizeof(SZipCentralDirectoryHeader) == 46);
static_assert(sizeof(SZipEndOfCentralDirectory) == 22);

// Little-endian reads from unaligned bytes.
inline WORD ReadZipU16(const BYTE* data) {
  WORD value;
  std::memcpy(&value, data, sizeof value);
  return value;
}
inline DWORD ReadZipU32(const BYTE* data) {
  DWORD value;
  std::memcpy(&value, data, sizeof value);
  return value;
}
inline ULONGLONG ReadZipU64(const BYTE* data) {
  ULONGLONG value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// True for the eight record signatures.
bool IsZipSignature(DWORD value);
// The fixed part of the record with this signature; 0 for any other value.
DWORD GetFixedRecordLength(DWORD signature);
// Whether bytes found while scanning through data are a record and not a chance
// match inside compressed data.
bool IsRecordStart(const BYTE* data, ULONGLONG available);
// Whether IsRecordStart refused the bytes only because too few were available:
// with more bytes the answer could be yes.
bool IsRecordStartUndecided(const BYTE* data, ULONGLONG available);

}  // namespace Korv
