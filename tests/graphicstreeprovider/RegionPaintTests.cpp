// Region paint (solid composition, region images, the working format) and
// group flattening (pieces, regions, clips, re-basing), with the rows of the
// faults mended: clipped glyph runs, unfilled figures, zero-height regions,
// image limits, resolution under scaled canvases and the region grid.

#include "BlendReference.h"
#include "FlattenTestSupport.h"
#include "IColorMatchedBitmap.h"
#include "TestImage.h"

namespace Korv::Testing {
namespace {

// Turns a thrown CException into its HRESULT, so that tables can list failures and successes in
// one column. Exceptions of other types pass through and fail the test.
template <class TCall>
HRESULT CatchHr(TCall call) {
  try {
    call();
    return S_OK;
  } catch (const CException& e) {
    return e.hr;
  }
}

// A region outline: a rectangle as a double point buffer.
CComPtr<IPointBuffer> Box(SRect r) { return MakeRectGeometry(&r); }

// Whether (x, y) lies inside a path node's fill geometry (even-odd, lines only).
bool Inside(IGraphicPath* path, double x, double y) {
  CComPtr<IDataPath> data;
  EXPECT_EQ(path->GetData(&data), S_OK);
  // The data's own transform is combined with the node's, so (x, y) is taken in the space of the
  // node's parent.
  CTransformT<double> m = data->GetTransform();
  m.Multiply(path->GetTransform());
  CComPtr<IPointBuffer> g;
  EXPECT_EQ(data->GetTransformedGeometry(&m, &g), S_OK);
  void* points = nullptr;
  std::size_t size = 0, count = 0;
  EXPECT_EQ(g->GetPoints(&points, &size, &count), S_OK);
  const std::uint8_t* types = nullptr;
  std::size_t typeCount = 0;
  EXPECT_EQ(g->GetTypes(&types, &typeCount), S_OK);
  const bool isDouble = g->GetPrecision() == PointPrecisionDouble;
  // Coordinates may be stored as float or double; either is read as double. The index counts
  // single values, not points, which is why v moves by 2 for each point.
  auto value = [&](std::size_t i) {
    return isDouble ? static_cast<const double*>(points)[i] : double(static_cast<const float*>(points)[i]);
  };
  bool inside = false;
  std::size_t v = 0;
  double sx = 0, sy = 0, lx = 0, ly = 0;
  auto edge = [&](double x0, double y0, double x1, double y1) {
    // Counts edges crossed to the right of the point. The half-open comparison takes a shared
    // vertex once and skips horizontal edges, so y1 - y0 is never zero in the division. For (5, 5)
    // in a 10-unit square the edge at x = 10 toggles and the one at x = 0 does not, giving inside.
    if ((y0 > y) != (y1 > y) && x < x0 + (y - y0) * (x1 - x0) / (y1 - y0)) inside = !inside;
  };
  // Only moves, lines and closes are handled. Another kind would fall through without moving v on,
  // and the points after it would be misread.
  for (std::size_t t = 0; t < typeCount; ++t) {
    // The low six bits are compared as the kind; higher bits are masked off.
    const unsigned kind = types[t] & 0x3Fu;
    if (kind == SegmentMove) {
      // A new figure closes the previous one implicitly, as filling does. At the first segment
      // there is no figure yet. After an explicit close both ends are equal and the edge adds
      // nothing.
      if (t > 0) edge(lx, ly, sx, sy);
      sx = lx = value(v);
      sy = ly = value(v + 1);
      v += 2;
    } else if (kind == SegmentLine) {
      edge(lx, ly, value(v), value(v + 1));
      lx = value(v);
      ly = value(v + 1);
      v += 2;
    } else if (kind == SegmentClose) {
      edge(lx, ly, sx, sy);
      lx = sx;
      ly = sy;
    }
  }
  // Closes the last figure in case it was left open.
  edge(lx, ly, sx, sy);
  return inside;
}

// The zero defaults double as the answer for a node whose fill is not an image.
struct SImageFacts {
  SRect viewport, viewbox;
  std::uint32_t width = 0, height = 0;
};

SImageFacts ImageOf(IGraphic* node) {
  SImageFacts facts;
  CComPtr<IDataBrush> fill;
  EXPECT_EQ(As<IGraphicPath>(node, IID_IGraphicPath)->GetFill(&fill), S_OK);
  CComPtr<IDataBrushImage> image = As<IDataBrushImage>(fill, IID_IDataBrushImage);
  // Any other brush kind returns the zeroed facts, so a caller that expects an image fails on its
  // sizes.
  if (!image) return facts;
  facts.viewport = image->GetViewport();
  facts.viewbox = image->GetViewbox();
  CComPtr<IColorMatchedBitmap> bitmap;
  EXPECT_EQ(image->GetImage(&bitmap), S_OK);
  CComPtr<IBitmap> raw;
  EXPECT_EQ(bitmap->GetBitmap(&raw), S_OK);
  SBitmapSize size{};
  EXPECT_EQ(raw->GetSize(&size), S_OK);
  facts.width = size.Width;
  facts.height = size.Height;
  return facts;
}

class RegionPaint : public FlattenTest {
 protected:
  // A piece: a rectangle path with a brush, at an opacity.
  CComPtr<IGraphic> Piece(IDataBrush* brush, double opacity = 1) {
    // The rectangle gets neither a tree nor a parent. It contains the 4 by 4 regions painted from
    // it.
    return CComPtr<IGraphic>(Rect(nullptr, nullptr, SRect(0, 0, 100, 100), brush, opacity).p);
  }
  // Starts from white, as a page does, so results come out opaque: half blue gives 128, 128, 255
  // in three bytes.
  COpacityGraphicsTreeProcessor::SRegionPaint PagePaint(COpacityGraphicsTreeProcessor& p) {
    COpacityGraphicsTreeProcessor::SRegionPaint paint;
    paint.start = p.WhiteStart();
    paint.page = true;
    return paint;
  }
  // Starts from transparent, so the result keeps its alpha: half blue over nothing gives 0, 0,
  // 128, 128 in premultiplied form.
  COpacityGraphicsTreeProcessor::SRegionPaint CanvasPaint(COpacityGraphicsTreeProcessor& p) {
    COpacityGraphicsTreeProcessor::SRegionPaint paint;
    paint.start = p.TransparentStart();
    return paint;
  }
};

TEST_F(RegionPaint, SolidCompositionAndRegionImages) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  auto p = Processor(tree);
  const SRgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  // Image sizes follow from rounding the bounds outwards to whole pixels. From 0.5 to 2.5 touches
  // pixels 0 to 2, so 3. From -1.5 to -0.5 the image starts at -2 and is 2 wide, and the viewbox
  // begins at -1.5 + 2 = 0.5.
  struct SRow {
    const char* name;
    bool page;
    std::vector<CComPtr<IGraphic>> pieces;
    SRect bounds;
    std::vector<std::uint8_t> solid;  // expected RGB(A) bytes; empty: an image
    SImageFacts image;
  } rows[] = {
      {"red over blue", true, {Piece(Solid(blue)), Piece(Solid(red))}, SRect(0, 0, 4, 4), {255, 0, 0}, {}},
      {"half over white", true, {Piece(Solid(blue), 0.5)}, SRect(0, 0, 4, 4), {128, 128, 255}, {}},
      {"half brush over white", true, {Piece(Solid(blue, 0.5))}, SRect(0, 0, 4, 4), {128, 128, 255}, {}},
      {"half over nothing", false, {Piece(Solid(blue), 0.5)}, SRect(0, 0, 4, 4), {0, 0, 128, 128}, {}},  // premultiplied
      {"solid under gradient", true, {Piece(Solid(blue)), Piece(Linear(red, blue, 0, 10))}, SRect(0, 0, 4, 4), {},
       {SRect(0, 0, 4, 4), SRect(0, 0, 4, 4), 4, 4}},
      {"half pixel bounds", false, {Piece(Linear(red, blue, 0, 10))}, SRect(0.5, 0.5, 2, 2), {},
       {SRect(0.5, 0.5, 2, 2), SRect(0.5, 0.5, 2, 2), 3, 3}},
      {"negative bounds", true, {Piece(Linear(red, blue, 0, 10))}, SRect(-1.5, 2, 1, 1), {},
       {SRect(-1.5, 2, 1, 1), SRect(0.5, 0, 1, 1), 2, 1}},
      {"masked piece", true, {Piece(Solid(blue))}, SRect(0, 0, 2, 2), {}, {SRect(0, 0, 2, 2), SRect(0, 0, 2, 2), 2, 2}},
  };
  // Row 7 is "masked piece", so a row inserted above it would shift this index. The mask is what
  // makes a solid brush end up as an image here.
  ASSERT_EQ(rows[7].pieces[0]->SetOpacityMask(Solid(red, 0.5)), S_OK);
  for (SRow& row : rows) {
    COpacityGraphicsTreeProcessor::SRegionPaint paint = row.page ? PagePaint(*p) : CanvasPaint(*p);
    // One label per piece, counted from 1: two pieces give the labels 1 and 2.
    std::vector<std::size_t> labels;
    for (std::size_t i = 1; i <= row.pieces.size(); ++i) labels.push_back(i);
    COpacityGraphicsTreeProcessor::Layer pieces(row.pieces.begin(), row.pieces.end());
    CComPtr<IGraphicPath> region;
    ASSERT_EQ(CatchHr([&] {
                region = p->PaintRegion(labels.data(), labels.size(), Box(row.bounds), CTransformT<double>(), pieces,
                                        paint);
              }),
              S_OK)
        << row.name;
    EXPECT_FALSE(region->HasStroke());
    // The outline is handed over in its final position with an identity matrix, so the region
    // needs no transform of its own.
    EXPECT_TRUE(region->GetTransform().IsIdentity());
    CComPtr<IDataPath> data;
    ASSERT_EQ(region->GetData(&data), S_OK);
    EXPECT_EQ(data->GetFillRule(), 0u) << row.name;
    if (!row.solid.empty()) {
      ASSERT_EQ(FillKind(region), EBrushType::Solid) << row.name;
      const std::vector<std::uint8_t> bytes = SolidBytes(region);
      // The length is checked before the bytes are indexed, and it also separates an opaque
      // three-byte colour from a four-byte one with alpha.
      ASSERT_EQ(bytes.size(), row.solid.size()) << row.name;
      // Half of 255 is 127.5, so a tolerance of 1 accepts rounding either way.
      for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_NEAR(bytes[i], row.solid[i], 1) << row.name << " " << i;
    } else {
      ASSERT_EQ(FillKind(region), EBrushType::Image) << row.name;
      const SImageFacts facts = ImageOf(region);
      ExpectRect(facts.viewport, row.image.viewport.X, row.image.viewport.Y, row.image.viewport.Width,
                 row.image.viewport.Height);
      ExpectRect(facts.viewbox, row.image.viewbox.X, row.image.viewbox.Y, row.image.viewbox.Width,
                 row.image.viewbox.Height);
      EXPECT_EQ(facts.width, row.image.width) << row.name;
      EXPECT_EQ(facts.height, row.image.height) << row.name;
    }
  }
}

TEST_F(RegionPaint, RenderRegionRefusesFlatAndHugeRegions) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  auto p = Processor(tree);
  const SRgba red{255, 0, 0, 255};
  struct SRow {
    const char* name;
    SRect bounds;
    // A region of 100 by 100 holds 10,000 pixels: a run limit of 9999 refuses it and limits of
    // 10,000 accept it, so the limits are inclusive. In the last row each side is below 2^32 and
    // the 1.6e19 pixels still fit under the 64-bit limit, so only a check of the count itself can
    // refuse it.
    std::uint64_t imageLimit, runLimit;
    HRESULT expected;
  } rows[] = {
      {"zero height", SRect(0, 0, 5, 0), PagePixelLimit, PagePixelLimit, E_UNEXPECTED},
      {"zero width", SRect(3, 0, 0, 5), PagePixelLimit, PagePixelLimit, E_UNEXPECTED},
      {"image over its limit", SRect(0, 0, 30000, 30000), 1u << 20, PagePixelLimit, E_OUTOFMEMORY},
      {"run over its limit", SRect(0, 0, 100, 100), PagePixelLimit, 9999, E_OUTOFMEMORY},
      {"within both", SRect(0, 0, 100, 100), 10000, 10000, S_OK},
      // Limits beyond what a bitmap can hold: the sizes are still checked.
      {"a side past 2^32", SRect(0, 0, 5e9, 1), ~std::uint64_t{0}, ~std::uint64_t{0}, E_OUTOFMEMORY},
      {"a count past 2^53", SRect(0, 0, 4e9, 4e9), ~std::uint64_t{0}, ~std::uint64_t{0}, E_OUTOFMEMORY},
  };
  for (const SRow& row : rows) {
    // One processor serves the whole table, so each row sets both limits anew.
    p->SetPixelLimits(row.imageLimit, row.runLimit);
    CComPtr<IGraphicPath> region = Rect(nullptr, nullptr, row.bounds, Solid(red));
    COpacityGraphicsTreeProcessor::Layer list{CComPtr<IGraphic>(region.p)};
    const COpacityGraphicsTreeProcessor::SRegionPaint paint = PagePaint(*p);
    EXPECT_EQ(CatchHr([&] { p->RenderRegion(list, region, 1, nullptr, paint); }), row.expected) << row.name;
  }
  // Null region.
  const COpacityGraphicsTreeProcessor::SRegionPaint paint = PagePaint(*p);
  // The list is empty as well, which shows that the null region is noticed without any piece to
  // draw.
  EXPECT_EQ(CatchHr([&] { p->RenderRegion({}, nullptr, 1, nullptr, paint); }), E_POINTER);
}

TEST_F(RegionPaint, TheWorkingFormatFollowsTheColoursAlpha) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  auto p = Processor(tree);
  const SPixelFormat none = Format(3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB);
  const SPixelFormat straight = Format(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::RGB);
  const SPixelFormat premul = Format(4, 1, EChannelType::UInt8, EAlphaMode::Premultiplied, 3, EColorModel::RGB);
  SPixelFormat unset = straight;
  unset.AlphaMode = EAlphaMode::Unset;
  // On success the working format takes on the colour's format, whichever alpha mode it had
  // before. An unset alpha mode on either side fails and leaves the working format as it was.
  struct SRow {
    SPixelFormat working, colour, expected;
    HRESULT hr;
  } rows[] = {
      {none, none, none, S_OK},         {straight, none, none, S_OK},         {premul, none, none, S_OK},
      {none, straight, straight, S_OK}, {straight, straight, straight, S_OK}, {premul, straight, straight, S_OK},
      {none, premul, premul, S_OK},     {straight, premul, premul, S_OK},     {premul, premul, premul, S_OK},
      {unset, none, unset, E_UNEXPECTED}, {unset, straight, unset, E_UNEXPECTED}, {straight, unset, straight, E_UNEXPECTED},
  };
  for (const SRow& row : rows) {
    p->SetWorkingFormat(row.working);
    // One byte for each channel, all with the same value, since only the format matters here.
    const std::vector<std::uint8_t> bytes(row.colour.ChannelCount, 200);
    CComPtr<IDataBrushSolid> brush;
    ASSERT_EQ(factory->CreateSolidBrush(&brush), S_OK);
    CComPtr<IColorMatchedColor> color;
    color.Attach(new CRawColor(bytes, row.colour));
    ASSERT_EQ(brush->SetColor(color), S_OK);
    const void* data = nullptr;
    std::size_t size = 0;
    SPixelFormat format{};
    // The raw colour does not match; the format is settled before it is asked.
    const HRESULT hr = CatchHr([&] { p->GetSolidPixel(brush, &data, &size, &format); });
    // E_NOTIMPL comes from the raw colour once the format has been settled, so it counts as
    // success. An E_UNEXPECTED from the format check stays visible.
    EXPECT_EQ(hr == E_NOTIMPL ? S_OK : hr, row.hr) << int(row.working.AlphaMode) << int(row.colour.AlphaMode);
    EXPECT_EQ(p->WorkingFormat(), row.expected) << int(row.working.AlphaMode) << int(row.colour.AlphaMode);
  }
}

TEST_F(RegionPaint, BlendSolidMatchesTheReferenceBlend) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  auto p = Processor(tree);
  std::mt19937 rng(3624);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> mode(0, 2);
  std::uniform_real_distribution<double> unit(0, 1);
  const EAlphaMode modes[3] = {EAlphaMode::None, EAlphaMode::Straight, EAlphaMode::Premultiplied};
  for (int round = 0; round < 300; ++round) {
    // Makes a random solid brush whose pixel is valid for the given alpha mode: three bytes
    // without alpha, four with alpha last.
    auto makeBrush = [&](EAlphaMode alpha) {
      std::vector<std::uint8_t> bytes;
      SPixelFormat format;
      if (alpha == EAlphaMode::None) {
        bytes = {std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng))};
        format = Format(3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB);
      } else {
        // Alpha is drawn first because the premultiplied channels are computed from it.
        const std::uint8_t a = std::uint8_t(byte(rng));
        const auto c = [&] {
          const int v = byte(rng);
          // Scaling by alpha keeps each premultiplied channel at or below it: 200 at alpha 128
          // gives 25600 / 255 = 100.
          return std::uint8_t(alpha == EAlphaMode::Premultiplied ? v * a / 255 : v);
        };
        // Values in braces are evaluated from left to right, so the three draws land in the same
        // channels on every compiler.
        bytes = {c(), c(), c(), a};
        format = Format(4, 1, EChannelType::UInt8, alpha, 3, EColorModel::RGB);
      }
      CComPtr<IDataBrushSolid> brush;
      EXPECT_EQ(factory->CreateSolidBrush(&brush), S_OK);
      EXPECT_EQ(brush->SetColor(ColorOf(bytes.data(), bytes.size(), format)), S_OK);
      return brush;
    };
    CComPtr<IDataBrushSolid> beneath = makeBrush(modes[mode(rng)]);
    CComPtr<IDataBrushSolid> above = makeBrush(modes[mode(rng)]);
    // The distribution leaves out its upper end, so full opacity is set by hand in every tenth
    // round.
    const double opacity = round % 10 == 0 ? 1.0 : unit(rng);
    p->SetWorkingFormat(Format(4, 1, EChannelType::UInt8, modes[mode(rng)], 3, EColorModel::RGB));
    // The format set above has four channels. Without alpha it must have three and no alpha index,
    // so it is corrected and set again.
    if (p->WorkingFormat().AlphaMode == EAlphaMode::None) {
      SPixelFormat f = p->WorkingFormat();
      f.ChannelCount = 3;
      f.AlphaIndex = 0;
      p->SetWorkingFormat(f);
    }
    // Kept because GetSolidPixel changes the working format to suit the colour it reads;
    // BlendSolid must later begin from this same state.
    const SPixelFormat start = p->WorkingFormat();
    // The two pixels as the blend will see them.
    const void* data = nullptr;
    std::size_t size = 0;
    SPixelFormat fb{}, fa{};
    // The lower brush is read before the upper one, so the working format passes through the same
    // states as in the blend. Each pixel is copied into its own image at once, because the next
    // call overwrites data.
    p->GetSolidPixel(beneath, &data, &size, &fb);
    KorvTest::CTestImage before(fb, 1, 1);
    std::memcpy(before.Bytes(), data, size);
    p->GetSolidPixel(above, &data, &size, &fa);
    KorvTest::CTestImage source(fa, 1, 1);
    std::memcpy(source.Bytes(), data, size);
    const std::vector<double> expected = KorvTest::ReferenceBlend(source, before, static_cast<float>(opacity),
                                                                  SRasterRect{0, 0, 1, 1}, POINT{0, 0}, nullptr);
    // Undoes the changes made by the two reads above, without which BlendSolid would start from
    // the upper brush's format.
    p->SetWorkingFormat(start);
    CComPtr<IDataBrushSolid> blended = p->BlendSolid(beneath, above, opacity);
    CComPtr<IColorMatchedColor> color;
    ASSERT_EQ(blended->GetColor(&color), S_OK);
    const void* got = nullptr;
    SPixelFormat gf{};
    ASSERT_EQ(color->GetColor(&got, &size, &gf), S_OK);
    // The result has to come back in the lower pixel's format, which is also the format the
    // reference blend wrote into.
    EXPECT_EQ(gf, fb) << round;
    ASSERT_EQ(size, expected.size()) << round;
    // The reference keeps fractions, so it is rounded first and may then differ by one step.
    for (std::size_t i = 0; i < size; ++i) {
      EXPECT_NEAR(static_cast<const std::uint8_t*>(got)[i], std::lround(expected[i]), 1) << round << " " << i;
    }
  }
}

TEST_F(RegionPaint, CombineSolidByKind) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  auto p = Processor(tree);
  const SRgba red{255, 0, 0, 255};
  CComPtr<IDataBrushImage> image;
  ASSERT_EQ(factory->CreateImageBrush(&image), S_OK);
  // Only two solid brushes combine into one. A gradient or an image on either side means the
  // region has to be rendered.
  struct SRow {
    const char* name;
    CComPtr<IDataBrush> acc, next;
    HRESULT expected;  // S_OK composed, S_FALSE not
  } rows[] = {
      {"solid, solid", Solid(red), Solid(red), S_OK},
      {"solid, gradient", Solid(red), Linear(red, red, 0, 1), S_FALSE},
      {"solid, image", Solid(red), CComPtr<IDataBrush>(image.p), S_FALSE},
      {"image, solid", CComPtr<IDataBrush>(image.p), Solid(red), S_FALSE},
      {"gradient, solid", Linear(red, red, 0, 1), Solid(red), S_FALSE},
  };
  for (const SRow& row : rows) {
    // Starts out null in every row, so a pair that does not combine must leave it null.
    CComPtr<IDataBrush> out;
    BOOL composed = FALSE;
    const HRESULT hr = CatchHr([&] { composed = p->CombineSolid(row.acc, row.next, 1, out); });
    // Folds three outcomes into one value: a thrown error keeps its code, TRUE becomes S_OK and
    // FALSE becomes S_FALSE.
    EXPECT_EQ(SUCCEEDED(hr) ? (composed ? S_OK : S_FALSE) : hr, row.expected) << row.name;
    EXPECT_EQ(out != nullptr, row.expected == S_OK) << row.name;
  }
  CComPtr<IDataBrush> out;
  // A missing accumulated brush is an error and is thrown, not reported as "not combined".
  EXPECT_EQ(CatchHr([&] { p->CombineSolid(nullptr, Solid(red), 1, out); }), E_POINTER);
}

class GroupFlatten : public RegionPaint {
 protected:
  // Builds the parent level by hand, without PushState, so a test can choose opacity, clip and
  // transform separately. The node member stays at its default.
  SParentState State(double opacity = 1, IDataPath* clip = nullptr,
                     const CTransformT<double>& transform = CTransformT<double>()) {
    SParentState state;
    state.opacity = opacity;
    state.clip = clip;
    state.transform = transform;
    return state;
  }
};

// Every FlattenGroup call in these tests gets a new region object, so outlines from one group
// cannot enter the next.
CComPtr<IPathCAG> NewRegions() {
  CComPtr<IPathCAG> regions;
  EXPECT_EQ(CreatePathCAG(&regions), S_OK);
  return regions;
}

TEST_F(GroupFlatten, ThreeSquaresGiveOnePathPerCoveringSet) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  auto p = Processor(tree);
  const SRgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  // Red and green lie apart. Blue covers red in the square from 10 to 20 both ways and green from
  // x = 30 to 40, y = 10 to 20, which gives three single sets and two pairs.
  COpacityGraphicsTreeProcessor::Layer nodes{
      CComPtr<IGraphic>(Rect(nullptr, nullptr, SRect(0, 0, 20, 20), red).p),
      CComPtr<IGraphic>(Rect(nullptr, nullptr, SRect(30, 0, 20, 20), green).p),
      CComPtr<IGraphic>(Rect(nullptr, nullptr, SRect(10, 10, 30, 20), blue, 0.5).p)};
  COpacityGraphicsTreeProcessor::Layer out;
  const SParentState state = State();
  ASSERT_EQ(CatchHr([&] {
              p->FlattenGroup(NewRegions(), nodes, {true, true, true}, PagePaint(*p), state, out);
            }),
            S_OK);
  // {red}, {green}, {blue}, {red, blue}, {green, blue}.
  ASSERT_EQ(out.size(), 5u);
  // Random points, some of them outside the group, must lie in at most one output path. Two hits
  // would mean overlapping regions, and paint laid down twice.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> x(-5, 55), y(-5, 35);
  for (int k = 0; k < 400; ++k) {
    const double px = x(rng), py = y(rng);
    int inside = 0;
    for (const CComPtr<IGraphic>& node : out) inside += Inside(As<IGraphicPath>(node, IID_IGraphicPath), px, py);
    EXPECT_LE(inside, 1) << px << "," << py;
  }
  for (const CComPtr<IGraphic>& node : out) {
    EXPECT_EQ(FillKind(node), EBrushType::Solid);
    // The 0.5 has already gone into the colours, so an opacity left on the path would apply it a
    // second time.
    EXPECT_EQ(node->GetOpacity(), 1.0);
  }
  // Drawing order: red's own region, then green's, then the three under blue.
  EXPECT_TRUE(Inside(As<IGraphicPath>(out[0], IID_IGraphicPath), 2, 2));
  // (48, 2) lies in green alone, above blue's upper edge at y = 10.
  EXPECT_TRUE(Inside(As<IGraphicPath>(out[1], IID_IGraphicPath), 48, 2));
  const std::vector<std::uint8_t> mixed = SolidBytes(out[2]);  // red under half blue, or blue alone
  ASSERT_GE(mixed.size(), 3u);
  // Which of the regions under blue comes first is left open. Half blue over red gives 128, 0, 128
  // and over white 128, 128, 255, so the blue byte is at least 127 either way.
  EXPECT_EQ(mixed[2] >= 127, true);
}

TEST_F(GroupFlatten, AFillAndStrokeCarryTheirOpacityOnce) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  auto p = Processor(tree);
  CComPtr<IGraphicPath> path = Rect(nullptr, nullptr, SRect(0, 0, 20, 20), SRgba{255, 0, 0, 255}, 0.5);
  // A stroke 4 wide reaches 2 units to each side of the outline, so its inner half covers the fill
  // and its outer half lies outside. Applying 0.5 to fill and stroke separately would give alpha
  // 0.75 where they overlap.
  ASSERT_EQ(path->SetStroke(NewStroke(Solid(SRgba{0, 0, 255, 255}), 4)), S_OK);
  COpacityGraphicsTreeProcessor::Layer nodes{CComPtr<IGraphic>(path.p)}, out;
  const SParentState state = State();
  ASSERT_EQ(CatchHr([&] { p->FlattenGroup(NewRegions(), nodes, {true}, CanvasPaint(*p), state, out); }), S_OK);
  // The fill alone, the stroke over the fill, the stroke alone (outside).
  ASSERT_GE(out.size(), 3u);
  for (const CComPtr<IGraphic>& node : out) {
    SPixelFormat format{};
    const std::vector<std::uint8_t> bytes = SolidBytes(node, &format);
    // Four bytes are required because the group starts from transparent and the checks below read
    // the alpha at index 3.
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_NEAR(bytes[3], 128, 1);  // the path's 0.5 once, not 0.25
    // Red or blue at that alpha, premultiplied over transparent black.
    const int full = format.AlphaMode == EAlphaMode::Premultiplied ? bytes[3] : 255;
    EXPECT_TRUE(std::abs(bytes[0] - full) <= 1 || std::abs(bytes[2] - full) <= 1) << int(bytes[0]) << "," << int(bytes[2]);
  }
}

TEST_F(GroupFlatten, GlyphsBecomeOnePiecePerVisibleGlyph) {
  CComPtr<IDataFont> face;
  CComPtr<IGraphicsTreeNavigator> tree = LoadFontTree(face);
  // The glyph outlines come from an installed font, so the test is skipped, not failed, on a
  // machine without it.
  if (!tree) GTEST_SKIP() << "DejaVu Sans is absent";
  auto p = Processor(tree);
  CComPtr<IGraphicGlyphs> run = Run(face, u"Ab c", 10, 40, 30);
  ASSERT_EQ(run->SetFill(Solid(SRgba{0, 0, 0, 255})), S_OK);
  // The run's opacity has to arrive on each piece, since the pieces are painted on their own
  // afterwards.
  ASSERT_EQ(run->SetOpacity(0.5), S_OK);
  COpacityGraphicsTreeProcessor::Layer pieces;
  ASSERT_EQ(CatchHr([&] { p->DecomposeGlyphs(run, CTransformT<double>(), CanvasPaint(*p), pieces); }), S_OK);
  ASSERT_EQ(pieces.size(), 3u);  // the space has no outline
  for (const CComPtr<IGraphic>& piece : pieces) {
    EXPECT_EQ(piece->GetOpacity(), 0.5);
    EXPECT_FALSE(piece->HasClip());
    EXPECT_FALSE(As<IGraphicPath>(piece, IID_IGraphicPath)->HasStroke());
  }
}

TEST_F(GroupFlatten, TheLevelClipCutsAndDropsRegions) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  auto p = Processor(tree);
  struct SRow {
    const char* name;
    SRect clip;
    // The first square spans 0 to 10 and the second 5 to 15, so without a cut there are three
    // regions: 0 to 5, 5 to 10 and 10 to 15. A clip ending at 8 shortens the middle one and
    // removes the last.
    std::size_t regions;
  } rows[] = {
      {"covers everything", SRect(-100, -100, 300, 300), 3},
      {"cuts the pair", SRect(0, 0, 8, 100), 2},    // {a} and {a, b} inside; {b} outside
      {"misses both", SRect(500, 500, 10, 10), 0},  // only the clip's own region
  };
  for (const SRow& row : rows) {
    COpacityGraphicsTreeProcessor::Layer nodes{
        CComPtr<IGraphic>(Rect(nullptr, nullptr, SRect(0, 0, 10, 10), SRgba{255, 0, 0, 255}).p),
        CComPtr<IGraphic>(Rect(nullptr, nullptr, SRect(5, 0, 10, 10), SRgba{0, 0, 255, 255}, 0.5).p)};
    COpacityGraphicsTreeProcessor::Layer out;
    const SParentState state = State(1, ClipRect(row.clip));
    ASSERT_EQ(CatchHr([&] { p->FlattenGroup(NewRegions(), nodes, {true, true}, PagePaint(*p), state, out); }), S_OK)
        << row.name;
    EXPECT_EQ(out.size(), row.regions) << row.name;
  }
}

TEST_F(GroupFlatten, AWholeNodeIsRebased) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  auto p = Processor(tree);
  CComPtr<IGraphicPath> under = Rect(nullptr, nullptr, SRect(0, 0, 10, 10), SRgba{255, 0, 0, 255});
  CComPtr<IGraphicPath> over = Rect(nullptr, nullptr, SRect(5, 0, 10, 10), SRgba{0, 0, 255, 255}, 0.5);
  CComPtr<IGraphicPath> after = Rect(nullptr, nullptr, SRect(0, 5, 10, 10), SRgba{0, 255, 0, 255});
  // The node's own clip is given in the node's space and has to stay that way while the transform
  // changes.
  ASSERT_EQ(after->SetClip(ClipRect(SRect(0, 0, 8, 100))), S_OK);
  COpacityGraphicsTreeProcessor::Layer nodes{CComPtr<IGraphic>(under.p), CComPtr<IGraphic>(over.p),
                                             CComPtr<IGraphic>(after.p)};
  COpacityGraphicsTreeProcessor::Layer out;
  const CTransformT<double> shift(1, 0, 0, 1, 100, 0);
  const SParentState state = State(1, ClipRect(SRect(-50, -50, 200, 200)), shift);
  // The third flag is false, so that node is passed on whole while the first two are cut into
  // regions.
  ASSERT_EQ(CatchHr([&] { p->FlattenGroup(NewRegions(), nodes, {true, true, false}, CanvasPaint(*p), state, out); }),
            S_OK);
  ASSERT_FALSE(out.empty());
  // The same object has to come out, not a copy, and after the regions, since it was drawn last.
  EXPECT_TRUE(SameObject(out.back(), after));
  EXPECT_TRUE(SameMatrix(after->GetTransform(), shift));
  SRect clipBox;
  const CTransformT<double> identity;
  ASSERT_EQ(after->GetClipBounds(&identity, &clipBox), S_OK);
  // Seen from the node, the level's clip spans -150 to 50 across and -50 to 150 down. It contains
  // the node's clip, so the box stays 0, 0, 8, 100.
  ExpectRect(clipBox, 0, 0, 8, 100);
  // Covers all but the last entry, which is the whole node checked above.
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    EXPECT_TRUE(out[i]->GetTransform().IsIdentity());  // regions lie in the parent's space already
    SRect box;
    BOOL has = FALSE;
    ASSERT_EQ(As<IGraphicPath>(out[i], IID_IGraphicPath)->GetPathBounds(&identity, FALSE, &box, &has), S_OK);
    // The squares start at x = 0 and the level shifts by 100, so the shift has to be in the
    // coordinates themselves, as the transform is identity.
    EXPECT_GE(box.X, 100);
  }
}

TEST_F(GroupFlatten, UnfilledFiguresStayUnfilled) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  // The opacity of 0.5 gives the path something to flatten, so its geometry goes through the
  // region step.
  CComPtr<IGraphicPath> path = Rect(tree, root, SRect(0, 0, 10, 10), SRgba{255, 0, 0, 255}, 0.5);
  CComPtr<IDataPath> data;
  ASSERT_EQ(path->GetData(&data), S_OK);
  CComPtr<IPointBuffer> geometry;
  ASSERT_EQ(data->GetGeometry(&geometry), S_OK);
  const double move[2] = {20, 0}, line[2] = {40, 0}, line2[2] = {40, 20};
  // The flag on the move applies to the whole figure it opens, the triangle (20, 0), (40, 0), (40,
  // 20).
  ASSERT_EQ(geometry->AddSegment(move, sizeof(move), 2, SegmentMove | SegmentNotFilled), S_OK);
  ASSERT_EQ(geometry->AddSegment(line, sizeof(line), 2, SegmentLine), S_OK);
  ASSERT_EQ(geometry->AddSegment(line2, sizeof(line2), 2, SegmentLine), S_OK);
  ASSERT_EQ(geometry->AddSegment(nullptr, 0, 0, SegmentClose), S_OK);
  CComPtr<IGraphicsTreeNavigator> out = Flattened(tree);
  const std::vector<CComPtr<IGraphic>> children = ChildrenOf(out, RootOf(out));
  ASSERT_EQ(children.size(), 1u);
  EXPECT_TRUE(Inside(As<IGraphicPath>(children[0], IID_IGraphicPath), 5, 5));
  // (38, 5) lies inside the added triangle, because 5 is less than 38 - 20 = 18. Inside does not
  // look at the unfilled flag, so the figure must be gone from the output outline.
  EXPECT_FALSE(Inside(As<IGraphicPath>(children[0], IID_IGraphicPath), 38, 5));
}

TEST_F(GroupFlatten, FaultRows) {
  const SRgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  // Each row builds its own tree, flattens it under its two pixel limits and compares the result;
  // check is null where the HRESULT says enough.
  struct SRow {
    const char* name;
    std::function<void(IGraphicsTreeNavigator*, IGraphic*)> build;
    std::uint64_t imageLimit, runLimit;
    HRESULT expected;
    std::function<void(IGraphicsTreeNavigator*)> check;
  } rows[] = {
      {"a gradient line in a translucent canvas",
       [&](auto* t, auto* r) {
         CComPtr<IGraphicCanvas> c = Canvas(t, r, 0.5);
         // A line of height 0 has no area to render, and RenderRegion refuses such a region with
         // E_UNEXPECTED. The flattening as a whole must still succeed.
         CComPtr<IGraphicPath> line = Rect(t, c, SRect(0, 5, 20, 0), Linear(red, blue, 0, 20));
         Rect(t, c, SRect(0, 0, 5, 5), red);
       },
       PagePixelLimit, PagePixelLimit, S_OK, nullptr},
      {"a 30,000-unit gradient region",
       [&](auto* t, auto* r) { Rect(t, Canvas(t, r, 0.5), SRect(0, 0, 30000, 30000), Linear(red, blue, 0, 30000)); },
       1u << 22, 1u << 24, E_OUTOFMEMORY, nullptr},
      {"scattered translucent gradient paths",
       [&](auto* t, auto* r) {
         // The squares are 700 apart and 600 wide, so none overlap. Each needs 360,000 pixels,
         // below the image limit of 1,048,576, but the twelfth brings the sum to 4,320,000, above
         // the run limit of 4,194,304.
         for (int i = 0; i < 40; ++i) {
           Rect(t, r, SRect(i * 700.0, (i % 7) * 900.0, 600, 600), Linear(red, blue, 0, 600), 0.5);
         }
       },
       1u << 20, 1u << 22, E_OUTOFMEMORY, nullptr},
      {"under a scale of 4 the image is 4 times as wide",
       [&](auto* t, auto* r) {
         CComPtr<IGraphicCanvas> c = Canvas(t, r, 1, CTransformT<double>(4, 0, 0, 4, 0, 0));
         // The inner canvas is the translucent one, so its group is flattened below the scaled
         // canvas and has to take that scale into account.
         CComPtr<IGraphicCanvas> inner = Canvas(t, c, 0.5);
         Rect(t, inner, SRect(0, 0, 10, 5), Linear(red, blue, 0, 10));
       },
       PagePixelLimit, PagePixelLimit, S_OK,
       [&](IGraphicsTreeNavigator* out) {
         const std::vector<CComPtr<IGraphic>> children = ChildrenOf(out, RootOf(out));
         ASSERT_EQ(children.size(), 1u);
         // The root level renders it again, at the page's density.
         const SImageFacts facts = ImageOf(children[0]);
         // 10 by 5 units at scale 4 make 40 by 20 pixels; rendering at the inner canvas's own
         // density would give 10 by 5.
         EXPECT_EQ(facts.width, 40u);
         EXPECT_EQ(facts.height, 20u);
       }},
      {"a translucent group at x = 100,000",
       [&](auto* t, auto* r) {
         // Far from the origin, but only 15 units wide in total. Read with the next row, which is
         // refused at 70,000 wide, this shows that the extent of a group matters and not its
         // position.
         Rect(t, r, SRect(100000, 0, 10, 10), red);
         Rect(t, r, SRect(100005, 5, 10, 10), blue, 0.5);
       },
       PagePixelLimit, PagePixelLimit, S_OK,
       [&](IGraphicsTreeNavigator* out) { EXPECT_EQ(ChildrenOf(out, RootOf(out)).size(), 3u); }},
      {"a translucent group 70,000 wide",
       [&](auto* t, auto* r) {
         Rect(t, r, SRect(0, 0, 70000, 10), red);
         Rect(t, r, SRect(5, 5, 10, 10), blue, 0.5);
       },
       PagePixelLimit, PagePixelLimit, E_INVALIDARG, nullptr},
  };
  for (const SRow& row : rows) {
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    row.build(tree, root);
    CComPtr<IGraphicsTreeNavigator> out;
    // Flatten returns the HRESULT and fills out on success, so rows that expect a failure have no
    // tree to look at.
    EXPECT_EQ(Flatten(tree, out, row.imageLimit, row.runLimit), row.expected) << row.name;
    if (out && row.check) row.check(out);
  }
}

TEST_F(GroupFlatten, AClippedGlyphRunLeavesNoInkOutsideItsClip) {
  CComPtr<IDataFont> face;
  CComPtr<IGraphicsTreeNavigator> probe = LoadFontTree(face);
  if (!probe) GTEST_SKIP() << "DejaVu Sans is absent";
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  // The blue rectangle fills the whole 120 by 60 image, so any red outside the clip would be seen
  // against it.
  Rect(tree, root, SRect(0, 0, 120, 60), SRgba{0, 0, 255, 255});
  CComPtr<IGraphicGlyphs> run = Run(face, u"HH", 5, 50, 48);
  ASSERT_EQ(run->SetFill(Solid(SRgba{255, 0, 0, 255})), S_OK);
  ASSERT_EQ(run->SetOpacity(0.5), S_OK);
  // The clip ends at x = 30, so glyph ink beyond that column must not survive when the run is
  // broken into pieces.
  ASSERT_EQ(run->SetClip(ClipRect(SRect(0, 0, 30, 60))), S_OK);
  ASSERT_EQ(tree->AppendChild(root, run), S_OK);
  const SImage before = RenderImage(tree, 120, 60);
  CComPtr<IGraphicsTreeNavigator> out = Flattened(tree);
  const SImage after = RenderImage(out, 120, 60);
  // The flattened tree has to look like the input, which also guards against the run being dropped
  // altogether.
  EXPECT_EQ(ComparePixels(before, after), "");
  for (std::uint32_t y = 0; y < 60; ++y) {
    // Starts at 31, leaving out the column next to the clip's edge.
    for (std::uint32_t x = 31; x < 120; ++x) {
      // Index 2 is the red channel of the rendered pixel. The assertion stops at the first bad
      // pixel instead of reporting up to 5,340 of them.
      ASSERT_EQ(after.At(x, y)[2], 0) << x << "," << y;  // blue only: no red ink
    }
  }
}

}  // namespace
}  // namespace Korv::Testing
