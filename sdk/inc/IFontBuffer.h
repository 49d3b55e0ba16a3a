// One face of a TrueType or OpenType font file (or of a font collection) held
// in memory by a lockable stream: its table directory, raw access to the font
// bytes, character maps, metrics and glyph outlines.
#pragma once

#include "CTransformT.h"
#include "EFontTable.h"
#include "ILockStream.h"
#include "IPointBuffer.h"
#include "com/OleAuto.h"
#include "com/Unknown.h"

namespace Korv {

struct SGlyphIndex;

// {2224FD8F-ED24-4ADD-B7AF-46928D1BCA8A}
inline constexpr IID IID_IFontBuffer = {
    0x2224FD8F, 0xED24, 0x4ADD, {0xB7, 0xAF, 0x46, 0x92, 0x8D, 0x1B, 0xCA, 0x8A}};

// The operations are declared in their slot order. Operations taking a table
// id test its range (E_INVALIDARG) before their out-pointer (E_POINTER).
struct IFontBuffer : public IUnknown {
  // The font data with a reference for the caller.
  virtual HRESULT GetFontData(IUnknown** data) = 0;
  // Locks the font data; pair with UnlockData.
  virtual HRESULT LockData(void** data, ULONGLONG* size) = 0;
  virtual void UnlockData() = 0;
  // The face's family name.
  virtual HRESULT GetFaceName(BSTR* name) = 0;
  virtual HRESULT GetCharForGlyph(USHORT glyph, USHORT* character) = 0;
  virtual HRESULT GetGlyphForChar(USHORT character, USHORT* glyph) = 0;
  // Copies a 16-byte table record (big-endian fields) into slot id.
  virtual HRESULT SetTableEntry(EFontTable id, const BYTE* entry) = 0;
  // TRUE when id is a slot (0..36) whose offset is not 0.
  virtual BOOL HasTable(EFontTable id) = 0;
  virtual ULONG IsCollection() = 0;
  virtual ULONG GetFontCount() = 0;
  virtual ULONG GetFaceIndex() = 0;
  virtual ULONG IsCFF() = 0;
  virtual USHORT GetGlyphCount() = 0;
  // The 16 bytes of slot id as the directory stores them (all zero when absent).
  virtual HRESULT GetTableEntry(EFontTable id, BYTE* entry) = 0;
  // The slot's offset and length in host byte order (0 when absent).
  virtual HRESULT GetTableOffset(EFontTable id, ULONG* offset) = 0;
  virtual HRESULT GetTableLength(EFontTable id, ULONG* length) = 0;
  // The glyph's glyf data: its offset from the start of the font data and its
  // length. E_INVALIDARG for a glyph without a box, E_POINTER for a null out,
  // STRSAFE_E_INSUFFICIENT_BUFFER when the data would run past the font data.
  virtual HRESULT GetGlyphDataLocation(USHORT glyph, ULONG* offset, ULONG* length) = 0;
  // Reads count bytes at offset into buffer (of bufferSize bytes) through the
  // font data's stream position.
  virtual HRESULT ReadData(ULONG offset, ULONG count, void* buffer, ULONG bufferSize) = 0;
  // ReadData of a whole table; E_INVALIDARG when the face lacks it.
  virtual HRESULT ReadTable(EFontTable id, void* buffer, ULONG bufferSize) = 0;
  // Writes size bytes at offset to target, then fillCount (1..3) zero bytes.
  virtual HRESULT WriteData(ISequentialStream* target, ULONG offset, ULONG size, ULONG fillCount) = 0;
  virtual HRESULT GetAdvanceWidth(USHORT glyph, SHORT* advance) = 0;
  virtual HRESULT GetLeftSideBearing(USHORT glyph, SHORT* bearing) = 0;
  virtual HRESULT GetAdvanceHeight(USHORT glyph, SHORT* advance) = 0;
  virtual HRESULT GetTopSideBearing(USHORT glyph, SHORT* bearing) = 0;
  virtual HRESULT GetGlyphOutline(bool rightToLeft, bool sideways, bool bold, bool italic, double emSize,
                                  const SGlyphIndex* glyph, const float origin[2], CTransformT<double>* transform,
                                  IPointBuffer** outline, float nextOrigin[2]) = 0;
  virtual HRESULT GetGlyphPlacement(bool rightToLeft, bool sideways, bool bold, bool italic, double emSize,
                                    const SGlyphIndex* glyph, const float origin[2], float nextOrigin[2],
                                    double position[2]) = 0;
};

// A font object over fontData (one reference held), face faceIndex, with an
// optional face name (null for none). E_POINTER for a null out or fontData;
// E_FAIL for data that is not a font face the object can read. *out is written
// only on success.
HRESULT CreateFontBuffer(ILockStream* fontData, const WCHAR* faceName, ULONG faceIndex, IFontBuffer** out);

}  // namespace Korv
