// The fiber SAX parser: runs the platform's SAX reader for one XML part on a
// fiber of its own, so that the part can be fed piece by piece as its ZIP
// entries stream past while the reader pulls its input through blocking reads.
//
// The reader's own result is kept: when the markup is malformed or a handler
// fails, FeedPart and Complete finish their bookkeeping and return that
// failure, from the call in which the reader failed until SetPartName starts
// another part. A zero-length block always ends the reader's input, so a
// parser fiber is only ever deleted after its reader has returned.
#pragma once

#include "CUnknownImplT.h"
#include "CXPSReadArchive.h"
#include "IFiberSAXParser.h"
#include "IFiberSequentialStream.h"

namespace Korv {

class CFiberSAXParser : public CUnknownImplT<IFiberSAXParser, IID_IFiberSAXParser> {
 public:
  static constexpr SIZE_T kFiberStackSize = 0x10000;

  // The archive is not referenced; it must outlive the parser. Throws
  // E_OUTOFMEMORY when the stream cannot be made.
  CFiberSAXParser(CXPSReadArchive* archive, void* mainFiber, ISAXContentHandler* handler);
  // Shutdown, then the stream goes.
  ~CFiberSAXParser() override;

  HRESULT GetPartName(CStringA* name) override;
  bool IsComplete() override;
  HRESULT Reset() override;
  bool IsParsing() override;
  bool IsPartName(const char* name) override;
  HRESULT FeedPart(const char* entryName, bool* orderLost) override;
  HRESULT Complete() override;
  HRESULT SetHandler(ISAXContentHandler* handler) override;
  HRESULT SetPartName(const char* name) override;

  // Ends a complete part whose reader has returned: the piece index goes back
  // to 0 and the fiber is deleted. E_PENDING otherwise.
  virtual HRESULT EndPart();

  // The result of the last reader of this part (S_OK while it runs).
  HRESULT GetReaderResult() const noexcept { return m_readerResult; }

 private:
  static void FiberRoutine(void* parameter);
  void RunReader();
  // Hands one block to the reader and runs it until the block is used up or
  // the reader has returned. A zero-length block ends the input.
  void FeedBlock(const void* data, ULONG length);
  void FeedEnd();
  void ParsePiece(const CStringA& name);
  void CompletePart();
  void AdvancePiece();
  // A failure of the call stands; otherwise the reader's failure, if any.
  HRESULT WithReaderResult(HRESULT hr) const noexcept;
  // Makes sure no reader waits on the fiber any more, then deletes it.
  void Shutdown();

  ISequentialStream* m_input = nullptr;
  ISAXContentHandler* m_handler = nullptr;
  void* m_mainFiber = nullptr;
  void* m_parserFiber = nullptr;
  bool m_parsing = false;
  IFiberSequentialStream* m_fiberStream = nullptr;
  CXPSReadArchive* m_archive = nullptr;
  CStringA m_partName;
  LONG m_nextPiece = 0;
  bool m_complete = false;
  HRESULT m_readerResult = S_OK;
};

// A new parser over archive, switching back to mainFiber, with handler.
// E_INVALIDARG for a null main fiber; E_POINTER for a null handler or out.
HRESULT CreateFiberSAXParser(CXPSReadArchive* archive, void* mainFiber, ISAXContentHandler* handler,
                             IFiberSAXParser** parser);

}  // namespace Korv
