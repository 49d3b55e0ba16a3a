// The provider's levels: names, parsers borrowed from the pool, the targets
// collected from the markup, and when the part objects are made.
#include <gtest/gtest.h>

#include "CXPSDocumentPartData.h"
#include "CXPSPagePartData.h"
#include "CXPSPartRelationships.h"
#include "CXPSSequencePartData.h"
#include "ProviderTestSupport.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// Each test calls Open with its own entry list, because the packages differ. The pool and archive
// handed to a level's Init live in m_services, so they last until TearDown.
class PartDataTest : public FiberTest {
 protected:
  void Open(const Entries& entries) {
    m_services = std::make_unique<SPackageServices>(entries, m_main);
    ASSERT_EQ(S_OK, CXPSPartRelationships::Create("/x", true, nullptr, &m_relationships));
  }
  void TearDown() override {
    // The relationships object goes first, then the services, and the base class teardown runs
    // last, so nothing built on the fixture outlives what it was built on.
    m_relationships.Release();
    m_services.reset();
    FiberTest::TearDown();
  }
  std::unique_ptr<SPackageServices> m_services;
  CComPtr<IXPSPartRelationships> m_relationships;
};

// A relative name is joined to the parent's directory, which is the parent up to its last slash. A
// name starting with a slash ignores the parent, and a parent without a slash adds nothing. The
// name must be set before SetParent, which rewrites it in place.
TEST(PartDataPage, SetParentResolvesRelativeNames) {
  const struct {
    const char* name;
    const char* parent;
    const char* expected;
  } cases[] = {
      {"Pages/1.fpage", "/Documents/1/FixedDocument.fdoc", "/Documents/1/Pages/1.fpage"},
      {"/Other/1.fpage", "/Documents/1/FixedDocument.fdoc", "/Other/1.fpage"},
      {"Pages/1.fpage", "FixedDocument.fdoc", "Pages/1.fpage"},
  };
  for (const auto& c : cases) {
    CXPSPagePartData page;
    page.SetPartName(CStringA(c.name));
    EXPECT_EQ(S_OK, page.SetParent(CStringA(c.parent)));
    EXPECT_STREQ(c.expected, page.GetPartName().GetString());
  }
  // A sequence keeps its name whatever the parent is, even a relative one. Its parser key is the
  // part name with "/Part" appended.
  CXPSSequencePartData sequence;
  sequence.SetPartName(CStringA("Relative.fdseq"));
  EXPECT_EQ(S_OK, sequence.SetParent(CStringA("/a/b")));
  EXPECT_STREQ("Relative.fdseq", sequence.GetPartName().GetString());
  EXPECT_STREQ("Relative.fdseq/Part", sequence.GetParserKey().GetString());
}

// Feeding and the random parse calls both succeed on a page although it has no pool. Only
// SetComplete lets CreatePart make the object.
TEST_F(PartDataTest, PageIsMadeOnlyOnceComplete) {
  Open(ReferenceOrderPackage(1, 1));
  CXPSPagePartData page;
  ASSERT_EQ(S_OK, page.Init(m_services->pool.get(), &m_services->package.archive));
  EXPECT_FALSE(page.HasPool()) << "the page level parses nothing";
  page.SetPartName(CStringA("/Documents/1/Pages/1.fpage"));
  bool lost = false;
  EXPECT_EQ(S_OK, page.Feed(CStringA("/Documents/1/Pages/1.fpage"), &lost));
  EXPECT_EQ(S_OK, page.BeginRandomParse());
  EXPECT_EQ(S_OK, page.EndRandomParse());
  // An incomplete page is not an error: CreatePart returns S_OK and leaves the pointer null, so
  // callers must test the pointer as well as the result.
  CComPtr<IUnknown> part;
  EXPECT_EQ(S_OK, page.CreatePart(m_relationships, &part));
  EXPECT_EQ(nullptr, part.p);
  page.SetComplete();
  // The failed call must not use up the complete state, since the next call still has to make the
  // part from it.
  EXPECT_EQ(E_POINTER, page.CreatePart(nullptr, &part));
  ASSERT_EQ(S_OK, page.CreatePart(m_relationships, &part));
  ASSERT_NE(nullptr, part.p);
  // Making the page resets both flags, which leaves the level ready for another page.
  EXPECT_FALSE(page.IsComplete());
  EXPECT_FALSE(page.IsCreated());
  CComPtr<IFixedPage> fixedPage;
  ASSERT_EQ(S_OK, part->QueryInterface(IID_IFixedPage, reinterpret_cast<void**>(&fixedPage)));
  CComPtr<IPrintReadStream> stream;
  ASSERT_EQ(S_OK, fixedPage->GetStream(&stream));
  // The page is compared after a single read, so its markup has to fit into these 512 bytes.
  char buffer[512];
  ULONG read = 0;
  BOOL end = FALSE;
  ASSERT_EQ(S_OK, stream->ReadBytes(buffer, sizeof buffer, &read, &end));
  EXPECT_EQ(PageXml(), std::string(buffer, read));
}

// The part object appears with the first piece, while the later pieces only add targets to the
// same level. After piece 0 there is one name and a part, after piece 1 two names and no new part,
// after piece 2 three names and the created flag is cleared.
TEST_F(PartDataTest, SequenceInThreePiecesIsMadeAtTheFirst) {
  const std::string sequence = SequenceXml({"/D/1.fdoc", "/D/2.fdoc", "/D/3.fdoc"});
  Entries entries = ReferenceOrderPackage(1, 1);
  // The entry is removed by its index, so this depends on the order in which ReferenceOrderPackage
  // lists its entries. The sequence comes back as pieces at the end.
  entries.erase(entries.begin() + 2);
  // The 3 is the length of "/>" plus the newline. Both cuts thus fall right behind a finished
  // element, which is why piece i brings the count to exactly i + 1.
  const std::size_t first = sequence.find("/>\n") + 3;
  const std::size_t second = sequence.find("/>\n", first) + 3;
  AppendPieces(entries, "FixedDocumentSequence.fdseq", sequence, {first, second});
  Open(entries);
  CXPSSequencePartData level;
  ASSERT_EQ(S_OK, level.Init(m_services->pool.get(), &m_services->package.archive));
  level.SetPartName(CStringA("/FixedDocumentSequence.fdseq"));
  const char* pieces[] = {"/FixedDocumentSequence.fdseq/[0].piece", "/FixedDocumentSequence.fdseq/[1].piece",
                          "/FixedDocumentSequence.fdseq/[2].last.piece"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(pieces[i]);
    // The level is marked complete before the last piece is fed, so the CreatePart that follows
    // can end the part and clear the created flag.
    if (i == 2) level.SetComplete();
    bool lost = false;
    ASSERT_EQ(S_OK, level.Feed(CStringA(pieces[i]), &lost));
    EXPECT_FALSE(lost);
    EXPECT_EQ(static_cast<std::size_t>(i + 1), level.GetTargets().names.size());
    // Two of three consumed before the next piece: the list keeps its place.
    if (i == 1) {
      SPartNameList::Next(level.GetTargets());
      SPartNameList::Next(level.GetTargets());
    }
    // A new pointer in each round makes null mean that this very call produced no part.
    CComPtr<IUnknown> part;
    ASSERT_EQ(S_OK, level.CreatePart(m_relationships, &part));
    EXPECT_EQ(i == 0, part.p != nullptr);
    EXPECT_EQ(i < 2, level.IsCreated());
  }
  EXPECT_EQ(2u, level.GetTargets().cursor);
  EXPECT_STREQ("/D/3.fdoc", SPartNameList::Current(level.GetTargets())->GetString());
  EXPECT_FALSE(level.HasParser()) << "the parser went back with the last piece";
  EXPECT_EQ(0u, m_services->pool->GetActiveCount());
}

// No piece is fed here: the begin and end calls alone fill the targets from the archive, and the
// parser is given back by the end. Without a part name there is nothing to look up, and the result
// is E_PENDING.
TEST_F(PartDataTest, RandomParseReadsTheWholePartByName) {
  Open(ReferenceOrderPackage(1, 3));
  CXPSDocumentPartData level;
  ASSERT_EQ(S_OK, level.Init(m_services->pool.get(), &m_services->package.archive));
  EXPECT_EQ(E_PENDING, level.BeginRandomParse()) << "no part name";
  level.SetPartName(CStringA("/Documents/1/FixedDocument.fdoc"));
  ASSERT_EQ(S_OK, level.BeginRandomParse());
  ASSERT_EQ(S_OK, level.EndRandomParse());
  ASSERT_EQ(3u, level.GetTargets().names.size());
  EXPECT_STREQ("/Documents/1/Pages/3.fpage", level.GetTargets().names[2].GetString());
  EXPECT_FALSE(level.HasParser());
}

// Before Init, acquiring a parser gives E_PENDING, while releasing one that was never taken
// succeeds. Completing a parse when none is running succeeds too, so cleanup code may call both
// without checking first.
TEST_F(PartDataTest, LevelWithoutPoolAndArgumentChecks) {
  Open(ReferenceOrderPackage(1, 1));
  CXPSDocumentPartData level;
  EXPECT_EQ(E_PENDING, level.AcquireParser());
  EXPECT_EQ(S_OK, level.ReleaseParser());
  ASSERT_EQ(S_OK, level.Init(m_services->pool.get(), &m_services->package.archive));
  bool lost = false;
  EXPECT_EQ(E_INVALIDARG, level.Feed(CStringA(), &lost));
  EXPECT_EQ(E_POINTER, level.Feed(CStringA("/a"), nullptr));
  level.SetPartName(CStringA("/Documents/1/FixedDocument.fdoc"));
  CComPtr<IUnknown> part;
  EXPECT_EQ(E_POINTER, level.CreatePart(nullptr, &part));
  EXPECT_EQ(E_POINTER, level.CreatePart(m_relationships, nullptr));
  EXPECT_EQ(S_OK, level.CompleteRunningParse());
}

TEST_F(PartDataTest, WithTheParserPoolFullAPartIsReadFromTheArchive) {
  const std::string document = MakeDocument(4);
  Entries entries = ReferenceOrderPackage(1, 0);
  entries.pop_back();
  // The document is cut at half its length, without regard to element borders, and only the first
  // of the two pieces is fed below.
  AppendPieces(entries, "Documents/1/FixedDocument.fdoc", document, {document.size() / 2});
  Open(entries);
  std::vector<CComPtr<IFiberSAXParser>> taken;
  CXPSDocumentPartData other;
  ASSERT_EQ(S_OK, other.Init(m_services->pool.get(), &m_services->package.archive));
  // Every parser is taken under a key of its own, so the loop uses up the whole limit before the
  // level asks for one.
  for (std::size_t i = 0; i < CXPSPartData::kMaxPooledParsers; ++i) {
    CComPtr<IFiberSAXParser> parser;
    ASSERT_EQ(S_OK, m_services->pool->Acquire(("/taken/" + std::to_string(i)).c_str(), &m_services->contentTypes,
                                             &parser));
    taken.push_back(parser);
  }
  CXPSDocumentPartData level;
  ASSERT_EQ(S_OK, level.Init(m_services->pool.get(), &m_services->package.archive));
  level.SetPartName(CStringA("/Documents/1/FixedDocument.fdoc"));
  bool lost = false;
  ASSERT_EQ(S_OK, level.Feed(CStringA("/Documents/1/FixedDocument.fdoc/[0].piece"), &lost));
  EXPECT_TRUE(lost) << "the part went to the archive instead of another fiber";
  // The level's own parser is counted on top of the limit, and the level holds it until
  // ReleaseParser.
  EXPECT_EQ(CXPSPartData::kMaxPooledParsers + 1, m_services->pool->GetActiveCount());
  EXPECT_TRUE(level.HasParser());
  EXPECT_EQ(S_OK, level.ReleaseParser());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    // A parser goes back under the same key it was acquired with.
    EXPECT_EQ(S_OK, m_services->pool->Release(("/taken/" + std::to_string(i)).c_str(), taken[i]));
  }
}

}  // namespace
