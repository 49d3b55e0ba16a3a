// One readable ZIP entry, or the container of an interleaved part's pieces.
#pragma once

#include "com/Unknown.h"

inline constexpr IID IID_IZipFile = {
    0x93B04EA6, 0x9C22, 0x4F36, {0xAC, 0x84, 0x6B, 0xE2, 0xDB, 0x75, 0xAF, 0xA9}};

struct IZipFile : IUnknown {
  // The uncompressed size plus the sizes of the pieces; E_UNEXPECTED when the
  // sum passes 0xFFFFFFFF or the entry's sizes are impossible for its data.
  virtual HRESULT GetSize(ULONG* size) = 0;
  // The number of bytes Read delivers; the same checks as GetSize.
  virtual HRESULT GetLength(ULONG* size) = 0;
  // Delivers GetLength bytes into buffer, which must hold them
  // (STRSAFE_E_INSUFFICIENT_BUFFER otherwise, nothing written).
  virtual HRESULT Read(BYTE* buffer, ULONG bufferLength, ULONG* read) = 0;
  virtual HRESULT AddPiece(IZipFile* piece, LONG index, BOOL isLast) = 0;
  virtual BOOL IsComplete() = 0;
};
