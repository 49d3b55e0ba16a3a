// The kinds of ZIP record met in a package stream.
#pragma once

#include <cstdint>

namespace Korv {

enum EZipRecordType : std::int32_t {
  ZipRecordLocalFileHeader = 0,
  ZipRecordDataDescriptor = 1,
  ZipRecordZip64DataDescriptor = 2,
  ZipRecordCentralDirectoryHeader = 3,
  ZipRecordDigitalSignature = 4,
  ZipRecordEndOfCentralDirectory = 5,
  ZipRecordArchiveExtraData = 6,
  ZipRecordZip64EndOfCentralDirectory = 7,
  ZipRecordZip64EndOfCentralDirectoryLocator = 8,
  ZipRecordUnknown = 9,
};

}  // namespace Korv
