/*
 * Wraps one font buffer, made in the constructor and held for the object's whole life, and passes
 * the plain font queries to it. The two run methods do more: they read the run's flags and its
 * record array through the same helpers, then move a pen from the run's origin, glyph by glyph,
 * with the buffer reporting where the next glyph starts. BuildGlyphOutlines changes the run's
 * records by attaching an outline to each, while GetGlyphPositions fills the caller's array.
 */
#include "CDataFont.h"

#include <cstdint>
#include <utility>

#include "CException.h"
#include "CGlyphPlacementBlock.h"
#include "IDataGlyph.h"
#include "IGraphicGlyphs.h"
#include "IGraphicsTreeFactory.h"
#include "SGlyphIndex.h"
#include "ServiceHooks.h"

namespace Korv {

namespace {

// What a run asks of the font: direction, orientation and simulations.
struct SRunFlags {
  bool rightToLeft;
  bool sideways;
  bool bold;
  bool italic;
};

// Throws E_INVALIDARG for simulations the run cannot have.
SRunFlags ReadRunFlags(IGraphicGlyphs* run) {
  // The simulations are two bits: 1 is italic and 2 is bold, so 3 asks for both and 4 or more is
  // refused.
  const UINT simulations = run->GetStyleSimulations();
  KORV_CHECK(simulations <= 3, E_INVALIDARG);
  // The lowest bit of the bidi level gives the direction: levels 1 and 3 run right to left, 0 and
  // 2 left to right.
  return SRunFlags{(run->GetBidiLevel() & 1u) != 0, run->IsSideways() != FALSE, (simulations & 2u) != 0,
                   (simulations & 1u) != 0};
}

// The run's own records in order, as its iterator would hand them out one by
// one (the iterator reads them the same way), held by data; count is 0 for
// none.
SGlyphIndex* RecordArrayOf(IGraphicGlyphs* run, CComPtr<IDataGlyph>& data, std::uint64_t* count) {
  // The returned pointer does not own the records. The caller has to keep data alive for as long
  // as it uses them, which is why data is an out parameter and not a local.
  KORV_CHECK_HR(run->GetGlyphData(&data));
  KORV_CHECK_POINTER(data.p);
  SGlyphIndex* records = nullptr;
  *count = 0;
  KORV_CHECK_HR(data->GetGlyphs(&records, count));
  // A null array is treated as empty whatever count came back with it, so the loops of the callers
  // never index it.
  if (records == nullptr) *count = 0;
  return records;
}

}  // namespace

CDataFont::CDataFont(BSTR fontUri, ILockStream* fontData, const WCHAR* faceName, std::int32_t faceIndex) {
  KORV_CHECK(fontUri != nullptr && SysStringLen(fontUri) != 0, E_INVALIDARG);
  // The length is passed explicitly, so the copy keeps the full BSTR even if it holds a zero
  // character.
  m_fontUri = SysAllocStringLen(fontUri, SysStringLen(fontUri));
  KORV_CHECK(m_fontUri != nullptr, E_OUTOFMEMORY);
  CComPtr<IFontBuffer> buffer;
  // The cast keeps the bits of the index: a faceIndex of -1 reaches the buffer as 4294967295.
  const HRESULT hr = g_createFontBuffer(fontData, faceName, static_cast<ULONG>(faceIndex), &buffer);
  // A constructor that throws never reaches its destructor, so the URI copy has to be freed by
  // hand on both failure paths below.
  if (FAILED(hr)) {
    SysFreeString(m_fontUri);
    KORV_THROW(hr);
  }
  if (!buffer) {
    SysFreeString(m_fontUri);
    KORV_THROW(E_POINTER);
  }
  m_buffer = buffer;
}

CDataFont::~CDataFont() { SysFreeString(m_fontUri); }

HRESULT CDataFont::GetFontData(IUnknown** data) {
  if (data == nullptr) return E_POINTER;
  // No null test of m_buffer is needed here or in the other calls, because the constructor throws
  // unless it has a buffer.
  return m_buffer->GetFontData(data);
}

HRESULT CDataFont::LockData(void** data, ULONGLONG* size) {
  if (data == nullptr || size == nullptr) return E_POINTER;
  return m_buffer->LockData(data, size);
}

void CDataFont::UnlockData() { m_buffer->UnlockData(); }

// Hands out a fresh copy on each call, which the caller frees with SysFreeString; the member stays
// with this object.
HRESULT CDataFont::GetFontUri(BSTR* uri) {
  if (uri == nullptr) return E_POINTER;
  *uri = SysAllocStringLen(m_fontUri, SysStringLen(m_fontUri));
  return *uri != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDataFont::GetFaceName(BSTR* name) { return m_buffer->GetFaceName(name); }
HRESULT CDataFont::GetCharForGlyph(USHORT glyph, USHORT* character) {
  return m_buffer->GetCharForGlyph(glyph, character);
}
HRESULT CDataFont::GetGlyphForChar(USHORT character, USHORT* glyph) {
  return m_buffer->GetGlyphForChar(character, glyph);
}
HRESULT CDataFont::SetTableEntry(EFontTable id, const BYTE* entry) { return m_buffer->SetTableEntry(id, entry); }
BOOL CDataFont::HasTable(EFontTable id) { return m_buffer->HasTable(id); }
ULONG CDataFont::IsCollection() { return m_buffer->IsCollection(); }
ULONG CDataFont::GetFaceIndex() { return m_buffer->GetFaceIndex(); }
ULONG CDataFont::IsCFF() { return m_buffer->IsCFF(); }
USHORT CDataFont::GetGlyphCount() { return m_buffer->GetGlyphCount(); }
HRESULT CDataFont::GetTableEntry(EFontTable id, BYTE* entry) { return m_buffer->GetTableEntry(id, entry); }
HRESULT CDataFont::GetTableOffset(EFontTable id, ULONG* offset) { return m_buffer->GetTableOffset(id, offset); }
HRESULT CDataFont::GetTableLength(EFontTable id, ULONG* length) { return m_buffer->GetTableLength(id, length); }
HRESULT CDataFont::GetGlyphDataLocation(USHORT glyph, ULONG* offset, ULONG* length) {
  return m_buffer->GetGlyphDataLocation(glyph, offset, length);
}
HRESULT CDataFont::ReadData(ULONG offset, ULONG count, void* buffer, ULONG bufferSize) {
  return m_buffer->ReadData(offset, count, buffer, bufferSize);
}
HRESULT CDataFont::ReadTable(EFontTable id, void* buffer, ULONG bufferSize) {
  return m_buffer->ReadTable(id, buffer, bufferSize);
}
HRESULT CDataFont::WriteData(ISequentialStream* target, ULONG offset, ULONG size, ULONG fillCount) {
  return m_buffer->WriteData(target, offset, size, fillCount);
}
HRESULT CDataFont::GetAdvanceWidth(USHORT glyph, SHORT* advance) { return m_buffer->GetAdvanceWidth(glyph, advance); }
HRESULT CDataFont::GetLeftSideBearing(USHORT glyph, SHORT* bearing) {
  return m_buffer->GetLeftSideBearing(glyph, bearing);
}
HRESULT CDataFont::GetAdvanceHeight(USHORT glyph, SHORT* advance) {
  return m_buffer->GetAdvanceHeight(glyph, advance);
}
HRESULT CDataFont::GetTopSideBearing(USHORT glyph, SHORT* bearing) {
  return m_buffer->GetTopSideBearing(glyph, bearing);
}

// Attaches an outline to each record in order. An error stops the loop at that glyph, and the
// records after it are left untouched. A run without records succeeds before a block is made.
HRESULT CDataFont::BuildGlyphOutlines(IGraphicGlyphs* run) {
  if (run == nullptr) return E_POINTER;
  KORV_TRY {
    const SRunFlags flags = ReadRunFlags(run);
    CComPtr<IDataGlyph> data;
    std::uint64_t count = 0;
    SGlyphIndex* const records = RecordArrayOf(run, data, &count);
    const SPoint origin = run->GetOrigin();
    const double emSize = run->GetFontRenderingEmSize();
    float pen[2] = {static_cast<float>(origin.x), static_cast<float>(origin.y)};
    if (count == 0) return S_OK;
    // The run's outline objects are made in one block of the run's size (a
    // dense page has tens of thousands of them), each as its glyph is placed:
    // a failing glyph leaves the records before it with their outlines.
    CGlyphPlacementBlock* block = CGlyphPlacementBlock::Create(static_cast<std::size_t>(count));
    const struct SHold {
      CGlyphPlacementBlock* block;
      // Gives up the reference from Create on every way out, including an exception from the loop.
      ~SHold() { block->Release(); }
    } hold{block};
    for (std::uint64_t i = 0; i < count; ++i) {
      SGlyphIndex* const record = &records[i];
      CTransformT<double> placement;
      CComPtr<IPointBuffer> outline;
      // Starting from the current pen means a glyph for which the buffer writes no next position
      // leaves the pen where it is.
      float next[2] = {pen[0], pen[1]};
      KORV_CHECK_HR(m_buffer->GetGlyphOutline(flags.rightToLeft, flags.sideways, flags.bold, flags.italic, emSize,
                                              record, pen, &placement, &outline, next));
      KORV_CHECK_POINTER(outline.p);
      // The outline's point buffer is moved into the block, so outline is empty after this line.
      record->outline = block->Add(std::move(outline), placement, 1);
      // The pen moves only once the glyph has its outline, and the next glyph is placed from
      // there.
      pen[0] = next[0];
      pen[1] = next[1];
    }
  }
  KORV_CATCH_RETURN
}

// Writes one position per glyph, up to the smaller of count and the number of records. With count
// 5 and 3 records, positions 0 to 2 are written, the last two entries keep their old values and
// the result does not tell the caller so. On an error the entries before the failing glyph are
// already filled.
HRESULT CDataFont::GetGlyphPositions(IGraphicGlyphs* run, SPoint* positions, UINT count) {
  if (run == nullptr || positions == nullptr) return E_POINTER;
  KORV_TRY {
    const SRunFlags flags = ReadRunFlags(run);
    CComPtr<IDataGlyph> data;
    std::uint64_t held = 0;
    SGlyphIndex* const records = RecordArrayOf(run, data, &held);
    const SPoint origin = run->GetOrigin();
    float pen[2] = {static_cast<float>(origin.x), static_cast<float>(origin.y)};
    for (UINT i = 0; i < count && i < held; ++i) {
      SGlyphIndex* const record = &records[i];
      float next[2] = {pen[0], pen[1]};
      double position[2] = {0, 0};
      KORV_CHECK_HR(m_buffer->GetGlyphPlacement(flags.rightToLeft, flags.sideways, flags.bold, flags.italic,
                                                run->GetFontRenderingEmSize(), record, pen, next, position));
      // The position reported for the glyph is separate from the pen: the pen only carries the
      // walk to the next glyph.
      positions[i] = SPoint(position[0], position[1]);
      pen[0] = next[0];
      pen[1] = next[1];
    }
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
