// The write archive and the part emitters: entries once per name, the end of
// the ZIP file, interleaved pieces byte for byte, and failures of the output
// stream at every point of a short run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CContentTypesEmitter.h"
#include "CFixedDocumentEmitter.h"
#include "CFixedDocumentSequenceEmitter.h"
#include "CRelationshipsEmitter.h"
#include "CXPSWriteArchive.h"
#include "WriterTestSupport.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// The refusal expected for compression methods 1 and 3; the writes that should succeed use 0 or 8.
constexpr HRESULT kNotSupported = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

// One WriteEntry call and the result it must give. The size stands apart from the data, so a case
// can offer bytes with size 0 or a null pointer.
struct SWrite {
  const char* name;
  const char* data;  // null: no data
  ULONG size;
  int method;
  HRESULT expected;
};

// A sequence of writes to one archive. With setStream false the entries are not compared; the case
// then checks that the sink stayed untouched.
struct SArchiveCase {
  const char* what;
  bool setStream;
  std::vector<SWrite> writes;
  std::vector<std::pair<std::string, std::string>> entries;  // expected, in order
};

// Runs each case on an archive and sink of its own, then reads the result twice: by its local
// headers here, and through Python's zipfile, which goes by the central directory.
TEST(WriteArchive, EntriesOncePerName) {
  const SArchiveCase cases[] = {
      {"capitals", true,
       {{"/Doc/Page.xml", "first", 5, 8, S_OK}, {"/doc/PAGE.XML", "second", 6, 8, S_OK}},
       {{"Doc/Page.xml", "first"}}},
      {"leading slash", true, {{"/x", "one", 3, 0, S_OK}, {"x", "two", 3, 8, S_OK}}, {{"x", "one"}}},
      {"size 0 is an empty entry", true,
       {{"/empty.png", "ignored", 0, 8, S_OK}, {"/EMPTY.png", "late", 4, 8, S_OK}},
       {{"empty.png", ""}}},
      {"null data", true, {{"/n", nullptr, 0, 8, E_POINTER}, {"/n", "now", 3, 8, S_OK}}, {{"n", "now"}}},
      {"method refused before the name is looked at", true,
       {{"/m", "bad", 3, 1, kNotSupported}, {"/m", "good", 4, 8, S_OK}},
       {{"m", "good"}}},
      {"before the stream", false, {{"/p", "early", 5, 8, E_PENDING}}, {}},
      {"utf-8 name", true, {{"/Resources/Caf\xC3\xA9 & co.png", "img", 3, 8, S_OK}},
       {{"Resources/Caf\xC3\xA9 & co.png", "img"}}},
  };
  std::vector<Bytes> written;
  // Runs parallel to written, because the case without a stream enters neither. The UTF-8 case,
  // for example, is cases[6] but checked[5], so the Python results must be matched through
  // checked.
  std::vector<const SArchiveCase*> checked;
  for (const SArchiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    CVectorWriteStream sink;
    {
      // The block ends the archive's life before the sink is read. Finish is not called here, so
      // the destructor has to write the end of the ZIP file and close the stream once.
      CXPSWriteArchive archive;
      if (c.setStream) {
        ASSERT_EQ(archive.SetStream(&sink), S_OK);
      }
      for (const SWrite& w : c.writes) {
        EXPECT_EQ(archive.WriteEntry(w.name, w.data, w.size, w.method), w.expected) << w.name;
      }
    }
    // Without a stream, the refused write must leave no trace: no bytes, and no close when the
    // archive goes away.
    if (!c.setStream) {
      EXPECT_TRUE(sink.data.empty());
      EXPECT_EQ(sink.closes, 0);
      continue;
    }
    EXPECT_EQ(sink.closes, 1);
    const std::vector<SZipEntry> read = ReadZipEntries(sink.data);
    // Stops the test on a different count, since the loop below uses the same index for both
    // lists.
    ASSERT_EQ(read.size(), c.entries.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].name, c.entries[i].first);
      EXPECT_EQ(read[i].data, c.entries[i].second);
    }
    written.push_back(sink.data);
    checked.push_back(&c);
  }
  // The pointers are taken after the loop above has ended; a push_back into written could move its
  // elements and leave earlier pointers dangling.
  std::vector<const Bytes*> zips;
  for (const Bytes& zip : written) zips.push_back(&zip);
  const std::vector<SPythonZip> python = PythonReadZips(zips);
  for (std::size_t i = 0; i < python.size(); ++i) {
    SCOPED_TRACE(checked[i]->what);
    // Where python3 cannot be run, the case is passed over instead of failing.
    if (!python[i].available) continue;
    EXPECT_TRUE(python[i].tested);
    EXPECT_EQ(python[i].entries, checked[i]->entries) << "zipfile reads the names as UTF-8 and the same bytes";
  }
}

// Follows an archive through its states: no stream, a stream with nothing written, and finished.
// The blocks matter because the close is expected from the destructor.
TEST(WriteArchive, StreamRulesAndTheEnd) {
  // Written after the stream was set; nothing written leaves an empty stream
  // closed once.
  CVectorWriteStream sink;
  {
    CXPSWriteArchive archive;
    EXPECT_EQ(archive.WriteEntry("/a", "a", 1, 8), E_PENDING);
    // Setting a null stream succeeds but counts as having none, so the Flush below still answers
    // E_PENDING.
    EXPECT_EQ(archive.SetStream(nullptr), S_OK);
    EXPECT_EQ(archive.GetStream(), nullptr);
    EXPECT_EQ(archive.Flush(), E_PENDING);
  }
  EXPECT_EQ(sink.closes, 0);
  {
    CXPSWriteArchive archive;
    ASSERT_EQ(archive.SetStream(&sink), S_OK);
    // Flushing an archive without entries succeeds and writes nothing. The destructor then adds no
    // end record either, which is why the sink sees no write call, only the close.
    EXPECT_EQ(archive.Flush(), S_OK);
  }
  EXPECT_TRUE(sink.data.empty());
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_EQ(sink.closes, 1);

  // Finish ends the file; later entries are refused, and the destructor
  // neither finishes again nor writes anything more.
  CVectorWriteStream finished;
  {
    CXPSWriteArchive archive;
    ASSERT_EQ(archive.SetStream(&finished), S_OK);
    ASSERT_EQ(archive.WriteEntry("/a", "a", 1, 8), S_OK);
    EXPECT_EQ(archive.WriteEntry("/a", "a", 1, 8), S_OK) << "a name written before is skipped";
    ASSERT_EQ(archive.Finish(), S_OK);
    // Finish completes the file but leaves the stream open; the one close follows when the archive
    // is destroyed.
    EXPECT_EQ(finished.closes, 0);
    // Taken after Finish, so that the refused entry and the second Finish can both be shown to add
    // no bytes.
    const std::size_t size = finished.data.size();
    EXPECT_EQ(archive.WriteEntry("/b", "b", 1, 8), E_UNEXPECTED);
    EXPECT_EQ(archive.Finish(), S_OK);
    EXPECT_EQ(finished.data.size(), size);
  }
  EXPECT_EQ(finished.closes, 1);
  EXPECT_EQ(EntryNames(ReadZipEntries(finished.data)), std::vector<std::string>{"a"});
}

// ---------------------------------------------------------------------------
// Emitters.

std::vector<SZipEntry> Emitted(CVectorWriteStream& sink) {
  return ReadZipEntries(sink.data);
}

// The XML declaration with its CRLF, which opens piece [0] of each part expected below.
constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Four emitters write through one archive in turn. Their pieces land in the ZIP file in call
// order, so the parts are interleaved and the content types, opened first, are closed last.
TEST(PartEmitter, PiecesByteForByte) {
  CVectorWriteStream sink;
  {
    CXPSWriteArchive archive;
    ASSERT_EQ(archive.SetStream(&sink), S_OK);
    CContentTypesEmitter types;
    CRelationshipsEmitter rels;
    CFixedDocumentSequenceEmitter sequence;
    CFixedDocumentEmitter document;
    for (CXPSPartEmitter* e : std::vector<CXPSPartEmitter*>{&types, &rels, &sequence, &document}) {
      ASSERT_EQ(e->Init(&archive, 8), S_OK);
    }
    // Part names are given with and without a leading slash; the entry names expected below have
    // none in either form.
    ASSERT_EQ(types.SetPartName("[Content_Types].xml"), S_OK);
    ASSERT_EQ(rels.SetPartName("/Documents/1/_rels/FixedDocument.fdoc.rels"), S_OK);
    ASSERT_EQ(sequence.SetPartName("/FixedDocumentSequence.fdseq"), S_OK);
    ASSERT_EQ(document.SetPartName("Documents/1/FixedDocument.fdoc"), S_OK);

    // In the written markup the name gains the leading slash it lacks here. Of these four calls,
    // the repeated name and the unknown type succeed without writing, which leaves two pieces.
    EXPECT_EQ(types.Emit("Documents/1/Pages/1.fpage", ContentType_FixedPage), S_OK);
    EXPECT_EQ(types.Emit("/DOCUMENTS/1/pages/1.FPAGE", ContentType_Png), S_OK) << "registered once";
    EXPECT_EQ(types.Emit("/Resources/x.bin", ContentType_Unknown), S_OK);
    EXPECT_EQ(types.Emit("/Resources/a.png", ContentType_Png), S_OK);
    EXPECT_EQ(types.GetPieceCount(), 2u);
    EXPECT_EQ(rels.Emit("/Resources/font.odttf", RelationshipType_RestrictedFont), S_OK);
    // An unknown type is skipped and uses up no id: the font gets R0 and the print ticket after it
    // R1.
    EXPECT_EQ(rels.Emit("x", RelationshipType_Unknown), S_OK);
    EXPECT_EQ(rels.Emit("Metadata/Job_PT.xml", RelationshipType_PrintTicket), S_OK);
    EXPECT_EQ(rels.Close(), S_OK);
    // A successful Close resets the piece count, so the emitter can take a new part name. Ids
    // start again as well: the font is R0 in the second part too.
    EXPECT_EQ(rels.GetPieceCount(), 0u);
    ASSERT_EQ(rels.SetPartName("/Documents/2/_rels/FixedDocument.fdoc.rels"), S_OK);
    EXPECT_EQ(rels.Emit("/Resources/font.odttf", RelationshipType_RestrictedFont), S_OK);
    EXPECT_EQ(rels.Close(), S_OK);
    // Closing before the first line writes no entry and keeps the part name, so the same emitter
    // can still write this part further down.
    EXPECT_EQ(sequence.Close(), S_OK) << "a part without lines is not written";
    EXPECT_EQ(document.Emit("Pages/1.fpage"), S_OK);
    EXPECT_EQ(document.Emit("/Pages/2.fpage"), S_OK);
    EXPECT_EQ(document.Emit("/Pages/3.fpage"), S_OK);
    EXPECT_EQ(document.Close(), S_OK);
    // A null name is accepted and comes out as the bare root, Source="/".
    EXPECT_EQ(sequence.Emit(nullptr), S_OK);
    EXPECT_EQ(sequence.Close(), S_OK);
    EXPECT_EQ(types.Close(), S_OK);
    ASSERT_EQ(archive.Finish(), S_OK);
  }
  const std::vector<SZipEntry> entries = Emitted(sink);
  // Piece [0] holds the declaration, the root's start tag and the first line together; the last
  // piece holds just the end tag. A part with n lines thus has n + 1 entries: three pages give [0]
  // to [2] and [3].last.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"[Content_Types].xml/[0].piece",
       std::string(kDecl) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\r\n"
                            "<Override PartName=\"/Documents/1/Pages/1.fpage\" "
                            "ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>\r\n"},
      {"[Content_Types].xml/[1].piece", "<Override PartName=\"/Resources/a.png\" ContentType=\"image/png\"/>\r\n"},
      {"Documents/1/_rels/FixedDocument.fdoc.rels/[0].piece",
       std::string(kDecl) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\r\n"
           "\t<Relationship Target=\"/Resources/font.odttf\" Id=\"R0\" "
           "Type=\"http://schemas.microsoft.com/xps/2005/06/restricted-font\"/>\r\n"},
      {"Documents/1/_rels/FixedDocument.fdoc.rels/[1].piece",
       "\t<Relationship Target=\"/Metadata/Job_PT.xml\" Id=\"R1\" "
       "Type=\"http://schemas.microsoft.com/xps/2005/06/printticket\"/>\r\n"},
      {"Documents/1/_rels/FixedDocument.fdoc.rels/[2].last.piece", "</Relationships>\r\n"},
      {"Documents/2/_rels/FixedDocument.fdoc.rels/[0].piece",
       std::string(kDecl) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\r\n"
           "\t<Relationship Target=\"/Resources/font.odttf\" Id=\"R0\" "
           "Type=\"http://schemas.microsoft.com/xps/2005/06/restricted-font\"/>\r\n"},
      {"Documents/2/_rels/FixedDocument.fdoc.rels/[1].last.piece", "</Relationships>\r\n"},
      {"Documents/1/FixedDocument.fdoc/[0].piece",
       std::string(kDecl) + "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\r\n"
                            "\t<PageContent Source=\"/Pages/1.fpage\"/>\r\n"},
      {"Documents/1/FixedDocument.fdoc/[1].piece", "\t<PageContent Source=\"/Pages/2.fpage\"/>\r\n"},
      {"Documents/1/FixedDocument.fdoc/[2].piece", "\t<PageContent Source=\"/Pages/3.fpage\"/>\r\n"},
      {"Documents/1/FixedDocument.fdoc/[3].last.piece", "</FixedDocument>\r\n"},
      {"FixedDocumentSequence.fdseq/[0].piece",
       std::string(kDecl) + "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\r\n"
                            "\t<DocumentReference Source=\"/\"/>\r\n"},
      {"FixedDocumentSequence.fdseq/[1].last.piece", "</FixedDocumentSequence>\r\n"},
      {"[Content_Types].xml/[2].last.piece", "</Types>\r\n"},
  };
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first) << i;
    EXPECT_EQ(entries[i].data, expected[i].second) << i;
  }
}

// The name holds reserved characters and also text that already looks escaped. Reading it back
// with an XML parser must return it unchanged: "&amp;" left as it is would come back as "&", and
// "a&b" escaped twice would come back as "a&amp;b".
TEST(PartEmitter, ReservedCharactersEscapedOnce) {
  const std::string name = "/Pages/a&b<c\"d>&amp;.fpage";
  CVectorWriteStream sink;
  {
    CXPSWriteArchive archive;
    ASSERT_EQ(archive.SetStream(&sink), S_OK);
    CContentTypesEmitter types;
    CRelationshipsEmitter rels;
    CFixedDocumentSequenceEmitter sequence;
    CFixedDocumentEmitter document;
    for (CXPSPartEmitter* e : std::vector<CXPSPartEmitter*>{&types, &rels, &sequence, &document}) {
      ASSERT_EQ(e->Init(&archive, 8), S_OK);
    }
    types.SetPartName("[Content_Types].xml");
    rels.SetPartName("_rels/.rels");
    sequence.SetPartName("/s.fdseq");
    document.SetPartName("/d.fdoc");
    ASSERT_EQ(types.Emit(name.c_str(), ContentType_FixedPage), S_OK);
    ASSERT_EQ(rels.Emit(name.c_str(), RelationshipType_RequiredResource), S_OK);
    ASSERT_EQ(sequence.Emit(name.c_str()), S_OK);
    ASSERT_EQ(document.Emit(name.c_str()), S_OK);
    // Each part needs its last piece, because JoinPart returns nothing for a part that was not
    // closed.
    for (CXPSPartEmitter* e : std::vector<CXPSPartEmitter*>{&types, &rels, &sequence, &document}) {
      ASSERT_EQ(e->Close(), S_OK);
    }
  }
  const std::vector<SZipEntry> entries = ReadZipEntries(sink.data);
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "s.fdseq", "d.fdoc"}) {
    SCOPED_TRACE(part);
    const auto joined = JoinPart(entries, part);
    ASSERT_TRUE(joined.has_value());
    bool wellFormed = false;
    const std::vector<SXmlElement> elements = ParseXml(*joined, &wellFormed);
    EXPECT_TRUE(wellFormed);
    // Collects from the whole part, whichever of the three attributes it uses. Comparing with a
    // list of one name also shows that one line was written, not several.
    std::vector<std::string> values;
    for (const SXmlElement& e : elements) {
      for (const char* attribute : {"Source", "PartName", "Target"}) {
        if (e.attributes.count(attribute) != 0) values.push_back(e.attributes.at(attribute));
      }
    }
    EXPECT_EQ(values, std::vector<std::string>{name});
  }
}

// Checks the result codes for missing arguments, for emitters without an archive and for types
// outside the tables. A refused call must leave neither a registered name nor a counted piece
// behind.
TEST(PartEmitter, ArgumentsAndStates) {
  // This emitter never gets an archive. Emit then answers E_POINTER, whereas Close answers E_FAIL.
  CContentTypesEmitter loose;
  EXPECT_EQ(loose.Init(nullptr, 8), E_POINTER);
  EXPECT_EQ(loose.SetPartName(nullptr), E_POINTER);
  EXPECT_EQ(loose.Emit("/a", ContentType_Png), E_POINTER);
  EXPECT_EQ(loose.Close(), E_FAIL);
  CFixedDocumentEmitter document;
  EXPECT_EQ(document.Emit("/p"), E_POINTER);

  CVectorWriteStream sink;
  CXPSWriteArchive archive;
  ASSERT_EQ(archive.SetStream(&sink), S_OK);
  CContentTypesEmitter types;
  ASSERT_EQ(types.Init(&archive, 8), S_OK);
  types.SetPartName("[Content_Types].xml");
  // A type above the table fails and leaves the name free for a valid one.
  EXPECT_EQ(types.Emit("/a.png", static_cast<EXPSContentType>(23)), E_POINTER);
  EXPECT_FALSE(types.IsRegistered("/a.png"));
  EXPECT_EQ(types.Emit("/a.png", ContentType_Png), S_OK);
  // The lookup ignores case and the leading slash, as the registration does.
  EXPECT_TRUE(types.IsRegistered("A.PNG"));
  CRelationshipsEmitter rels;
  ASSERT_EQ(rels.Init(&archive, 8), S_OK);
  rels.SetPartName("_rels/.rels");
  // The code differs from the one for a content type outside its table: here it is
  // ERROR_NOT_FOUND, there E_POINTER.
  EXPECT_EQ(rels.Emit("/a", static_cast<EXPSRelationshipType>(15)), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(rels.GetPieceCount(), 0u);
  CStringA name;
  EXPECT_EQ(rels.GetPartName(&name), S_OK);
  EXPECT_STREQ(name.GetString(), "_rels/.rels");
  // A compression method the archive refuses reaches the caller.
  CFixedDocumentEmitter stored;
  // Init accepts method 3 without complaint; the refusal comes from the archive at the first Emit.
  ASSERT_EQ(stored.Init(&archive, 3), S_OK);
  stored.SetPartName("/d.fdoc");
  EXPECT_EQ(stored.Emit("/p"), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(stored.GetPieceCount(), 0u);
}

// A short run of emitter and archive calls over a stream that fails at its
// Nth write: the failure reaches the call that met it, every later call that
// writes fails too, and a retried piece keeps its number.
TEST(PartEmitter, StreamFailureAtEveryWrite) {
  // 1,048,640 bytes of noise, written below with method 0, so the entry keeps its full size in the
  // output.
  const Bytes large = NoiseBytes(0x100000 + 64, 11);
  // The run without failure makes this many WriteBytes calls.
  ULONG total = 0;
  // Moves the failure one write further on each run until it lies beyond the last write. If a full
  // run makes 5 writes, runs 1 to 5 fail and run 6 passes, setting total to 5.
  for (ULONG failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    CVectorWriteStream sink;
    sink.failAt = failAt;
    sink.failAtResult = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    std::vector<HRESULT> results;
    bool typeRegisteredAfterFailure = false;
    {
      CXPSWriteArchive archive;
      ASSERT_EQ(archive.SetStream(&sink), S_OK);
      CContentTypesEmitter types;
      ASSERT_EQ(types.Init(&archive, 8), S_OK);
      types.SetPartName("[Content_Types].xml");
      results.push_back(types.Emit("/a.png", ContentType_Png));
      results.push_back(archive.WriteEntry("/big.bin", large.data(), static_cast<ULONG>(large.size()), 0));
      results.push_back(archive.Flush());
      results.push_back(types.Emit("/b.png", ContentType_Png));
      // A name whose piece failed must not stay registered; a retry would then be skipped with
      // S_OK and its line would be missing from the part.
      typeRegisteredAfterFailure = FAILED(results.back()) && types.IsRegistered("/b.png");
      results.push_back(archive.Flush());
      results.push_back(types.Close());
      // Called explicitly because the destructor has no way to return a failure met while writing
      // the end of the file.
      results.push_back(archive.Finish());
    }
    EXPECT_FALSE(typeRegisteredAfterFailure);
    // The run made fewer writes than failAt, so the failure never struck: each call must have
    // succeeded, and the search ends.
    if (failAt > sink.attempts) {
      for (HRESULT hr : results) EXPECT_EQ(hr, S_OK);
      total = sink.attempts;
      break;
    }
    std::size_t first = 0;
    while (first < results.size() && SUCCEEDED(results[first])) ++first;
    ASSERT_LT(first, results.size()) << "the failure reached a caller";
    // Once one call has met the failure, the rest must report the same code. If the first Flush
    // (index 2) fails, results 2 to 6 are all ERROR_DISK_FULL, including Close and Finish.
    for (std::size_t i = first; i < results.size(); ++i) {
      EXPECT_EQ(results[i], HRESULT_FROM_WIN32(ERROR_DISK_FULL)) << "call " << i;
    }
    // Bounds the loop, which has no end condition of its own should the failure be met on each
    // run.
    ASSERT_LT(failAt, 20u);
  }
  EXPECT_GE(total, 3u);

  // A piece whose write failed is written again under the same number, so
  // the part has no gap.
  CVectorWriteStream sink;
  {
    CXPSWriteArchive archive;
    ASSERT_EQ(archive.SetStream(&sink), S_OK);
    CFixedDocumentEmitter document;
    ASSERT_EQ(document.Init(&archive, 8), S_OK);
    document.SetPartName("/d.fdoc");
    ASSERT_EQ(document.Emit("/1.fpage"), S_OK);
    // A second Init on an open part changes the method but keeps the name and the piece count.
    // Method 3 makes the archive refuse the piece while the stream itself stays usable, so a retry
    // can succeed.
    ASSERT_EQ(document.Init(&archive, 3), S_OK);
    EXPECT_EQ(document.Emit("/2.fpage"), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(document.Close(), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(document.GetPieceCount(), 1u) << "a failed close keeps the part open";
    ASSERT_EQ(document.Init(&archive, 8), S_OK);
    // Takes number 1 again, the number of the refused piece; the last piece then becomes [2].
    EXPECT_EQ(document.Emit("/2.fpage"), S_OK);
    EXPECT_EQ(document.Close(), S_OK);
  }
  EXPECT_EQ(EntryNames(ReadZipEntries(sink.data)),
            (std::vector<std::string>{"d.fdoc/[0].piece", "d.fdoc/[1].piece", "d.fdoc/[2].last.piece"}));
}

}  // namespace
