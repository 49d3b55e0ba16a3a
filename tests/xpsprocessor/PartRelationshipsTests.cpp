// The relationships of one source part: parsing in pieces or by name, the
// resources built from them, and the states that decide what a client may
// change.
#include <gtest/gtest.h>

#include "CXPSPartImage.h"
#include "CXPSPartRelationships.h"
#include "ProviderTestSupport.h"
#include "atl/CComBSTR.h"

using namespace Korv;
using namespace KorvTest;

namespace {

const char kPage[] = "/Documents/1/Pages/1.fpage";
// Written without the leading slash, in the form the package entries use. Feed takes part names,
// so the slash is put in front when the pieces are named.
const char kPageRels[] = "Documents/1/Pages/_rels/1.fpage.rels";

// A package whose first page names resources of every kind, some missing.
Entries ResourcePackage() {
  Entries entries = ReferenceOrderPackage(1, 1);
  // Replaces the content type list, which is expected to be the first entry. The overrides name
  // parts whose extension does not settle their type: the two .xml resources differ only by what
  // is listed here.
  entries[0].second = ContentTypesXml({{"/Resources/ticket.xml", "application/vnd.ms-printing.printticket+xml"},
                                       {"/Documents/1/Pages/2.fpage", "application/vnd.ms-package.xps-fixedpage+xml"},
                                       {"/Resources/story.xml", "application/vnd.ms-package.xps-storyfragments+xml"}});
  // Relative targets are resolved against /Documents/1/Pages/, so ../../../Resources/a.ttf means
  // /Resources/a.ttf and 2.fpage means the page beside the source. ticket.xml is listed both as a
  // resource and as a print ticket. only.ttf is listed only as a restricted font, so it must not
  // turn up among the resources.
  entries.emplace_back(kPageRels, RelsXml({{"../../../Resources/a.ttf", kRequiredResourceType},
                                           {"../../../Resources/B.png#frag", kRequiredResourceType},
                                           {"/Resources/c.icc", kRequiredResourceType},
                                           {"/Resources/d.dict", kRequiredResourceType},
                                           {"/Resources/missing.png", kRequiredResourceType},
                                           {"/Resources/ticket.xml", kRequiredResourceType},
                                           {"2.fpage", kRequiredResourceType},
                                           {"/Resources/story.xml", kRequiredResourceType},
                                           {"/Resources/none.xml", kPrintTicketType},
                                           {"/Resources/ticket.xml", kPrintTicketType},
                                           {"/Resources/t.png", kThumbnailType},
                                           {"/Resources/only.ttf", kRestrictedFontType}}));
  // missing.png and none.xml are left out on purpose: one is a resource with no part behind it,
  // the other a first print ticket that has to be passed over.
  for (const char* name : {"Resources/a.ttf", "Resources/B.png", "Resources/c.icc", "Resources/d.dict",
                           "Resources/ticket.xml", "Documents/1/Pages/2.fpage", "Resources/story.xml",
                           "Resources/t.png", "Resources/only.ttf"}) {
    entries.emplace_back(name, std::string("bytes of ") + name);
  }
  return entries;
}

// Names a part by the first interface it answers. IPartBase must stay last, because fonts, images,
// pages and the other kinds answer it too and would all be called generic.
std::string KindOf(IUnknown* part) {
  if (part == nullptr) return "none";
  const std::pair<const IID*, const char*> kinds[] = {
      {&IID_IPartFont2, "font"},          {&IID_IPartImage, "image"},
      {&IID_IPartColorProfile, "profile"}, {&IID_IPartResourceDictionary, "dictionary"},
      {&IID_IPartPrintTicket, "ticket"},  {&IID_IFixedPage, "page"},
      {&IID_IPartBase, "generic"}};
  for (const auto& [iid, name] : kinds) {
    CComPtr<IUnknown> answer;
    if (SUCCEEDED(part->QueryInterface(*iid, reinterpret_cast<void**>(&answer)))) return name;
  }
  return "unknown";
}

std::vector<std::string> Walk(IXPSPartRelationships* relationships) {
  std::vector<std::string> lines;
  CComPtr<IXpsPartIterator> iterator;
  EXPECT_EQ(S_OK, relationships->GetXpsPartIterator(&iterator));
  // EXPECT does not stop the test, so a failed call has to leave here before the null iterator is
  // used.
  if (iterator == nullptr) return lines;
  for (; !iterator->IsDone(); iterator->Next()) {
    CComBSTR uri;
    CComPtr<IUnknown> part;
    EXPECT_EQ(S_OK, iterator->Current(&uri, &part));
    // An entry without a part yields an empty URI and a null pointer, which gives the line " none"
    // with its leading blank.
    lines.push_back(std::string(CStringA(CStringW(uri.View())).GetString()) + " " + KindOf(part));
  }
  return lines;
}

class PartRelationshipsTest : public FiberTest {
 protected:
  // Has to be called before Make, which reads its sources from m_services.
  void Open(const Entries& entries) { m_services = std::make_unique<SPackageServices>(entries, m_main); }
  CComPtr<IXPSPartRelationships> Make(const char* name, bool randomAccess) {
    CComPtr<IXPSPartRelationships> relationships;
    const SPartSources sources = m_services->Sources();
    EXPECT_EQ(S_OK, CXPSPartRelationships::Create(name, randomAccess, &sources, &relationships));
    return relationships;
  }
  // GetState is reached through the concrete class, so the interface pointer is cast down.
  static EPartRelationshipsState State(IXPSPartRelationships* relationships) {
    return static_cast<CXPSPartRelationships*>(relationships)->GetState();
  }
  // The pieces of the first page's relationships part, fed in stream order.
  void FeedInPieces(IXPSPartRelationships* relationships, int pieces) {
    bool lost = false;
    for (int i = 0; i < pieces; ++i) {
      // With three pieces the names end in /[0].piece, /[1].piece and /[2].last.piece. The .last
      // marks the end of the part, and without it the object would stay in the parsing state.
      const std::string piece = std::string("/") + kPageRels + "/[" + std::to_string(i) + "]" +
                                (i + 1 == pieces ? ".last" : "") + ".piece";
      // A failed ASSERT leaves only this helper, not the test that called it.
      ASSERT_EQ(S_OK, relationships->Feed(kPage, piece.c_str(), &lost));
      EXPECT_FALSE(lost);
    }
  }
  // Swaps the whole relationships entry for pieces cut at the given offsets; two cuts make three
  // pieces. The text is copied before the erase destroys it, and the loop breaks at once because
  // changing the vector invalidates the iterator. The package is taken by value, so the caller's
  // copy stays whole.
  static Entries WithRelsInPieces(Entries entries, const std::vector<std::size_t>& cuts) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->first != kPageRels) continue;
      const std::string rels = it->second;
      entries.erase(it);
      AppendPieces(entries, kPageRels, rels, cuts);
      break;
    }
    return entries;
  }
  // The services were built on m_main, which belongs to the base fixture, so they go first.
  void TearDown() override {
    m_services.reset();
    FiberTest::TearDown();
  }
  std::unique_ptr<SPackageServices> m_services;
};

// In iterator order, with case ignored, so B.png falls between a.ttf and c.icc. The " none" line
// is missing.png: the entry keeps its place in the order although no part could be made for it.
const std::vector<std::string> kExpectedResources = {
    "/Documents/1/Pages/2.fpage page", "/Resources/a.ttf font",       "/Resources/B.png image",
    "/Resources/c.icc profile",        "/Resources/d.dict dictionary", " none",
    "/Resources/story.xml generic",    "/Resources/ticket.xml ticket"};

TEST_F(PartRelationshipsTest, PiecesInStreamOrderAndLoadAllGiveTheSameResources) {
  Open(WithRelsInPieces(ResourcePackage(), {150, 700}));
  CComPtr<IXPSPartRelationships> streamed = Make(kPage, false);
  FeedInPieces(streamed, 3);
  // The last piece completes parsing but does not settle the object.
  EXPECT_EQ(PartRelationships_Parsed, State(streamed));
  const std::vector<std::string> fromPieces = Walk(streamed);
  EXPECT_EQ(kExpectedResources, fromPieces);
  // Nothing is fed to this one. It finds the relationships part by its name, must produce the same
  // list, and is settled once it has been walked.
  CComPtr<IXPSPartRelationships> byName = Make(kPage, true);
  EXPECT_EQ(fromPieces, Walk(byName));
  EXPECT_EQ(PartRelationships_Settled, State(byName));
}

TEST_F(PartRelationshipsTest, ResourceKeysLookupsAndPrintTicketAndThumbnail) {
  Open(ResourcePackage());
  CComPtr<IXPSPartRelationships> relationships = Make(kPage, true);
  CComPtr<IUnknown> part;
  // The relationship's target was B.png#frag. The fragment is gone both from the key used here and
  // from the URI the part reports.
  ASSERT_EQ(S_OK, relationships->GetPagePart(u"/Resources/B.png", &part));
  CComBSTR uri;
  CComPtr<IPartBase> base;
  ASSERT_EQ(S_OK, part->QueryInterface(IID_IPartBase, reinterpret_cast<void**>(&base)));
  ASSERT_EQ(S_OK, base->GetUri(&uri));
  EXPECT_EQ(u"/Resources/B.png", uri.View());
  CComPtr<IPartImage> image;
  ASSERT_EQ(S_OK, part->QueryInterface(IID_IPartImage, reinterpret_cast<void**>(&image)));
  CComBSTR type;
  ASSERT_EQ(S_OK, image->GetImageProperties(&type));
  EXPECT_EQ(u"image/png", type.View());
  part.Release();
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), relationships->GetPagePart(u"/Resources/missing.png", &part));
  // Lookup distinguishes case although the iterator's order ignores it first, so b.png does not
  // find B.png.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), relationships->GetPagePart(u"/Resources/b.png", &part));
  // The file is in the package, but a restricted font relationship alone does not make it a page
  // resource.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), relationships->GetPagePart(u"/Resources/only.ttf", &part));
  CComPtr<IPartPrintTicket> ticket;
  ASSERT_EQ(S_OK, relationships->GetPrintTicket(&ticket));
  CComPtr<IPartBase> ticketBase;
  ticket->QueryInterface(IID_IPartBase, reinterpret_cast<void**>(&ticketBase));
  uri.Empty();
  ticketBase->GetUri(&uri);
  EXPECT_EQ(u"/Resources/ticket.xml", uri.View()) << "the first print ticket that exists";
  CComPtr<IPartThumbnail> thumbnail;
  ASSERT_EQ(S_OK, relationships->GetThumbnail(&thumbnail));
  type.Empty();
  ASSERT_EQ(S_OK, thumbnail->GetThumbnailProperties(&type));
  EXPECT_EQ(u"image/png", type.View());
}

TEST_F(PartRelationshipsTest, ThumbnailWithoutContentTypeFailsTheBuild) {
  Entries entries = ReferenceOrderPackage(1, 1);
  // The part exists, but the package gives no content type for it. The thumbnail is then reported
  // as not found and the pointer stays null.
  entries.emplace_back(kPageRels, RelsXml({{"/Resources/t.thumb", kThumbnailType}}));
  entries.emplace_back("Resources/t.thumb", "thumbnail bytes");
  Open(entries);
  CComPtr<IXPSPartRelationships> relationships = Make(kPage, true);
  CComPtr<IPartThumbnail> thumbnail;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), relationships->GetThumbnail(&thumbnail));
  EXPECT_EQ(nullptr, thumbnail.p);
}

TEST_F(PartRelationshipsTest, PageWithoutRelationshipsPartSettlesEmpty) {
  Open(ReferenceOrderPackage(1, 1));
  CComPtr<IXPSPartRelationships> relationships = Make(kPage, true);
  CComPtr<IUnknown> part;
  // Having no relationships part is not an error of its own. The lookup gives the ordinary not
  // found answer, and the object settles with an empty map.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), relationships->GetPagePart(u"/Resources/a.png", &part));
  EXPECT_EQ(PartRelationships_Settled, State(relationships));
  EXPECT_TRUE(Walk(relationships).empty());
}

TEST_F(PartRelationshipsTest, ChangesOnlyBeforeParsingOrOnceSettled) {
  Open(WithRelsInPieces(ResourcePackage(), {150, 700}));
  CComPtr<IUnknown> image;
  image.p = static_cast<IPartImage*>(new CXPSPartImage("/Resources/new.png", nullptr, nullptr));
  {
    // State 0: a change settles the object.
    CComPtr<IXPSPartRelationships> fresh = Make(kPage, false);
    EXPECT_EQ(S_OK, fresh->SetPagePart(image));
    EXPECT_EQ(PartRelationships_Settled, State(fresh));
    // Deleting a resource that is not there succeeds.
    EXPECT_EQ(S_OK, fresh->DeleteResource(u"/Resources/nothing.png"));
  }
  CComPtr<IXPSPartRelationships> relationships = Make(kPage, false);
  bool lost = false;
  // One piece of three leaves the object in the middle of parsing, where both kinds of change are
  // refused.
  ASSERT_EQ(S_OK, relationships->Feed(kPage, (std::string("/") + kPageRels + "/[0].piece").c_str(), &lost));
  EXPECT_EQ(PartRelationships_Parsing, State(relationships));
  EXPECT_EQ(E_FAIL, relationships->SetPagePart(image));
  EXPECT_EQ(E_FAIL, relationships->DeleteResource(u"/Resources/a.ttf"));
  // While parsing, a feed for another source part is an error. The same call succeeds further
  // down, once parsing is complete, because by then Feed ignores its input.
  EXPECT_EQ(E_INVALIDARG, relationships->Feed("/Other/1.fpage", "/Other/_rels/1.fpage.rels", &lost));
  for (int i = 1; i <= 2; ++i) {
    const std::string piece =
        std::string("/") + kPageRels + "/[" + std::to_string(i) + "]" + (i == 2 ? ".last" : "") + ".piece";
    ASSERT_EQ(S_OK, relationships->Feed(kPage, piece.c_str(), &lost));
  }
  EXPECT_EQ(PartRelationships_Parsed, State(relationships));
  EXPECT_EQ(E_FAIL, relationships->SetPagePart(image));
  EXPECT_EQ(E_FAIL, relationships->DeleteResource(u"/Resources/a.ttf"));
  EXPECT_EQ(S_OK, relationships->Feed("/Other/1.fpage", "/Other/_rels/1.fpage.rels", &lost)) << "parsed: nothing";
  // Parsed alone is not enough for changes. After the switch to random access, the next lookup
  // settles the object, and the two calls refused above then succeed.
  ASSERT_EQ(S_OK, relationships->SetRandomAccess());
  CComPtr<IPartPrintTicket> ticket;
  ASSERT_EQ(S_OK, relationships->GetPrintTicket(&ticket));
  EXPECT_EQ(PartRelationships_Settled, State(relationships));
  EXPECT_EQ(S_OK, relationships->SetPagePart(image));
  // The fragment is dropped for deletion as it is for lookup, so a.ttf is the entry that goes.
  EXPECT_EQ(S_OK, relationships->DeleteResource(u"/Resources/a.ttf#x"));
  CComPtr<IUnknown> part;
  EXPECT_EQ(S_OK, relationships->GetPagePart(u"/Resources/new.png", &part));
  part.Release();
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), relationships->GetPagePart(u"/Resources/a.ttf", &part));
  EXPECT_EQ(S_OK, relationships->LoadAll(kPage)) << "settled: nothing";
}

TEST_F(PartRelationshipsTest, ArgumentChecks) {
  Open(ReferenceOrderPackage(1, 1));
  CComPtr<IXPSPartRelationships> relationships = Make(kPage, false);
  bool lost = false;
  EXPECT_EQ(E_INVALIDARG, relationships->Feed("", "/x.rels", &lost));
  EXPECT_EQ(E_INVALIDARG, relationships->Feed(kPage, "", &lost));
  EXPECT_EQ(E_POINTER, relationships->Feed(kPage, "/x.rels", nullptr));
  EXPECT_EQ(E_INVALIDARG, relationships->LoadAll(""));
  // The object was made for kPage and refuses to load the relationships of another part.
  EXPECT_EQ(E_INVALIDARG, relationships->LoadAll("/Other/1.fpage"));
  EXPECT_EQ(E_POINTER, relationships->GetPagePart(u"/a", nullptr));
  EXPECT_EQ(E_POINTER, relationships->GetPrintTicket(nullptr));
  EXPECT_EQ(E_POINTER, relationships->GetThumbnail(nullptr));
  EXPECT_EQ(E_POINTER, relationships->GetXpsPartIterator(nullptr));
  EXPECT_EQ(E_POINTER, relationships->SetPagePart(nullptr));
  SPartNameList list;
  // Nothing has been fed or loaded yet, so there are no targets to give.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), relationships->GetTargets(&list));
}

TEST(PartRelationshipsNames, RelationshipsPartNames) {
  // The name is split at its last slash, _rels/ goes in between and .rels at the end: /P/1.fpage
  // becomes /P/ + _rels/ + 1.fpage + .rels. For the package root the file name is empty, which
  // leaves /_rels/.rels.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/_rels/.rels"},
      {"/P/1.fpage", "/P/_rels/1.fpage.rels"},
      {"/FixedDocumentSequence.fdseq", "/_rels/FixedDocumentSequence.fdseq.rels"},
  };
  for (const auto& [part, rels] : cases) {
    CStringA name;
    EXPECT_EQ(S_OK, CXPSPartRelationships::GetRelsPartName(CStringA(part), &name));
    EXPECT_STREQ(rels, name.GetString());
  }
  CStringA name;
  // With an empty source name the answer is E_PENDING, not an invalid argument.
  EXPECT_EQ(E_PENDING, CXPSPartRelationships::GetRelsPartName(CStringA(""), &name));
}

TEST(PartRelationshipsNoSource, AnswersFromWhatWasSet) {
  CComPtr<IXPSPartRelationships> relationships;
  ASSERT_EQ(S_OK, CXPSPartRelationships::Create("/P/1.fpage", true, nullptr, &relationships));
  // With null sources there is nothing to read, so the object is settled from the start. Feed,
  // LoadAll and EndParse then succeed without adding anything, and only what is set can be found.
  EXPECT_EQ(PartRelationships_Settled, static_cast<CXPSPartRelationships*>(relationships.p)->GetState());
  bool lost = false;
  EXPECT_EQ(S_OK, relationships->Feed("/P/1.fpage", "/P/_rels/1.fpage.rels", &lost));
  EXPECT_EQ(S_OK, relationships->LoadAll("/P/1.fpage"));
  EXPECT_EQ(S_OK, relationships->EndParse());
  CComPtr<IPartPrintTicket> ticket;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), relationships->GetPrintTicket(&ticket));
  CComPtr<IUnknown> image;
  image.p = static_cast<IPartImage*>(new CXPSPartImage("/P/a.png", nullptr, nullptr));
  EXPECT_EQ(S_OK, relationships->SetPagePart(image));
  CComPtr<IUnknown> part;
  EXPECT_EQ(S_OK, relationships->GetPagePart(u"/P/a.png", &part));
  CComPtr<IUnknown> notAPart;
  // A relationships object is a valid COM object but not a part, so SetPagePart turns it away with
  // E_NOINTERFACE. The cast goes through its interface to reach IUnknown.
  notAPart.p = static_cast<IUnknown*>(static_cast<IXPSPartRelationships*>(
      new CXPSPartRelationships("/x", true, nullptr)));
  EXPECT_EQ(E_NOINTERFACE, relationships->SetPagePart(notAPart));
}

}  // namespace
