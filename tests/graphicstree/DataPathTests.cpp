// Path data: geometry sharing, appends, transformed copies, fill rules, clones
// and the flag queries.
#include <functional>
#include <random>
#include <utility>

#include "CDataPath.h"
#include "CGlyphPlacementBlock.h"
#include "CGlyphPlacementPath.h"
#include "PathStrokeTestSupport.h"

namespace Korv::Testing {
namespace {

// Exercises the two kinds of path object behind IDataPath, the stand-alone data path and the glyph
// outline placed in a block, and mostly asks who holds the point buffer. Setting, appending to an
// empty path and cloning share one buffer by pointer, while a transformed copy is a new buffer. A
// block is created for a fixed number of outlines, filled through Add and then released by its
// creator, after which the outlines keep it alive. Reference counts and the number of live objects
// are compared before and after a step, so baselines must be taken at the right moment.
class DataPath : public GraphicsTreeTest {};

// Four types but only three points, as the closing segment carries none. No segment has a
// not-filled or not-stroked flag, so both flag queries answer FALSE for it.
const std::vector<SSegment> kSquare = {
    {SegmentMove, {0, 0}}, {SegmentLine, {4, 0}}, {SegmentLine, {4, 4}}, {SegmentClose, {}}};

TEST_F(DataPath, FillRuleStartsUnsetAndRefusesValuesAboveOne) {
  CComPtr<IDataPath> path = MakeDataPath(factory, MakeGeometry(0, kSquare), 2);
  // 2 is what reads back while no rule has been set. It can be read but not set, as the second row
  // below shows.
  EXPECT_EQ(path->GetFillRule(), 2u);
  struct SRow {
    UINT set;
    HRESULT expected;
    UINT after;
  } rows[] = {{1, S_OK, 1}, {2, E_INVALIDARG, 1}, {0, S_OK, 0}, {7, E_INVALIDARG, 0}, {0xFFFFFFFFu, E_INVALIDARG, 0}};
  // The rows act on one path in order, so a refused value must leave the rule of the row before: 2
  // is refused and 1 stays, then 7 is refused and 0 stays.
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.set);
    EXPECT_EQ(path->SetFillRule(row.set), row.expected);
    EXPECT_EQ(path->GetFillRule(), row.after);
  }
}

TEST_F(DataPath, NullArgumentsAndMissingGeometry) {
  CComPtr<IDataPath> fresh;
  fresh.Attach(new CDataPath(factory));
  IPointBuffer* out = reinterpret_cast<IPointBuffer*>(1);
  const CTransformT<double> m;
  EXPECT_EQ(fresh->GetGeometry(nullptr), E_POINTER);
  EXPECT_EQ(fresh->GetGeometry(&out), E_PENDING);
  // Null arguments are reported ahead of the missing geometry: the same path answers E_PENDING
  // once both arguments are valid.
  EXPECT_EQ(fresh->GetTransformedGeometry(nullptr, &out), E_POINTER);
  EXPECT_EQ(fresh->GetTransformedGeometry(&m, nullptr), E_POINTER);
  EXPECT_EQ(fresh->GetTransformedGeometry(&m, &out), E_PENDING);
  EXPECT_EQ(fresh->SetGeometry(nullptr), E_POINTER);
  EXPECT_EQ(fresh->AppendGeometry(nullptr), E_POINTER);
  EXPECT_EQ(fresh->Clone(nullptr), E_POINTER);
  // These queries return a flag and no result code, so a path without geometry answers FALSE
  // instead of failing.
  EXPECT_FALSE(fresh->HasUnstrokedSegments());
  EXPECT_FALSE(fresh->HasUnfilledFigures());
  // Taken before the refused Clone, so a half-made copy that was not released would show in the
  // count.
  const long before = LiveObjects();
  IDataPath* copy = nullptr;
  EXPECT_EQ(fresh->Clone(&copy), E_POINTER) << "no geometry to share";
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(LiveObjects(), before);
  EXPECT_THROW(CDataPath(nullptr), CException);
}

// The buffer handed to readers without a reference: the tree's own paths give
// theirs as they hold it, any other kind is asked and the reference kept in
// the caller's holder; what GetGeometry would refuse is thrown.
TEST_F(DataPath, HeldGeometryTakesNoReferenceFromTheTreesOwnPaths) {
  CComPtr<IPointBuffer> buffer = MakeGeometry(1, kSquare);
  // Release returns the count that remains, so the pair reads the current number of references
  // without changing it.
  const auto references = [&] {
    buffer.p->AddRef();
    return buffer.p->Release();
  };
  struct SRow {
    const char* name;
    bool own;          // a CDataPath, else a data path of another kind
    bool withBuffer;
    HRESULT thrown;    // S_OK: the buffer is given
    ULONG heldExtra;   // references the holder keeps meanwhile
  } rows[] = {
      {"own, with a buffer", true, true, S_OK, 0},
      {"own, without", true, false, E_PENDING, 0},
      {"other kind, with a buffer", false, true, S_OK, 1},
      {"other kind, without", false, false, E_PENDING, 0},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IDataPath> path;
    if (row.own) {
      path.Attach(new CDataPath(factory));
    } else {
      path.Attach(new CFakeDataPath());
    }
    if (row.withBuffer) { ASSERT_EQ(path->SetGeometry(buffer), S_OK); }
    // Read after SetGeometry, so the path's own reference is already in the baseline and only what
    // HeldGeometry adds is measured.
    const ULONG before = references();
    CComPtr<IPointBuffer> hold;
    HRESULT thrown = S_OK;
    IPointBuffer* given = nullptr;
    try {
      given = CDataPath::HeldGeometry(path, hold);
    } catch (const CException& e) {
      thrown = e.hr;
    }
    EXPECT_EQ(thrown, row.thrown);
    EXPECT_EQ(given, row.thrown == S_OK ? buffer.p : nullptr);
    // The holder is filled only for the other kind, whose buffer comes with a reference that
    // someone must keep. For the tree's own paths it stays empty, and the pointer is good only
    // while the path keeps its buffer.
    EXPECT_EQ(hold.p, row.heldExtra != 0 ? buffer.p : nullptr);
    EXPECT_EQ(references(), before + row.heldExtra);
    // Releasing the holder must bring the count back to the baseline in every row, including those
    // where nothing was taken.
    hold.Release();
    EXPECT_EQ(references(), before);
  }
  CComPtr<IPointBuffer> hold;
  EXPECT_THROW(CDataPath::HeldGeometry(nullptr, hold), CException);
}

// OwnGeometry knows the tree's own kinds (data paths and glyph outlines) and
// gives their buffer as they hold it; other kinds are left to GetGeometry.
// HeldGeometry takes no reference from a glyph outline either.
TEST_F(DataPath, OwnGeometryGivesTheBufferOfTheTreesOwnKindsWithoutAReference) {
  CComPtr<IPointBuffer> buffer = MakeGeometry(0, kSquare);
  const auto references = [&] {
    buffer.p->AddRef();
    return buffer.p->Release();
  };
  enum EKind { kData, kDataEmpty, kGlyph, kOther };
  struct SRow {
    const char* name;
    EKind kind;
    bool own;
    bool given;  // the buffer comes back (else null)
  } rows[] = {
      {"data path", kData, true, true},
      {"data path without a buffer", kDataEmpty, true, false},
      {"glyph outline", kGlyph, true, true},
      {"other kind", kOther, false, false},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IDataPath> path;
    if (row.kind == kData || row.kind == kDataEmpty) {
      path.Attach(new CDataPath(factory));
      if (row.kind == kData) { ASSERT_EQ(path->SetGeometry(buffer), S_OK); }
    } else if (row.kind == kGlyph) {
      // The block has room for one outline. The creator's reference is dropped right after Add, so
      // from here on the outline alone keeps the block alive.
      CGlyphPlacementBlock* block = CGlyphPlacementBlock::Create(1);
      path = block->Add(buffer, CTransformT<double>(2, 0, 0, 2, 1, 1), 1);
      block->Release();
    } else {
      path.Attach(new CFakeDataPath());
      ASSERT_EQ(path->SetGeometry(buffer), S_OK);
    }
    const ULONG before = references();
    // Starts at a non-null value, so the data path without a buffer passes only if null is
    // actually written.
    IPointBuffer* geometry = reinterpret_cast<IPointBuffer*>(1);
    EXPECT_EQ(CDataPath::OwnGeometry(path, &geometry), row.own);
    // The pointer is checked only when the answer is true; for another kind the test expects
    // nothing of it.
    if (row.own) { EXPECT_EQ(geometry, row.given ? buffer.p : nullptr); }
    EXPECT_EQ(references(), before);
    if (row.kind == kGlyph) {
      CComPtr<IPointBuffer> hold;
      EXPECT_EQ(CDataPath::HeldGeometry(path, hold), buffer.p);
      // An empty holder means the outline's buffer was given without a reference, as for the
      // tree's own data paths.
      EXPECT_EQ(hold.p, nullptr);
      EXPECT_EQ(references(), before);
    }
  }
}

// An outline added with the caller's reference takes it over: the buffer's
// count is as before, and the holder is empty. Refused arguments and a full
// block leave the reference with the caller.
TEST_F(DataPath, GlyphPlacementBlocksTakeOverTheReferenceTheyAreHanded) {
  CComPtr<IPointBuffer> geometry = MakeGeometry(0, kSquare);
  const auto references = [&] {
    geometry.p->AddRef();
    return geometry.p->Release();
  };
  const CTransformT<double> placement(0.5, 0, 0, -0.5, 10, 20);
  // Read before the block exists, so the count must come back to this value once the last outline
  // is gone.
  const ULONG before = references();
  CGlyphPlacementBlock* block = CGlyphPlacementBlock::Create(1);
  struct SRow {
    const char* name;
    bool null;
    UINT rule;
  } refused[] = {{"null geometry", true, 1}, {"rule above 1", false, 2}};
  for (const SRow& row : refused) {
    SCOPED_TRACE(row.name);
    // Constructing the holder from a raw pointer takes a reference, which is the one offered to
    // Add and the + 1 expected below.
    CComPtr<IPointBuffer> handed = row.null ? nullptr : geometry.p;
    EXPECT_THROW(block->Add(std::move(handed), placement, row.rule), CException);
    // std::move by itself takes nothing away. That the holder still has its pointer after the
    // exception shows that the arguments are checked before the reference is taken over.
    EXPECT_EQ(handed.p, row.null ? nullptr : geometry.p);
    EXPECT_EQ(references(), before + (row.null ? 0 : 1));
  }
  CComPtr<IPointBuffer> handed = geometry.p;
  EXPECT_EQ(references(), before + 1);
  CComPtr<IDataPath> outline = block->Add(std::move(handed), placement, 1);
  EXPECT_EQ(handed.p, nullptr);
  // Still one above the baseline: the reference moved from the holder into the outline, with no
  // AddRef left over.
  EXPECT_EQ(references(), before + 1) << "the outline holds the reference it was handed";
  CComPtr<IPointBuffer> more = geometry.p;
  EXPECT_THROW(block->Add(std::move(more), placement, 1), CException) << "the block is full";
  EXPECT_EQ(more.p, geometry.p);
  // The refused reference still belongs to this holder and would spoil the final count if it were
  // kept.
  more.Release();
  // Gives up the creator's reference. The reads below work because the outline keeps the block
  // alive.
  block->Release();
  CComPtr<IPointBuffer> given;
  ASSERT_EQ(outline->GetGeometry(&given), S_OK);
  EXPECT_EQ(given.p, geometry.p);
  given.Release();
  EXPECT_TRUE(SameMatrix(outline->GetTransform(), placement));
  EXPECT_EQ(outline->GetFillRule(), 1u);
  outline.Release();
  // Releasing the last outline frees the block, and with it the geometry reference it had taken
  // over.
  EXPECT_EQ(references(), before);
}

// Outlines of one run share the block's count; outlines of two runs, data
// paths and null do not.
TEST_F(DataPath, GlyphOutlinesShareACountOnlyWithinTheirRun) {
  CComPtr<IPointBuffer> geometry = MakeGeometry(0, kSquare);
  const CTransformT<double> placement(0.5, 0, 0, -0.5, 10, 20);
  // Two places for the outlines of one run and a single place for the other run, so both blocks
  // end up full.
  CGlyphPlacementBlock* one = CGlyphPlacementBlock::Create(2);
  CGlyphPlacementBlock* other = CGlyphPlacementBlock::Create(1);
  CComPtr<IDataPath> a = one->Add(geometry, placement, 1);
  CComPtr<IDataPath> b = one->Add(geometry, placement, 0);
  CComPtr<IDataPath> c = other->Add(geometry, placement, 1);
  // Both creators' references go before the comparisons, which leaves the blocks held by a, b and
  // c alone.
  one->Release();
  other->Release();
  CComPtr<IDataPath> data = MakeDataPath(factory, MakeGeometry(0, kSquare), 1);
  // Mixed pairs appear in both orders, since either argument may be the one that is no glyph
  // outline. A data path compared with itself gives false: being the same object is not enough, it
  // must belong to a block.
  struct SRow {
    const char* name;
    IDataPath* first;
    IDataPath* second;
    bool shared;
  } rows[] = {
      {"same outline", a, a, true},      {"same run", a, b, true},        {"same run, turned", b, a, true},
      {"two runs", a, c, false},         {"outline and data path", a, data, false},
      {"data path and outline", data, a, false}, {"data paths", data, data, false},
      {"null first", nullptr, a, false}, {"null second", a, nullptr, false},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CGlyphPlacementPath::ShareCount(row.first, row.second), row.shared);
  }
}

TEST_F(DataPath, AppendOnAnEmptyPathTakesTheBuffer) {
  CComPtr<IDataPath> fresh;
  fresh.Attach(new CDataPath(factory));
  CComPtr<IPointBuffer> geometry = MakeGeometry(1, kSquare);
  ASSERT_EQ(fresh->AppendGeometry(geometry), S_OK);
  CComPtr<IPointBuffer> held;
  ASSERT_EQ(fresh->GetGeometry(&held), S_OK);
  // The same pointer, not equal contents: the path takes the buffer itself, so the caller and the
  // path go on sharing it.
  EXPECT_EQ(held.p, geometry.p);
}

TEST_F(DataPath, CloneSharesTheGeometryAndCopiesTransformAndRule) {
  CComPtr<IPointBuffer> geometry = MakeGeometry(0, kSquare);
  CComPtr<IDataPath> path = MakeDataPath(factory, geometry, 2);
  const long before = LiveObjects();
  IDataPath* refused = nullptr;
  // The copy is given the source's rule, and 2 is refused there just as it is by SetFillRule. A
  // path can be cloned only after its rule has been set to 0 or 1.
  EXPECT_EQ(path->Clone(&refused), E_INVALIDARG) << "an unset rule cannot be set on the copy";
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(LiveObjects(), before) << "the partly made copy is released";

  const CTransformT<double> shift(2, 0, 0, 2, 5, 6);
  ASSERT_EQ(path->SetTransform(&shift), S_OK);
  ASSERT_EQ(path->SetFillRule(0), S_OK);
  CComPtr<IDataPath> copy;
  ASSERT_EQ(path->Clone(&copy), S_OK);
  CComPtr<IPointBuffer> shared;
  ASSERT_EQ(copy->GetGeometry(&shared), S_OK);
  // The clone holds the very same buffer, whereas the transform and rule compared below are its
  // own values.
  EXPECT_EQ(shared.p, geometry.p);
  EXPECT_TRUE(SameMatrix(copy->GetTransform(), shift));
  EXPECT_EQ(copy->GetFillRule(), 0u);
}

TEST_F(DataPath, AppendsAreSeenThroughEveryCloneAndPrecisionsMustMatch) {
  CComPtr<IPointBuffer> geometry = MakeGeometry(0, kSquare);
  CComPtr<IDataPath> path = MakeDataPath(factory, geometry, 1);
  CComPtr<IDataPath> clone1, clone2;
  ASSERT_EQ(path->Clone(&clone1), S_OK);
  // A clone of a clone, so that sharing is tested across more than one step.
  ASSERT_EQ(clone1->Clone(&clone2), S_OK);
  const std::size_t typesBefore = geometry->GetTypeCount();

  // The path's buffer was made with precision 0 and the appended one with 1. The mismatch is
  // refused as a whole, so the type count must not move.
  EXPECT_EQ(path->AppendGeometry(MakeGeometry(1, kSquare)), E_INVALIDARG);
  EXPECT_EQ(geometry->GetTypeCount(), typesBefore) << "a refused append changes nothing";

  // Appended through the last clone, yet every holder must see it: two more types, the move and
  // the line.
  ASSERT_EQ(clone2->AppendGeometry(MakeGeometry(0, {{SegmentMove, {9, 9}}, {SegmentLine, {10, 9}}})), S_OK);
  for (IDataPath* holder : {path.p, clone1.p, clone2.p}) {
    CComPtr<IPointBuffer> held;
    ASSERT_EQ(holder->GetGeometry(&held), S_OK);
    EXPECT_EQ(held.p, geometry.p);
    EXPECT_EQ(held->GetTypeCount(), typesBefore + 2);
    const std::vector<double> points = PointsOf(held);
    ASSERT_GE(points.size(), 4u);
    // Coordinates lie flat as x, y pairs, so the second value from the end is the x of the last
    // point, here 10 from (10, 9).
    EXPECT_EQ(points[points.size() - 2], 10.0);
  }
}

// Random line and Bezier paths: the copy holds the source points mapped by m,
// whatever the data path's own transform.
template <class T>
void CheckTransformedCopies(IGraphicsTreeFactory* factory, int precision) {
  // Fixed seeds, one for each precision, let a failing round come up again on the same build.
  std::mt19937 random(precision == 0 ? 17 : 23);
  std::uniform_real_distribution<double> coordinate(-500, 500);
  std::uniform_int_distribution<int> kind(0, 1);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<SSegment> segments = {{SegmentMove, {coordinate(random), coordinate(random)}}};
    for (int i = 0; i < 6; ++i) {
      if (kind(random) == 0) {
        segments.push_back({SegmentLine, {coordinate(random), coordinate(random)}});
      } else {
        // A cubic Bezier takes three points, hence six coordinates, against two for a line.
        std::vector<double> v;
        for (int k = 0; k < 6; ++k) v.push_back(coordinate(random));
        segments.push_back({SegmentCBez, v});
      }
    }
    CComPtr<IPointBuffer> geometry = MakeGeometry(precision, segments);
    CComPtr<IDataPath> path = MakeDataPath(factory, geometry);
    // Deliberately far from identity: if the path's own transform leaked into the copy, points
    // would be tripled and moved by 100, well outside the tolerances below.
    const CTransformT<double> own(3, 0, 0, 3, 100, 100);
    ASSERT_EQ(path->SetTransform(&own), S_OK);
    // The linear entries are drawn from -5 to 5 and the offsets from -500 to 500, so with source
    // points up to 500 a mapped coordinate stays within 5 * 500 + 5 * 500 + 500 = 5500.
    const CTransformT<double> m(coordinate(random) / 100, coordinate(random) / 100, coordinate(random) / 100,
                                coordinate(random) / 100, coordinate(random), coordinate(random));
    CComPtr<IPointBuffer> copy;
    ASSERT_EQ(path->GetTransformedGeometry(&m, &copy), S_OK);
    ASSERT_NE(copy.p, geometry.p);
    EXPECT_EQ(copy->GetPrecision(), geometry->GetPrecision());
    EXPECT_EQ(TypesOf(copy), TypesOf(geometry));
    const std::vector<double> source = PointsOf(geometry);
    const std::vector<double> mapped = PointsOf(copy);
    ASSERT_EQ(mapped.size(), source.size());
    // The matrix is brought to the buffer's precision first and the expected points are computed
    // in it, so the check follows the same arithmetic width as the copy.
    const CTransformT<T> mt(m);
    for (std::size_t i = 0; i + 1 < source.size(); i += 2) {
      T x = static_cast<T>(source[i]), y = static_cast<T>(source[i + 1]);
      mt.TransformPoint(x, y);
      if constexpr (sizeof(T) == sizeof(float)) {
        // The tolerance grows with the value, because float rounding does: at x = 3000 it is 1e-5
        // * 3001, about 0.03. The added 1 keeps it above zero for points near the origin.
        EXPECT_NEAR(mapped[i], x, 1e-5 * (1 + std::fabs(x)));
        EXPECT_NEAR(mapped[i + 1], y, 1e-5 * (1 + std::fabs(y)));
      } else {
        EXPECT_NEAR(mapped[i], x, 1e-9);
        EXPECT_NEAR(mapped[i + 1], y, 1e-9);
      }
    }
  }
}

// What every call of a data path answers, with the transform and the points
// of transformed copies compared bit for bit.
struct SDataPathAnswers {
  CTransformT<double> transform;
  UINT rule = 0;
  // Kept only for comparing identity. The struct holds no reference, so the pointer must not be
  // followed after the path has let go of its buffer.
  IPointBuffer* geometry = nullptr;
  std::vector<std::uint8_t> types;
  std::vector<double> points;
  BOOL unstroked = FALSE;
  BOOL unfilled = FALSE;
  std::vector<double> mapped;
  // Starts as a failure. When a clone is refused, the clone fields below keep their defaults.
  HRESULT cloned = E_FAIL;
  CTransformT<double> cloneTransform;
  UINT cloneRule = 0;
  IPointBuffer* cloneGeometry = nullptr;
};

// Expects a path that already has geometry; without it GetGeometry would fail and there would be
// no buffer to read types and points from.
SDataPathAnswers AnswersOf(IDataPath* path) {
  SDataPathAnswers a;
  a.transform = path->GetTransform();
  a.rule = path->GetFillRule();
  CComPtr<IPointBuffer> held;
  EXPECT_EQ(path->GetGeometry(&held), S_OK);
  a.geometry = held;
  a.types = TypesOf(held);
  a.points = PointsOf(held);
  a.unstroked = path->HasUnstrokedSegments();
  a.unfilled = path->HasUnfilledFigures();
  // All six entries are exact in binary, so the matrix itself brings in no rounding.
  const CTransformT<double> m(0.75, 0.25, -0.5, 1.5, 3.125, -7);
  CComPtr<IPointBuffer> mapped;
  EXPECT_EQ(path->GetTransformedGeometry(&m, &mapped), S_OK);
  a.mapped = PointsOf(mapped);
  CComPtr<IDataPath> copy;
  a.cloned = path->Clone(&copy);
  // A refused clone leaves the holder null, and asking it for a transform would then crash.
  if (copy) {
    a.cloneTransform = copy->GetTransform();
    a.cloneRule = copy->GetFillRule();
    CComPtr<IPointBuffer> shared;
    EXPECT_EQ(copy->GetGeometry(&shared), S_OK);
    a.cloneGeometry = shared;
  }
  return a;
}

// A glyph run's outline object against the factory's data path made as runs
// made theirs (the placement set, then the non-zero rule), over a table of
// placements and of calls after: every answer and every result code agree, and
// the calls reach the same geometry. Fails when the held transform reads back
// other bits than the factory path keeps (an identity with a negative zero, a
// null transform), when a copy or a clone does not carry the placement, or when
// an append does not go to the shared buffer or refuses differently.
TEST_F(DataPath, AGlyphPlacementPathAnswersAsTheFactorysDataPath) {
  // Equal to 0 under ==, though its sign bit differs. A shortcut that recognises the identity by
  // == would therefore drop the sign, which the third placement and the signed identity step would
  // bring out.
  const double negativeZero = -0.0;
  const CTransformT<double> placements[] = {
      CTransformT<double>(),
      CTransformT<double>(0.0234375, 0, 0, -0.0234375, 101.25, 733.5),
      CTransformT<double>(1, 0, 0, 1, negativeZero, 0),
      CTransformT<double>(0.01, 0.002, 0.003, -0.01, -4, 1e9),
  };
  // Covers a line, a quadratic curve and a close, followed by a second figure left open.
  const std::vector<SSegment> outline = {{SegmentMove, {0, 0}},
                                         {SegmentLine, {1024, 0}},
                                         {SegmentQBez, {1024, 700, 512, 1400}},
                                         {SegmentClose, {}},
                                         {SegmentMove, {100, 100}},
                                         {SegmentLine, {200, 100}}};
  const CTransformT<double> identity;
  const CTransformT<double> other(2, 0, 0, 2, 1, 1);
  const CTransformT<double> signedIdentity(1, negativeZero, 0, 1, 0, 0);
  using FStep = std::function<HRESULT(IDataPath*, IPointBuffer*)>;
  // Each step runs on a new pair of paths, after placement and rule are set. Some steps are meant
  // to be refused; the table names no expected codes, since the factory's path supplies the
  // answer.
  const struct {
    const char* name;
    // The second argument is the buffer belonging to the path under test, which setting its own
    // geometry again needs.
    FStep step;
  } steps[] = {
      {"nothing", [](IDataPath*, IPointBuffer*) { return S_OK; }},
      {"identity", [&](IDataPath* p, IPointBuffer*) { return p->SetTransform(&identity); }},
      {"signed identity", [&](IDataPath* p, IPointBuffer*) { return p->SetTransform(&signedIdentity); }},
      {"other transform", [&](IDataPath* p, IPointBuffer*) { return p->SetTransform(&other); }},
      {"a glyph's placement", [&](IDataPath* p, IPointBuffer*) { return p->SetTransform(&placements[1]); }},
      {"null transform", [](IDataPath* p, IPointBuffer*) { return p->SetTransform(nullptr); }},
      {"even-odd", [](IDataPath* p, IPointBuffer*) { return p->SetFillRule(0); }},
      {"rule 2", [](IDataPath* p, IPointBuffer*) { return p->SetFillRule(2); }},
      {"null geometry", [](IDataPath* p, IPointBuffer*) { return p->SetGeometry(nullptr); }},
      {"own geometry again", [](IDataPath* p, IPointBuffer* g) { return p->SetGeometry(g); }},
      {"append float",
       [](IDataPath* p, IPointBuffer*) {
         return p->AppendGeometry(MakeGeometry(0, {{SegmentMove, {9, 9}}, {SegmentLine, {10, 9}}}));
       }},
      {"append double", [](IDataPath* p, IPointBuffer*) { return p->AppendGeometry(MakeGeometry(1, kSquare)); }},
      {"append null", [](IDataPath* p, IPointBuffer*) { return p->AppendGeometry(nullptr); }},
  };
  for (const CTransformT<double>& placement : placements) {
    for (const auto& row : steps) {
      SCOPED_TRACE(testing::Message() << row.name << " after placement " << placement.dx);
      // Two equal buffers instead of one shared by both paths, because an append through one path
      // would otherwise show up in the other and hide a difference.
      CComPtr<IPointBuffer> theirs = MakeGeometry(0, outline);
      CComPtr<IPointBuffer> mine = MakeGeometry(0, outline);
      CComPtr<IDataPath> expected;
      ASSERT_EQ(factory->CreateDataPath(theirs, &expected), S_OK);
      ASSERT_EQ(expected->SetTransform(&placement), S_OK);
      ASSERT_EQ(expected->SetFillRule(1), S_OK);
      // A second outline placed first, so that the block's linear part is
      // the placement's only when the two agree.
      CGlyphPlacementBlock* block = CGlyphPlacementBlock::Create(2);
      CComPtr<IDataPath> first = block->Add(mine, placements[1], 1);
      CComPtr<IDataPath> placed = block->Add(mine, placement, 1);
      // From here the two outlines keep the block alive; both stay in scope until the comparisons
      // are done.
      block->Release();
      EXPECT_EQ(row.step(placed, mine), row.step(expected, theirs));
      const SDataPathAnswers a = AnswersOf(expected);
      const SDataPathAnswers b = AnswersOf(placed);
      EXPECT_TRUE(SameMatrix(b.transform, a.transform));
      EXPECT_EQ(b.rule, a.rule);
      // Across the two sides contents are compared, but each buffer pointer is checked against its
      // own side's buffer, since the two are different objects.
      EXPECT_EQ(a.geometry, theirs.p);
      EXPECT_EQ(b.geometry, mine.p);
      EXPECT_EQ(b.types, a.types);
      EXPECT_EQ(b.points, a.points);
      EXPECT_EQ(b.unstroked, a.unstroked);
      EXPECT_EQ(b.unfilled, a.unfilled);
      EXPECT_EQ(b.mapped, a.mapped);
      EXPECT_EQ(b.cloned, a.cloned);
      EXPECT_TRUE(SameMatrix(b.cloneTransform, a.cloneTransform));
      EXPECT_EQ(b.cloneRule, a.cloneRule);
      EXPECT_EQ(a.cloneGeometry, theirs.p);
      EXPECT_EQ(b.cloneGeometry, mine.p);
      IDataPath* refused = nullptr;
      EXPECT_EQ(placed->Clone(nullptr), E_POINTER);
      EXPECT_EQ(placed->GetGeometry(nullptr), E_POINTER);
      EXPECT_EQ(placed->GetTransformedGeometry(nullptr, reinterpret_cast<IPointBuffer**>(&refused)), E_POINTER);
      EXPECT_EQ(placed->GetTransformedGeometry(&identity, nullptr), E_POINTER);
    }
  }
}

// The outlines of a block share its count: one held anywhere keeps every
// outline of the run and its geometry; the last release frees them all, once.
// A full block and refused arguments add nothing. Fails when an outline's
// count is its own (a block freed under a held outline shows as a sanitizer
// fault or a wrong live count), or when geometry references leak.
TEST_F(DataPath, GlyphPlacementBlocksLiveWhileAnyOfTheirOutlinesIsHeld) {
  CComPtr<IPointBuffer> geometry = MakeGeometry(0, kSquare);
  const CTransformT<double> placement(0.5, 0, 0, -0.5, 10, 20);
  const long before = LiveObjects();
  // AddRef returns the count including the reference just taken, so subtracting 1 gives the number
  // held before it.
  const ULONG geometryCount = geometry->AddRef() - 1;
  geometry->Release();
  CComPtr<IDataPath> kept;
  {
    CGlyphPlacementBlock* block = CGlyphPlacementBlock::Create(3);
    CComPtr<IDataPath> a = block->Add(geometry, placement, 1);
    // Its linear part differs from that of the outline before it, so the block cannot serve both
    // from one shared matrix.
    const CTransformT<double> sheared(0.5, 0.25, 0, -0.5, 30, 20);
    CComPtr<IDataPath> b = block->Add(geometry, sheared, 0);
    EXPECT_THROW(block->Add(nullptr, placement, 1), CException);
    EXPECT_THROW(block->Add(geometry, placement, 2), CException);
    // The third of three places is still free, which shows that the two refused calls above used
    // none up.
    CComPtr<IDataPath> c = block->Add(geometry, placement, 1);
    EXPECT_THROW(block->Add(geometry, placement, 1), CException) << "the block is full";
    // The creator's reference goes while a, b and c remain, so the checks on b below run on a
    // block held by its outlines alone.
    block->Release();
    EXPECT_TRUE(SameMatrix(b->GetTransform(), sheared));
    EXPECT_EQ(b->GetFillRule(), 0u);
    CComPtr<IUnknown> unknown;
    ASSERT_EQ(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown.p, static_cast<IUnknown*>(b.p));
    // Starts non-null, so the check below proves that a refused interface request clears the
    // caller's pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(b->QueryInterface(IID_IPointBuffer, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Only the middle outline outlives the scope; a, b and c are released at its closing brace.
    kept = b;
  }
  // Checked only where live counting is enabled. The two outlines nobody holds any more still
  // count, because they go together with the block.
  if (CLiveCountT<int>::Enabled()) { EXPECT_EQ(LiveObjects(), before + 3) << "all three outlines stay"; }
  const ULONG held = geometry->AddRef() - 1;
  geometry->Release();
  // Each of the three outlines keeps its own reference to the geometry, those without a holder
  // included.
  EXPECT_EQ(held, geometryCount + 3);
  EXPECT_TRUE(SameMatrix(kept->GetTransform(), CTransformT<double>(0.5, 0.25, 0, -0.5, 30, 20)));
  // This was the last reference to the block, so all three outlines go at once and give back their
  // three geometry references.
  kept.Release();
  EXPECT_EQ(LiveObjects(), before);
  const ULONG after = geometry->AddRef() - 1;
  geometry->Release();
  EXPECT_EQ(after, geometryCount);
}

TEST_F(DataPath, TransformedGeometryMapsEveryPointByMAlone) {
  // The type argument must match the precision: 0 stores float and 1 stores double, and it selects
  // both the expected arithmetic and the tolerance.
  CheckTransformedCopies<float>(factory, 0);
  CheckTransformedCopies<double>(factory, 1);
}

TEST_F(DataPath, TransformedGeometryOfAnEmptyPathIsEmptyOfTheSamePrecision) {
  for (int precision : {0, 1}) {
    SCOPED_TRACE(precision);
    // A buffer with no segments at all is not the same as no buffer: it gives an empty copy and
    // S_OK, where a path without geometry answers E_PENDING.
    CComPtr<IDataPath> path = MakeDataPath(factory, MakeGeometry(precision, {}));
    const CTransformT<double> m(2, 0, 0, 2, 1, 1);
    CComPtr<IPointBuffer> copy;
    ASSERT_EQ(path->GetTransformedGeometry(&m, &copy), S_OK);
    EXPECT_EQ(copy->GetTypeCount(), 0u);
    EXPECT_EQ(copy->GetPrecision(), static_cast<EPointPrecision>(precision));
  }
}

TEST_F(DataPath, FlagQueriesSurviveAPrecisionChange) {
  // The flags are combined into the segment types, one on the move and one on the line, so each
  // query has exactly one segment to find.
  CComPtr<IPointBuffer> geometry =
      MakeGeometry(0, {{SegmentMove | SegmentNotFilled, {0, 0}}, {SegmentLine | SegmentNotStroked, {5, 0}}});
  CComPtr<IDataPath> path = MakeDataPath(factory, geometry);
  EXPECT_TRUE(path->HasUnstrokedSegments());
  EXPECT_TRUE(path->HasUnfilledFigures());
  // Changes the buffer directly, underneath the path that shares it. Stored points change their
  // width, but the flags on the types must come through.
  ASSERT_EQ(geometry->SetPrecision(1), S_OK);
  EXPECT_TRUE(path->HasUnstrokedSegments());
  EXPECT_TRUE(path->HasUnfilledFigures());
  CComPtr<IDataPath> plain = MakeDataPath(factory, MakeGeometry(1, kSquare));
  ASSERT_EQ(MakeGeometry(1, kSquare)->SetPrecision(0), S_OK);
  EXPECT_FALSE(plain->HasUnstrokedSegments());
  EXPECT_FALSE(plain->HasUnfilledFigures());
}

}  // namespace
}  // namespace Korv::Testing
