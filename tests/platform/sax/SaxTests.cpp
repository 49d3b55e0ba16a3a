#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/ComClasses.h"
#include "com/Unicode.h"
#include "sax/Sax.h"

namespace {

const HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// A stream over bytes that never hands out more than `chunk` bytes per Read and
// never reads across `split`, so the parser sees every kind of block boundary.
class ByteStream : public ISequentialStream {
 public:
  ByteStream(std::string bytes, std::size_t chunk = 0, std::size_t split = 0)
      : m_bytes(std::move(bytes)), m_chunk(chunk), m_split(split) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream)) {
      *out = static_cast<ISequentialStream*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (m_failAt >= 0 && m_position >= static_cast<std::size_t>(m_failAt)) return E_ACCESSDENIED;
    std::size_t n = std::min<std::size_t>(count, m_bytes.size() - m_position);
    if (m_chunk != 0) n = std::min(n, m_chunk);
    if (m_split > m_position) n = std::min(n, m_split - m_position);
    std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    *read = static_cast<ULONG>(n) + m_overclaim;
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  ULONG refs() const { return m_refs; }
  int m_failAt = -1;
  ULONG m_overclaim = 0;

 private:
  std::string m_bytes;
  std::size_t m_chunk;
  std::size_t m_split;
  std::size_t m_position = 0;
  ULONG m_refs = 1;
};

std::string Narrow(const WCHAR* text, int length) { return Utf16ToUtf8(std::u16string_view(text, length)); }

// Writes every event as one line; adjacent character events are joined, since
// their division depends on where blocks end.
class LogHandler : public ISAXContentHandler {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISAXContentHandler)) {
      *out = static_cast<ISAXContentHandler*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT startDocument() override { return S_OK; }
  HRESULT endDocument() override {
    Flush();
    log += "done\n";
    return S_OK;
  }
  HRESULT startPrefixMapping(const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT endPrefixMapping(const WCHAR*, int) override { return S_OK; }
  HRESULT startElement(const WCHAR* uri, int uriLength, const WCHAR* local, int localLength, const WCHAR* qname,
                       int qnameLength, ISAXAttributes* attributes) override {
    Flush();
    EXPECT_NE(uri, nullptr);  // no namespace is an empty URI, never null
    log += "<" + Narrow(uri, uriLength) + "|" + Narrow(local, localLength) + "|" + Narrow(qname, qnameLength);
    int count = 0;
    EXPECT_EQ(attributes->getLength(&count), S_OK);
    for (int i = 0; i < count; ++i) {
      const WCHAR *au, *al, *aq, *av;
      int aun, aln, aqn, avn;
      EXPECT_EQ(attributes->getName(i, &au, &aun, &al, &aln, &aq, &aqn), S_OK);
      EXPECT_EQ(attributes->getValue(i, &av, &avn), S_OK);
      EXPECT_EQ(av[avn], 0);  // a value is also NUL-ended
      log += " " + Narrow(au, aun) + "|" + Narrow(al, aln) + "|" + Narrow(aq, aqn) + "=" + Narrow(av, avn);
    }
    log += "\n";
    if (failStartOn == Narrow(qname, qnameLength)) return failWith;
    if (nested) nested(this);
    return S_OK;
  }
  HRESULT endElement(const WCHAR* uri, int uriLength, const WCHAR* local, int localLength, const WCHAR* qname,
                     int qnameLength) override {
    Flush();
    log += ">" + Narrow(qname, qnameLength) + "\n";
    if (failEndOn == Narrow(qname, qnameLength)) return failWith;
    return S_OK;
  }
  HRESULT characters(const WCHAR* text, int length) override {
    EXPECT_EQ(text[length], 0);
    pending += Narrow(text, length);
    return S_OK;
  }
  HRESULT ignorableWhitespace(const WCHAR*, int) override { return S_OK; }
  HRESULT processingInstruction(const WCHAR* target, int tn, const WCHAR* data, int dn) override {
    Flush();
    log += "?" + Narrow(target, tn) + " " + Narrow(data, dn) + "\n";
    return S_OK;
  }
  HRESULT skippedEntity(const WCHAR*, int) override { return S_OK; }

  void Flush() {
    if (!pending.empty()) log += "\"" + pending + "\"\n";
    pending.clear();
  }

  std::string log, pending;
  std::string failStartOn, failEndOn;
  HRESULT failWith = E_FAIL;
  std::function<void(LogHandler*)> nested;
  ULONG refs = 1;
};

ISAXXMLReader* NewReader() {
  ISAXXMLReader* reader = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                             reinterpret_cast<void**>(&reader)),
            S_OK);
  return reader;
}

HRESULT Parse(ISAXXMLReader* reader, ISequentialStream* stream) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = stream;
  return reader->parse(v);
}

HRESULT ParseBytes(const std::string& bytes, LogHandler& handler, std::size_t chunk = 0, std::size_t split = 0) {
  ISAXXMLReader* reader = NewReader();
  reader->putContentHandler(&handler);
  ByteStream stream(bytes, chunk, split);
  const HRESULT hr = Parse(reader, &stream);
  reader->Release();
  EXPECT_EQ(stream.refs(), 1u);
  return hr;
}

std::string Utf16Bytes(const std::string& utf8, bool bigEndian) {
  const std::u16string wide = u"\uFEFF" + Utf8ToUtf16(utf8);
  std::string out;
  for (char16_t c : wide) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

struct LogCase {
  const char* name;
  std::string xml;
  std::string log;
};

const LogCase kLogCases[] = {
    {"no namespace", "<a x='1'><b/></a>", "<|a|a |x|x=1\n<|b|b\n>b\n>a\ndone\n"},
    {"default namespace",
     "<a xmlns='urn:d' k='v'><b/></a>",
     "<urn:d|a|a http://www.w3.org/2000/xmlns/|xmlns|xmlns=urn:d |k|k=v\n<urn:d|b|b\n>b\n>a\ndone\n"},
    {"prefixed element and attribute",
     "<p:a xmlns:p='urn:p' p:k='v' k='w'/>",
     "<urn:p|a|p:a http://www.w3.org/2000/xmlns/|p|xmlns:p=urn:p urn:p|k|p:k=v |k|k=w\n>p:a\ndone\n"},
    {"xml:lang and undeclared default",
     "<a xmlns='urn:d'><b xmlns='' xml:lang='en'/></a>",
     "<urn:d|a|a http://www.w3.org/2000/xmlns/|xmlns|xmlns=urn:d\n"
     "<|b|b http://www.w3.org/2000/xmlns/|xmlns|xmlns= http://www.w3.org/XML/1998/namespace|lang|xml:lang=en\n"
     ">b\n>a\ndone\n"},
    {"references and CDATA",
     "<a v='&lt;&amp;&#x41;&#66;'>x&gt;y<![CDATA[<raw>&amp;]]>z</a>",
     "<|a|a |v|v=<&AB\n\"x>y<raw>&amp;z\"\n>a\ndone\n"},
    {"non-ASCII and astral",
     "<\xC3\xA9l\xC3\xA9ment t='\xE2\x82\xAC'>\xF0\x9F\x98\x80\xE4\xB8\xAD</\xC3\xA9l\xC3\xA9ment>",
     "<|\xC3\xA9l\xC3\xA9ment|\xC3\xA9l\xC3\xA9ment |t|t=\xE2\x82\xAC\n\"\xF0\x9F\x98\x80\xE4\xB8\xAD\"\n"
     ">\xC3\xA9l\xC3\xA9ment\ndone\n"},
    {"processing instruction", "<?xml version='1.0'?><a><?pi data?></a>", "<|a|a\n?pi data\n>a\ndone\n"},
    {"like elements with attributes moved, renamed and declared in the same places",
     "<a xmlns:p='urn:p'><b x='1' y='2'/><b x='3' y='4'/><b y='5' x='6'/><b xmlns='urn:q' x='7'/>"
     "<b y='8' p:x='9'/><b><?pi d?></b><b x='10'/></a>",
     "<|a|a http://www.w3.org/2000/xmlns/|p|xmlns:p=urn:p\n"
     "<|b|b |x|x=1 |y|y=2\n>b\n"
     "<|b|b |x|x=3 |y|y=4\n>b\n"
     "<|b|b |y|y=5 |x|x=6\n>b\n"
     "<urn:q|b|b http://www.w3.org/2000/xmlns/|xmlns|xmlns=urn:q |x|x=7\n>b\n"
     "<|b|b |y|y=8 urn:p|x|p:x=9\n>b\n"
     "<|b|b\n?pi d\n>b\n"
     "<|b|b |x|x=10\n>b\n"
     ">a\ndone\n"},
};

TEST(SaxReader, EventLogs) {
  for (const LogCase& c : kLogCases) {
    LogHandler handler;
    EXPECT_EQ(ParseBytes(c.xml, handler), S_OK) << c.name;
    EXPECT_EQ(handler.log, c.log) << c.name;
  }
}

// Names, values and text are widened sixteen, then eight ASCII bytes at a
// time: a non-ASCII character at any place of a run, and runs of every length
// over a few blocks, convert exactly.
TEST(SaxReader, WideningKeepsNonAsciiAtEveryPosition) {
  const std::string accent = "\xC3\xA9";
  for (std::size_t length = 0; length <= 41; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::string run(length, 'q');
      if (at < length) run.replace(at, 1, accent);
      const std::string name = "n" + run;
      LogHandler handler;
      ASSERT_EQ(ParseBytes("<" + name + " v='" + run + "'>" + run + "</" + name + ">", handler), S_OK);
      const std::string text = run.empty() ? "" : "\"" + run + "\"\n";
      EXPECT_EQ(handler.log, "<|" + name + "|" + name + " |v|v=" + run + "\n" + text + ">" + name + "\ndone\n")
          << length << " " << at;
    }
  }
}

// A run of like elements reuses one buffer per attribute slot and one for
// text: values and texts that shrink and grow across the block sizes, and
// non-ASCII ones among them, each come with their own length and NUL, nothing
// of a longer one before them left in view.
TEST(SaxReader, ReusedBuffersGiveEachValueAndTextItsOwnLength) {
  const std::string accent = "\xC3\xA9";
  const struct {
    std::size_t length;
    std::size_t accentAt;  // past the run: none
  } runs[] = {{41, 99}, {3, 99}, {17, 99}, {16, 99}, {9, 99}, {8, 99}, {7, 99}, {0, 99}, {24, 5},
              {2, 99},  {33, 32}, {15, 99}, {1, 99}, {40, 0}, {23, 99}, {10, 99}};
  std::string xml = "<a>";
  std::string log = "<|a|a\n";
  char fill = 'a';
  for (const auto& run : runs) {
    std::string value;
    for (std::size_t i = 0; i < run.length; ++i) value += static_cast<char>(fill + i % 26);
    if (run.accentAt < run.length) value.replace(run.accentAt, 1, accent);
    fill = fill == 'a' ? 'A' : 'a';
    xml += "<b v='" + value + "' w='" + value + value + "'>" + value + "</b>";
    log += "<|b|b |v|v=" + value + " |w|w=" + value + value + "\n";
    if (!value.empty()) log += "\"" + value + "\"\n";
    log += ">b\n";
  }
  xml += "</a>";
  log += ">a\ndone\n";
  LogHandler handler;
  ASSERT_EQ(ParseBytes(xml, handler), S_OK);
  EXPECT_EQ(handler.log, log);
}

TEST(SaxReader, LogsIgnoreEncodingSplitsAndReadSizes) {
  for (const LogCase& c : kLogCases) {
    // The XML declaration names no encoding, so UTF-16 with a BOM is accepted.
    const std::string encodings[] = {c.xml, Utf16Bytes(c.xml, false), Utf16Bytes(c.xml, true)};
    for (const std::string& bytes : encodings) {
      for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(0)}) {
        for (std::size_t split = 0; split <= bytes.size(); ++split) {
          if (chunk != 0 && split != 0) break;  // small reads already cut everywhere
          LogHandler handler;
          ASSERT_EQ(ParseBytes(bytes, handler, chunk, split), S_OK) << c.name << " chunk " << chunk << " split " << split;
          ASSERT_EQ(handler.log, c.log) << c.name << " chunk " << chunk << " split " << split;
        }
      }
    }
  }
}

TEST(SaxReader, HandlerFailuresStopTheParse) {
  LogHandler start;
  start.failStartOn = "b";
  start.failWith = E_ACCESSDENIED;
  EXPECT_EQ(ParseBytes("<a><b/><c/></a>", start), E_ACCESSDENIED);
  EXPECT_EQ(start.log, "<|a|a\n<|b|b\n");  // no end of b, nothing after

  LogHandler end;
  end.failEndOn = "b";
  end.failWith = E_PENDING;
  EXPECT_EQ(ParseBytes("<a><b></b><c/></a>", end), E_PENDING);
  EXPECT_EQ(end.log, "<|a|a\n<|b|b\n>b\n");

  LogHandler reading;
  ISAXXMLReader* reader = NewReader();
  reader->putContentHandler(&reading);
  ByteStream failing("<a><b/></a>", 3);
  failing.m_failAt = 3;
  EXPECT_EQ(Parse(reader, &failing), E_ACCESSDENIED);
  ByteStream lying("<a/>");
  lying.m_overclaim = 0x100000;
  EXPECT_TRUE(FAILED(Parse(reader, &lying)));
  reader->Release();
  EXPECT_EQ(reading.refs, 1u);  // the reader dropped its reference
}

TEST(SaxReader, MalformedInputIsInvalidData) {
  const std::string cases[] = {
      "<a>",                      // unclosed
      "<a></b>",                  // mismatched
      "<a x='1' x='2'/>",         // duplicate attribute
      "<p:a/>",                   // undeclared prefix
      "<a>\xFF\xFE</a>",          // invalid UTF-8
      "",                         // empty input: no root
      "<a/>text",                 // text after the root
      "<a/><b/>",                 // two roots
  };
  for (const std::string& xml : cases) {
    LogHandler handler;
    ISAXXMLReader* reader = NewReader();
    reader->putContentHandler(&handler);
    ByteStream stream(xml);
    EXPECT_EQ(Parse(reader, &stream), kInvalidData) << xml;
    SaxParseError error;
    ASSERT_TRUE(SaxGetLastError(reader, &error));
    EXPECT_EQ(error.hr, kInvalidData);
    EXPECT_NE(error.expatCode, 0);
    reader->Release();
  }
}

// A stream that offers to be read whole: it answers with `answer` and, for
// S_OK, the length it is given (which a stream that keeps its promise sets to
// what it holds).
class WholeStream : public ByteStream, public ISaxWholeInput {
 public:
  WholeStream(std::string bytes, std::size_t chunk, HRESULT answer, ULONGLONG length)
      : ByteStream(std::move(bytes), chunk), m_answer(answer), m_length(length) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out != nullptr && IsEqualIID(riid, IID_ISaxWholeInput)) {
      *out = static_cast<ISaxWholeInput*>(this);
      AddRef();
      return S_OK;
    }
    return ByteStream::QueryInterface(riid, out);
  }
  ULONG AddRef() override { return ByteStream::AddRef(); }
  ULONG Release() override { return ByteStream::Release(); }
  HRESULT GetWholeLength(ULONGLONG* length) override {
    ++asked;
    *length = m_length;
    return m_answer;
  }
  int asked = 0;

 private:
  HRESULT m_answer;
  ULONGLONG m_length;
};

// What one parse gives: its result, its events and its diagnostics.
struct ParseOutcome {
  HRESULT hr = S_OK;
  std::string log;
  SaxParseError error;
};

struct WholeCase {
  const char* name;
  std::string xml;
  std::string failStartOn = {};
  std::string failEndOn = {};
  int failAt = -1;      // the stream fails every read from this offset on
  ULONG overclaim = 0;  // the stream claims this many bytes more than it gave
};

// whole: -1 for a plain stream; else the stream offers a whole read of the
// input's length plus whole bytes.
ParseOutcome ParseCase(const WholeCase& c, long whole, std::size_t chunk, HRESULT answer = S_OK) {
  LogHandler handler;
  handler.failStartOn = c.failStartOn;
  handler.failEndOn = c.failEndOn;
  handler.failWith = E_PENDING;
  ISAXXMLReader* reader = NewReader();
  reader->putContentHandler(&handler);
  ParseOutcome outcome;
  if (whole < 0) {
    ByteStream stream(c.xml, chunk);
    stream.m_failAt = c.failAt;
    stream.m_overclaim = c.overclaim;
    outcome.hr = Parse(reader, &stream);
    EXPECT_EQ(stream.refs(), 1u);
  } else {
    WholeStream stream(c.xml, chunk, answer, c.xml.size() + static_cast<ULONGLONG>(whole));
    stream.m_failAt = c.failAt;
    stream.m_overclaim = c.overclaim;
    outcome.hr = Parse(reader, &stream);
    EXPECT_EQ(stream.refs(), 1u);
    EXPECT_EQ(stream.asked, 1);
  }
  EXPECT_TRUE(SaxGetLastError(reader, &outcome.error));
  reader->Release();
  EXPECT_EQ(handler.refs, 1u);
  outcome.log = handler.log;
  return outcome;
}

// Many elements over many lines and read blocks, with an optional fault
// after element faultAfter: positions past the first blocks count.
std::string LongDocument(const std::string& fault, int faultAfter = 7990) {
  std::string xml = "<r xmlns='urn:d'>\n";
  for (int i = 0; i < 8000; ++i) {
    xml += "<p k='" + std::to_string(i) + "' d='M 1,2 L 3,4 Z'>t" + std::to_string(i % 7) + "</p>\n";
    if (i == faultAfter) xml += fault;
  }
  return xml + "</r>\n";
}

void ExpectSameOutcome(const ParseOutcome& whole, const ParseOutcome& blocks) {
  EXPECT_EQ(whole.hr, blocks.hr);
  EXPECT_EQ(whole.log, blocks.log);
  EXPECT_EQ(whole.error.hr, blocks.error.hr);
  EXPECT_EQ(whole.error.expatCode, blocks.error.expatCode);
  EXPECT_EQ(whole.error.line, blocks.error.line);
  EXPECT_EQ(whole.error.column, blocks.error.column);
  EXPECT_STREQ(whole.error.message, blocks.error.message);
}

// An input read whole and parsed in one piece gives the events, results and
// diagnostics (codes, lines, columns, messages) of a parse block by block:
// valid and malformed inputs, truncated ones, failing handlers, a stream that
// fails its first read or claims more than it gave; and an input that gives
// fewer bytes than it offered, or declines, is parsed on block by block.
TEST(SaxReader, WholeInputsParseAsBlockByBlock) {
  std::vector<WholeCase> cases;
  for (const LogCase& c : kLogCases) cases.push_back({c.name, c.xml});
  for (const char* xml : {"<a>", "<a></b>", "<a x='1' x='2'/>", "<p:a/>", "<a>\xFF\xFE</a>", "<a/>text", "<a/><b/>",
                          "<!DOCTYPE a><a/>", "<a>\n<b>\n</a>", "<a", "<a>\r\n<b x='\n'/>\r\n</a"}) {
    cases.push_back({"malformed", xml});
  }
  const std::string longXml = LongDocument("");
  cases.push_back({"long", longXml});
  cases.push_back({"long, mismatched near the end", LongDocument("<q></x>")});
  cases.push_back({"long, mismatched early", LongDocument("<q></x>", 3)});
  cases.push_back({"long, cut inside a tag", longXml.substr(0, 200000) + "<p k='"});
  cases.push_back({"long, cut inside a name", longXml.substr(0, 250001)});
  cases.push_back({"start fails", "<a><b/><c/></a>", "b"});
  cases.push_back({"end fails", "<a><b></b><c/></a>", "", "b"});
  cases.push_back({"long, start fails late", LongDocument("<late/>"), "late"});
  cases.push_back({"long, end fails last", longXml, "", "r"});
  cases.push_back({"read fails at once", "<a><b/></a>", "", "", 0});
  cases.push_back({"long, read fails at once", longXml, "", "", 0});
  cases.push_back({"overclaim", "<a/>", "", "", -1, 0x100000});
  for (const WholeCase& c : cases) {
    for (std::size_t chunk : {std::size_t(0), std::size_t(4093)}) {
      SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk));
      const ParseOutcome blocks = ParseCase(c, -1, chunk);
      // Offered whole: exactly, with more than there is (a short read), or
      // declined.
      for (long extra : {0L, 1L, 70000L}) {
        SCOPED_TRACE("extra " + std::to_string(extra));
        ExpectSameOutcome(ParseCase(c, extra, chunk), blocks);
      }
      ExpectSameOutcome(ParseCase(c, 0, chunk, S_FALSE), blocks);
      ExpectSameOutcome(ParseCase(c, 0, chunk, E_FAIL), blocks);
    }
  }
  // An offer of nothing, or of more than one piece can hold, is passed over.
  ExpectSameOutcome(ParseCase({"", ""}, 0, 0), ParseCase({"", ""}, -1, 0));
  ExpectSameOutcome(ParseCase({"", "<a/>"}, long{1} << 31, 0), ParseCase({"", "<a/>"}, -1, 0));
  // The long cases reach past the first blocks and fail where meant.
  ASSERT_GT(longXml.size(), 250001u);
  EXPECT_EQ(ParseCase({"", longXml}, 0, 0).hr, S_OK);
  const ParseOutcome late = ParseCase({"", LongDocument("<q></x>")}, 0, 0);
  EXPECT_EQ(late.hr, kInvalidData);
  EXPECT_EQ(late.error.line, 7993u);
  EXPECT_EQ(late.error.column, 5u);
  EXPECT_EQ(ParseCase({"", longXml, "", "", 0}, 0, 0).hr, E_ACCESSDENIED);
  EXPECT_EQ(ParseCase({"", longXml, "", "r"}, 0, 0).hr, E_PENDING);
}

TEST(SaxReader, DoctypesAreRefusedBeforeAnyEntity) {
  std::string laughs = "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'>";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    laughs += "'>";
  }
  laughs += "]><lolz>&lol9;</lolz>";
  const std::string external =
      "<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>";
  for (const std::string& xml : {laughs, external, std::string("<!DOCTYPE a><a/>")}) {
    LogHandler handler;
    EXPECT_EQ(ParseBytes(xml, handler), kInvalidData);
    EXPECT_EQ(handler.log, "");  // refused before the root element
  }
}

TEST(SaxReader, NestedReaderInsideCallback) {
  LogHandler outer;
  LogHandler inner;
  outer.nested = [&](LogHandler* self) {
    if (!inner.log.empty()) return;
    EXPECT_EQ(ParseBytes("<inner q='1'/>", inner), S_OK);
  };
  EXPECT_EQ(ParseBytes("<a k='v'><b k2='w'/></a>", outer), S_OK);
  EXPECT_EQ(inner.log, "<|inner|inner |q|q=1\n>inner\ndone\n");
  EXPECT_EQ(outer.log, "<|a|a |k|k=v\n<|b|b |k2|k2=w\n>b\n>a\ndone\n");
}

// Names and values convert on their own first request, in either order, and
// answer the same when asked again; a later element's attributes replace them.
TEST(SaxReader, AttributeValuesAndNamesInEitherOrder) {
  struct Probe : LogHandler {
    HRESULT startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int, ISAXAttributes* a) override {
      int count = 0;
      EXPECT_EQ(a->getLength(&count), S_OK);
      for (int i = count - 1; i >= 0; --i) {
        const WCHAR *u, *l, *q, *v, *v2;
        int un, ln, qn, vn, vn2;
        EXPECT_EQ(a->getValue(i, &v, &vn), S_OK);
        EXPECT_EQ(a->getName(i, &u, &un, &l, &ln, &q, &qn), S_OK);
        EXPECT_EQ(a->getValue(i, &v2, &vn2), S_OK);
        EXPECT_EQ(Narrow(v, vn), Narrow(v2, vn2));
        seen += Narrow(q, qn) + "=" + Narrow(v, vn) + ";";
      }
      seen += "|";
      return S_OK;
    }
    std::string seen;
  } probe;
  ISAXXMLReader* reader = NewReader();
  reader->putContentHandler(&probe);
  ByteStream stream("<a xmlns:p='urn:p' p:k='\xC3\xA9' k2='v2'><b k3='v3'/></a>");
  EXPECT_EQ(Parse(reader, &stream), S_OK);
  reader->Release();
  EXPECT_EQ(probe.seen, "k2=v2;p:k=\xC3\xA9;xmlns:p=urn:p;|k3=v3;|");
}

TEST(SaxReader, AttributeListsTellWhetherTheyMayHoldXmlnsNames) {
  // Each element's answer in document order: declarations, attributes whose
  // names merely begin with xmlns (prefixed or not), and runs of like
  // elements whose attribute slots are reused with other names.
  struct Probe : LogHandler {
    HRESULT startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int, ISAXAttributes* a) override {
      seen += SaxMayHoldXmlnsNames(a) ? "y" : "n";
      return S_OK;
    }
    std::string seen;
  };
  const struct {
    const char* xml;
    const char* seen;
  } cases[] = {
      {"<a/>", "n"},
      {"<a k='v' p='q'/>", "n"},
      {"<a xmlns='urn:d'/>", "y"},
      {"<a xmlns:p='urn:p' p:k='v'><b p:k='w'/></a>", "yn"},
      {"<a xmlnsx='v'/>", "y"},
      {"<a k='v' xmlns.q='w'/>", "y"},
      {"<a xmlns:xmlnsq='urn:q' xmlnsq:k='v'><b xmlnsq:k='w'/><b k='x'/></a>", "yyn"},
      {"<r><b x='1'/><b xmlnsx='2'/><b xmlnsx='3'/><b x='4'/><b xmlns='urn:d' x='5'/><b x='6'/></r>", "nnyynyn"},
      {"<r><b x='1' y='2'/><b x='1' xmlnsy='2'/><b x='1' y='2'/></r>", "nnyn"},
      {"<xmlns:a xmlns:xmlns='urn:x'/>", ""},  // the reserved prefix is refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    Probe probe;
    ISAXXMLReader* reader = NewReader();
    reader->putContentHandler(&probe);
    ByteStream stream(c.xml);
    const HRESULT hr = Parse(reader, &stream);
    reader->Release();
    EXPECT_EQ(hr, std::string(c.seen).empty() ? kInvalidData : S_OK);
    EXPECT_EQ(probe.seen, c.seen);
  }
  // Any other list, or none, may hold them.
  struct Other : ISAXAttributes {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT getLength(int* length) override {
      *length = 0;
      return S_OK;
    }
    HRESULT getName(int, const WCHAR**, int*, const WCHAR**, int*, const WCHAR**, int*) override { return E_INVALIDARG; }
    HRESULT getValue(int, const WCHAR**, int*) override { return E_INVALIDARG; }
  } other;
  EXPECT_TRUE(SaxMayHoldXmlnsNames(&other));
  EXPECT_TRUE(SaxMayHoldXmlnsNames(nullptr));
}

TEST(SaxReader, ArgumentChecks) {
  ISAXXMLReader* reader = NewReader();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"<a/>");
  EXPECT_EQ(reader->parse(v), E_INVALIDARG);
  VariantClear(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = nullptr;
  EXPECT_EQ(reader->parse(v), E_INVALIDARG);

  LogHandler handler;
  handler.nested = [](LogHandler*) {};
  struct Probe : LogHandler {
    HRESULT startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int, ISAXAttributes* a) override {
      const WCHAR* p;
      int n;
      EXPECT_EQ(a->getValue(1, &p, &n), E_INVALIDARG);
      EXPECT_EQ(a->getValue(-1, &p, &n), E_INVALIDARG);
      EXPECT_EQ(a->getValue(0, nullptr, &n), E_POINTER);
      EXPECT_EQ(a->getName(1, &p, &n, &p, &n, &p, &n), E_INVALIDARG);
      EXPECT_EQ(a->getName(0, &p, &n, nullptr, &n, &p, &n), E_POINTER);
      EXPECT_EQ(a->getLength(nullptr), E_POINTER);
      ++calls;
      return S_OK;
    }
    int calls = 0;
  } probe;
  reader->putContentHandler(&probe);
  ByteStream stream("<a k='v'/>");
  EXPECT_EQ(Parse(reader, &stream), S_OK);
  EXPECT_EQ(probe.calls, 1);
  reader->Release();
  EXPECT_EQ(probe.refs, 1u);

  void* other = nullptr;
  const CLSID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_ISAXXMLReader, &other), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(other, nullptr);
}

}  // namespace
