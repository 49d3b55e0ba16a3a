/*
 * Builds XPS packages in memory for the provider's tests and runs the part lister over them. The
 * markup functions return the text of single parts, which ReferenceOrderPackage puts in archive
 * order as pairs of entry name and data, and OpenXpsPackage rewrites such a list. ListPackage
 * takes the finished archive's bytes, wraps them in a stream and lists them on a new thread.
 * SPackageServices stops short of a provider: it opens a package and parses its content types, so
 * that code beneath the provider can be tested alone.
 */
#include "ProviderTestSupport.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "CFiberSAXParser.h"
#include "CXpsPartsLister.h"
#include "ILockStream.h"

namespace KorvTest {

std::string ContentTypesXml(const Overrides& overrides, bool defaultXml) {
  static const char* const defaults[][2] = {
      {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
      {"fdseq", "application/vnd.ms-package.xps-fixeddocumentsequence+xml"},
      {"fdoc", "application/vnd.ms-package.xps-fixeddocument+xml"},
      {"fpage", "application/vnd.ms-package.xps-fixedpage+xml"},
      {"ttf", "application/vnd.ms-opentype"},
      {"odttf", "application/vnd.ms-package.obfuscated-opentype"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"tif", "image/tiff"},
      {"wdp", "image/vnd.ms-photo"},
      {"icc", "application/vnd.ms-color.iccprofile"},
      {"dict", "application/vnd.ms-package.xps-resourcedictionary+xml"},
  };
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n";
  if (defaultXml) text += "  <Default Extension=\"xml\" ContentType=\"application/xml\"/>\n";
  for (const auto& entry : defaults) {
    text += std::string("  <Default Extension=\"") + entry[0] + "\" ContentType=\"" + entry[1] + "\"/>\n";
  }
  for (const auto& [name, type] : overrides) {
    text += "  <Override PartName=\"" + name + "\" ContentType=\"" + type + "\"/>\n";
  }
  text += "</Types>\n";
  return text;
}

std::string RelsXml(const Targets& targets) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";
  // Ids count up from R0, so they are unique within the part even when a target is repeated: two
  // targets give R0 and R1.
  int id = 0;
  for (const auto& [target, type] : targets) {
    text += "  <Relationship Target=\"" + target + "\" Id=\"R" + std::to_string(id++) + "\" Type=\"" + type + "\"/>\n";
  }
  text += "</Relationships>\n";
  return text;
}

std::string SequenceXml(const std::vector<std::string>& documents) {
  std::string text = "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n";
  for (const std::string& document : documents) text += "  <DocumentReference Source=\"" + document + "\"/>\n";
  text += "</FixedDocumentSequence>\n";
  return text;
}

std::string PageXml() {
  return "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\">\n"
         "  <Path Data=\"M 10,10 L 100,10 100,100 Z\" Fill=\"#FF000000\"/>\n"
         "</FixedPage>\n";
}

Entries ReferenceOrderPackage(int documents, int pagesPerDocument) {
  Entries entries;
  entries.emplace_back("[Content_Types].xml", ContentTypesXml());
  entries.emplace_back("_rels/.rels", RelsXml({{"/FixedDocumentSequence.fdseq", kStartPartType}}));
  std::vector<std::string> names;
  // The sequence refers to documents by absolute part name, with a leading slash, while the
  // archive entries added below carry the same names without it.
  for (int d = 1; d <= documents; ++d) names.push_back("/Documents/" + std::to_string(d) + "/FixedDocument.fdoc");
  entries.emplace_back("FixedDocumentSequence.fdseq", SequenceXml(names));
  for (int d = 1; d <= documents; ++d) {
    const std::string folder = "Documents/" + std::to_string(d) + "/";
    entries.emplace_back(folder + "FixedDocument.fdoc", MakeDocument(pagesPerDocument));
    for (int p = 1; p <= pagesPerDocument; ++p) {
      entries.emplace_back(folder + "Pages/" + std::to_string(p) + ".fpage", PageXml());
    }
  }
  return entries;
}

Entries OpenXpsPackage(const Entries& xps) {
  const std::string from = "http://schemas.microsoft.com/xps/2005/06";
  const std::string to = "http://schemas.openxps.org/oxps/v1.0";
  Entries entries = xps;
  for (auto& [name, data] : entries) {
    // The search resumes behind the inserted text, because the two names differ in length (40 and
    // 36 characters): a match at 20 continues at 56. Start part types begin with the same name, so
    // they change too.
    for (std::size_t at = data.find(from); at != std::string::npos; at = data.find(from, at + to.size())) {
      data.replace(at, from.size(), to);
    }
  }
  return entries;
}

void RunOnOwnThread(const std::function<void()>& body) {
  // An ASSERT that fails inside the body leaves only the body. The calling test goes on after the
  // join.
  std::thread thread(body);
  thread.join();
}

CComPtr<IStream> MakeStream(const Bytes& bytes) {
  CComPtr<ILockStream> memory;
  if (FAILED(Korv::CreateLockStream(0, &memory.p))) return {};
  if (!bytes.empty()) {
    ULONG written = 0;
    if (FAILED(memory->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written))) return {};
  }
  // Writing left the position at the end, where a reader would find no data, so the stream is
  // rewound before it is handed out.
  LARGE_INTEGER zero{};
  memory->Seek(zero, STREAM_SEEK_SET, nullptr);
  CComPtr<IStream> stream;
  stream.p = memory.Detach();
  return stream;
}

SListing ListPackage(const Bytes& bytes, bool deep) {
  SListing listing;
  // The listing is filled in by reference, which works because the thread has been joined before
  // the function returns.
  RunOnOwnThread([&] {
    std::ostringstream out;
    CComPtr<IStream> stream = MakeStream(bytes);
    Korv::CXpsPartsLister lister(out, deep);
    listing.exitCode = lister.List(stream);
    listing.text = out.str();
  });
  return listing;
}

// The pool keeps to the archive inside package, so package has to be built first and destroyed
// last. The order in which the members are declared ensures both.
SPackageServices::SPackageServices(const Entries& entries, void* mainFiber)
    : package(BuildPackage(entries)), pool(std::make_unique<Korv::CSAXParserPool>(&package.archive, mainFiber)) {
  CComPtr<Korv::IFiberSAXParser> parser;
  EXPECT_EQ(S_OK, Korv::CreateFiberSAXParser(&package.archive, mainFiber, &contentTypes, &parser));
  EXPECT_EQ(S_OK, parser->SetPartName("/[Content_Types].xml"));
  EXPECT_EQ(S_OK, parser->Complete());
}

SPackageServices::~SPackageServices() = default;

std::string ReadTestData(const std::string& relativePath) {
  // Binary mode keeps line ends as stored. A file that cannot be opened reads as an empty string.
  std::ifstream in(std::string(KORV_SOURCE_DIR "/tests/xpsprocessor/data/") + relativePath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace KorvTest
