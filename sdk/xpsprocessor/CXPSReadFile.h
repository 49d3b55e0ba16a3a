// The bytes of one package part, collected from its ZIP entries as readers ask
// for them, in one growable block.
#pragma once

#include "CPrintReadStreamBase.h"
#include "CWorkingBuffer.h"
#include "IXPSReadFile.h"
#include "atl/CString.h"

namespace Korv {

class CXPSReadFile : public CPrintReadStreamBaseT<IXPSReadFile> {
 public:
  // Throws E_OUTOFMEMORY when the first block cannot be allocated.
  CXPSReadFile();
  ~CXPSReadFile() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;

  // From the start a negative offset counts as 0 and a target beyond the part
  // lands at its end; from the current position a move before the start or
  // beyond the end lands at the end; from the end a positive offset counts as 0
  // and a move before the start lands at 0.
  HRESULT Seek(LONGLONG offset, DWORD origin, ULONGLONG* newPosition) override;
  // A count of 0 writes nothing at all, not even the outs.
  HRESULT ReadBytes(void* buffer, ULONG count, ULONG* read, BOOL* endOfFile) override;

  HRESULT SetPartName(const char* name) override;
  HRESULT Reset() override;
  HRESULT AddPiece(const char* name, IZipFile* entry) override;
  HRESULT GetPieces(CReadFilePieces** pieces) override;
  HRESULT GetBuffer(void** data, ULONG* size) override;
  HRESULT GetPartName(const char** name) override;
  HRESULT GetStream(IStream** stream) override;
  bool IsEmpty() override;
  HRESULT GetSize(ULONGLONG* size) override;
  HRESULT LoadAll() override;
  HRESULT GetWholeLength(ULONGLONG* length) override;

 private:
  void LoadPiece(IZipFile* entry);
  void LoadNextPiece();
  void LoadRemaining();
  // Whether a read of count bytes takes the whole part straight from its piece.
  bool TakesWhole(ULONG count);
  void ReadWhole(void* buffer, ULONG* read);
  // After the part was read whole, its bytes loaded here as if it had been
  // read through this block, the position kept.
  void Restore();

  CWorkingBuffer m_buffer;
  CStringA m_partName;
  CReadFilePieces m_pieces;
  ULONGLONG m_position = 0;
  ULONGLONG m_loaded = 0;
  BOOL m_allLoaded = FALSE;
  // The part was read whole, past this block: nothing is loaded and the
  // position is at the part's end.
  bool m_readWhole = false;
};

}  // namespace Korv
