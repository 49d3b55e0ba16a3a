// Markup compatibility and namespaces: which content of AlternateContent is
// built, how unknown elements are skipped (by depth), and prefix scopes.
#include <string>

#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "ParserTestSupport.h"

using namespace Korv;
using namespace PageTest;

namespace {

// Parses small page strings and checks the result code, the built Canvas tree, the element
// counters and the state left behind. A body goes through Page into an SHandler, which parses it
// into an SDocument, and Shape then writes the tree as text, with R for the root and C for a
// Canvas. Xps supplies a namespace declaration with a leading space, so it can be spliced straight
// after a tag name. The last test also calls handler methods directly, outside a parse, to reach
// states that markup does not produce.
std::string Xps(const std::string& prefix) { return " xmlns:" + prefix + "=\"" + kXps + "\""; }

}  // namespace

TEST(MarkupCompat, ChoosesAndSkipsContent) {
  struct SRow {
    const char* name;
    // The body may use mc without declaring it, but xps is not bound by the page, so rows whose
    // Requires names xps must declare it themselves.
    std::string body;
    std::string shape;
    // The first four count start tags even inside skipped content, while canvas counts only what
    // is built. When the first of two Choices is taken, choice is 2 and fallback is 1, yet canvas
    // is 1.
    int alternate, choice, fallback, unknown, canvas;
    // The state once parsing has ended. Only the stray Fallback row differs: no AlternateContent
    // encloses it, so no end tag restores the earlier state.
    EMarkupCompatibilityState after = EMarkupCompatibilityState::Normal;
  };
  // The nested row shows both restores: one Canvas comes from the inner Choice, one follows the
  // inner AlternateContent, and one sits in an Unknown read through after the outer end, giving
  // R[CCC]. The Umbra row shows the depth rule: if skipping stopped at the end of Umbra, the next
  // Canvas would be built too and the shape would be R[CC].
  const SRow rows[] = {
      {"no markup compatibility: an unknown element is read through", "<Unknown><Canvas/></Unknown>", "R[C]", 0, 0, 0, 1, 1},
      {"the first taken Choice only",
       "<mc:AlternateContent" + Xps("xps") +
           "><mc:Choice Requires=\"xps\"><Canvas/></mc:Choice><mc:Choice Requires=\"xps\"><Canvas/><Canvas/>"
           "</mc:Choice><mc:Fallback><Canvas/><Canvas/><Canvas/></mc:Fallback></mc:AlternateContent>",
       "R[C]", 1, 2, 1, 0, 1},
      {"a Choice of an unknown prefix gives the Fallback",
       "<mc:AlternateContent xmlns:v=\"urn:other\"><mc:Choice Requires=\"v\"><Canvas/></mc:Choice>"
       "<mc:Fallback><Canvas/><Canvas/></mc:Fallback></mc:AlternateContent>",
       "R[CC]", 1, 1, 1, 0, 2},
      {"a Requires list is never satisfied",
       "<mc:AlternateContent" + Xps("xps") +
           "><mc:Choice Requires=\"xps v\"><Canvas/></mc:Choice><mc:Fallback><Canvas/><Canvas/></mc:Fallback>"
           "</mc:AlternateContent>",
       "R[CC]", 1, 1, 1, 0, 2},
      {"nested AlternateContent in a Fallback; states come back",
       "<mc:AlternateContent><mc:Choice Requires=\"none\"/><mc:Fallback>"
       "<mc:AlternateContent" + Xps("xps") + "><mc:Choice Requires=\"xps\"><Canvas/></mc:Choice>"
       "</mc:AlternateContent><Canvas/></mc:Fallback></mc:AlternateContent><Unknown><Canvas/></Unknown>",
       "R[CCC]", 2, 2, 1, 1, 3},
      {"a Fallback outside AlternateContent is skipped, then unknown elements are",
       "<mc:Fallback><Canvas/></mc:Fallback><Unknown><Canvas/></Unknown><Canvas/>", "R[C]", 0, 0, 1, 1, 1,
       EMarkupCompatibilityState::SkipUnknown},
      {"an AlternateContent start tag without attributes reads unknown elements through",
       "<mc:AlternateContent><Unknown><Canvas/></Unknown></mc:AlternateContent>", "R[C]", 1, 0, 0, 1, 1},
      {"an AlternateContent with attributes skips unknown elements",
       "<mc:AlternateContent mc:Ignorable=\"v\"><Unknown><Canvas/></Unknown><Canvas/></mc:AlternateContent>", "R[C]", 1, 0,
       0, 1, 1},
      // Skipping ends with the element that began it.
      {"a Choice not taken holding an unknown element, then a Canvas",
       "<mc:AlternateContent><mc:Choice Requires=\"none\"><Unknown/><Canvas/></mc:Choice>"
       "<mc:Fallback><Canvas/><Canvas/></mc:Fallback></mc:AlternateContent>",
       "R[CC]", 1, 1, 1, 1, 2},
      {"an unknown element with an unknown child is skipped whole",
       "<mc:AlternateContent mc:Ignorable=\"v\"><Unknown><Umbra/><Canvas/></Unknown><Canvas/></mc:AlternateContent>",
       "R[C]", 1, 0, 0, 2, 1},
      {"an unknown element with a same-named child is skipped whole",
       "<mc:AlternateContent mc:Ignorable=\"v\"><Unknown><Unknown/><Canvas/></Unknown><Canvas/></mc:AlternateContent>",
       "R[C]", 1, 0, 0, 2, 1},
      {"an AlternateContent inside skipped content builds nothing",
       "<mc:AlternateContent mc:Ignorable=\"v\"><Unknown><mc:AlternateContent" + Xps("xps") +
           "><mc:Choice Requires=\"xps\"><Canvas/></mc:Choice><mc:Fallback><Canvas/></mc:Fallback>"
           "</mc:AlternateContent><Canvas/></Unknown><Canvas/></mc:AlternateContent>",
       "R[C]", 2, 1, 1, 1, 1},
      {"a skipped Canvas leaves the scopes balanced",
       "<mc:AlternateContent><mc:Choice Requires=\"none\"><Canvas><Canvas/></Canvas></mc:Choice>"
       "</mc:AlternateContent><Canvas/>",
       "R[C]", 1, 1, 0, 0, 1},
  };
  for (const SRow& row : rows) {
    SDocument document;
    // A new document and handler for each row keep counters and state from carrying over.
    SHandler h(document, Page(row.body));
    // Skipped and unknown content is not an error, so every row expects S_OK.
    EXPECT_EQ(h.hr, S_OK) << row.name;
    EXPECT_EQ(Shape(h), row.shape) << row.name;
    EXPECT_EQ(h.Count(CounterAlternateContent), row.alternate) << row.name;
    EXPECT_EQ(h.Count(CounterChoice), row.choice) << row.name;
    EXPECT_EQ(h.Count(CounterFallback), row.fallback) << row.name;
    EXPECT_EQ(h.Count(CounterUnknownElement), row.unknown) << row.name;
    EXPECT_EQ(h.Count(CounterCanvas), row.canvas) << row.name;
    EXPECT_EQ(h->GetCompatibilityState(), row.after) << row.name;
  }
}

TEST(MarkupCompat, PrefixesFollowTheirElements) {
  SDocument document;
  // p is another namespace on the page and the XPS namespace inside the first
  // canvas only.
  const std::string page = Page(
      "<Canvas" + Xps("p") + "><p:Canvas/></Canvas><p:Canvas/>", " xmlns:p=\"urn:other\"");
  SHandler h(document, page);
  EXPECT_EQ(h.hr, S_OK);
  // The first p:Canvas resolves to a Canvas and nests; the second has p bound to urn:other, so it
  // builds nothing and counts as unknown. A binding that outlived its canvas would give R[C[C]C]
  // and no unknown element.
  EXPECT_EQ(Shape(h), "R[C[C]]");
  EXPECT_EQ(h.Count(CounterUnknownElement), 1);
  // The empty prefix is current again, so the p bound on the canvas has been dropped.
  EXPECT_EQ(h->XpsPrefixes().Current(), u"");
  EXPECT_EQ(h->CompatibilityPrefixes().Current(), u"mc");
  EXPECT_EQ(h->KeyPrefixes().Current(), u"x");
}

TEST(MarkupCompat, AnMcPrefixThatBeginsLikeAnElement) {
  SDocument document;
  // Written out in full because the prefix has to be MC here. Its capital M is also the first
  // letter of MatrixTransform.
  const std::string page = std::string("<FixedPage xmlns=\"") + kXps + "\" xmlns:MC=\"" + kMc +
                           "\" Width=\"1\" Height=\"1\"><MC:AlternateContent" + Xps("xps") +
                           "><MC:Choice Requires=\"xps\"><Canvas/></MC:Choice><MC:Fallback><Canvas/><Canvas/>"
                           "</MC:Fallback></MC:AlternateContent></FixedPage>";
  SHandler h(document, page);
  EXPECT_EQ(h.hr, S_OK);
  EXPECT_EQ(Shape(h), "R[C]");
  EXPECT_EQ(h.Count(CounterChoice), 1);
  // The Fallback is counted although its two canvases are skipped.
  EXPECT_EQ(h.Count(CounterFallback), 1);
}

TEST(MarkupCompat, DeclarationFaults) {
  SDocument document;
  // The reader itself refuses a prefix declared with an empty value.
  SHandler empty(document, Page("<Canvas xmlns:q=\"\"/>"));
  EXPECT_EQ(empty.hr, HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
  SHandler unknownValue(document, Page("<Canvas xmlns:q=\"urn:x\"/>"));
  // An unfamiliar namespace is accepted as long as its value is not empty.
  EXPECT_EQ(unknownValue.hr, S_OK);
  // AlternateContent ends with nothing saved only if the state stack is
  // broken: a stray end is refused, not read past.
  SDocument other;
  SHandler h(other, Dictionary(""));
  EXPECT_EQ(ParserTest::Catch([&] { h->EndAlternateContent(); }).hr, E_UNEXPECTED);
  // Dropping declarations when none are saved is refused in the same way. Each call has its own
  // Catch, so the first failure does not prevent the second check.
  EXPECT_EQ(ParserTest::Catch([&] { h->DropNamespaceDeclarations(0); }).hr, E_UNEXPECTED);
}
