// The fiber SAX parser, its stream and the parser pool, over packages written
// in the test and read through the package read archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CFiberSAXParser.h"
#include "CFiberSequentialStream.h"
#include "CFixedDocument.h"
#include "CSAXParserPool.h"
#include "CXPSReadFile.h"
#include "FiberSaxSupport.h"
#include "PartNames.h"
#include "SaxTestSupport.h"
#include "fibers/Fibers.h"

using namespace Korv;
using namespace KorvTest;
using Strings = std::vector<std::string>;

namespace {

const HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
const char kDoc[] = "/Documents/1/FixedDocument.fdoc";
const char kDocEntry[] = "Documents/1/FixedDocument.fdoc";

// Piece(2, true) gives "Documents/1/FixedDocument.fdoc/[2].last.piece", the form of an entry name
// in the package, without the leading slash.
std::string Piece(int index, bool last) {
  return std::string(kDocEntry) + "/[" + std::to_string(index) + "]" + (last ? ".last" : "") + ".piece";
}

// The part name of a piece, with its leading "/".
std::string PieceName(int index, bool last) {
  std::string name(1, '/');
  name.append(Piece(index, last));
  return name;
}

Strings Targets(CFixedDocument& handler) {
  SPartNameList list;
  EXPECT_EQ(S_OK, handler.GetTargets(&list));
  return Names(list);
}

// What the SAX layer gives when it reads the whole text at once.
Strings DirectTargets(const std::string& text) {
  // The expected lists come from this direct parse, so the tests compare two ways through the same
  // handler code and not a list written by hand.
  CFixedDocument handler;
  EXPECT_EQ(S_OK, handler.SetPartName(kDoc));
  EXPECT_EQ(S_OK, ParseXml(&handler, text));
  return Targets(handler);
}

// The size check has to come first, because std::equal reads as many elements from whole as part
// contains.
bool IsPrefix(const Strings& part, const Strings& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The entries of the text cut into pieces at cuts, with other entries before,
// between and after them.
Entries Interleave(const std::string& text, const std::vector<std::size_t>& cuts) {
  // The cuts must ascend and lie within the text: end - start is unsigned and nothing is clamped
  // here. A page entry follows each piece, so two pieces are not adjacent in the package.
  Entries entries = {{"[Content_Types].xml", "<Types/>"}};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t end = i < cuts.size() ? cuts[i] : text.size();
    entries.push_back({Piece(static_cast<int>(i), i == cuts.size()), text.substr(start, end - start)});
    entries.push_back({"Documents/1/Pages/" + std::to_string(i + 1) + ".fpage", "<FixedPage/>"});
    start = end;
  }
  return entries;
}

// One parser with its document handler, fed as the package walk meets the
// document's entries.
struct SRun {
  // The three vectors grow together, one element for each FeedPart call, so the same index
  // describes the same feed.
  std::vector<HRESULT> results;
  std::vector<Strings> targets;  // after each feed
  std::vector<bool> orderLost;
};

SRun FeedInStreamOrder(CXPSReadArchive& archive, IFiberSAXParser* parser, CFixedDocument& handler,
                       const char* part = kDoc, bool stopWhenComplete = true) {
  SRun run;
  for (;;) {
    CStringA name;
    EXPECT_EQ(S_OK, archive.NextPartName(&name));
    // An empty name marks the end of the package.
    if (name.IsEmpty()) break;
    CStringA partName(name);
    StripPieceSuffix(partName);
    // Comparing the stripped name lets a whole part and its pieces both match, while the entries
    // in between are passed over.
    if (partName != part) continue;
    // The flag starts as false for each feed, so orderLost tells which feed reported the loss and
    // does not carry an earlier one along.
    bool flag = false;
    run.results.push_back(parser->FeedPart(name.GetString(), &flag));
    run.orderLost.push_back(flag);
    run.targets.push_back(Targets(handler));
    // Stopping here leaves later entries of the part unread. That is why a part completed out of
    // order shows fewer results than it has pieces.
    if (stopWhenComplete && parser->IsComplete()) break;
  }
  return run;
}

// A parser and handler for kDoc over archive.
struct SParser {
  // The handler gets the part name as well as the parser: the parser uses it to find the part, the
  // handler to resolve each Source.
  SParser(CXPSReadArchive& archive, void* main, const char* part = kDoc) {
    EXPECT_EQ(S_OK, handler.SetPartName(part));
    EXPECT_EQ(S_OK, CreateFiberSAXParser(&archive, main, &handler, &parser.p));
    EXPECT_EQ(S_OK, parser->SetPartName(part));
  }
  // The handler is declared before the parser and is therefore destroyed after it. A parser
  // destroyed in the middle of a part still parses the rest into its handler, so this order must
  // stay.
  CFixedDocument handler;
  CComPtr<IFiberSAXParser> parser;
};

using FiberSaxParser = FiberTest;

// Parses text stored with the given cuts and checks that the handler sees what
// a direct parse gives, growing piece by piece.
void CheckSplit(void* main, const std::string& text, const std::vector<std::size_t>& cuts, ULONG method,
                const Strings& expected, bool byHand = false) {
  // Each call builds a new package and a new parser, so one set of cuts cannot influence the next.
  SPackage package(BuildPackage(Interleave(text, cuts), method, byHand));
  SParser p(package.archive, main);
  const SRun run = FeedInStreamOrder(package.archive, p.parser, p.handler);
  // One result for each piece also shows that the parser did not report completion early, since
  // the walk would have stopped there.
  ASSERT_EQ(cuts.size() + 1, run.results.size());
  Strings previous;
  for (std::size_t i = 0; i < run.results.size(); ++i) {
    EXPECT_EQ(S_OK, run.results[i]) << "piece " << i;
    EXPECT_FALSE(run.orderLost[i]);
    // Each list must extend the one before it and be the beginning of the expected list. A lost,
    // repeated or reordered page would fail at the piece where it happens.
    EXPECT_TRUE(IsPrefix(previous, run.targets[i])) << "piece " << i;
    EXPECT_TRUE(IsPrefix(run.targets[i], expected)) << "piece " << i;
    previous = run.targets[i];
  }
  EXPECT_EQ(expected, previous);
  EXPECT_TRUE(p.parser->IsComplete());
  EXPECT_FALSE(p.parser->IsParsing());
  EXPECT_EQ(S_OK, p.parser->Reset());  // the part ended: its fiber is gone
}

// A part stored as one entry is fed, parsed and finished in a single call, with no fiber left
// waiting, whether it is stored (method 0) or deflated (method 8).
TEST_F(FiberSaxParser, WholePartIsParsedByOneFeed) {
  const std::string text = MakeDocument(50);
  const Strings expected = DirectTargets(text);
  ASSERT_EQ(50u, expected.size());
  EXPECT_EQ("/Documents/1/Pages/50.fpage", expected.back());
  for (ULONG method : {0u, 8u}) {
    SPackage package(BuildPackage({{"[Content_Types].xml", "<Types/>"}, {kDocEntry, text}, {"x.xml", "<x/>"}},
                                  method));
    SParser p(package.archive, m_main);
    const SRun run = FeedInStreamOrder(package.archive, p.parser, p.handler);
    ASSERT_EQ(1u, run.results.size());
    EXPECT_EQ(S_OK, run.results[0]);
    EXPECT_EQ(expected, run.targets[0]);
    EXPECT_TRUE(p.parser->IsComplete());
    EXPECT_FALSE(p.parser->IsParsing());
    EXPECT_EQ(S_OK, p.parser->Reset());
  }
}

// Cutting at each offset puts the block border inside tags, names, attribute values and the
// byte-order mark. In the UTF-16 text an odd cut also splits a code unit between two blocks.
TEST_F(FiberSaxParser, TwoPiecesCutAtEveryOffsetGiveTheDirectTargets) {
  const std::string utf8 = MakeDocument(50);
  // Stored entries with headers written by hand keep the sweep quick; the
  // archive writer's packages are covered by the table of cuts.
  for (const std::string& text : {utf8, ToUtf16(utf8, false)}) {
    const Strings expected = DirectTargets(text);
    ASSERT_EQ(50u, expected.size());
    // The bounds are part of the sweep: cut 0 leaves the first piece empty, and a cut at the text
    // size leaves the last one empty.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      SCOPED_TRACE("cut " + std::to_string(cut) + " of " + std::to_string(text.size()));
      CheckSplit(m_main, text, {cut}, 0, expected, true);
      // A defect would probably fail at many offsets, so the sweep ends with the first one
      // reported.
      if (HasFailure()) return;
    }
  }
}

TEST_F(FiberSaxParser, ThreePiecesAtATableOfCuts) {
  const std::string utf8 = MakeDocument(50);
  for (const std::string& text : {utf8, ToUtf16(utf8, false), ToUtf16(utf8, true)}) {
    const Strings expected = DirectTargets(text);
    const std::size_t n = text.size();
    // The pair {0, 0} leaves everything to the last piece, {n, n} puts everything into the first,
    // and equal cuts in the text make an empty middle piece. The pair {n / 4, n / 4 + 1} makes a
    // middle piece of one byte, which is half a unit in UTF-16.
    const std::vector<std::vector<std::size_t>> table = {
        {0, 0},     {0, n / 2},     {1, 2},         {n / 3, 2 * n / 3}, {n / 2, n / 2},  // empty middle
        {n / 2, n}, {n, n},         {n - 1, n},     {7, 7},             {100, 101},
        {n / 4, n / 4 + 1}};
    for (const auto& cuts : table) {
      for (ULONG method : {0u, 8u}) {
        SCOPED_TRACE("cuts " + std::to_string(cuts[0]) + "," + std::to_string(cuts[1]) + " method " +
                     std::to_string(method));
        // byHand keeps its default here, so the archive writer makes the package unless one of the
        // pieces is empty.
        CheckSplit(m_main, text, cuts, method, expected);
      }
    }
  }
}

// The pieces lie in the order 0, 2, 1. When piece 2 arrives in place of 1, the parser reads the
// remaining pieces by name, reports the lost order through the flag and is complete. Piece 1 is
// then not fed at all, which gives two results for three pieces.
TEST_F(FiberSaxParser, PieceTwoWhileOneIsExpectedCompletesFromTheArchive) {
  const std::string text = MakeDocument(30);
  const Strings expected = DirectTargets(text);
  const std::size_t a = text.size() / 3, b = 2 * text.size() / 3;
  SPackage package(BuildPackage({{Piece(0, false), text.substr(0, a)},
                                 {"other.xml", "<o/>"},
                                 {Piece(2, true), text.substr(b)},
                                 {Piece(1, false), text.substr(a, b - a)}}));
  SParser p(package.archive, m_main);
  const SRun run = FeedInStreamOrder(package.archive, p.parser, p.handler);
  ASSERT_EQ(2u, run.results.size());
  EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK}), run.results);
  EXPECT_EQ((std::vector<bool>{false, true}), run.orderLost);
  EXPECT_EQ(expected, run.targets.back());
  EXPECT_TRUE(p.parser->IsComplete());
  EXPECT_FALSE(p.parser->IsParsing());
  EXPECT_EQ(S_OK, p.parser->Reset());
}

// When the first entry met is not piece 0, no reader is waiting yet. The whole part is read from
// the archive within that one feed, so there is a single result and the flag is set.
TEST_F(FiberSaxParser, PieceOneFirstReadsTheWholePartAtOnce) {
  const std::string text = MakeDocument(30);
  const Strings expected = DirectTargets(text);
  const std::size_t a = text.size() / 3, b = 2 * text.size() / 3;
  SPackage package(BuildPackage({{Piece(1, false), text.substr(a, b - a)},
                                 {Piece(0, false), text.substr(0, a)},
                                 {Piece(2, true), text.substr(b)}},
                                8));
  SParser p(package.archive, m_main);
  const SRun run = FeedInStreamOrder(package.archive, p.parser, p.handler);
  ASSERT_EQ(1u, run.results.size());
  EXPECT_EQ(S_OK, run.results[0]);
  EXPECT_TRUE(run.orderLost[0]);
  EXPECT_EQ(expected, run.targets[0]);
  EXPECT_TRUE(p.parser->IsComplete());
  EXPECT_EQ(S_OK, p.parser->Reset());
}

// The flag works in both directions: a caller that passes true says that the stream order is
// already lost, and the parser then does not use the entry as the next block.
TEST_F(FiberSaxParser, FlagSetOnEntry) {
  const std::string text = MakeDocument(12);
  const Strings expected = DirectTargets(text);
  const std::size_t a = text.size() / 3, b = 2 * text.size() / 3;
  SPackage package(BuildPackage({{"Other/FixedDocument.fdoc", text},
                                 {Piece(0, false), text.substr(0, a)},
                                 {Piece(1, false), text.substr(a, b - a)},
                                 {Piece(2, true), text.substr(b)}}));
  // A whole part with the flag set on entry is marked complete: nothing of it
  // is fed.
  {
    SParser p(package.archive, m_main, "/Other/FixedDocument.fdoc");
    bool flag = true;
    EXPECT_EQ(S_OK, p.parser->FeedPart("/Other/FixedDocument.fdoc", &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(p.parser->IsComplete());
    EXPECT_FALSE(p.parser->IsParsing());
    EXPECT_TRUE(Targets(p.handler).empty());
    // The parser is ready for the next part, here an interleaved one.
    ASSERT_EQ(S_OK, p.parser->Reset());
    ASSERT_EQ(S_OK, p.parser->SetHandler(&p.handler));
    ASSERT_EQ(S_OK, p.parser->SetPartName(kDoc));
    ASSERT_EQ(S_OK, p.handler.SetPartName(kDoc));
    // No name has been taken from this archive before, so the walk starts at its first entry.
    const SRun run = FeedInStreamOrder(package.archive, p.parser, p.handler);
    EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK, S_OK}), run.results);
    EXPECT_EQ(expected, run.targets.back());
  }
  // A middle piece with the flag set: the rest comes from the archive.
  {
    // A second package is opened for this block, and the piece names are handed over directly
    // without a name walk.
    SPackage again(BuildPackage(Interleave(text, {a, b})));
    SParser p(again.archive, m_main);
    bool flag = false;
    ASSERT_EQ(S_OK, p.parser->FeedPart(PieceName(0, false).c_str(), &flag));
    flag = true;
    ASSERT_EQ(S_OK, p.parser->FeedPart(PieceName(1, false).c_str(), &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(p.parser->IsComplete());
    EXPECT_FALSE(p.parser->IsParsing());
    EXPECT_EQ(expected, Targets(p.handler));
  }
  // The last piece with the flag set while a reader waits: the reader is not
  // left with its input cut short; the last piece comes from the archive.
  {
    SPackage again(BuildPackage(Interleave(text, {a, b})));
    SParser p(again.archive, m_main);
    bool flag = false;
    ASSERT_EQ(S_OK, p.parser->FeedPart(PieceName(0, false).c_str(), &flag));
    ASSERT_EQ(S_OK, p.parser->FeedPart(PieceName(1, false).c_str(), &flag));
    // Piece 1 is not the last, so after it the reader is still suspended and waits for more input.
    EXPECT_TRUE(p.parser->IsParsing());
    flag = true;
    ASSERT_EQ(S_OK, p.parser->FeedPart(PieceName(2, true).c_str(), &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(p.parser->IsComplete());
    EXPECT_FALSE(p.parser->IsParsing());
    EXPECT_EQ(expected, Targets(p.handler));
    EXPECT_EQ(S_OK, p.parser->Reset());
  }
}

// A part whose last piece does not exist must end with an error and still give its parser back in
// a usable state. The pool is used here because it accepts only a parser that can be reset.
TEST_F(FiberSaxParser, MissingPiecesGiveNotFoundAndTheParserIsReusable) {
  const std::string text = MakeDocument(20);
  const Strings expected = DirectTargets(text);
  const std::size_t a = text.size() / 3, b = 2 * text.size() / 3;
  // The last piece is missing: the walk ends, Complete finds nothing more.
  SPackage package(BuildPackage({{Piece(0, false), text.substr(0, a)},
                                 {"x.xml", "<x/>"},
                                 {Piece(1, false), text.substr(a, b - a)},
                                 {"Second.fdoc", text}}));
  CSAXParserPool pool(&package.archive, m_main);
  CFixedDocument handler;
  ASSERT_EQ(S_OK, handler.SetPartName(kDoc));
  CComPtr<IFiberSAXParser> parser;
  ASSERT_EQ(S_OK, pool.Acquire(kDoc, &handler, &parser.p));
  ASSERT_EQ(S_OK, parser->SetPartName(kDoc));
  const SRun run = FeedInStreamOrder(package.archive, parser, handler, kDoc, false);
  EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK}), run.results);
  // The walk is over, but no piece with ".last" came, so the reader still waits on its fiber.
  EXPECT_TRUE(parser->IsParsing());
  // The truncated input makes the reader fail too; the missing piece counts.
  EXPECT_EQ(kNotFound, parser->Complete());
  EXPECT_TRUE(parser->IsComplete());
  EXPECT_FALSE(parser->IsParsing());
  EXPECT_TRUE(IsPrefix(Targets(handler), expected));
  EXPECT_EQ(S_OK, pool.Release(kDoc, parser));

  // The pooled parser takes the next part.
  CFixedDocument second;
  ASSERT_EQ(S_OK, second.SetPartName("/Second.fdoc"));
  CComPtr<IFiberSAXParser> again;
  ASSERT_EQ(S_OK, pool.Acquire("/Second.fdoc", &second, &again.p));
  // The variable parser still holds its reference, so the address cannot have been given to a new
  // object; equal pointers mean that the idle parser was reused.
  EXPECT_EQ(parser.p, again.p);
  ASSERT_EQ(S_OK, again->SetPartName("/Second.fdoc"));
  // Nothing was fed for this part. Complete reads it by name, although the walk has already passed
  // its entry.
  EXPECT_EQ(S_OK, again->Complete());
  EXPECT_EQ(20u, Targets(second).size());
  EXPECT_EQ(S_OK, pool.Release("/Second.fdoc", again));
}

// Piece 2 arrives while 1 is expected, and the search in the archive finds no piece 1. The feed
// returns the error at once and the part counts as complete, so the parser can be reset without a
// further call.
TEST_F(FiberSaxParser, MissingMiddlePieceIsReportedByTheFeedThatNoticesIt) {
  const std::string text = MakeDocument(20);
  const std::size_t a = text.size() / 3, b = 2 * text.size() / 3;
  SPackage package(BuildPackage({{Piece(0, false), text.substr(0, a)}, {Piece(2, true), text.substr(b)}}));
  SParser p(package.archive, m_main);
  const SRun run = FeedInStreamOrder(package.archive, p.parser, p.handler);
  EXPECT_EQ((std::vector<HRESULT>{S_OK, kNotFound}), run.results);
  EXPECT_EQ((std::vector<bool>{false, false}), run.orderLost);  // a failure leaves the flag alone
  EXPECT_TRUE(p.parser->IsComplete());
  EXPECT_FALSE(p.parser->IsParsing());
  EXPECT_EQ(S_OK, p.parser->Reset());
}

TEST_F(FiberSaxParser, ReaderFailuresReachTheCallerUntilTheNextPart) {
  // Malformed markup in the first of three pieces.
  const std::string bad = "<FixedDocument><PageContent Source=\"a.fpage\"/></Wrong>";
  const std::string text = MakeDocument(5);
  SPackage package(BuildPackage({{Piece(0, false), bad},
                                 {Piece(1, false), "<PageContent Source=\"b.fpage\"/>"},
                                 {Piece(2, true), "</FixedDocument>"},
                                 {"Good.fdoc", text}}));
  SParser p(package.archive, m_main);
  const SRun run = FeedInStreamOrder(package.archive, p.parser, p.handler);
  // The reader stops at "</Wrong>" in piece 0. The feeds of pieces 1 and 2 return the stored
  // result without parsing, which is why b.fpage is missing from the targets; the part still
  // becomes complete only with its last piece.
  EXPECT_EQ((std::vector<HRESULT>{kInvalidData, kInvalidData, kInvalidData}), run.results);
  EXPECT_TRUE(p.parser->IsComplete());
  EXPECT_FALSE(p.parser->IsParsing());
  EXPECT_EQ((Strings{"/Documents/1/a.fpage"}), Targets(p.handler));  // what came before stays
  // Asking again does not clear the failure; it belongs to the part until another part name is
  // set.
  EXPECT_EQ(kInvalidData, p.parser->Complete());
  EXPECT_EQ(S_OK, p.parser->Reset());  // the part ended

  // SetPartName starts another part: its own result counts.
  ASSERT_EQ(S_OK, p.parser->SetHandler(&p.handler));
  ASSERT_EQ(S_OK, p.parser->SetPartName("/Good.fdoc"));
  EXPECT_EQ(S_OK, p.parser->Complete());
  EXPECT_FALSE(p.parser->IsParsing());
}

TEST_F(FiberSaxParser, AHandlerFailureReachesTheCaller) {
  const std::string text = MakeDocument(3);
  // The first PageContent starts at offset 67, before 100, so the search finds the second one, at
  // 133.
  const std::size_t cut = text.find("<PageContent", 100);
  const std::string second = text.substr(cut);
  const std::string failing = "<PageContent Source=\"../../../../x.fpage\"/>" + second;
  // The failing element is 43 characters long and covers offsets 133 to 175. The cuts fall at 128
  // and 183, so it lies entirely in the second piece, and the first piece must still succeed.
  SPackage package(BuildPackage(Interleave(text.substr(0, cut) + failing, {cut - 5, cut + 50}), 8));
  SParser p(package.archive, m_main);
  const SRun run = FeedInStreamOrder(package.archive, p.parser, p.handler);
  ASSERT_EQ(3u, run.results.size());
  EXPECT_EQ(S_OK, run.results[0]);
  EXPECT_EQ(E_UNEXPECTED, run.results[1]);
  // The third feed repeats the handler's error, as the reader has already stopped.
  EXPECT_EQ(E_UNEXPECTED, run.results[2]);
  EXPECT_FALSE(p.parser->IsParsing());
  EXPECT_EQ(S_OK, p.parser->Reset());
}

// A read of 0 bytes means the end of the input to a SAX reader, so an entry without bytes must not
// be taken for the end while more pieces follow.
TEST_F(FiberSaxParser, ZeroLengthBlocksEndTheInputWheneverTheyCome) {
  struct SCase {
    const char* title;
    Entries entries;
    std::vector<HRESULT> results;
  };
  const std::string text = MakeDocument(4);
  // A part with no bytes at all has no root element, so it fails as invalid data once its last
  // piece is in. The first of two empty pieces still succeeds, because the text may yet follow.
  const SCase cases[] = {
      {"pieces without bytes", {{Piece(0, false), ""}, {Piece(1, true), ""}}, {S_OK, kInvalidData}},
      {"a whole part without bytes", {{kDocEntry, ""}}, {kInvalidData}},
      {"a single empty last piece", {{Piece(0, true), ""}}, {kInvalidData}},
      {"an empty first piece of a good part",
       {{Piece(0, false), ""}, {Piece(1, false), text.substr(0, 50)}, {Piece(2, true), text.substr(50)}},
       {S_OK, S_OK, S_OK}},
      {"an empty last piece of a good part",
       {{Piece(0, false), text.substr(0, 50)}, {Piece(1, true), text.substr(50)}, {Piece(2, true), ""}},
       {S_OK, S_OK}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.title);
    SPackage package(BuildPackage(c.entries));
    // Going through the pool checks in addition that a parser is accepted back after a failed
    // part.
    CSAXParserPool pool(&package.archive, m_main);
    CFixedDocument handler;
    ASSERT_EQ(S_OK, handler.SetPartName(kDoc));
    CComPtr<IFiberSAXParser> parser;
    ASSERT_EQ(S_OK, pool.Acquire(kDoc, &handler, &parser.p));
    ASSERT_EQ(S_OK, parser->SetPartName(kDoc));
    const SRun run = FeedInStreamOrder(package.archive, parser, handler);
    EXPECT_EQ(c.results, run.results);
    EXPECT_TRUE(parser->IsComplete());
    EXPECT_FALSE(parser->IsParsing());
    // The parser goes back to the pool.
    EXPECT_EQ(S_OK, pool.Release(kDoc, parser));
    EXPECT_EQ(1u, pool.GetIdleCount());
  }
}

// Completing a part of which the archive has nothing is a success, unlike a part that has begun
// and lacks a piece. No input means no reader fiber to end, so Reset succeeds at once.
TEST_F(FiberSaxParser, AnAbsentPartStartsNoReader) {
  SPackage package(BuildPackage({{"x.xml", "<x/>"}}));
  SParser p(package.archive, m_main);
  EXPECT_EQ(S_OK, p.parser->Complete());
  EXPECT_TRUE(p.parser->IsComplete());
  EXPECT_FALSE(p.parser->IsParsing());
  EXPECT_EQ(S_OK, p.parser->Reset());
  EXPECT_EQ(E_PENDING, p.parser->Complete());  // no part name any more
}

// The parse runs on the stack of the fiber, which is limited. A reader that used stack for each
// open element, or for the length of a value, would overflow it here.
TEST_F(FiberSaxParser, DeepNestingAndAHugeAttributeParseOnTheFiberStack) {
  const int depth = 100000;
  std::string text = "<FixedDocument>";
  for (int i = 0; i < depth; ++i) text += "<a>";
  // The value has 1,048,576 characters; together with the folder it must arrive in one piece.
  const std::string big(1 << 20, 'x');
  text += "<PageContent Source=\"" + big + "\"/>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  text += "</FixedDocument>";
  // Deflate keeps the package small, since the text repeats the same few bytes.
  SPackage package(BuildPackage({{kDocEntry, text}}, 8));
  SParser p(package.archive, m_main);
  const SRun run = FeedInStreamOrder(package.archive, p.parser, p.handler);
  ASSERT_EQ(1u, run.results.size());
  EXPECT_EQ(S_OK, run.results[0]);
  ASSERT_EQ(1u, run.targets[0].size());
  EXPECT_EQ("/Documents/1/" + big, run.targets[0][0]);
}

TEST_F(FiberSaxParser, StateAndArguments) {
  SPackage package(BuildPackage({{"x.xml", "<x/>"}}));
  CFixedDocument handler;
  // A plain pointer is used so that the calls can be tried with a null output; the smart pointer
  // below takes over the reference without adding one.
  IFiberSAXParser* parser = nullptr;
  EXPECT_EQ(E_INVALIDARG, CreateFiberSAXParser(&package.archive, nullptr, &handler, &parser));
  EXPECT_EQ(E_POINTER, CreateFiberSAXParser(&package.archive, m_main, nullptr, &parser));
  EXPECT_EQ(E_POINTER, CreateFiberSAXParser(&package.archive, m_main, &handler, nullptr));
  ASSERT_EQ(S_OK, CreateFiberSAXParser(&package.archive, m_main, &handler, &parser));
  CComPtr<IFiberSAXParser> holder;
  holder.Attach(parser);

  // A handler can be set only while there is none; after the Reset at the end of this test the
  // same call succeeds.
  EXPECT_EQ(E_PENDING, parser->SetHandler(&handler));  // a handler is set already
  EXPECT_EQ(E_POINTER, parser->SetHandler(nullptr));
  EXPECT_EQ(E_INVALIDARG, parser->SetPartName(""));
  EXPECT_EQ(E_POINTER, parser->SetPartName(nullptr));
  EXPECT_EQ(E_PENDING, parser->Complete());  // no part name yet
  bool flag = false;
  EXPECT_EQ(E_INVALIDARG, parser->FeedPart("", &flag));
  EXPECT_EQ(E_POINTER, parser->FeedPart("/x.xml", nullptr));
  // A piece name without "/" has no part name.
  EXPECT_EQ(E_INVALIDARG, parser->FeedPart("[0].piece", &flag));
  EXPECT_EQ(E_INVALIDARG, parser->FeedPart("/[0].piece", &flag));

  ASSERT_EQ(S_OK, parser->SetPartName("/x.xml"));
  CStringA name;
  EXPECT_EQ(S_OK, parser->GetPartName(&name));
  EXPECT_EQ("/x.xml", std::string(name.View()));
  EXPECT_EQ(E_POINTER, parser->GetPartName(nullptr));
  EXPECT_TRUE(parser->IsPartName("/x.xml"));
  EXPECT_FALSE(parser->IsPartName("/X.xml"));
  EXPECT_FALSE(parser->IsPartName(nullptr));
  EXPECT_FALSE(parser->IsComplete());
  // EndPart is called through the class, and it refuses while the part is not complete.
  EXPECT_EQ(E_PENDING, static_cast<CFiberSAXParser*>(parser)->EndPart());  // not complete

  void* object = nullptr;
  EXPECT_EQ(S_OK, parser->QueryInterface(IID_IFiberSAXParser, &object));
  // Gives back the reference that the successful query added.
  static_cast<IUnknown*>(object)->Release();
  EXPECT_EQ(E_NOINTERFACE, parser->QueryInterface(IID_ISequentialStream, &object));

  EXPECT_EQ(S_OK, parser->Reset());
  EXPECT_EQ(S_OK, parser->GetPartName(&name));
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_EQ(S_OK, parser->SetHandler(&handler));
}

// The reader's fiber switches back to the main fiber when it needs data, so a feed from any other
// fiber could not get control back. The parser refuses such a call before it starts a reader.
TEST_F(FiberSaxParser, FeedingFromAnotherFiberIsRefused) {
  SPackage package(BuildPackage({{kDocEntry, MakeDocument(2)}}));
  SParser p(package.archive, m_main);
  struct SContext {
    IFiberSAXParser* parser;
    void* main;
    HRESULT result = S_OK;
  } context{p.parser, m_main};
  // A lambda without captures converts to the plain function pointer that CreateFiber takes, so
  // its state travels through the parameter. A stack size of 0 means the default.
  void* other = CreateFiber(
      0,
      [](void* parameter) {
        auto* c = static_cast<SContext*>(parameter);
        bool flag = false;
        c->result = c->parser->FeedPart("/Documents/1/FixedDocument.fdoc", &flag);
        // The fiber switches away instead of returning, because the return of a fiber function
        // ends the thread.
        SwitchToFiber(c->main);
      },
      &context);
  ASSERT_NE(nullptr, other);
  SwitchToFiber(other);
  // The fiber is deleted from the main fiber while it is suspended; a fiber that deletes itself
  // ends the thread.
  DeleteFiber(other);
  EXPECT_EQ(E_UNEXPECTED, context.result);
  EXPECT_FALSE(p.parser->IsParsing());
}

// ---------------------------------------------------------------------------
// Parts whose sizes cannot be fed.

// An entry that claims a length and delivers fewer bytes, or fails its reads.
class CFakeEntry : public CUnknownImplT<IZipFile, IID_IZipFile> {
 public:
  // length is what the entry claims and delivers what a read really hands over; a test sets them
  // apart to imitate a damaged entry.
  CFakeEntry(ULONG length, ULONG delivers) : m_length(length), m_delivers(delivers) {}
  HRESULT GetSize(ULONG* size) override { return GetLength(size); }
  HRESULT GetLength(ULONG* size) override {
    *size = m_length;
    return S_OK;
  }
  HRESULT Read(BYTE* buffer, ULONG length, ULONG* read) override {
    // Failed reads count too, so a count of 0 proves that the entry was not touched.
    ++reads;
    if (m_delivers > length) return E_FAIL;
    std::fill(buffer, buffer + m_delivers, static_cast<BYTE>('<'));
    *read = m_delivers;
    return S_OK;
  }
  HRESULT AddPiece(IZipFile*, LONG, BOOL) override { return E_NOTIMPL; }
  BOOL IsComplete() override { return TRUE; }
  int reads = 0;

 private:
  ULONG m_length;
  ULONG m_delivers;
};

// An archive whose parts consist of the given fake entries.
class CFakeArchive : public CXPSReadArchive {
 public:
  // Each entry is added as a piece under the same name, so the file has to add up their claimed
  // lengths.
  HRESULT ReadPart(IXPSReadFile* file, const char* name) override {
    while (*name == '/') ++name;
    HRESULT hr = file->SetPartName(name);
    for (CFakeEntry* entry : entries) {
      if (SUCCEEDED(hr)) hr = file->AddPiece(name, entry);
    }
    return hr;
  }
  // These pointers are the test's own references, which the test releases itself.
  std::vector<CFakeEntry*> entries;
};

TEST_F(FiberSaxParser, PartsAreFedWholeOrNotAtAll) {
  struct SCase {
    const char* title;
    std::vector<std::pair<ULONG, ULONG>> entries;  // length claimed, bytes delivered
    HRESULT result;
    int reads;
  };
  // The second row claims 4294967295 + 1 bytes, which is 0 in a 32-bit total. The size therefore
  // has to be checked before such a sum can wrap, and the part refused without a read.
  const SCase cases[] = {
      // 8 GiB: refused before anything is read.
      {"two entries of 4 GiB - 1", {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}}, E_OUTOFMEMORY, 0},
      {"4 GiB exactly", {{0xFFFFFFFFu, 0}, {1, 1}}, E_OUTOFMEMORY, 0},
      // A short read would truncate the part: refused.
      {"an entry that delivers less than it claims", {{10, 5}}, E_UNEXPECTED, 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.title);
    CFakeArchive archive;
    for (const auto& [length, delivers] : c.entries) archive.entries.push_back(new CFakeEntry(length, delivers));
    {
      // The parser ends with this block, before the entries give up their last known reference and
      // their read counts are added.
      SParser p(archive, m_main);
      bool flag = false;
      EXPECT_EQ(c.result, p.parser->FeedPart(kDoc, &flag));
      EXPECT_FALSE(p.parser->IsParsing());
      // Nothing may reach the handler, not even from the five bytes that were delivered.
      EXPECT_TRUE(Targets(p.handler).empty());
    }
    int reads = 0;
    for (CFakeEntry* entry : archive.entries) {
      reads += entry->reads;
      entry->Release();
    }
    EXPECT_EQ(c.reads, reads);
  }
}

// ---------------------------------------------------------------------------
// Destruction in the middle of a part.

// An archive that fails every read once failAfter parts were read.
class CFailingArchive : public CXPSReadArchive {
 public:
  HRESULT ReadPart(IXPSReadFile* file, const char* name) override {
    // With failAfter at 1 the first call sees 0 and passes, and the next one sees 1 and is
    // refused. The count rises with refused calls as well.
    if (reads++ >= failAfter) return E_ACCESSDENIED;
    return CXPSReadArchive::ReadPart(file, name);
  }
  HRESULT ReadPiece(const CStringA& name, LONG index, LONG* lastIndex, bool* found) override {
    // Pieces are refused from the same point on but do not raise the count, so the limit depends
    // on ReadPart calls alone.
    if (reads >= failAfter) return E_ACCESSDENIED;
    return CXPSReadArchive::ReadPiece(name, index, lastIndex, found);
  }
  int reads = 0;
  int failAfter = 1000;
};

// Dropping the last reference while a reader waits makes the destructor fetch the other pieces
// from the archive and finish the parse. The handler and the archive are declared outside the
// block because both are still used at that moment.
TEST_F(FiberSaxParser, DestroyedAfterTheFirstPieceTheParserCompletesThePart) {
  const std::string text = MakeDocument(25);
  const Strings expected = DirectTargets(text);
  SPackage package(BuildPackage(Interleave(text, {text.size() / 3, 2 * text.size() / 3})));
  CFixedDocument handler;
  ASSERT_EQ(S_OK, handler.SetPartName(kDoc));
  {
    CComPtr<IFiberSAXParser> parser;
    ASSERT_EQ(S_OK, CreateFiberSAXParser(&package.archive, m_main, &handler, &parser.p));
    bool flag = false;
    ASSERT_EQ(S_OK, parser->FeedPart(PieceName(0, false).c_str(), &flag));
    EXPECT_TRUE(parser->IsParsing());
  }
  EXPECT_EQ(expected, Targets(handler));
}

TEST_F(FiberSaxParser, AFailingArchiveLeavesNoReaderBehind) {
  const std::string text = MakeDocument(25);
  const Strings expected = DirectTargets(text);
  const Bytes bytes = BuildPackage(Interleave(text, {text.size() / 3, 2 * text.size() / 3}));
  CComPtr<IPrintReadStream> stream = MakeReadStream(bytes);
  CFailingArchive archive;
  ASSERT_EQ(S_OK, archive.SetStream(stream));
  // The first piece can be read and everything after it is refused, so the parser stays in the
  // middle of its part.
  archive.failAfter = 1;
  CFixedDocument handler;
  ASSERT_EQ(S_OK, handler.SetPartName(kDoc));
  {
    CComPtr<IFiberSAXParser> parser;
    ASSERT_EQ(S_OK, CreateFiberSAXParser(&archive, m_main, &handler, &parser.p));
    bool flag = false;
    ASSERT_EQ(S_OK, parser->FeedPart(PieceName(0, false).c_str(), &flag));
    EXPECT_EQ(E_ACCESSDENIED, parser->FeedPart(PieceName(1, false).c_str(), &flag));
    EXPECT_FALSE(flag);
    // A refused read does not end the part: the reader still waits, the flag is unchanged, and
    // Reset answers E_PENDING because the fiber is in use.
    EXPECT_TRUE(parser->IsParsing());
    EXPECT_EQ(E_ACCESSDENIED, parser->Complete());
    EXPECT_TRUE(parser->IsParsing());
    EXPECT_EQ(E_PENDING, parser->Reset());
    // The destructor ends the waiting reader before the fiber goes.
  }
  // The handler may have seen only the beginning of the part, but nothing wrong and nothing out of
  // order.
  EXPECT_TRUE(IsPrefix(Targets(handler), expected));
}

// ---------------------------------------------------------------------------
// The pool.

using FiberSaxPool = FiberTest;

TEST_F(FiberSaxPool, ReleasedParsersFillTheFirstEmptySlot) {
  SPackage package(BuildPackage({{"x.xml", "<x/>"}}));
  CSAXParserPool pool(&package.archive, m_main);
  CFixedDocument handler;
  // These references keep both parsers alive through the test, so the pointer comparisons below
  // cannot be misled by a reused address.
  CComPtr<IFiberSAXParser> a, b;
  ASSERT_EQ(S_OK, pool.Acquire("/a", &handler, &a.p));
  ASSERT_EQ(S_OK, pool.Acquire("/b", &handler, &b.p));
  EXPECT_NE(a.p, b.p);
  EXPECT_EQ(2u, pool.GetActiveCount());
  // The order of release decides the slots: the first parser goes into slot 0, the second into
  // slot 1.
  ASSERT_EQ(S_OK, pool.Release("/a", a));
  ASSERT_EQ(S_OK, pool.Release("/b", b));
  EXPECT_EQ(2u, pool.GetIdleCount());
  EXPECT_EQ(0u, pool.GetActiveCount());

  // First slot first; then the second slot while the first is empty.
  CComPtr<IFiberSAXParser> c, d;
  ASSERT_EQ(S_OK, pool.Acquire("/c", &handler, &c.p));
  EXPECT_EQ(a.p, c.p);
  ASSERT_EQ(S_OK, pool.Acquire("/d", &handler, &d.p));
  EXPECT_EQ(b.p, d.p);
  // Acquire empties a slot but does not remove it, so two slots remain with no idle parser in
  // them.
  EXPECT_EQ(2u, pool.GetIdleSlotCount());
  EXPECT_EQ(0u, pool.GetIdleCount());

  // An idle parser forgot its handler and name; a new one gets them set.
  CStringA name("x");
  EXPECT_EQ(S_OK, c->GetPartName(&name));
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_EQ(E_PENDING, c->SetHandler(&handler));  // Acquire gave it the handler

  // This parser now goes into slot 0, the first empty one, though it came from slot 1. The second
  // release fills the other slot, and the number of slots stays at 2.
  ASSERT_EQ(S_OK, pool.Release("/d", d));
  EXPECT_EQ(1u, pool.GetIdleCount());
  EXPECT_EQ(2u, pool.GetIdleSlotCount());
  ASSERT_EQ(S_OK, pool.Release("/c", c));
  EXPECT_EQ(2u, pool.GetIdleSlotCount());
}

TEST_F(FiberSaxPool, AcquireAndReleaseCheckNamesAndState) {
  const std::string text = MakeDocument(10);
  SPackage package(BuildPackage(Interleave(text, {100, 200})));
  CSAXParserPool pool(&package.archive, m_main);
  CFixedDocument handler;
  ASSERT_EQ(S_OK, handler.SetPartName(kDoc));
  IFiberSAXParser* out = nullptr;
  EXPECT_EQ(E_INVALIDARG, pool.Acquire("", &handler, &out));
  EXPECT_EQ(E_INVALIDARG, pool.Acquire(nullptr, &handler, &out));
  EXPECT_EQ(E_POINTER, pool.Acquire("/a", &handler, nullptr));
  EXPECT_EQ(E_POINTER, pool.Acquire("/a", nullptr, &out));  // a parser needs a handler

  CComPtr<IFiberSAXParser> parser;
  ASSERT_EQ(S_OK, pool.Acquire(kDoc, &handler, &parser.p));
  // The pool knows active parsers by part name. An unknown name is refused, and the parser remains
  // active under its real one.
  EXPECT_EQ(E_FAIL, pool.Release("/never", parser));
  EXPECT_EQ(E_POINTER, pool.Release(kDoc, nullptr));
  EXPECT_EQ(E_INVALIDARG, pool.Release("", parser));

  // While its part is being parsed the parser stays out of the idle list.
  ASSERT_EQ(S_OK, parser->SetPartName(kDoc));
  bool flag = false;
  ASSERT_EQ(S_OK, parser->FeedPart(PieceName(0, false).c_str(), &flag));
  // The pool lets go of the parser even though it answers E_PENDING: it is neither active nor idle
  // afterwards, and the caller holds the only reference.
  EXPECT_EQ(E_PENDING, pool.Release(kDoc, parser));
  EXPECT_EQ(0u, pool.GetIdleCount());
  EXPECT_EQ(0u, pool.GetActiveCount());
  // Dropping the last reference completes the part from the archive.
  parser.Release();
  EXPECT_EQ(10u, Targets(handler).size());
}

TEST_F(FiberSaxPool, DestroyingThePoolReleasesParsersInEveryState) {
  const std::string text = MakeDocument(10);
  SPackage package(BuildPackage(Interleave(text, {100, 200})));
  // Both handlers are declared outside the block, as the pool's destruction still parses into the
  // active one.
  CFixedDocument idleHandler, activeHandler;
  ASSERT_EQ(S_OK, activeHandler.SetPartName(kDoc));
  {
    CSAXParserPool pool(&package.archive, m_main);
    IFiberSAXParser* idle = nullptr;
    ASSERT_EQ(S_OK, pool.Acquire("/idle", &idleHandler, &idle));
    ASSERT_EQ(S_OK, pool.Release("/idle", idle));
    // The pool keeps a reference of its own, so the idle parser lives on in its slot.
    idle->Release();
    IFiberSAXParser* active = nullptr;
    ASSERT_EQ(S_OK, pool.Acquire(kDoc, &activeHandler, &active));
    ASSERT_EQ(S_OK, active->SetPartName(kDoc));
    bool flag = false;
    ASSERT_EQ(S_OK, active->FeedPart(PieceName(0, false).c_str(), &flag));
    active->Release();  // only the pool holds it now, in the middle of its part
  }
  // Only the first 100 bytes were fed, so the full list of 10 shows that the rest was read while
  // the pool was destroyed.
  EXPECT_EQ(10u, Targets(activeHandler).size());
}

// ---------------------------------------------------------------------------
// The stream.

using FiberSaxStream = FiberTest;

// Two fibers take turns: the main one supplies a block and switches over, the other reads until
// the block is used up, and Read itself switches back to the main fiber. The local variables of
// the reading fiber survive each switch.
TEST_F(FiberSaxStream, ReadSwitchesBackUntilTheEndBlock) {
  CComPtr<IFiberSequentialStream> stream;
  stream.p = new CFiberSequentialStream(m_main);
  struct SContext {
    IFiberSequentialStream* stream;
    void* main;
    std::string got;
    int reads = 0;
    bool done = false;
  } context{stream, m_main, {}};
  void* fiber = CreateFiber(
      0,
      [](void* parameter) {
        auto* c = static_cast<SContext*>(parameter);
        // The buffer is smaller than the first block, so that one block needs several reads: six
        // bytes come as 4 and 2.
        char buffer[4];
        for (;;) {
          ULONG read = 0;
          if (FAILED(c->stream->Read(buffer, sizeof buffer, &read)) || read == 0) break;
          ++c->reads;
          c->got.append(buffer, read);
        }
        c->done = true;
        // The loop keeps the fiber function from returning even if the fiber is entered again.
        for (;;) SwitchToFiber(c->main);
      },
      &context);
  ASSERT_NE(nullptr, fiber);
  const char first[] = "abcdef";
  ASSERT_EQ(S_OK, stream->SetData(first, 6));
  SwitchToFiber(fiber);  // reads 4, 2, then waits
  EXPECT_EQ("abcdef", context.got);
  EXPECT_FALSE(context.done);
  ASSERT_EQ(S_OK, stream->SetData("gh", 2));
  SwitchToFiber(fiber);
  EXPECT_EQ("abcdefgh", context.got);
  // A block of length 0 with a non-null pointer marks the end of the input; a null pointer is
  // refused even with length 0.
  ASSERT_EQ(S_OK, stream->SetData("", 0));
  SwitchToFiber(fiber);
  EXPECT_TRUE(context.done);
  // The reads returned 4, 2 and 2 bytes; the final one with 0 bytes leaves the loop before it is
  // counted.
  EXPECT_EQ(3, context.reads);
  DeleteFiber(fiber);

  // Once ended, Read answers 0 bytes at once, even on the main fiber.
  char buffer[4];
  // The start value 7 shows that Read writes the 0 itself.
  ULONG read = 7;
  EXPECT_EQ(S_OK, stream->Read(buffer, sizeof buffer, &read));
  EXPECT_EQ(0u, read);
  // With data left it never switches.
  ASSERT_EQ(S_OK, stream->SetData("xy", 2));
  EXPECT_EQ(S_OK, stream->Read(buffer, 1, &read));
  EXPECT_EQ(1u, read);
  EXPECT_EQ(S_OK, stream->Read(buffer, 4, &read));
  EXPECT_EQ(1u, read);
  // Used up and not ended: the main fiber cannot wait for itself.
  EXPECT_EQ(E_PENDING, stream->Read(buffer, 4, &read));
}

TEST_F(FiberSaxStream, ArgumentsAndInterfaces) {
  CComPtr<IFiberSequentialStream> stream;
  stream.p = new CFiberSequentialStream();
  char buffer[4];
  ULONG read = 0;
  // Without a main fiber there is nothing to switch to, so an empty stream reports that it is
  // waiting.
  EXPECT_EQ(E_PENDING, stream->Read(buffer, 4, &read));  // no main fiber
  EXPECT_EQ(E_POINTER, stream->SetMainFiber(nullptr));
  ASSERT_EQ(S_OK, stream->SetMainFiber(m_main));
  EXPECT_EQ(E_POINTER, stream->Read(nullptr, 4, &read));
  EXPECT_EQ(E_POINTER, stream->Read(buffer, 4, nullptr));
  EXPECT_EQ(E_POINTER, stream->SetData(nullptr, 0));
  EXPECT_EQ(E_POINTER, stream->SetData(nullptr, 4));
  ULONG written = 0;
  EXPECT_EQ(E_NOTIMPL, stream->Write("a", 1, &written));

  for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IFiberSequentialStream}) {
    void* object = nullptr;
    EXPECT_EQ(S_OK, stream->QueryInterface(*iid, &object));
    // All three identities must give the same pointer, as the object is one and the same interface
    // chain.
    EXPECT_EQ(static_cast<IFiberSequentialStream*>(stream.p), object);
    // Gives back the reference of the query, so the smart pointer remains the only owner.
    stream->Release();
  }
  void* object = nullptr;
  EXPECT_EQ(E_NOINTERFACE, stream->QueryInterface(IID_IStream, &object));
  EXPECT_EQ(E_POINTER, stream->QueryInterface(IID_IUnknown, nullptr));
}

}  // namespace
