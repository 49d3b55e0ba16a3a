/*
 * Tells ZIP records from other bytes by the signature and, for the two kinds that need more
 * evidence, by fields further in. IsRecordStart gives the verdict; IsRecordStartUndecided says
 * whether a short buffer may still turn into a yes. Both rely on the same limits, 10 and 28 bytes,
 * so they must change together.
 */
#include "ZipFormat.h"

namespace Korv {

namespace {

bool IsHeaderSignature(DWORD value) {
  return value == kZipLocalFileHeaderSignature || value == kZipCentralDirectorySignature;
}

bool IsUnconditionalSignature(DWORD value) {
  switch (value) {
    case kZipCentralDirectorySignature:
    case kZipDigitalSignatureSignature:
    case kZipEndOfCentralDirectorySignature:
    case kZipZip64EndOfCentralDirectorySignature:
    case kZipZip64LocatorSignature:
    case kZipArchiveExtraDataSignature:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsZipSignature(DWORD value) {
  return IsUnconditionalSignature(value) || value == kZipLocalFileHeaderSignature ||
         value == kZipDataDescriptorSignature;
}

DWORD GetFixedRecordLength(DWORD signature) {
  switch (signature) {
    case kZipCentralDirectorySignature:
      return 46;
    case kZipLocalFileHeaderSignature:
      return 30;
    case kZipDigitalSignatureSignature:
      return 6;
    case kZipArchiveExtraDataSignature:
      return 8;
    case kZipEndOfCentralDirectorySignature:
      return 22;
    case kZipZip64EndOfCentralDirectorySignature:
      return 56;
    case kZipZip64LocatorSignature:
      return 20;
    case kZipDataDescriptorSignature:
      return 16;
    default:
      return 0;
  }
}

bool IsRecordStart(const BYTE* data, ULONGLONG available) {
  if (data == nullptr || available <= 4) return false;
  const DWORD signature = ReadZipU32(data);
  if (IsUnconditionalSignature(signature)) return true;
  if (signature == kZipLocalFileHeaderSignature) {
    // The method field ends at byte 10: signature 4, version 2, flags 2, method 2.
    if (available < 10) return false;
    const WORD method = ReadZipU16(data + 8);
    return method < 20 || method == 98;
  }
  if (signature == kZipDataDescriptorSignature) {
    // The 24-byte ZIP64 descriptor is tried first, then the 16-byte one; either counts only if a
    // header signature follows, hence 28 and 20 bytes.
    if (available >= 28 && IsHeaderSignature(ReadZipU32(data + 24))) return true;
    return available >= 20 && IsHeaderSignature(ReadZipU32(data + 16));
  }
  return false;
}

bool IsRecordStartUndecided(const BYTE* data, ULONGLONG available) {
  if (data == nullptr || available < 4) return false;
  const DWORD signature = ReadZipU32(data);
  if (!IsZipSignature(signature)) return false;
  if (available <= 4) return true;
  if (signature == kZipLocalFileHeaderSignature) return available < 10;
  // With 20 to 27 bytes the short form may already be confirmed, which settles the answer.
  if (signature == kZipDataDescriptorSignature) return available < 28 && !IsRecordStart(data, available);
  return false;
}

}  // namespace Korv
