// One part being read: the ZIP entries that make it up (the whole part or its
// pieces), read lazily into one block and offered as a read stream, an IStream
// view or one contiguous block.
#pragma once

#include <vector>

#include "IZipFile.h"
#include "com/Streams.h"
#include "pipeline/Pipeline.h"

inline constexpr IID IID_IXPSReadFile = {
    0x2E5AD7A2, 0xDAA0, 0x4028, {0x90, 0xCB, 0xCA, 0x3F, 0x8D, 0x3B, 0x49, 0x01}};

// One entry of a read file. The read file holds no reference: the entries
// belong to the archive's entry table and live as long as the archive.
struct SReadFilePiece {
  IZipFile* entry = nullptr;
  bool read = false;
};

using CReadFilePieces = std::vector<SReadFilePiece>;

struct IXPSReadFile : IPrintReadStream {
  // E_INVALIDARG once a piece has been added.
  virtual HRESULT SetPartName(const char* name) = 0;
  // Back to the empty state; the block is kept for reuse.
  virtual HRESULT Reset() = 0;
  // E_FAIL when name differs from the part name (exact comparison).
  virtual HRESULT AddPiece(const char* name, IZipFile* entry) = 0;
  // The piece list itself, valid while the read file lives.
  virtual HRESULT GetPieces(CReadFilePieces** pieces) = 0;
  // The block with all the part's bytes; E_PENDING until everything is loaded.
  // An empty part gives a valid pointer and size 0.
  virtual HRESULT GetBuffer(void** data, ULONG* size) = 0;
  // The stored name's characters; E_INVALIDARG when the name is empty.
  virtual HRESULT GetPartName(const char** name) = 0;
  // A new IStream view over this read file.
  virtual HRESULT GetStream(IStream** stream) = 0;
  virtual bool IsEmpty() = 0;
  // The sum of the pieces' lengths, read or not.
  virtual HRESULT GetSize(ULONGLONG* size) = 0;
  // Reads every piece not yet read.
  virtual HRESULT LoadAll() = 0;
  // S_OK and the part's length when a read of that many bytes from here would
  // take the whole part, still unread, straight from its one piece into the
  // reader's buffer, without a copy kept here (S_OK and 0 at the end of a part
  // so taken); S_FALSE otherwise. Such a read fails exactly where the first
  // read of any length would. The bytes are read from the piece again when
  // they are asked for later.
  virtual HRESULT GetWholeLength(ULONGLONG* length) = 0;
};
