// The raw part writer: parts written with their content types, the content
// types as pieces ahead of each new part, the package finished at release.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CXPSStreamWriter.h"
#include "WriterTestSupport.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// Data and size are separate so that the table can pair a null pointer or empty text with size 0.
struct SPart {
  const char* what;
  const char* name;
  const char* data;
  ULONG size;
  EXPSContentType type;
  HRESULT expected;
};

// The Override part names and types of joined content types, in order.
std::vector<std::pair<std::string, std::string>> Overrides(const std::string& xml) {
  bool wellFormed = false;
  const std::vector<SXmlElement> elements = ParseXml(xml, &wellFormed);
  EXPECT_TRUE(wellFormed);
  std::vector<std::pair<std::string, std::string>> found;
  const auto names = AttributeValues(elements, "Override", "PartName");
  const auto types = AttributeValues(elements, "Override", "ContentType");
  // Pairs the two lists by index, which relies on each Override carrying both attributes.
  for (std::size_t i = 0; i < names.size(); ++i) found.emplace_back(names[i], types[i]);
  return found;
}

TEST(StreamWriter, PartsAndTheirContentTypes) {
  const SPart parts[] = {
      {"a part", "/Documents/1/Pages/1.fpage", "<FixedPage/>", 12, ContentType_FixedPage, S_OK},
      {"same name in other capitals keeps the first data", "/documents/1/PAGES/1.FPAGE", "other", 5,
       ContentType_Png, S_OK},
      {"type 22 has no Override", "/Resources/blob.bin", "blob", 4, ContentType_Unknown, S_OK},
      {"backslashes", "\\Resources\\a.png", "png", 3, ContentType_Png, S_OK},
      {"piece 0 registers its part", "/Documents/1/FixedDocument.fdoc/[0].piece", "<Fixed", 6,
       ContentType_FixedDocument, S_OK},
      {"later pieces register nothing", "/Documents/1/FixedDocument.fdoc/[1].last.piece", "Document/>", 10,
       ContentType_Png, S_OK},
      {"an only piece, last", "/Documents/2/FixedDocument.fdoc/[0].last.piece", "<FixedDocument/>", 16,
       ContentType_FixedDocument, S_OK},
      {"empty name", "", "x", 1, ContentType_Png, E_INVALIDARG},
      {"null name", nullptr, "x", 1, ContentType_Png, E_INVALIDARG},
      {"size 0", "/Resources/empty.icc", "", 0, ContentType_IccProfile, S_OK},
      {"null data after its registration", "/Resources/null.png", nullptr, 0, ContentType_Png, E_POINTER},
      {"type above the table", "/Resources/bad.xml", "x", 1, static_cast<EXPSContentType>(23), E_POINTER},
  };
  CVectorWriteStream sink;
  {
    CComPtr<IXPSStreamWriter> writer;
    writer.p = new CXPSStreamWriter(&sink);
    // One writer takes the whole table, so the order of the rows matters: the second row is a
    // repeat because of the first, and the later piece depends on its piece 0.
    for (const SPart& part : parts) {
      EXPECT_EQ(writer->WritePart(part.name, part.data, part.size, part.type), part.expected) << part.what;
    }
    EXPECT_EQ(sink.closes, 0);
  }
  // Leaving the scope releases the writer, which finishes the package and closes the stream. The
  // sink is declared outside so that its bytes can still be read.
  EXPECT_EQ(sink.closes, 1);

  const std::vector<SZipEntry> entries = ReadZipEntries(sink.data);
  // Each newly registered type puts a content types piece ahead of the part's data: [0] precedes
  // 1.fpage and [1] precedes a.png. The repeated name and blob.bin add no piece. Piece [5] stands
  // for null.png, which has no data entry after it, and [6] comes from the release.
  const std::vector<std::string> expectedNames = {
      "[Content_Types].xml/[0].piece",  "Documents/1/Pages/1.fpage",
      "Resources/blob.bin",             "[Content_Types].xml/[1].piece",
      "Resources/a.png",                "[Content_Types].xml/[2].piece",
      "Documents/1/FixedDocument.fdoc/[0].piece",
      "Documents/1/FixedDocument.fdoc/[1].last.piece",
      "[Content_Types].xml/[3].piece",  "Documents/2/FixedDocument.fdoc/[0].last.piece",
      "[Content_Types].xml/[4].piece",  "Resources/empty.icc",
      "[Content_Types].xml/[5].piece",  "[Content_Types].xml/[6].last.piece",
  };
  EXPECT_EQ(EntryNames(entries), expectedNames);
  EXPECT_EQ(EntryData(entries, "Documents/1/Pages/1.fpage"), "<FixedPage/>");
  // The list of names above already proves that this entry exists, so the empty text here means an
  // entry of size 0.
  EXPECT_EQ(EntryData(entries, "Resources/empty.icc"), "");
  EXPECT_EQ(JoinPart(entries, "Documents/1/FixedDocument.fdoc"), "<FixedDocument/>");

  const auto types = JoinPart(entries, "[Content_Types].xml");
  ASSERT_TRUE(types.has_value());
  // The types follow the order of registration. ContentType_Png, passed with the repeated page
  // name and with piece 1 of the document, must leave no trace here.
  const std::vector<std::pair<std::string, std::string>> expectedTypes = {
      {"/Documents/1/Pages/1.fpage", "application/vnd.ms-package.xps-fixedpage+xml"},
      {"/Resources/a.png", "image/png"},
      {"/Documents/1/FixedDocument.fdoc", "application/vnd.ms-package.xps-fixeddocument+xml"},
      {"/Documents/2/FixedDocument.fdoc", "application/vnd.ms-package.xps-fixeddocument+xml"},
      {"/Resources/empty.icc", "application/vnd.ms-color.iccprofile"},
      // Registered although its data was refused: the writer says so.
      {"/Resources/null.png", "image/png"},
  };
  EXPECT_EQ(Overrides(*types), expectedTypes);
  // The closing tag and line end are 8 + 2 = 10 characters, so finding them at size - 10 means the
  // joined text ends with them.
  EXPECT_EQ(types->rfind("</Types>\r\n"), types->size() - 10);

  // The directory and the end record close the stream's bytes.
  ASSERT_GE(sink.data.size(), 22u);
  // An end record without a comment is 22 bytes long and starts with 50 4B 05 06; its first three
  // bytes are compared.
  EXPECT_EQ(sink.data[sink.data.size() - 22], 0x50);
  EXPECT_EQ(sink.data[sink.data.size() - 21], 0x4B);
  EXPECT_EQ(sink.data[sink.data.size() - 20], 0x05);
  const SPythonZip python = PythonReadZip(sink.data);
  if (python.available) {
    EXPECT_TRUE(python.tested);
    EXPECT_EQ(python.entries.size(), entries.size());
  }
}

TEST(StreamWriter, NothingWrittenAndConstruction) {
  CVectorWriteStream sink;
  {
    CComPtr<IXPSStreamWriter> writer;
    writer.p = new CXPSStreamWriter(&sink);
    void* object = nullptr;
    EXPECT_EQ(writer->QueryInterface(IID_IUnknown, &object), S_OK);
    // Returns the reference that QueryInterface added. The one held by the smart pointer remains,
    // so the writer lives on until the scope ends.
    writer->Release();
    EXPECT_EQ(writer->QueryInterface(IID_IPrintWriteStream, &object), E_NOINTERFACE);
    // The variable still held the pointer from the first query, so this shows that a refused query
    // clears it.
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(writer->WritePart("", "x", 1, ContentType_Png), E_INVALIDARG);
  }
  // A refused part does not start a package: the release writes no content types and no directory,
  // yet still closes the stream.
  EXPECT_TRUE(sink.data.empty());
  EXPECT_EQ(sink.closes, 1);
  EXPECT_THROW(CXPSStreamWriter(nullptr), CException);
}

TEST(StreamWriter, OutputFailureAtReleaseStillCloses) {
  // The package is finished at release, where a failure cannot be reported:
  // the stream is closed all the same and holds no end record.
  CVectorWriteStream sink;
  {
    CComPtr<IXPSStreamWriter> writer;
    writer.p = new CXPSStreamWriter(&sink);
    EXPECT_EQ(writer->WritePart("/a.png", "png", 3, ContentType_Png), S_OK);
    // Set after WritePart has returned S_OK, so the error first arises during the release. The
    // empty sink below shows that S_OK for a part does not mean its bytes have reached the stream.
    sink.failWith = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  }
  EXPECT_TRUE(sink.data.empty());
  EXPECT_EQ(sink.closes, 1);
}

}  // namespace
