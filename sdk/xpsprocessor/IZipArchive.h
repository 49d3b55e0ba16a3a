// The ZIP archive of a package: reading in stream order, and writing.
#pragma once

#include "IZipFile.h"
#include "atl/CString.h"
#include "pipeline/Pipeline.h"

inline constexpr IID IID_IZipArchive = {
    0xD8C1E965, 0xCEB0, 0x4AD2, {0x85, 0xCC, 0x4F, 0x32, 0xC7, 0xC2, 0xB1, 0x2C}};

struct IZipArchive : IUnknown {
  // Reading starts at offset 0 of stream. E_UNEXPECTED for a second stream.
  virtual HRESULT SetReadStream(IPrintReadStream* stream) = 0;
  virtual HRESULT SetWriteStream(IPrintWriteStream* stream) = 0;
  // Walks the records until the entry of that name (ASCII case ignored) is
  // known, or with stepOnce until one new entry was added. *entry is the
  // complete entry or null.
  virtual HRESULT OpenEntry(const char* name, IZipFile** entry, BOOL stepOnce) = 0;
  // Writes one entry, stored (method 0) or deflated (method 8).
  virtual HRESULT AddEntry(const char* name, const void* data, ULONG size, ULONG method) = 0;
  virtual HRESULT Flush() = 0;
  // Writes the central directory and the end record.
  virtual HRESULT Finish() = 0;
  // The name of the next local file header in stream order, as stored; empty
  // when the stream is used up. A stream that holds no ZIP record at all is
  // no ZIP archive: HRESULT_FROM_WIN32(ERROR_INVALID_DATA) at its end.
  virtual HRESULT NextEntryName(CStringA* name) = 0;
  // As OpenEntry, but first assembles the part from its pieces when piece 0 of
  // it is found.
  virtual HRESULT OpenInterleavedPart(const CStringA& name, IZipFile** entry) = 0;
  // Reads ahead until piece index of the part is known: *found tells whether it
  // is, and *lastIndex is index when it is the part's last piece, else -1.
  virtual HRESULT ReadPiece(const CStringA& name, LONG index, LONG* lastIndex, bool* found) = 0;
};
