/*
 * Reads back what the package writer produced and supplies the pipeline objects its tests feed in.
 * ReadZipEntries turns the bytes into entries, JoinPart puts the pieces of one part together, and
 * ParseXml and AttributeValues take the markup apart. PythonReadZips gives a second reading
 * through temporary files and a python3 process. The fake stream, page and font are COM objects
 * that start with one reference and delete themselves at the last Release, so they must be created
 * with new when their references are released.
 */
#include "WriterTestSupport.h"

#include <expat.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "CXPSPartBase.h"
#include "CXPSPartRelationships.h"
#include "IPropertyMap.h"
#include "ZipFormat.h"
#include "atl/CComBSTR.h"

namespace KorvTest {

namespace {

// Lets mkstemp fill in the X characters to get an unused name, then removes that file, because
// just the name is wanted. The suffix goes behind it, as in /tmp/korv_xpswriter_ab12Cd.zip; the
// caller creates the file and deletes it.
std::string TempPath(const char* suffix) {
  char pattern[] = "/tmp/korv_xpswriter_XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  std::remove(pattern);
  return std::string(pattern) + suffix;
}

// Unpacks one entry in a single call into a buffer of exactly the size the header states. A
// failure yields a marker text in place of the data, so the comparison in a test fails visibly.
std::string Inflate(const BYTE* data, std::size_t size, std::size_t expected) {
  std::string out(expected, '\0');
  if (expected == 0) return out;
  z_stream zs{};
  // Negative window bits select raw deflate: ZIP entries carry no zlib header or checksum.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return {};
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(expected);
  const int result = inflate(&zs, Z_FINISH);
  inflateEnd(&zs);
  // The stream must end and must fill the buffer exactly; a wrong size in the local header is
  // therefore caught as well as damaged data.
  if (result != Z_STREAM_END || zs.total_out != expected) return "<inflate failed>";
  return out;
}

}  // namespace

// Steps from one local header to the next by the sizes they state and does not use the central
// directory. The sizes must therefore stand in the local headers themselves, not in a record
// behind the data.
std::vector<SZipEntry> ReadZipEntries(const Bytes& zip) {
  std::vector<SZipEntry> entries;
  std::size_t at = 0;
  // 30 bytes is the fixed part of a local header, before the name and the extra field.
  while (at + 30 <= zip.size()) {
    Korv::SZipLocalFileHeader header;
    std::memcpy(&header, zip.data() + at, 30);
    // The normal end of the walk: the central directory starts with a different signature.
    if (header.signature != Korv::kZipLocalFileHeaderSignature) break;
    SZipEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(zip.data() + at + 30), header.nameLength);
    entry.flags = header.flags;
    entry.method = header.method;
    // The data follows the name and the extra field. With a header at 0, a name of one byte and no
    // extra field, it starts at 31.
    const std::size_t data = at + 30 + header.nameLength + header.extraLength;
    // An entry cut off by the end of the bytes is dropped; those read before it are still
    // returned.
    if (data + header.compressedSize > zip.size()) break;
    // Method 0 is stored data; any other method is unpacked as deflate.
    if (header.method == 0) {
      entry.data.assign(reinterpret_cast<const char*>(zip.data() + data), header.compressedSize);
    } else {
      entry.data = Inflate(zip.data() + data, header.compressedSize, header.uncompressedSize);
    }
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()),
                            static_cast<uInt>(entry.data.size()));
    // The CRC covers the unpacked bytes. On a mismatch the data is replaced, so a test comparing
    // it fails without having to check a flag.
    if (crc != header.crc32) entry.data = "<crc mismatch>";
    entries.push_back(std::move(entry));
    at = data + header.compressedSize;
  }
  return entries;
}

std::vector<std::string> EntryNames(const std::vector<SZipEntry>& entries) {
  std::vector<std::string> names;
  for (const SZipEntry& entry : entries) names.push_back(entry.name);
  return names;
}

std::optional<std::string> EntryData(const std::vector<SZipEntry>& entries, const std::string& name) {
  // The comparison is exact, including case, and the first of several entries with the same name
  // wins.
  for (const SZipEntry& entry : entries) {
    if (entry.name == name) return entry.data;
  }
  return std::nullopt;
}

// Writes each ZIP file to a temporary path and has one Python process read them all. The script
// reports in argument order, so results[i] belongs to zips[i].
std::vector<SPythonZip> PythonReadZips(const std::vector<const Bytes*>& zips) {
  std::vector<SPythonZip> results(zips.size());
  std::vector<std::string> zipPaths;
  std::string arguments;
  for (const Bytes* zip : zips) {
    zipPaths.push_back(TempPath(".zip"));
    // Declared inside the loop so that the file is flushed and closed on each pass, before Python
    // opens it.
    std::ofstream out(zipPaths.back(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(zip->data()), static_cast<std::streamsize>(zip->size()));
    arguments += " " + zipPaths.back();
  }
  const std::string outPath = TempPath(".bin");
  // Per ZIP file: "ZIP OK", "ZIP BAD" or "ZIP FAILED", then per entry
  // "<name length> <data length>\n", the UTF-8 name and the data.
  const std::string command =
      "python3 -c \"import sys, zipfile\n"
      "out = open(sys.argv[1], 'wb')\n"
      "for path in sys.argv[2:]:\n"
      "  try:\n"
      "    z = zipfile.ZipFile(path)\n"
      "    bad = z.testzip()\n"
      "    items = [(i.filename.encode('utf-8'), z.read(i)) for i in z.infolist()]\n"
      "  except Exception:\n"
      "    out.write(b'ZIP FAILED\\n'); continue\n"
      "  out.write(b'ZIP OK\\n' if bad is None else b'ZIP BAD\\n')\n"
      "  for n, d in items: out.write(b'%d %d\\n' % (len(n), len(d)) + n + d)\n"
      "\" " +
      outPath + arguments + " > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(outPath, std::ios::binary);
  std::string word;
  int index = -1;
  // At this point the stream stands at a "ZIP" line, at an entry's length line or at the end.
  // Names and data are read by length below, so a "ZIP" or a line break inside them is not taken
  // for a new record.
  while (in >> word) {
    if (word == "ZIP") {
      in >> word;
      ++index;
      if (index >= static_cast<int>(results.size())) break;
      results[index].available = true;
      // Needs both a script that ran to its end and a testzip() without a bad entry. "ZIP FAILED"
      // leaves tested false and the entries empty.
      results[index].tested = status == 0 && word == "OK";
      continue;
    }
    if (index < 0) break;
    const std::size_t nameLength = std::stoul(word);
    std::size_t dataLength = 0;
    in >> dataLength;
    // Takes just the one line break after the lengths. The name and data follow directly and may
    // begin with white space, which must be kept.
    in.get();
    std::string name(nameLength, '\0');
    std::string data(dataLength, '\0');
    in.read(name.data(), static_cast<std::streamsize>(nameLength));
    in.read(data.data(), static_cast<std::streamsize>(dataLength));
    results[index].entries.emplace_back(std::move(name), std::move(data));
  }
  // No "ZIP" line came back at all. A trial import tells a missing Python from one that ran but
  // reported nothing; only the former clears available.
  if (index < 0 && std::system("python3 -c 'import zipfile' > /dev/null 2>&1") != 0) {
    for (SPythonZip& result : results) result.available = false;
  } else {
    // Python ran: a file it could not open at all is available and untested.
    for (SPythonZip& result : results) result.available = true;
  }
  for (const std::string& path : zipPaths) std::remove(path.c_str());
  std::remove(outPath.c_str());
  return results;
}

SPythonZip PythonReadZip(const Bytes& zip) { return PythonReadZips({&zip})[0]; }

// Looks pieces up by name, so entries of other parts lying between them do not matter. For
// "d.fdoc" it tries "d.fdoc/[0].piece", then "[1]" and so on.
std::optional<std::string> JoinPart(const std::vector<SZipEntry>& entries, const std::string& part) {
  if (auto whole = EntryData(entries, part)) return whole;
  std::string joined;
  for (int index = 0;; ++index) {
    const std::string prefix = part + "/[" + std::to_string(index) + "]";
    if (auto piece = EntryData(entries, prefix + ".piece")) {
      joined += *piece;
      continue;
    }
    // A number that is not an ordinary piece must be the last one. If it is neither, there is a
    // gap or no end, and the part counts as missing.
    if (auto last = EntryData(entries, prefix + ".last.piece")) return joined + *last;
    return std::nullopt;
  }
}

namespace {

// Expat hands over names and values in turn, ended by a null, hence the step of two. The strings
// are copied because Expat keeps them valid only during the callback.
void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  auto* elements = static_cast<std::vector<SXmlElement>*>(user);
  SXmlElement element;
  element.name = name;
  for (int i = 0; attributes[i] != nullptr; i += 2) element.attributes[attributes[i]] = attributes[i + 1];
  elements->push_back(std::move(element));
}

}  // namespace

std::vector<SXmlElement> ParseXml(const std::string& xml, bool* wellFormed) {
  std::vector<SXmlElement> elements;
  // Created without namespace processing, so names arrive as written, prefixes included, and xmlns
  // appears as an ordinary attribute.
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &elements);
  XML_SetStartElementHandler(parser, OnStart);
  // The final 1 marks this as the whole text, so an element left open is an error. Elements
  // started before an error are still returned.
  const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (wellFormed != nullptr) *wellFormed = ok;
  return elements;
}

std::vector<std::string> AttributeValues(const std::vector<SXmlElement>& elements, const std::string& element,
                                         const std::string& attribute) {
  std::vector<std::string> values;
  for (const SXmlElement& e : elements) {
    if (e.name != element) continue;
    const auto found = e.attributes.find(attribute);
    // An element without the attribute adds an empty string, which keeps the values in step with
    // the elements.
    values.push_back(found == e.attributes.end() ? std::string() : found->second);
  }
  return values;
}

// ---------------------------------------------------------------------------

CFakeReadStream::CFakeReadStream(ULONGLONG size, ULONG chunk, ULONGLONG shortBy)
    : m_size(size), m_chunk(chunk), m_available(size - shortBy) {}

HRESULT CFakeReadStream::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The result is already null here, so a refused interface leaves the caller with a null pointer.
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPrintReadStream)) return E_NOINTERFACE;
  *object = static_cast<IPrintReadStream*>(this);
  AddRef();
  return S_OK;
}

ULONG CFakeReadStream::Release() {
  // The count is copied first, because the member no longer exists after the delete.
  const ULONG count = --m_refs;
  if (count == 0) delete this;
  return count;
}

HRESULT CFakeReadStream::Seek(LONGLONG offset, DWORD origin, ULONGLONG* position) {
  // Positions from the end use the stated size, even when the data stops earlier. A negative
  // offset works through unsigned wraparound: size 100 and offset -10 from the end give 90.
  ULONGLONG base = origin == STREAM_SEEK_END ? m_size : origin == STREAM_SEEK_CUR ? m_position : 0;
  m_position = base + static_cast<ULONGLONG>(offset);
  if (position != nullptr) *position = m_position;
  return S_OK;
}

HRESULT CFakeReadStream::ReadBytes(void* buffer, ULONG count, ULONG* read, BOOL* end) {
  ++reads;
  // A position at or past the available data leaves 0 bytes, which avoids an unsigned underflow.
  ULONGLONG left = m_position < m_available ? m_available - m_position : 0;
  // The smallest of the three limits decides. Size 10, shortBy 3 and chunk 4 make 7 bytes
  // available: a large request gets 4, the next 3 with the end flag set, and a further one 0.
  ULONG n = static_cast<ULONG>(std::min<ULONGLONG>({left, count, m_chunk}));
  BYTE* out = static_cast<BYTE*>(buffer);
  for (ULONG i = 0; i < n; ++i) out[i] = ByteAt(m_position + i);
  m_position += n;
  *read = n;
  if (end != nullptr) *end = m_position >= m_available ? TRUE : FALSE;
  return S_OK;
}

CComPtr<IPrintReadStream> ReadStreamOf(const std::string& bytes) {
  return MakeReadStream(Bytes(bytes.begin(), bytes.end()));
}

// ---------------------------------------------------------------------------

CFakePage::CFakePage(const char* uri, IPrintReadStream* content) : m_uri(uri), m_content(content) {
  Korv::CXPSPartRelationships::Create(uri, true, nullptr, &m_relationships);
  CComPtr<IXPSWriteStream> stream;
  Korv::CreatePartWriteStream(&stream);
  // The member takes a reference of its own; the local pointer gives up the one it holds on
  // return.
  writeStream = static_cast<IPrintWriteStream*>(stream.p);
}

CFakePage::~CFakePage() = default;

HRESULT CFakePage::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The page answers for IUnknown and its part interfaces with one and the same pointer.
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPartBase) && !IsEqualIID(riid, IID_IFixedPage)) {
    return E_NOINTERFACE;
  }
  *object = static_cast<IFixedPage*>(this);
  AddRef();
  return S_OK;
}

ULONG CFakePage::Release() {
  const ULONG count = --m_refs;
  if (count == 0) delete this;
  return count;
}

HRESULT CFakePage::GetUri(BSTR* uri) { return CComBSTR(m_uri.c_str()).CopyTo(uri); }
// Hands out the same stream on each call with a reference for the caller, so callers share its
// read position. Without content the result is null and still S_OK.
HRESULT CFakePage::GetStream(IPrintReadStream** stream) {
  *stream = m_content;
  if (m_content != nullptr) m_content->AddRef();
  return S_OK;
}
HRESULT CFakePage::GetPartCompression(EXpsCompressionOptions* compression) {
  *compression = Compression_Normal;
  return S_OK;
}
// Accepted but not stored: GetPartCompression goes on answering Compression_Normal.
HRESULT CFakePage::SetPartCompression(EXpsCompressionOptions) { return S_OK; }
// Tickets and resources go to the relationships object made in the constructor, so what is set
// through the page can be read back through it.
HRESULT CFakePage::GetPrintTicket(IPartPrintTicket** printTicket) { return m_relationships->GetPrintTicket(printTicket); }
HRESULT CFakePage::GetPagePart(const WCHAR* uri, IUnknown** part) { return m_relationships->GetPagePart(uri, part); }
HRESULT CFakePage::GetWriteStream(IPrintWriteStream** stream) {
  *stream = writeStream;
  if (writeStream != nullptr) writeStream->AddRef();
  return S_OK;
}
HRESULT CFakePage::SetPrintTicket(IPartPrintTicket* printTicket) { return m_relationships->SetPrintTicket(printTicket); }
HRESULT CFakePage::SetPagePart(IUnknown* part) { return m_relationships->SetPagePart(part); }
HRESULT CFakePage::DeleteResource(const WCHAR* uri) { return m_relationships->DeleteResource(uri); }
HRESULT CFakePage::GetXpsPartIterator(IXpsPartIterator** iterator) {
  return m_relationships->GetXpsPartIterator(iterator);
}

// ---------------------------------------------------------------------------

CFakeFont::CFakeFont(const char* uri, const std::string& bytes, DWORD restriction, bool obfuscated)
    : m_uri(uri), m_bytes(bytes), m_restriction(restriction), m_obfuscated(obfuscated) {}

HRESULT CFakeFont::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPartBase) && !IsEqualIID(riid, IID_IPartFont) &&
      !IsEqualIID(riid, IID_IPartFont2)) {
    return E_NOINTERFACE;
  }
  *object = static_cast<IPartFont2*>(this);
  AddRef();
  return S_OK;
}

ULONG CFakeFont::Release() {
  const ULONG count = --m_refs;
  if (count == 0) delete this;
  return count;
}

HRESULT CFakeFont::GetUri(BSTR* uri) { return CComBSTR(m_uri.c_str()).CopyTo(uri); }
// Unlike the page, the font makes a new stream for each call, so each reader starts at the first
// byte. Detach passes the reference on to the caller.
HRESULT CFakeFont::GetStream(IPrintReadStream** stream) {
  *stream = ReadStreamOf(m_bytes).Detach();
  return S_OK;
}
HRESULT CFakeFont::GetPartCompression(EXpsCompressionOptions* compression) {
  *compression = Compression_Normal;
  return S_OK;
}
HRESULT CFakeFont::SetPartCompression(EXpsCompressionOptions) { return S_OK; }
// Both answers come from the same flag, so the font option and the content type always agree.
HRESULT CFakeFont::GetFontProperties(BSTR* contentType, EXpsFontOptions* fontOptions) {
  *fontOptions = m_obfuscated ? Font_Obfuscate : Font_Normal;
  return CComBSTR(m_obfuscated ? "application/vnd.ms-package.obfuscated-opentype" : "application/vnd.ms-opentype")
      .CopyTo(contentType);
}
HRESULT CFakeFont::SetFontContent(const WCHAR*) { return E_NOTIMPL; }
HRESULT CFakeFont::SetFontOptions(EXpsFontOptions) { return E_NOTIMPL; }
HRESULT CFakeFont::GetFontRestriction(EXpsFontRestriction* restriction) {
  // Counts the calls so that a test can tell how often the restriction was asked for. The stored
  // DWORD is cast unchecked, which lets a test supply values outside the enumeration.
  ++restrictionCalls;
  *restriction = static_cast<EXpsFontRestriction>(m_restriction);
  return S_OK;
}

// ---------------------------------------------------------------------------

CComPtr<IPropertyMap> BagWithMode(const VARIANT& value) {
  CComPtr<IPropertyMap> bag;
  Korv::CreatePropertyBag(&bag);
  // An empty variant leaves the property out of the bag altogether, which is a different case from
  // setting it to an empty value.
  if (value.vt != VT_EMPTY) bag->SetProperty(u"InterleaveMode", &value);
  return bag;
}

VARIANT IntVariant(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

}  // namespace KorvTest
