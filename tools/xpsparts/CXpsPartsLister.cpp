/*
 * Pulls the parts of a package out of a provider one at a time and prints what each one turns out
 * to be. Parts arrive as bare IUnknown pointers, so kind and URI are found by asking for
 * interfaces in a fixed order. In the deep walk a page is read to its end, then its resources are
 * walked and opened again by URI through the same processor. A provider failure ends the loop and
 * decides the exit code; a failure inside one part is only printed.
 */
#include "CXpsPartsLister.h"

#include <cstdio>
#include <string>
#include <vector>

#include "IXPSProcessor.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"
#include "com/Unicode.h"

namespace Korv {

namespace {

std::string Hex(HRESULT hr) {
  // "0x" and eight digits with the terminator take 11 bytes. The cast makes the signed HRESULT fit
  // %X, so E_NOINTERFACE prints as 0x80004002.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

std::string Utf8(BSTR text) {
  // A null BSTR stands for an empty string. The length comes from SysStringLen, not from a search
  // for a terminator, so embedded zero characters are kept.
  if (text == nullptr) return {};
  return Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
}

const char* KindOf(IUnknown* part) {
  struct SKind {
    const IID* iid;
    const char* name;
  };
  // The first interface granted names the part, so the order matters for a part that grants
  // several.
  static const SKind kinds[] = {{&IID_IFixedPage, "FixedPage"},
                                {&IID_IFixedDocument, "FixedDocument"},
                                {&IID_IFixedDocumentSequence, "FixedDocumentSequence"},
                                {&IID_IXpsDocument, "XpsDocument"}};
  for (const SKind& kind : kinds) {
    // Declared inside the loop so the reference from each query is released before the next one.
    CComPtr<IUnknown> answer;
    if (SUCCEEDED(part->QueryInterface(*kind.iid, reinterpret_cast<void**>(&answer))) && answer != nullptr) {
      return kind.name;
    }
  }
  return "Unknown";
}

const char* ResourceKindOf(IUnknown* part) {
  struct SKind {
    const IID* iid;
    const char* name;
  };
  // IPartBase comes last: a part that grants it along with a more specific interface gets the
  // specific name, and "Part" is left for those with nothing better.
  static const SKind kinds[] = {{&IID_IPartFont, "Font"},
                                {&IID_IPartImage, "Image"},
                                {&IID_IPartColorProfile, "ColorProfile"},
                                {&IID_IPartResourceDictionary, "ResourceDictionary"},
                                {&IID_IPartPrintTicket, "PrintTicket"},
                                {&IID_IPartThumbnail, "Thumbnail"},
                                {&IID_IFixedPage, "FixedPage"},
                                {&IID_IPartBase, "Part"}};
  for (const SKind& kind : kinds) {
    CComPtr<IUnknown> answer;
    if (SUCCEEDED(part->QueryInterface(*kind.iid, reinterpret_cast<void**>(&answer))) && answer != nullptr) {
      return kind.name;
    }
  }
  return "Unknown";
}

// The URI of a part through whichever of its interfaces carries one.
HRESULT UriOf(IUnknown* part, CComBSTR& uri) {
  // The first interface granted settles the result: if its GetUri fails, that failure is returned
  // and the others are not tried. E_NOINTERFACE means that none of the three was granted.
  CComPtr<IPartBase> base;
  if (SUCCEEDED(part->QueryInterface(IID_IPartBase, reinterpret_cast<void**>(&base))) && base != nullptr) {
    return base->GetUri(&uri);
  }
  CComPtr<IFixedDocument> document;
  if (SUCCEEDED(part->QueryInterface(IID_IFixedDocument, reinterpret_cast<void**>(&document))) &&
      document != nullptr) {
    return document->GetUri(&uri);
  }
  CComPtr<IFixedDocumentSequence> sequence;
  if (SUCCEEDED(part->QueryInterface(IID_IFixedDocumentSequence, reinterpret_cast<void**>(&sequence))) &&
      sequence != nullptr) {
    return sequence->GetUri(&uri);
  }
  return E_NOINTERFACE;
}

// Reads a stream to its end; the failure of a read, if any.
HRESULT ReadToEnd(IPrintReadStream* stream) {
  std::vector<BYTE> buffer(1 << 16);
  for (;;) {
    ULONG read = 0;
    BOOL end = FALSE;
    const HRESULT hr = stream->ReadBytes(buffer.data(), static_cast<ULONG>(buffer.size()), &read, &end);
    if (FAILED(hr)) return hr;
    // The end flag can come together with the last bytes, so either sign stops the loop. The bytes
    // are dropped; only the result of reading them counts.
    if (read == 0 || end) return S_OK;
  }
}

HRESULT ReadToEnd(IStream* stream) {
  std::vector<BYTE> buffer(1 << 16);
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
    if (FAILED(hr)) return hr;
    // A short read may come with S_FALSE, which is a success code, so only a read of zero bytes
    // ends the loop.
    if (read == 0) return S_OK;
  }
}

}  // namespace

CXpsPartsLister::CXpsPartsLister(std::ostream& out, bool deep) : m_out(out), m_deep(deep) {}

int CXpsPartsLister::List(IStream* file) {
  // Both live outside the block below because the closing lines need them after the provider and
  // processor are released, in that order.
  unsigned pages = 0;
  HRESULT failure = S_OK;
  {
    CComPtr<IXPSProcessor> processor;
    failure = CreateXPSProcessor(&processor);
    // Each step runs only if the one before succeeded. After a failure the loop is skipped and the
    // code goes straight to the error line.
    if (SUCCEEDED(failure)) failure = processor->SetStreams(file, nullptr);
    CComPtr<IXpsDocumentProvider> provider;
    if (SUCCEEDED(failure)) failure = processor->GetProvider(&provider);
    while (SUCCEEDED(failure)) {
      CComPtr<IUnknown> part;
      failure = provider->GetXpsPart(&part);
      // Success with a null part is the normal end and leaves failure at a success code, so the
      // exit code is 0.
      if (FAILED(failure) || part == nullptr) break;
      const std::string kind = KindOf(part);
      m_out << kind;
      if (kind != "XpsDocument") {
        CComBSTR uri;
        const HRESULT hr = UriOf(part, uri);
        if (SUCCEEDED(hr)) {
          m_out << ' ' << Utf8(uri);
        } else {
          m_out << " (uri error " << Hex(hr) << ')';
        }
      }
      m_out << '\n';
      if (kind == "FixedPage") ++pages;
      if (!m_deep) continue;
      if (kind == "FixedPage") {
        CComPtr<IFixedPage> page;
        part->QueryInterface(IID_IFixedPage, reinterpret_cast<void**>(&page));
        CComPtr<IPrintReadStream> stream;
        HRESULT hr = page->GetStream(&stream);
        // A page whose stream fails still has its resources listed, since hr is set anew by the
        // iterator call below.
        if (SUCCEEDED(hr) && stream != nullptr) hr = ReadToEnd(stream);
        if (FAILED(hr)) m_out << "  page stream error " << Hex(hr) << '\n';
        CComPtr<IXpsPartIterator> iterator;
        hr = page->GetXpsPartIterator(&iterator);
        if (FAILED(hr)) {
          m_out << "  resources error " << Hex(hr) << '\n';
          // Goes on with the next part of the package, as there is no iterator to walk.
          continue;
        }
        // Next stands in the loop header so that the continue statements below still advance; a
        // failing resource cannot hold the walk in place.
        for (; !iterator->IsDone(); iterator->Next()) {
          CComBSTR uri;
          CComPtr<IUnknown> resource;
          hr = iterator->Current(&uri, &resource);
          if (FAILED(hr)) {
            m_out << "  resource error " << Hex(hr) << '\n';
            continue;
          }
          if (resource == nullptr) {
            m_out << "  missing resource\n";
            continue;
          }
          m_out << "  " << ResourceKindOf(resource) << ' ' << Utf8(uri);
          CComPtr<IPartFont2> font;
          // Asked of every resource, whatever kind was printed, so the restriction depends on
          // IPartFont2 alone.
          if (SUCCEEDED(resource->QueryInterface(IID_IPartFont2, reinterpret_cast<void**>(&font))) && font) {
            EXpsFontRestriction restriction = Xps_Restricted_Font_Installable;
            hr = font->GetFontRestriction(&restriction);
            if (SUCCEEDED(hr)) {
              m_out << " restriction " << static_cast<unsigned>(restriction);
            } else {
              m_out << " restriction error " << Hex(hr);
            }
          }
          m_out << '\n';
          EXPSResourceKind resourceKind = ResourceKind_Other;
          CComPtr<IStream> opened;
          CComBSTR folder;
          // Opens the resource a second time, by name instead of through the iterator's object, so
          // a name that does not resolve shows up here. The kind and folder are received but not
          // printed.
          hr = processor->OpenPart(uri, nullptr, &resourceKind, &opened, &folder);
          if (SUCCEEDED(hr) && opened != nullptr) hr = ReadToEnd(opened);
          if (FAILED(hr)) m_out << "    open error " << Hex(hr) << '\n';
        }
      } else if (kind == "XpsDocument") {
        CComPtr<IXpsDocument> document;
        part->QueryInterface(IID_IXpsDocument, reinterpret_cast<void**>(&document));
        CComPtr<IPartThumbnail> thumbnail;
        const HRESULT hr = document->GetThumbnail(&thumbnail);
        if (SUCCEEDED(hr) && thumbnail != nullptr) {
          CComBSTR uri;
          thumbnail->GetUri(&uri);
          m_out << "  thumbnail " << Utf8(uri) << '\n';
        } else if (hr != HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) {
          m_out << "  thumbnail error " << Hex(hr) << '\n';
        }
      }
    }
  }
  // The page count follows even after a failure and then covers the pages handed out before it.
  if (FAILED(failure)) m_out << "error " << Hex(failure) << '\n';
  m_out << "pages " << pages << '\n';
  return FAILED(failure) ? 1 : 0;
}

}  // namespace Korv
