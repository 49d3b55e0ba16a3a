// Helpers of the package writer's tests: the entries of a written ZIP file
// (read by hand and by Python's zipfile), the joining of interleaved pieces,
// and fake pipeline parts whose streams and answers the test chooses.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "IPropertyMap.h"
#include "IXPSPartRelationships.h"
#include "XpsTestSupport.h"
#include "atl/CComPtr.h"
#include "pipeline/XpsParts.h"

namespace KorvTest {

struct SZipEntry {
  std::string name;
  std::string data;  // inflated
  WORD flags = 0;
  WORD method = 0;
};

// The entries of a ZIP file as the writer lays it out (local headers one after
// the other up to the central directory), inflated; checks each CRC-32.
std::vector<SZipEntry> ReadZipEntries(const Bytes& zip);
std::vector<std::string> EntryNames(const std::vector<SZipEntry>& entries);
// The data of the entry of that exact name; nullopt when there is none.
std::optional<std::string> EntryData(const std::vector<SZipEntry>& entries, const std::string& name);

// What Python's zipfile makes of a ZIP file.
struct SPythonZip {
  bool available = false;  // python3 could be run
  bool tested = false;     // testzip() found no bad entry
  std::vector<std::pair<std::string, std::string>> entries;  // infolist order
};
SPythonZip PythonReadZip(const Bytes& zip);
// Several ZIP files read by one run of Python.
std::vector<SPythonZip> PythonReadZips(const std::vector<const Bytes*>& zips);

// The pieces of part (entry name without "/") joined: "/[n].piece" from 0 on,
// then the ".last.piece" that ends it; nullopt when a piece is missing or the
// part has no last piece. A part stored whole is returned as it is.
std::optional<std::string> JoinPart(const std::vector<SZipEntry>& entries, const std::string& part);

// One element of a markup part with its attributes.
struct SXmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
};
// The elements of xml in document order, read by Expat; wellFormed tells
// whether Expat read the whole text without an error.
std::vector<SXmlElement> ParseXml(const std::string& xml, bool* wellFormed);
// The given attribute of every element called element, in order.
std::vector<std::string> AttributeValues(const std::vector<SXmlElement>& elements, const std::string& element,
                                         const std::string& attribute);

// A read stream of any size whose byte i is (i * 7 + 3) & 0xFF, delivering at
// most chunk bytes per call; short ends the data early (fewer bytes than the
// size says).
class CFakeReadStream : public IPrintReadStream {
 public:
  CFakeReadStream(ULONGLONG size, ULONG chunk, ULONGLONG shortBy = 0);
  virtual ~CFakeReadStream() = default;
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;
  HRESULT Seek(LONGLONG offset, DWORD origin, ULONGLONG* position) override;
  HRESULT ReadBytes(void* buffer, ULONG count, ULONG* read, BOOL* end) override;

  static BYTE ByteAt(ULONGLONG index) { return static_cast<BYTE>((index * 7 + 3) & 0xFF); }
  ULONG reads = 0;

 private:
  ULONG m_refs = 1;
  ULONGLONG m_size;
  ULONG m_chunk;
  ULONGLONG m_available;
  ULONGLONG m_position = 0;
};

// A read stream over bytes (the foundation's memory stream behind the read
// adaptor), as IPrintReadStream.
CComPtr<IPrintReadStream> ReadStreamOf(const std::string& bytes);

// A page as a package reader hands it out: a read stream of its own, an
// empty write stream, and a relationships object for its print ticket and
// resources.
class CFakePage : public IFixedPage {
 public:
  CFakePage(const char* uri, IPrintReadStream* content);
  virtual ~CFakePage();
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;
  HRESULT GetUri(BSTR* uri) override;
  HRESULT GetStream(IPrintReadStream** stream) override;
  HRESULT GetPartCompression(EXpsCompressionOptions* compression) override;
  HRESULT SetPartCompression(EXpsCompressionOptions compression) override;
  HRESULT GetPrintTicket(IPartPrintTicket** printTicket) override;
  HRESULT GetPagePart(const WCHAR* uri, IUnknown** part) override;
  HRESULT GetWriteStream(IPrintWriteStream** writeStream) override;
  HRESULT SetPrintTicket(IPartPrintTicket* printTicket) override;
  HRESULT SetPagePart(IUnknown* part) override;
  HRESULT DeleteResource(const WCHAR* uri) override;
  HRESULT GetXpsPartIterator(IXpsPartIterator** iterator) override;

  CComPtr<IPrintWriteStream> writeStream;

 private:
  ULONG m_refs = 1;
  std::string m_uri;
  CComPtr<IPrintReadStream> m_content;
  CComPtr<IXPSPartRelationships> m_relationships;
};

// A font part with the restriction and obfuscation the test gives it.
class CFakeFont : public IPartFont2 {
 public:
  CFakeFont(const char* uri, const std::string& bytes, DWORD restriction, bool obfuscated = false);
  virtual ~CFakeFont() = default;
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;
  HRESULT GetUri(BSTR* uri) override;
  HRESULT GetStream(IPrintReadStream** stream) override;
  HRESULT GetPartCompression(EXpsCompressionOptions* compression) override;
  HRESULT SetPartCompression(EXpsCompressionOptions compression) override;
  HRESULT GetFontProperties(BSTR* contentType, EXpsFontOptions* fontOptions) override;
  HRESULT SetFontContent(const WCHAR* contentType) override;
  HRESULT SetFontOptions(EXpsFontOptions fontOptions) override;
  HRESULT GetFontRestriction(EXpsFontRestriction* restriction) override;

  int restrictionCalls = 0;

 private:
  ULONG m_refs = 1;
  std::string m_uri;
  std::string m_bytes;
  DWORD m_restriction;
  bool m_obfuscated;
};

// The bag of a consumer with "InterleaveMode" set to value (VT_EMPTY: not set).
CComPtr<IPropertyMap> BagWithMode(const VARIANT& value);
VARIANT IntVariant(LONG value);

}  // namespace KorvTest
