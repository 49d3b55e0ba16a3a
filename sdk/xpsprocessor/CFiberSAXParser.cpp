#include "CFiberSAXParser.h"

#include <climits>

#include "CException.h"
#include "CreateObject.h"
#include "CFiberSequentialStream.h"
#include "CXPSReadFile.h"
#include "PartNames.h"
#include "com/ComClasses.h"
#include "fibers/Fibers.h"

namespace Korv {

namespace {

// The address of every zero-length end block.
const BYTE kEndOfInput = 0;

// Releases a read file when the piece is done with.
struct SReadFileHolder {
  IXPSReadFile* p = nullptr;
  ~SReadFileHolder() {
    if (p != nullptr) p->Release();
  }
};

}  // namespace

CFiberSAXParser::CFiberSAXParser(CXPSReadArchive* archive, void* mainFiber, ISAXContentHandler* handler)
    : m_handler(handler), m_mainFiber(mainFiber), m_archive(archive) {
  auto* stream = new CFiberSequentialStream(mainFiber);
  m_fiberStream = stream;
  m_input = stream;
  m_input->AddRef();
}

CFiberSAXParser::~CFiberSAXParser() {
  Shutdown();
  if (m_fiberStream != nullptr) m_fiberStream->Release();
  if (m_input != nullptr) m_input->Release();
}

void CFiberSAXParser::Shutdown() {
  if (m_parsing) {
    // Completing from the archive may fail; the reader is then ended with the
    // end block, so that nothing stays suspended on the fiber.
    KORV_TRY { CompletePart(); }
    catch (...) {
    }
    if (m_parsing && m_parserFiber != nullptr) {
      KORV_TRY { FeedEnd(); }
      catch (...) {
      }
    }
  }
  if (m_parserFiber != nullptr && !m_parsing) {
    DeleteFiber(m_parserFiber);
    m_parserFiber = nullptr;
  }
}

HRESULT CFiberSAXParser::GetPartName(CStringA* name) {
  if (name == nullptr) return E_POINTER;
  KORV_TRY { *name = m_partName; }
  KORV_CATCH_RETURN
}

bool CFiberSAXParser::IsComplete() { return m_complete; }

HRESULT CFiberSAXParser::Reset() {
  if (m_parsing || m_parserFiber != nullptr) return E_PENDING;
  m_handler = nullptr;
  m_partName.Empty();
  return S_OK;
}

bool CFiberSAXParser::IsParsing() { return m_parsing; }

bool CFiberSAXParser::IsPartName(const char* name) { return name != nullptr && m_partName == name; }

HRESULT CFiberSAXParser::SetHandler(ISAXContentHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  if (m_parsing || m_handler != nullptr) return E_PENDING;
  m_handler = handler;
  return S_OK;
}

HRESULT CFiberSAXParser::SetPartName(const char* name) {
  if (name == nullptr) return E_POINTER;
  if (*name == 0) return E_INVALIDARG;
  KORV_TRY {
    m_partName = name;
    m_complete = false;
    m_readerResult = S_OK;
  }
  KORV_CATCH_RETURN
}

HRESULT CFiberSAXParser::EndPart() {
  if (!m_complete || m_parsing) return E_PENDING;
  m_nextPiece = 0;
  if (m_parserFiber != nullptr) {
    DeleteFiber(m_parserFiber);
    m_parserFiber = nullptr;
  }
  return S_OK;
}

void CFiberSAXParser::FiberRoutine(void* parameter) {
  auto* self = static_cast<CFiberSAXParser*>(parameter);
  self->RunReader();
  // The fiber is never resumed after its reader has returned; should it be,
  // it goes straight back.
  for (;;) SwitchToFiber(self->m_mainFiber);
}

void CFiberSAXParser::RunReader() {
  HRESULT hr = S_OK;
  KORV_TRY {
    ISAXXMLReader* reader = nullptr;
    KORV_CHECK_HR(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                                   reinterpret_cast<void**>(&reader)));
    hr = reader->putContentHandler(m_handler);
    if (SUCCEEDED(hr)) {
      VARIANT input;
      VariantInit(&input);
      input.vt = VT_UNKNOWN;
      input.punkVal = m_input;
      m_input->AddRef();
      hr = reader->parse(input);
      VariantClear(&input);
    }
    reader->Release();
  }
  KORV_CATCH_HR(hr)
  m_readerResult = hr;
  m_parsing = false;
}

void CFiberSAXParser::FeedBlock(const void* data, ULONG length) {
  KORV_CHECK_POINTER(data);
  void* const current = GetCurrentFiber();
  // Only the main fiber feeds: the reader's stream switches back to it.
  KORV_CHECK(current != nullptr && current == m_mainFiber, E_UNEXPECTED);
  KORV_CHECK_HR(m_fiberStream->SetData(data, length));
  if (m_parserFiber == nullptr) {
    m_parserFiber = CreateFiber(kFiberStackSize, &CFiberSAXParser::FiberRoutine, this);
    KORV_CHECK(m_parserFiber != nullptr, E_FAIL);
    m_parsing = true;
    m_readerResult = S_OK;
  }
  // A reader that has returned is never resumed; its blocks are dropped.
  if (m_parsing) SwitchToFiber(m_parserFiber);
}

void CFiberSAXParser::FeedEnd() { FeedBlock(&kEndOfInput, 0); }

void CFiberSAXParser::AdvancePiece() {
  if (m_nextPiece < 0) return;
  KORV_CHECK(m_nextPiece < LONG_MAX, E_UNEXPECTED);
  ++m_nextPiece;
}

void CFiberSAXParser::ParsePiece(const CStringA& name) {
  KORV_CHECK(!name.IsEmpty(), E_INVALIDARG);
  KORV_CHECK(m_archive != nullptr, E_UNEXPECTED);
  SReadFileHolder file;
  file.p = new CXPSReadFile();
  KORV_CHECK_HR(m_archive->ReadPart(file.p, name.GetString()));
  if (!file.p->IsEmpty()) {
    ULONGLONG size = 0;
    KORV_CHECK_HR(file.p->GetSize(&size));
    // A part is fed whole or not at all: never truncated to 32 bits.
    KORV_CHECK(size <= 0xFFFFFFFFull, E_OUTOFMEMORY);
    // A reader that has returned takes no more data: its bytes are not read.
    const bool readerReturned = m_parserFiber != nullptr && !m_parsing;
    if (size != 0 && !readerReturned) {
      KORV_CHECK_HR(file.p->LoadAll());
      void* data = nullptr;
      ULONG length = 0;
      KORV_CHECK_HR(file.p->GetBuffer(&data, &length));
      KORV_CHECK_POINTER(data);
      KORV_CHECK(length == size, E_UNEXPECTED);
      FeedBlock(data, length);
    }
    if (m_complete) FeedEnd();
  }
  AdvancePiece();
}

HRESULT CFiberSAXParser::FeedPart(const char* entryName, bool* orderLost) {
  if (entryName == nullptr || *entryName == 0) return E_INVALIDARG;
  if (orderLost == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  KORV_TRY {
    const bool completeOnEntry = *orderLost;
    bool completed = completeOnEntry;
    const CStringA name(entryName);
    const LONG pieceIndex = GetPieceIndex(name);
    if (m_nextPiece == 0) {
      if (pieceIndex < 0) {
        m_nextPiece = -1;
        m_partName = name;
      } else {
        const int slash = name.ReverseFind('/');
        KORV_CHECK(slash > 0, E_INVALIDARG);  // a piece name needs a part name before it
        m_partName = name.Left(slash);
      }
    }
    if (pieceIndex != m_nextPiece) {
      // A piece out of order: the rest of the part comes from the archive.
      completed = true;
      CompletePart();
    } else {
      m_complete = IsLastPiece(name);
      if (completeOnEntry) {
        CompletePart();
      } else {
        ParsePiece(name);
        if (m_complete) EndPart();
      }
    }
    *orderLost = completed;
  }
  KORV_CATCH_HR(hr)
  return WithReaderResult(hr);
}

HRESULT CFiberSAXParser::Complete() {
  HRESULT hr = S_OK;
  KORV_TRY { CompletePart(); }
  KORV_CATCH_HR(hr)
  return WithReaderResult(hr);
}

HRESULT CFiberSAXParser::WithReaderResult(HRESULT hr) const noexcept {
  return SUCCEEDED(hr) && FAILED(m_readerResult) ? m_readerResult : hr;
}

void CFiberSAXParser::CompletePart() {
  KORV_CHECK(!m_partName.IsEmpty(), E_PENDING);
  if (m_complete && !m_parsing) {
    // Nothing more is fed. A part marked complete before anything of it was
    // parsed still ends here, so the piece index is ready for the next part.
    EndPart();
    return;
  }
  if (m_complete && m_nextPiece < 0) {
    // The whole part was read but its input never ended (a failure came in
    // between): end it now.
    FeedEnd();
    EndPart();
    return;
  }
  // A reader that still waits gets the rest of its part from the archive, even
  // when the part was marked complete: its input is never cut short.
  m_complete = false;
  if (m_nextPiece == 0) {
    // Nothing of the part was fed: the archive supplies all of it at once.
    m_complete = true;
    ParsePiece(m_partName);
  } else {
    while (!m_complete) {
      LONG lastIndex = -1;
      bool found = false;
      KORV_CHECK(m_archive != nullptr, E_UNEXPECTED);
      KORV_CHECK_HR(m_archive->ReadPiece(m_partName, m_nextPiece, &lastIndex, &found));
      if (!found) {
        // A piece is missing from the package: the part ends where it stops.
        m_complete = true;
        if (m_parsing) FeedEnd();
        EndPart();
        KORV_THROW(HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
      }
      const bool last = lastIndex == m_nextPiece;
      CStringA pieceName(m_partName);
      MakePieceName(pieceName, static_cast<unsigned>(m_nextPiece), last);
      if (last) m_complete = true;
      ParsePiece(pieceName);
    }
  }
  EndPart();
}

HRESULT CreateFiberSAXParser(CXPSReadArchive* archive, void* mainFiber, ISAXContentHandler* handler,
                             IFiberSAXParser** parser) {
  if (mainFiber == nullptr) return E_INVALIDARG;
  if (handler == nullptr || parser == nullptr) return E_POINTER;
  return CreateObject<CFiberSAXParser>(parser, archive, mainFiber, handler);
}

}  // namespace Korv
