// The document markup handlers (sequence and document) and their common base,
// driven by real parses through the platform's SAX reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CFixedDocument.h"
#include "CFixedDocumentSequence.h"
#include "SaxTestSupport.h"

using namespace Korv;
using KorvTest::Names;
using KorvTest::ParseXml;
using Strings = std::vector<std::string>;

namespace {

const char kXpsNs[] = "http://schemas.microsoft.com/xps/2005/06";

// The default namespace on the root applies to the unprefixed elements of the body, so table
// entries need no declaration of their own.
std::string Document(const std::string& body) {
  return std::string("<FixedDocument xmlns=\"") + kXpsNs + "\">" + body + "</FixedDocument>";
}

// EXPECT is used because a Google Test ASSERT returns without a value and cannot stand in a
// function that returns one.
Strings Targets(ISaxHandler& handler) {
  SPartNameList list;
  EXPECT_EQ(S_OK, handler.GetTargets(&list));
  return Names(list);
}

// One row of the table: the part whose folder is the base, the markup put inside the root, and the
// full target list in markup order.
struct SSourceCase {
  const char* partName;
  const char* markup;  // the document's content
  Strings expected;
};

// Google Test finds this by argument lookup in the type's namespace and prints it for a failing
// row; without it the struct would appear as raw bytes.
void PrintTo(const SSourceCase& c, std::ostream* out) { *out << c.partName << " " << c.markup; }

class DocumentSources : public testing::TestWithParam<SSourceCase> {};

// The part name goes in before the parse because each Source is resolved when its element arrives.
// For "/Documents/1/FixedDocument.fdoc" the folder is "/Documents/1/", so "../2/Pages/1.fpage"
// drops "1/" and gives "/Documents/2/Pages/1.fpage".
TEST_P(DocumentSources, ResolvesAgainstThePartFolder) {
  const SSourceCase& c = GetParam();
  CFixedDocument handler;
  ASSERT_EQ(S_OK, handler.SetPartName(c.partName));
  ASSERT_EQ(S_OK, ParseXml(&handler, Document(c.markup)));
  EXPECT_EQ(c.expected, Targets(handler));
}

// In the row with non-ASCII bytes the escape \xA9 ends at the letter i, which is no hex digit. A
// following letter from a to f would be swallowed by the escape, so split the literal if that name
// changes.
INSTANTIATE_TEST_SUITE_P(
    KnownAnswers, DocumentSources,
    testing::Values(
        SSourceCase{"/Documents/1/FixedDocument.fdoc", "<PageContent Source=\"Pages/1.fpage\"/>",
                    {"/Documents/1/Pages/1.fpage"}},
        SSourceCase{"/Documents/1/FixedDocument.fdoc", "<PageContent Source=\"../2/Pages/1.fpage\"/>",
                    {"/Documents/2/Pages/1.fpage"}},
        // An absolute Source is only normalised.
        SSourceCase{"/Documents/1/FixedDocument.fdoc", "<PageContent Source=\"/P/./x/../1.fpage\"/>",
                    {"/P/1.fpage"}},
        // Backslashes become slashes.
        SSourceCase{"/D/FixedDocument.fdoc", "<PageContent Source=\"Pages\\1.fpage\"/>", {"/D/Pages/1.fpage"}},
        // No Source, a lower-case source, a prefixed element: nothing.
        SSourceCase{"/D/FixedDocument.fdoc", "<PageContent Width=\"5\"/>", {}},
        SSourceCase{"/D/FixedDocument.fdoc", "<PageContent source=\"a.fpage\"/>", {}},
        SSourceCase{"/D/FixedDocument.fdoc", "<p:PageContent xmlns:p=\"urn:p\" Source=\"a.fpage\"/>", {}},
        // The namespace of the element is not looked at, only its written name.
        SSourceCase{"/D/FixedDocument.fdoc", "<PageContent xmlns=\"urn:other\" Source=\"a.fpage\"/>",
                    {"/D/a.fpage"}},
        // An empty Source resolves to the folder itself.
        SSourceCase{"/Documents/1/FixedDocument.fdoc", "<PageContent Source=\"\"/>", {"/Documents/1/"}},
        // Duplicates stay, markup order is kept, nested PageContent counts too.
        SSourceCase{"/D/FixedDocument.fdoc",
                    "<PageContent Source=\"b.fpage\"/><PageContent Source=\"a.fpage\"/>"
                    "<PageContent Source=\"b.fpage\"><PageContent Source=\"c.fpage\"/></PageContent>",
                    {"/D/b.fpage", "/D/a.fpage", "/D/b.fpage", "/D/c.fpage"}},
        // A name with non-ASCII characters and an entity reference, kept as UTF-8.
        SSourceCase{"/D/FixedDocument.fdoc", "<PageContent Source=\"S\xC3\xA9ite &amp; 1.fpage\"/>",
                    {"/D/S\xC3\xA9ite & 1.fpage"}},
        // A part name without "/" is its own folder.
        SSourceCase{"doc", "<PageContent Source=\"/a\"/><PageContent Source=\"b\"/>", {"/a", "docb"}}));

// The same markup goes through both handlers, which shows that the element name alone decides what
// each collects: the sequence takes DocumentReference, the document takes PageContent.
TEST(DocMarkupSequence, CollectsDocumentReferencesOnly) {
  CFixedDocumentSequence handler;
  ASSERT_EQ(S_OK, handler.SetPartName("/FixedDocumentSequence.fdseq"));
  const std::string xml = std::string("<FixedDocumentSequence xmlns=\"") + kXpsNs +
                          "\"><DocumentReference Source=\"Documents/1/FixedDocument.fdoc\"/>"
                          "<PageContent Source=\"ignored.fpage\"/>"
                          "<DocumentReference Source=\"/Documents/2/FixedDocument.fdoc\"/>"
                          "</FixedDocumentSequence>";
  ASSERT_EQ(S_OK, ParseXml(&handler, xml));
  // The extra parentheses keep the commas inside the braces from being read as separators between
  // macro arguments.
  EXPECT_EQ((Strings{"/Documents/1/FixedDocument.fdoc", "/Documents/2/FixedDocument.fdoc"}), Targets(handler));

  CFixedDocument document;
  ASSERT_EQ(S_OK, document.SetPartName("/FixedDocumentSequence.fdseq"));
  ASSERT_EQ(S_OK, ParseXml(&document, xml));
  EXPECT_EQ((Strings{"/ignored.fpage"}), Targets(document));
}

// A consumer can walk the list while the part is still being parsed: GetTargets refreshes the
// names of a list already in use and must not move the consumer's position.
TEST(DocMarkupTargets, ListKeepsItsPlaceWhileThePartGrows) {
  CFixedDocument handler;
  ASSERT_EQ(S_OK, handler.SetPartName("/D/FixedDocument.fdoc"));
  std::string body;
  for (int i = 1; i <= 3; ++i) body += "<PageContent Source=\"" + std::to_string(i) + ".fpage\"/>";
  ASSERT_EQ(S_OK, ParseXml(&handler, Document(body)));

  SPartNameList list;
  ASSERT_EQ(S_OK, handler.GetTargets(&list));
  ASSERT_EQ(3u, list.names.size());
  // Filling the list leaves the position at 0; the two Next calls below bring it to 2.
  EXPECT_EQ(0, list.position);
  ASSERT_NE(nullptr, SPartNameList::Next(list));
  ASSERT_NE(nullptr, SPartNameList::Next(list));

  // Two more pages arrive with the next piece (here: a second parse).
  ASSERT_EQ(S_OK, ParseXml(&handler, Document("<PageContent Source=\"4.fpage\"/><PageContent Source=\"5.fpage\"/>")));
  // The handler was not cleared, so the second parse adds to the first and the list grows from 3
  // to 5 names. Position 2 is kept, and the current name is therefore the third one, "/D/3.fpage".
  ASSERT_EQ(S_OK, handler.GetTargets(&list));
  ASSERT_EQ(5u, list.names.size());
  EXPECT_EQ(2, list.position);
  const CStringA* next = SPartNameList::Current(list);
  ASSERT_NE(nullptr, next);
  EXPECT_EQ("/D/3.fpage", std::string(next->View()));

  // CopyTargets replaces the names and leaves the place alone.
  SPartNameList other;
  // This list is still empty, and the position is expected to be 0 after the copy, so skipping
  // with nothing to skip must not count.
  SPartNameList::Skip(other);
  ASSERT_EQ(S_OK, handler.CopyTargets(&other));
  EXPECT_EQ(5u, other.names.size());
  EXPECT_EQ(0, other.position);

  // Clear forgets the targets; the folder stays.
  ASSERT_EQ(S_OK, handler.Clear());
  // A fresh list is used so that the names fetched earlier cannot hide what the handler returns
  // after Clear.
  SPartNameList empty;
  ASSERT_EQ(S_OK, handler.GetTargets(&empty));
  EXPECT_TRUE(empty.names.empty());
  EXPECT_EQ("/D/", std::string(handler.GetFolder().View()));
}

// The handler's own error code has to come back from the parse, not a general reader error. From
// "/D/" the first ".." reaches the root and the second has nowhere to go; the third PageContent is
// then not delivered, so only the first target remains.
TEST(DocMarkupFailures, AHandlerFailureStopsTheParseAndKeepsEarlierTargets) {
  CFixedDocument handler;
  ASSERT_EQ(S_OK, handler.SetPartName("/D/FixedDocument.fdoc"));
  // "../../x" climbs above the root of the package: the normaliser refuses it.
  const HRESULT hr = ParseXml(&handler, Document("<PageContent Source=\"1.fpage\"/>"
                                                 "<PageContent Source=\"../../x.fpage\"/>"
                                                 "<PageContent Source=\"2.fpage\"/>"));
  EXPECT_EQ(E_UNEXPECTED, hr);
  EXPECT_EQ((Strings{"/D/1.fpage"}), Targets(handler));
}

// The root element is left open, which the reader can only notice at the end of the input. By then
// the DocumentReference has been delivered, so its target is present although the parse fails.
TEST(DocMarkupFailures, MalformedMarkupReachesTheCaller) {
  CFixedDocumentSequence handler;
  ASSERT_EQ(S_OK, handler.SetPartName("/s.fdseq"));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
            ParseXml(&handler, "<FixedDocumentSequence><DocumentReference Source=\"a\"/>"));
  EXPECT_EQ((Strings{"/a"}), Targets(handler));
}

// The callbacks are called directly here, without a reader, to pass argument combinations that a
// real parse would not produce.
TEST(DocMarkupArguments, StartElementAndSettersCheckTheirArguments) {
  CFixedDocument handler;
  // The object lives on the stack, so its reference calls return a constant and do not delete it.
  struct SNoAttributes : ISAXAttributes {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT getLength(int* length) override {
      *length = 0;
      return S_OK;
    }
    // With a length of 0 there is no valid index, so this and getValue refuse whatever they are
    // asked.
    HRESULT getName(int, const WCHAR**, int*, const WCHAR**, int*, const WCHAR**, int*) override {
      return E_INVALIDARG;
    }
    HRESULT getValue(int, const WCHAR**, int*) override { return E_INVALIDARG; }
  } none;
  // SAX passes names as pointer and length without relying on a terminator, hence the explicit 11,
  // the number of characters in "PageContent".
  const WCHAR name[] = u"PageContent";
  EXPECT_EQ(E_POINTER, handler.startElement(u"", 0, name, 11, nullptr, 11, &none));
  EXPECT_EQ(E_POINTER, handler.startElement(u"", 0, name, 11, name, 11, nullptr));
  EXPECT_EQ(E_INVALIDARG, handler.startElement(u"", 0, name, 11, name, 0, &none));
  EXPECT_EQ(E_INVALIDARG, handler.startElement(u"", 0, name, 11, name, -1, &none));
  EXPECT_EQ(S_OK, handler.startElement(u"", 0, name, 11, name, 11, &none));

  EXPECT_EQ(E_POINTER, handler.SetPartName(nullptr));
  EXPECT_EQ(E_POINTER, handler.GetTargets(nullptr));
  EXPECT_EQ(E_POINTER, handler.CopyTargets(nullptr));
  // The base's other callbacks do nothing.
  EXPECT_EQ(S_OK, handler.characters(u"x", 1));
  EXPECT_EQ(S_OK, handler.endElement(u"", 0, name, 11, name, 11));
}

// The handler is created on the heap because the test follows its reference count down to 0. Each
// successful query adds one reference that the loop gives back, so the count is 1 again before the
// next case.
TEST(DocMarkupObject, QueryInterfaceAsksTheContentHandlerBodyFirst) {
  auto* handler = new CFixedDocumentSequence();
  struct SCase {
    const IID* iid;
    HRESULT expected;
  };
  const IID kOther = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  for (const SCase& c : {SCase{&IID_IUnknown, S_OK}, SCase{&IID_ISAXContentHandler, S_OK},
                         SCase{&IID_ISaxHandler, S_OK}, SCase{&IID_ISAXXMLReader, E_NOINTERFACE},
                         SCase{&kOther, E_NOINTERFACE}}) {
    // A non-null start value proves that a refused query writes null to the output instead of
    // leaving it untouched.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.expected, handler->QueryInterface(*c.iid, &object));
    if (c.expected == S_OK) {
      EXPECT_EQ(static_cast<ISaxHandler*>(handler), object);
      EXPECT_EQ(1u, handler->Release());
    } else {
      EXPECT_EQ(nullptr, object);
    }
  }
  EXPECT_EQ(E_POINTER, handler->QueryInterface(IID_IUnknown, nullptr));
  // The shared body answers the content-handler identities only.
  void* object = nullptr;
  // The same identity succeeded through QueryInterface in the loop above, so the class adds
  // ISaxHandler on top of what the shared body answers.
  EXPECT_EQ(E_NOINTERFACE, CSaxHandler::QueryContentHandler(handler, IID_ISaxHandler, &object));
  // AddRef returns 2 here, the two Release calls return 1 and 0, and the last one destroys the
  // handler; it must not be used after that.
  EXPECT_EQ(1u, handler->AddRef() - 1);
  EXPECT_EQ(1u, handler->Release());
  EXPECT_EQ(0u, handler->Release());
}

}  // namespace
