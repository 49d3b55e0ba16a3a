/*
 * Copies an XPS package from one stream to another and wraps that in a file copy with messages and
 * exit codes. Copy opens the input, writes to a temporary file through CopyStreams, and renames it
 * once the output has been finished. CopyStreams picks one of two ways: CopyParts passes parts
 * from the processor's provider to its consumer, while CopyRaw walks the zip entries itself and
 * looks up their types first. Both count what they copied, and the count and the failure
 * description left in the members shape the message Copy prints.
 */
#include "CXpsCopier.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "CContentTypes.h"
#include "CException.h"
#include "CFiberSAXParser.h"
#include "CFileLockStream.h"
#include "COutputFileStream.h"
#include "CPrintReadStreamOnStream.h"
#include "CXPSReadArchive.h"
#include "CZipArchive.h"
#include "IXPSProcessor.h"
#include "PartNames.h"
#include "atl/CComPtr.h"
#include "com/ErrorInfo.h"
#include "com/ErrorText.h"
#include "com/Unicode.h"
#include "fibers/Fibers.h"

namespace Korv {

namespace {

// What a copy answers for an input that is no XPS package.
const HRESULT kNoPackage = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Null answers both a null object and an interface the object lacks, so callers can try one kind
// after another.
template <class T>
CComPtr<T> QueryAs(IUnknown* object, REFIID iid) {
  CComPtr<T> answer;
  if (object != nullptr && FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&answer)))) answer = nullptr;
  return answer;
}

// Hands one part of the provider to the consumer call of its kind.
HRESULT SendPart(IXpsDocumentConsumer* consumer, IUnknown* part) {
  // The first interface the part answers to decides the call; a part that answers to none of the
  // four still goes out, through SendXpsUnknown.
  if (auto page = QueryAs<IFixedPage>(part, IID_IFixedPage); page != nullptr) return consumer->SendFixedPage(page);
  if (auto document = QueryAs<IFixedDocument>(part, IID_IFixedDocument); document != nullptr) {
    return consumer->SendFixedDocument(document);
  }
  if (auto sequence = QueryAs<IFixedDocumentSequence>(part, IID_IFixedDocumentSequence); sequence != nullptr) {
    return consumer->SendFixedDocumentSequence(sequence);
  }
  if (auto document = QueryAs<IXpsDocument>(part, IID_IXpsDocument); document != nullptr) {
    return consumer->SendXpsDocument(document);
  }
  return consumer->SendXpsUnknown(part);
}

// Whether an entry belongs to the content types (whole or as a piece).
bool IsContentTypesEntry(const CStringA& entryName) {
  CStringA part = entryName;
  if (IsPieceName(part)) StripPieceSuffix(part);
  // Lower case makes the match ignore case: "[Content_Types].xml" becomes "[content_types].xml"
  // and matches. Only the local copy changes.
  part.MakeLower();
  return part.View() == "[content_types].xml";
}

// The input's content types, parsed as the package reader parses them.
void ReadContentTypes(IPrintReadStream* input, CContentTypes* contentTypes) {
  void* mainFiber = ConvertThreadToFiber(nullptr);
  KORV_CHECK(mainFiber != nullptr, E_UNEXPECTED);
  // A failure is parked in hr so that the thread is turned back from a fiber on both paths; only
  // then is it raised to the caller. The archive and parser live inside the try block and are gone
  // by that time.
  HRESULT hr = S_OK;
  KORV_TRY {
    CXPSReadArchive archive;
    KORV_CHECK_HR(archive.SetStream(input));
    CComPtr<IFiberSAXParser> parser;
    KORV_CHECK_HR(CreateFiberSAXParser(&archive, mainFiber, contentTypes, &parser));
    KORV_CHECK_HR(parser->SetPartName("/[Content_Types].xml"));
    KORV_CHECK_HR(parser->Complete());
  }
  KORV_CATCH_HR(hr)
  ConvertFiberToThread();
  KORV_CHECK_HR(hr);
}

}  // namespace

CXpsCopier::CXpsCopier(std::ostream& err, bool interleaved, bool raw)
    : m_err(err), m_interleaved(interleaved), m_raw(raw) {}

int CXpsCopier::Copy(const char* inPath, const char* outPath) {
  CComPtr<IStream> input;
  try {
    const std::u16string widePath = Utf8ToUtf16(inPath);
    input.p = new CFileLockStream(widePath.c_str());
  } catch (...) {
    m_err << "xpscopy: cannot open " << inPath << "\n";
    return 2;
  }
  // A name beside the output's that no other file has yet.
  std::string temporary;
  CComPtr<COutputFileStream> output;
  // Exclusive creation makes a taken name fail with EEXIST, and only that failure moves on to the
  // next name: for out.xps in process 4321, out.xps.xpscopy-4321-0, then out.xps.xpscopy-4321-1,
  // up to 100 names. Another error, such as a missing folder, ends the search at once.
  for (int attempt = 0; attempt < 100 && (output == nullptr || !output->IsOpen()); ++attempt) {
    temporary = std::string(outPath) + ".xpscopy-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    output.Release();
    output.p = new COutputFileStream(temporary.c_str(), true);
    if (!output->IsOpen() && errno != EEXIST) break;
  }
  if (!output->IsOpen()) {
    m_err << "xpscopy: cannot create " << outPath << "\n";
    return 2;
  }
  HRESULT hr = CopyStreams(input, output);
  // Finish runs even after a failed copy, so the file is closed before it is removed or renamed.
  // The copy's own failure takes precedence over the one from Finish.
  const HRESULT finished = output->Finish();
  if (SUCCEEDED(hr)) hr = finished;
  if (FAILED(hr)) {
    std::remove(temporary.c_str());
    char text[32];
    std::snprintf(text, sizeof text, "error 0x%08X", static_cast<unsigned>(hr));
    m_err << text << " copying " << inPath;
    // The most specific reason wins: nothing copied, then the package reader's description, then
    // the general text for the code, whose trailing line breaks are cut to keep the message on one
    // line.
    if (m_nothingCopied) {
      m_err << ": no XPS document in it";
    } else if (!m_failureDescription.empty()) {
      m_err << ": " << Utf16ToUtf8(m_failureDescription);
    } else {
      std::string reason = Utf16ToUtf8(GetErrorText(hr));
      while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
      if (!reason.empty()) m_err << ": " << reason;
    }
    m_err << "\n";
    return 1;
  }
  // The temporary name only adds a suffix to outPath, so both lie in one folder and the rename
  // need not move data between file systems.
  if (std::rename(temporary.c_str(), outPath) != 0) {
    std::remove(temporary.c_str());
    m_err << "xpscopy: cannot create " << outPath << "\n";
    return 2;
  }
  return 0;
}

HRESULT CXpsCopier::CopyStreams(IStream* input, ISequentialStream* output) {
  if (input == nullptr || output == nullptr) return E_POINTER;
  int copied = 0;
  m_failureDescription.clear();
  const HRESULT hr = m_raw ? CopyRaw(input, output, &copied) : CopyParts(input, output, &copied);
  // Only a success with a count of zero becomes kNoPackage; a failure before the first part keeps
  // its own code.
  m_nothingCopied = SUCCEEDED(hr) && copied == 0;
  return m_nothingCopied ? kNoPackage : hr;
}

HRESULT CXpsCopier::CopyParts(IStream* input, ISequentialStream* output, int* copied) {
  CComPtr<IXPSProcessor> processor;
  HRESULT hr = CreateXPSProcessor(&processor);
  if (SUCCEEDED(hr)) hr = processor->SetStreams(input, output);
  if (SUCCEEDED(hr) && m_interleaved) {
    CComPtr<IPropertyMap> bag;
    // The mode is set before the provider and consumer are fetched and any part is sent.
    hr = processor->GetPropertyBag(&bag);
    if (SUCCEEDED(hr)) {
      VARIANT mode;
      VariantInit(&mode);
      mode.vt = VT_I4;
      mode.lVal = 2;
      hr = bag->SetProperty(u"InterleaveMode", &mode);
    }
  }
  CComPtr<IXpsDocumentProvider> provider;
  if (SUCCEEDED(hr)) hr = processor->GetProvider(&provider);
  CComPtr<IXpsDocumentConsumer> consumer;
  if (SUCCEEDED(hr)) hr = processor->GetConsumer(&consumer);
  while (SUCCEEDED(hr)) {
    CComPtr<IUnknown> part;
    hr = provider->GetXpsPart(&part);
    // The description is taken right after the failing call, before other calls can replace it.
    if (FAILED(hr)) m_failureDescription = TakeErrorDescription();
    // Success with a null part marks the end of the package.
    if (FAILED(hr) || part == nullptr) break;
    hr = SendPart(consumer, part);
    if (SUCCEEDED(hr)) ++*copied;
  }
  // The consumer is closed only when no step failed, so a failed copy is never completed as a
  // package.
  if (SUCCEEDED(hr)) hr = consumer->CloseSender();
  return hr;
}

HRESULT CXpsCopier::CopyRaw(IStream* input, ISequentialStream* output, int* copied) {
  KORV_TRY {
    CComPtr<IXPSProcessor> processor;
    KORV_CHECK_HR(CreateXPSProcessor(&processor));
    KORV_CHECK_HR(processor->SetStreams(input, output));
    HRESULT made = S_OK;
    CComPtr<IPrintReadStream> read;
    read.p = new CPrintReadStreamOnStream(input, &made);
    KORV_CHECK_HR(made);
    CContentTypes contentTypes;
    ReadContentTypes(read, &contentTypes);

    CComPtr<IZipArchive> archive;
    archive.p = new CZipArchive();
    KORV_CHECK_HR(archive->SetReadStream(read));
    std::vector<BYTE> buffer;
    for (;;) {
      CStringA entryName;
      KORV_CHECK_HR(archive->NextEntryName(&entryName));
      // An empty name means that there are no more entries.
      if (entryName.IsEmpty()) break;
      if (IsContentTypesEntry(entryName)) continue;
      CComPtr<IZipFile> entry;
      KORV_CHECK_HR(archive->OpenEntry(entryName.GetString(), &entry, FALSE));
      KORV_CHECK(entry != nullptr, E_UNEXPECTED);
      ULONG length = 0;
      KORV_CHECK_HR(entry->GetLength(&length));
      // The extra byte keeps the buffer non-empty, so an entry of length 0 still has a valid
      // address to pass on.
      buffer.resize(static_cast<std::size_t>(length) + 1);
      ULONG read = 0;
      KORV_CHECK_HR(entry->Read(buffer.data(), length, &read));
      KORV_CHECK(read == length, E_UNEXPECTED);
      const CStringA partName = "/" + entryName;
      EXPSContentType type = ContentType_Unknown;
      const HRESULT typed = contentTypes.GetContentType(partName.GetString(), &type);
      // An entry without a declared type is still copied; any other lookup failure ends the copy.
      if (typed != HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) KORV_CHECK_HR(typed);
      KORV_CHECK_HR(processor->WritePart(partName.GetString(), buffer.data(), length, type));
      ++*copied;
    }
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
