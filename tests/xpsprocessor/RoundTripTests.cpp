// Copies of packages through the reader and the writer (xpscopy, whole,
// interleaved and raw), compared with their sources by Python's zipfile,
// Expat and the package reader: the same parts, the same bytes for the
// content parts, and the same meaning for the markup made anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../fonts/TestFontBuilder.h"
#include "CContentTypes.h"
#include "CXpsCopier.h"
#include "CZipArchive.h"
#include "FiberSaxSupport.h"
#include "PartNames.h"
#include "ProviderTestSupport.h"
#include "SaxTestSupport.h"
#include "WriterTestSupport.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// The GUID is spelt twice and both spellings must change together. This one goes into the font's
// part name, and the next holds the same 32 digits without hyphens, from which the XOR key is
// taken.
constexpr char kObfuscatedGuid[] = "0C1A2B3D-4E5F-6071-8293-A4B5C6D7E8F9";
constexpr char kObfuscatedGuidHex[] = "0c1a2b3d4e5f60718293a4b5c6d7e8f9";

// Makes the key under which names from source and copy are compared: no leading slash, and A to Z
// lowered, so "/Documents/1/A.fpage" and "documents/1/a.fpage" both become "documents/1/a.fpage".
// Other bytes stay as they are, which keeps UTF-8 sequences such as C3 A9 whole.
std::string Folded(std::string name) {
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  for (char& ch : name) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return name;
}

std::string AsString(const KorvTest::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A package with two fixed documents; plain, obfuscated and restricted fonts;
// images, a colour profile, print tickets, a thumbnail, a zero-byte resource
// and names holding "&" and letters outside ASCII.
Entries GeneratedPackage() {
  const std::string plainFont = AsString(BuildFont(CompleteTables(96, 0x0000)));
  std::string obfuscated = AsString(BuildFont(CompleteTables(96, 0x0008)));
  // XORs the first 32 bytes of the font with the 16 GUID bytes taken from last to first, twice
  // over. Bytes 0 and 16 use pair 15, "f9", and bytes 15 and 31 use pair 0, "0c". XOR undoes
  // itself, so the same loop would restore the font, which must be at least 32 bytes long.
  for (std::size_t n = 0; n < 32; ++n) {
    const std::size_t pair = 15 - n % 16;
    obfuscated[n] = static_cast<char>(obfuscated[n] ^
                                      std::stoul(std::string(kObfuscatedGuidHex).substr(2 * pair, 2), nullptr, 16));
  }
  const std::string restrictedFont = AsString(BuildFont(CompleteTables(96, 0x0004)));
  const std::string obfuscatedName = std::string("/Resources/Fonts/") + kObfuscatedGuid + ".odttf";
  // The name is needed in two spellings: this one for the ZIP entry, and the next with the
  // ampersand escaped for use in relationship markup, where a bare "&" would not be well-formed
  // XML.
  const std::string oddImage = "/Resources/Caf\xC3\xA9 & Bar.png";
  const std::string oddImageXml = "/Resources/Caf\xC3\xA9 &amp; Bar.png";
  const Bytes noise = NoiseBytes(3000, 21);
  const std::string png = "\x89PNG\r\n\x1A\n" + std::string(noise.begin(), noise.end());

  Entries entries;
  entries.emplace_back("[Content_Types].xml",
                       ContentTypesXml({{"/Metadata/Job_PT.xml", "application/vnd.ms-printing.printticket+xml"},
                                        {"/Metadata/Doc_PT.xml", "application/vnd.ms-printing.printticket+xml"},
                                        {"/Metadata/Page_PT.xml", "application/vnd.ms-printing.printticket+xml"}}));
  entries.emplace_back("_rels/.rels", RelsXml({{"/FixedDocumentSequence.fdseq", kStartPartType},
                                               {"/Metadata/thumb.png", kThumbnailType}}));
  // Cut to 500 bytes, the 8-byte signature and 492 of noise, so the thumbnail's bytes differ from
  // those of the image that shares its source.
  entries.emplace_back("Metadata/thumb.png", png.substr(0, 500));
  entries.emplace_back("FixedDocumentSequence.fdseq",
                       SequenceXml({"/Documents/1/FixedDocument.fdoc", "/Documents/2/FixedDocument.fdoc"}));
  entries.emplace_back("_rels/FixedDocumentSequence.fdseq.rels", RelsXml({{"/Metadata/Job_PT.xml", kPrintTicketType}}));
  entries.emplace_back("Metadata/Job_PT.xml", "<JobPrintTicket/>");
  for (int d = 1; d <= 2; ++d) {
    const std::string folder = "Documents/" + std::to_string(d) + "/";
    entries.emplace_back(folder + "FixedDocument.fdoc", MakeDocument(2));
    // The restricted font is reached in two ways: from both documents by the restricted-font
    // relationship, and from all four pages as a required resource. A copy has to keep both kinds
    // of relationship to one stored part.
    Targets documentRels = {{"/Resources/Fonts/restricted.ttf", kRestrictedFontType}};
    if (d == 1) documentRels.emplace_back("/Metadata/Doc_PT.xml", kPrintTicketType);
    entries.emplace_back(folder + "_rels/FixedDocument.fdoc.rels", RelsXml(documentRels));
    for (int p = 1; p <= 2; ++p) {
      Targets pageRels = {{"/Resources/Fonts/restricted.ttf", kRequiredResourceType}};
      if (d == 1 && p == 1) {
        pageRels.insert(pageRels.end(), {{"/Resources/Fonts/plain.ttf", kRequiredResourceType},
                                         {obfuscatedName, kRequiredResourceType},
                                         {oddImageXml, kRequiredResourceType},
                                         {"/Resources/profile.icc", kRequiredResourceType},
                                         {"/Metadata/Page_PT.xml", kPrintTicketType}});
      }
      // Both pages of the second document refer to parts that are stored among the first
      // document's entries, so a resource shared across documents must come out once and still be
      // related to each page.
      if (d == 2) {
        pageRels.insert(pageRels.end(), {{"/Resources/zero.png", kRequiredResourceType},
                                         {oddImageXml, kRequiredResourceType}});
      }
      const std::string page = folder + "Pages/" + std::to_string(p) + ".fpage";
      entries.emplace_back(folder + "Pages/_rels/" + std::to_string(p) + ".fpage.rels", RelsXml(pageRels));
      // The trailing comment, for example "<!-- page 1.2 -->", makes the bytes of the four pages
      // differ. Without it, pages swapped by a copy would pass the byte comparison.
      entries.emplace_back(page, PageXml() + "<!-- page " + std::to_string(d) + "." + std::to_string(p) + " -->");
    }
    // Resources are stored once, after the first document's pages and before the second document.
    // Storing them on both passes would give the source duplicate entry names.
    if (d == 1) {
      entries.emplace_back("Resources/Fonts/restricted.ttf", restrictedFont);
      entries.emplace_back("Resources/Fonts/plain.ttf", plainFont);
      entries.emplace_back(obfuscatedName.substr(1), obfuscated);
      entries.emplace_back(oddImage.substr(1), png);
      entries.emplace_back("Resources/profile.icc", std::string(200, '\x42'));
      entries.emplace_back("Metadata/Doc_PT.xml", "<DocPrintTicket/>");
      entries.emplace_back("Metadata/Page_PT.xml", "<PagePrintTicket/>");
      entries.emplace_back("Resources/zero.png", "");
    }
  }
  return entries;
}

// The ZIP file of entries written by the archive writer, empty entries
// included, with a central directory that zipfile reads.
Bytes Zip(const Entries& entries, ULONG method) {
  // Declared ahead of the archive because locals are destroyed in reverse order: the archive is
  // given this stream's address and must be released while the stream still exists.
  CVectorWriteStream out;
  CComPtr<IZipArchive> zip;
  // Assigning the raw member adds no reference, so the smart pointer takes over the one the new
  // object starts with.
  zip.p = new CZipArchive();
  EXPECT_EQ(zip->SetWriteStream(&out), S_OK);
  for (const auto& [name, data] : entries) {
    EXPECT_EQ(zip->AddEntry(name.c_str(), data.data(), static_cast<ULONG>(data.size()), method), S_OK) << name;
  }
  EXPECT_EQ(zip->Finish(), S_OK);
  return out.data;
}

// mkstemp fills in the X's with a unique name and creates a file there. That file is closed and
// removed, because what is wanted is the name with a suffix added; the caller creates the file
// itself.
std::string TempPath(const char* suffix) {
  char pattern[] = "/tmp/korv_roundtrip_XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  std::remove(pattern);
  return std::string(pattern) + suffix;
}

// Copies source with xpscopy's options on a thread of its own.
Bytes CopyPackage(const Bytes& source, bool interleaved, bool raw, int* exitCode, std::string* errors) {
  const std::string in = TempPath(".xps");
  const std::string out = TempPath(".xps");
  {
    // The inner scope closes the file, and so flushes it, before the copier opens it by name.
    std::ofstream file(in, std::ios::binary);
    file.write(reinterpret_cast<const char*>(source.data()), static_cast<std::streamsize>(source.size()));
  }
  // The lambda captures by reference and the output is read right after this call, so the work has
  // to be finished when RunOnOwnThread returns. The messages are copied out because the stream
  // holding them ends with the lambda.
  RunOnOwnThread([&] {
    std::ostringstream err;
    CXpsCopier copier(err, interleaved, raw);
    *exitCode = copier.Copy(in.c_str(), out.c_str());
    *errors = err.str();
  });
  Bytes copy = ReadFileBytes(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return copy;
}

// The parts of a package by folded name: (name as stored, bytes), pieces
// joined; duplicate names are counted.
struct SParts {
  std::map<std::string, std::pair<std::string, std::string>> parts;
  int duplicates = 0;
};

// Duplicates are counted on entry names exactly as stored and before pieces are joined, so
// "a/[0].piece" and "a/[1].last.piece" do not count as two of the same. Names that differ just in
// ASCII case are not counted either; the later one replaces the earlier in the map.
SParts PartsOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  SParts result;
  std::map<std::string, std::vector<SZipEntry>> pieces;
  std::set<std::string> seen;
  for (const auto& [name, data] : entries) {
    if (!seen.insert(name).second) ++result.duplicates;
    CStringA part(name.c_str());
    if (IsPieceName(part)) {
      StripPieceSuffix(part);
      pieces[std::string(part.View())].push_back({name, data, 0, 0});
      continue;
    }
    result.parts[Folded(name)] = {name, data};
  }
  // Joining waits until the entries have been read through, since the pieces of one part may lie
  // apart with other entries between them. A part that cannot be joined gets a marker text, which
  // makes a later comparison with real content fail instead of ending the test early.
  for (const auto& [part, list] : pieces) {
    const auto joined = JoinPart(list, part);
    result.parts[Folded(part)] = {part, joined ? *joined : "<pieces missing>"};
  }
  return result;
}

// Expects a name without a leading slash, as ZIP entries store it, and returns the folder with a
// slash at both ends: "Documents/1/FixedDocument.fdoc" gives "/Documents/1/". A name without a
// slash, or the empty name of the package, gives "/".
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string("/") : "/" + name.substr(0, slash + 1);
}

// A target that starts with "/" ignores the base, while others, the empty one included, are
// appended to it. The result is folded like the keys of SParts::parts, so it can be looked up
// there directly. A refused target becomes a "<bad ...>" marker that still takes part in the
// comparison.
std::string Resolve(const std::string& base, const std::string& target) {
  CStringA name((target.empty() || target[0] != '/') ? (base + target).c_str() : target.c_str());
  if (FAILED(NormalisePartName(name))) return "<bad " + target + ">";
  return Folded(std::string(name.View()));
}

// The source part of a relationship part name, "" for the package.
std::string SourceOfRels(const std::string& relsName) {
  // Removes "_rels/" (6 characters) and the final ".rels" (5). For
  // "Documents/1/_rels/FixedDocument.fdoc.rels" the folder starts at 12 and 41 - 12 - 6 - 5 = 18
  // characters remain, giving "Documents/1/FixedDocument.fdoc"; "_rels/.rels" leaves "". The name
  // must contain the folder and have that ending.
  const std::size_t at = relsName.rfind("_rels/");
  return relsName.substr(0, at) + relsName.substr(at + 6, relsName.size() - at - 6 - 5);
}

using CRelationshipSet = std::set<std::tuple<std::string, std::string, std::string>>;

// Relationships of types outside this set are left out for source and copy alike, so the
// comparison says nothing about them. A type the writer learns to carry has to be added here to be
// checked.
const std::set<std::string>& KnownTypes() {
  static const std::set<std::string> types = {kStartPartType, kPrintTicketType, kRequiredResourceType,
                                              kRestrictedFontType, kThumbnailType};
  return types;
}

// (source, target, type) of every relationship the writer knows of.
CRelationshipSet RelationshipsOf(const SParts& parts) {
  CRelationshipSet found;
  for (const auto& [folded, part] : parts.parts) {
    const std::string& name = part.first;
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".rels") != 0) continue;
    const std::string source = SourceOfRels(name);
    bool wellFormed = false;
    for (const SXmlElement& e : ParseXml(part.second, &wellFormed)) {
      if (e.name != "Relationship") continue;
      // A missing Type becomes "", which is not a known type, so the element is skipped before its
      // Target is read; at() would throw if a known relationship had no Target.
      const std::string type = e.attributes.count("Type") ? e.attributes.at("Type") : "";
      if (KnownTypes().count(type) == 0) continue;
      found.insert({Folded(source), Resolve(FolderOf(source), e.attributes.at("Target")), type});
    }
  }
  return found;
}

// The DocumentReference list, then each fixed document's PageContent list.
std::vector<std::vector<std::string>> ReferencesOf(const SParts& parts, const CRelationshipSet& relationships) {
  std::vector<std::vector<std::string>> lists;
  for (const auto& [source, target, type] : relationships) {
    if (source != "" || type != kStartPartType) continue;
    const auto sequence = parts.parts.find(target);
    if (sequence == parts.parts.end()) continue;
    bool wellFormed = false;
    std::vector<std::string> documents;
    for (const std::string& s : AttributeValues(ParseXml(sequence->second.second, &wellFormed), "DocumentReference",
                                                "Source")) {
      documents.push_back(Resolve(FolderOf(sequence->second.first), s));
    }
    lists.push_back(documents);
    for (const std::string& document : documents) {
      const auto found = parts.parts.find(document);
      std::vector<std::string> pages;
      // A document that is referenced but not present still adds an empty list, so the lists after
      // it keep their positions.
      if (found != parts.parts.end()) {
        for (const std::string& s :
             AttributeValues(ParseXml(found->second.second, &wellFormed), "PageContent", "Source")) {
          pages.push_back(Resolve(FolderOf(found->second.first), s));
        }
      }
      lists.push_back(pages);
    }
  }
  return lists;
}

// Override part name (folded) -> content types given to it.
std::map<std::string, std::vector<std::string>> OverridesOf(const SParts& parts) {
  std::map<std::string, std::vector<std::string>> found;
  // The key is in small letters because PartsOf folds names; the stored spelling
  // "[Content_Types].xml" would not be found.
  const auto types = parts.parts.find("[content_types].xml");
  if (types == parts.parts.end()) return found;
  bool wellFormed = false;
  for (const SXmlElement& e : ParseXml(types->second.second, &wellFormed)) {
    if (e.name == "Override") found[Folded(e.attributes.at("PartName"))].push_back(e.attributes.at("ContentType"));
  }
  return found;
}

// Names the parts that CheckCopies does not compare byte for byte in the rebuilt copies. What they
// say is compared through RelationshipsOf and ReferencesOf instead.
bool IsStructural(EXPSContentType type) {
  return type == ContentType_FixedDocumentSequence || type == ContentType_FixedDocument ||
         type == ContentType_Relationships;
}

void CheckCopies(const Bytes& source) {
  // Copies first, then one run of Python for the four files.
  const struct {
    const char* what;
    bool interleaved;
    bool raw;
  } modes[] = {{"xpscopy", false, false}, {"xpscopy -i", true, false}, {"xpscopy --raw", false, true}};
  std::vector<Bytes> copies;
  for (const auto& mode : modes) {
    int exitCode = -1;
    std::string errors;
    copies.push_back(CopyPackage(source, mode.interleaved, mode.raw, &exitCode, &errors));
    ASSERT_EQ(exitCode, 0) << mode.what << ": " << errors;
  }
  // The order of the arguments fixes the indexes used below: 0 is the source, 1 to 3 are the
  // copies in the order of modes, hence zips[m + 1]. The pointers into copies are taken after the
  // vector has stopped growing.
  const std::vector<SPythonZip> zips = PythonReadZips({&source, &copies[0], &copies[1], &copies[2]});
  // Skipping leaves just this function, after the exit codes of the three copies have already been
  // checked; a caller that loops over files goes on to the next.
  if (!zips[0].available) GTEST_SKIP() << "python3 is not available";
  const SPythonZip& sourceZip = zips[0];
  ASSERT_TRUE(sourceZip.tested);
  const SParts sourceParts = PartsOf(sourceZip.entries);
  ASSERT_EQ(sourceParts.parts.count("[content_types].xml"), 1u);
  CContentTypes sourceTypes;
  ASSERT_EQ(ParseXml(&sourceTypes, sourceParts.parts.at("[content_types].xml").second), S_OK);
  // Part names are stored without the leading slash that the lookup is given. The lookup's result
  // is ignored, as type starts out as ContentType_Unknown.
  const auto typeOf = [&](const std::string& name) {
    EXPSContentType type = ContentType_Unknown;
    sourceTypes.GetContentType(("/" + name).c_str(), &type);
    return type;
  };
  const SListing sourceListing = ListPackage(source, true);
  const CRelationshipSet sourceRelationships = RelationshipsOf(sourceParts);

  // Covers the first two modes, whole and interleaved, which make the structural markup anew. The
  // raw copy has stricter rules on bytes and is checked after the loop.
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE(modes[m].what);
    const Bytes& copy = copies[m];
    const SPythonZip& copyZip = zips[m + 1];
    EXPECT_TRUE(copyZip.tested);
    const SParts copyParts = PartsOf(copyZip.entries);
    EXPECT_EQ(copyParts.duplicates, 0) << "no name occurs twice";

    // The same parts, case folded; content parts byte for byte.
    std::set<std::string> sourceNames, copyNames;
    for (const auto& [folded, part] : sourceParts.parts) sourceNames.insert(folded);
    for (const auto& [folded, part] : copyParts.parts) copyNames.insert(folded);
    // Comparing whole sets catches missing and additional parts alike. The split into pieces plays
    // no role, since PartsOf has already joined them.
    EXPECT_EQ(copyNames, sourceNames);
    const auto overrides = OverridesOf(copyParts);
    for (const auto& [folded, part] : copyParts.parts) {
      if (folded == "[content_types].xml") continue;
      SCOPED_TRACE(part.first);
      const EXPSContentType type = typeOf(part.first);
      const char* expected = nullptr;
      ASSERT_TRUE(CContentTypes::ContentTypeString(type, &expected));
      // The type must come from an Override naming the part, even if the source gave it by
      // extension, and there must be exactly one such Override.
      const auto found = overrides.find(folded);
      ASSERT_NE(found, overrides.end()) << "every part has a content type";
      EXPECT_EQ(found->second, std::vector<std::string>{expected}) << "one, the source's";
      const auto original = sourceParts.parts.find(folded);
      if (!IsStructural(type) && original != sourceParts.parts.end()) {
        EXPECT_TRUE(part.second == original->second.second) << "bytes differ";
      }
    }
    const CRelationshipSet relationships = RelationshipsOf(copyParts);
    EXPECT_EQ(relationships, sourceRelationships);
    EXPECT_EQ(ReferencesOf(copyParts, relationships), ReferencesOf(sourceParts, sourceRelationships));

    // The package reader sees the same parts and pages in both.
    const SListing listing = ListPackage(copy, true);
    // The exit code is compared with the source's and not with 0, so a corpus file that the reader
    // does not list cleanly can still be used, provided its copy is treated alike.
    EXPECT_EQ(listing.exitCode, sourceListing.exitCode);
    EXPECT_EQ(listing.text, sourceListing.text);
  }

  // Raw: every entry but the content types comes back as it was, with its
  // content type.
  const SPythonZip& rawZip = zips[3];
  EXPECT_TRUE(rawZip.tested);
  const SParts rawParts = PartsOf(rawZip.entries);
  const auto rawOverrides = OverridesOf(rawParts);
  // Bytes are compared for relationship parts, sequence and documents too, unlike in the rebuilt
  // copies. The loop runs over the source's parts, so additional parts in the raw copy are not
  // looked for.
  for (const auto& [folded, part] : sourceParts.parts) {
    if (folded == "[content_types].xml") continue;
    SCOPED_TRACE("raw " + part.first);
    const auto found = rawParts.parts.find(folded);
    ASSERT_NE(found, rawParts.parts.end());
    EXPECT_TRUE(found->second.second == part.second) << "bytes differ";
    const char* expected = nullptr;
    // A part whose type has no content type string is compared by its bytes alone. For the others,
    // a missing Override is turned into an empty list, so it is reported as a difference instead
    // of at() throwing.
    if (CContentTypes::ContentTypeString(typeOf(part.first), &expected)) {
      EXPECT_EQ(rawOverrides.count(folded) ? rawOverrides.at(folded) : std::vector<std::string>{},
                std::vector<std::string>{expected});
    }
  }
}

TEST(RoundTrip, GeneratedPackage) {
  CheckCopies(Zip(GeneratedPackage(), 8));
}

TEST(RoundTrip, GeneratedPackageInPieces) {
  // The source's own markup parts stored as interleaved pieces.
  Entries entries;
  for (const auto& [name, data] : GeneratedPackage()) {
    if (name == "Documents/1/FixedDocument.fdoc" || name == "FixedDocumentSequence.fdseq" ||
        name == "Documents/1/Pages/1.fpage") {
      // The two numbers are offsets at which the data is cut: 300 bytes would be cut at 100 and
      // 150. The pieces take the place of the whole part, and the expected results stay the same
      // because PartsOf joins them before comparing.
      AppendPieces(entries, name, data, {data.size() / 3, data.size() / 2});
    } else {
      entries.emplace_back(name, data);
    }
  }
  CheckCopies(Zip(entries, 8));
}

TEST(RoundTrip, MinbarCorpus) {
  const std::filesystem::path folder = std::filesystem::path(KORV_CORPUS_DIR) / "minbar";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".xps") files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting makes runs and their failure traces
  // repeatable.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    CheckCopies(ReadFileBytes(file.string()));
  }
}

// xpscopy's exit codes, and what it leaves: after 0 a whole copy at the
// output, after a failure one line on the error stream and nothing at the
// output, nor any file of its own in the output's folder; an output that was
// there before a failure is left as it was.
TEST(RoundTrip, CopierExitCodes) {
  char pattern[] = "/tmp/korv_copier_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  // Returns the full path for use in the table below. The file is closed on return, and an
  // existing file of that name is overwritten.
  const auto write = [&](const char* name, const Bytes& bytes) {
    const std::string path = (folder / name).string();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  const Bytes package = Zip(ReferenceOrderPackage(1, 2), 8);
  CZipBuilder empty;
  empty.AddEnd();
  const std::string good = write("good.xps", package);
  const std::string notZip = write("notzip.xps", ToBytes("This is a text file, not a package.\n"));
  const std::string emptyZip = write("empty.xps", empty.bytes);
  const std::string noDocument = write("nodocument.xps", Zip({{"readme.txt", "no XPS here"}}, 8));
  const std::string openXps = write("open.oxps", Zip(OpenXpsPackage(ReferenceOrderPackage(1, 1)), 8));
  // Keeps the first three quarters, for example 3000 of 4000 bytes. A ZIP file has its central
  // directory and end record at the end, so the cut removes at least the end record.
  const std::string cutShort =
      write("cut.xps", Bytes(package.begin(), package.begin() + static_cast<std::ptrdiff_t>(package.size() * 3 / 4)));
  const std::string out = (folder / "out.xps").string();
  // Raw mode copies the entries of any ZIP file: one without a document too.
  const struct {
    // In this table 2 stands for a file that cannot be opened or created, and 1 for an input that
    // was opened but cannot be copied in that mode. The two codes differ for ZIP files without a
    // supported document, which raw mode copies.
    const char* what;
    std::string input, output;
    int exitCode, rawExitCode;
    // The default "" is found in any string, so a case that leaves it out, such as the package cut
    // short, accepts any message text.
    const char* says = "";  // in the message of a failure
  } cases[] = {
      {"copied", good, out, 0, 0},
      {"no input", good + ".missing", out, 2, 2, "cannot open"},
      {"no output folder", good, "/nonexistent-folder/out.xps", 2, 2, "cannot create"},
      {"not a ZIP file", notZip, out, 1, 1, "error 0x8007000D"},
      {"an empty ZIP file", emptyZip, out, 1, 1, "no XPS document"},
      {"a ZIP file without a document", noDocument, out, 1, 0, "no XPS document"},
      {"an OpenXPS package", openXps, out, 1, 0, "OpenXPS (ECMA-388) packages are not supported"},
      {"a package cut short", cutShort, out, 1, 1},
  };
  const struct {
    const char* name;
    bool interleaved, raw;
  } modes[] = {{"whole", false, false}, {"-i", true, false}, {"--raw", false, true}};
  // Must list the files written above. Names other than these and out.xps count as left behind by
  // the copier.
  const std::set<std::string> inputs = {"good.xps", "notzip.xps", "empty.xps", "nodocument.xps", "open.oxps",
                                         "cut.xps"};
  for (const auto& mode : modes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + ": " + c.what);
      const int expected = mode.raw ? c.rawExitCode : c.exitCode;
      for (const bool outputWasThere : {false, true}) {
        const Bytes earlier = ToBytes("an earlier file");
        // Clears the result of the previous round, so that whether an output exists depends on
        // outputWasThere alone.
        std::filesystem::remove(out);
        if (outputWasThere) write("out.xps", earlier);
        int exitCode = -1;
        std::string errors;
        RunOnOwnThread([&] {
          std::ostringstream err;
          CXpsCopier copier(err, mode.interleaved, mode.raw);
          exitCode = copier.Copy(c.input.c_str(), c.output.c_str());
          errors = err.str();
        });
        EXPECT_EQ(exitCode, expected) << errors;
        if (expected == 0) {
          EXPECT_EQ(errors, "");
          const Bytes copy = ReadFileBytes(out);
          // The earlier file has 15 bytes, so this also shows that a successful copy has replaced
          // it.
          EXPECT_GT(copy.size(), 100u);
          EXPECT_EQ(ListPackage(copy).text, ListPackage(ReadFileBytes(c.input)).text)
              << "the reader sees the source's parts";
        } else {
          // One newline in total, together with the check below that it is the last character,
          // means exactly one complete line.
          EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
          EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
          EXPECT_TRUE(!errors.empty() && errors.back() == '\n') << errors;
          // Where the output folder does not exist, c.output is another path; the checks on out
          // then show that the copier did not touch it.
          if (outputWasThere) {
            EXPECT_EQ(ReadFileBytes(out), earlier) << "the earlier output is left as it was";
          } else {
            EXPECT_FALSE(std::filesystem::exists(out)) << "no output after a failure";
          }
        }
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
          const std::string name = entry.path().filename().string();
          if (inputs.count(name) == 0 && name != "out.xps") left.insert(name);
        }
        // The first name is read just when the expectation fails, which is when the set is not
        // empty, so dereferencing begin() is valid there.
        EXPECT_TRUE(left.empty()) << "left behind: " << *left.begin();
      }
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
