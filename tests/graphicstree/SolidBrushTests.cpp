// The fill of a gradient stop and the solid brush: opacity, translucency,
// transform, copies and clones.
#include <limits>
#include <string>

#include "GraphicsTreeTestSupport.h"

namespace Korv::Testing {
namespace {

using FillAccess = GraphicsTreeTest;
using SolidBrush = GraphicsTreeTest;

// Reads a brush's colour through its solid interface. A brush of another kind records a failure
// and yields null instead of stopping the test. The returned pointer owns a reference of its own,
// so a count taken while it lives is one higher.
CComPtr<IColorMatchedColor> ColorOf(IDataBrush* brush) {
  CComPtr<IDataBrushSolid> solid;
  EXPECT_EQ(brush->QueryInterface(IID_IDataBrushSolid, reinterpret_cast<void**>(&solid)), S_OK);
  CComPtr<IColorMatchedColor> color;
  if (solid) {
    EXPECT_EQ(solid->GetColor(&color), S_OK);
  }
  return color;
}

TEST_F(FillAccess, AFreshOwnerHasNoFill) {
  CComPtr<IDataGradientStop> stop;
  ASSERT_EQ(factory->CreateGradientStop(&stop), S_OK);
  IFillAccess* fill = stop;
  EXPECT_FALSE(fill->HasFill());
  // The non-null start value proves that the getter writes null itself; a getter that left its
  // output alone would leave 1 here and fail.
  IDataBrush* brush = reinterpret_cast<IDataBrush*>(1);
  EXPECT_EQ(fill->GetFill(&brush), S_OK);
  EXPECT_EQ(brush, nullptr);
  EXPECT_EQ(fill->GetFill(nullptr), E_POINTER);
}

TEST_F(FillAccess, AColourBecomesANewSolidBrushAtEveryRequest) {
  CComPtr<IDataGradientStop> stop;
  ASSERT_EQ(factory->CreateGradientStop(&stop), S_OK);
  IFillAccess* fill = stop;
  CComPtr<CFakeColor> color = MakeColor();
  ASSERT_EQ(fill->SetColor(color), S_OK);
  ASSERT_EQ(fill->SetColor(color), S_OK);
  // The two references are the local pointer's and the stop's. A setter that took a reference on
  // the second call without dropping the first would show 3.
  EXPECT_EQ(color->RefCount(), 2u) << "setting the same colour twice keeps one reference";
  EXPECT_TRUE(fill->HasFill());
  CComPtr<IDataBrush> first;
  CComPtr<IDataBrush> second;
  ASSERT_EQ(fill->GetFill(&first), S_OK);
  ASSERT_EQ(fill->GetFill(&second), S_OK);
  ASSERT_NE(first.p, nullptr);
  EXPECT_NE(first.p, second.p);
  EXPECT_EQ(first->GetType(), EBrushType::Solid);
  // AddRef returns the new count, so 2 means the count was 1 before the call. The Release that
  // follows undoes this probe, and without it the brush would outlive its smart pointer.
  EXPECT_EQ(first->AddRef(), 2u) << "the caller holds the only reference";
  first->Release();
  // Two distinct brushes, one shared colour: each request wraps the held colour instead of copying
  // it. The cast turns the fake into its interface pointer, so both sides compare as the same
  // type.
  EXPECT_EQ(ColorOf(first).p, static_cast<IColorMatchedColor*>(color.p));
  EXPECT_EQ(ColorOf(second).p, static_cast<IColorMatchedColor*>(color.p));
}

TEST_F(FillAccess, AHeldBrushWinsAndNullIsRefused) {
  CComPtr<IDataGradientStop> stop;
  ASSERT_EQ(factory->CreateGradientStop(&stop), S_OK);
  IFillAccess* fill = stop;
  CComPtr<IDataBrushLinearGradient> brush;
  ASSERT_EQ(factory->CreateLinearGradientBrush(&brush), S_OK);
  // The colour is set before the brush, so the final check also shows that a brush takes
  // precedence over a colour set earlier.
  ASSERT_EQ(fill->SetColor(MakeColor()), S_OK);
  ASSERT_EQ(fill->SetFill(brush), S_OK);
  const long before = LiveObjects();
  EXPECT_EQ(fill->SetFill(nullptr), E_POINTER);
  EXPECT_EQ(fill->SetColor(nullptr), E_POINTER);
  // A refused null must neither create an object nor drop the held brush or colour; the live count
  // would move in either case where the last reference goes.
  EXPECT_EQ(LiveObjects(), before);
  CComPtr<IDataBrush> got;
  ASSERT_EQ(fill->GetFill(&got), S_OK);
  EXPECT_EQ(got.p, static_cast<IDataBrush*>(brush.p)) << "the brush set, kept after the refused null";
}

// GetFillColor gives the colour GetFill would make its brush of, only when no
// brush is held, and makes nothing.
TEST_F(FillAccess, TheColourAloneIsGivenWithoutABrushMade) {
  // The four combinations of colour and brush. Just one of them, colour without brush, yields a
  // colour; with both set the answer is null, because GetFill would then hand out the held brush.
  struct SCase {
    const char* name;
    bool color;
    bool brush;
  };
  for (const SCase& c : {SCase{"nothing", false, false}, SCase{"colour", true, false}, SCase{"brush", false, true},
                         SCase{"both", true, true}}) {
    CComPtr<IDataGradientStop> stop;
    ASSERT_EQ(factory->CreateGradientStop(&stop), S_OK);
    IFillAccess* fill = stop;
    CComPtr<CFakeColor> color = MakeColor();
    CComPtr<IDataBrushLinearGradient> brush;
    // The gradient brush is made in each case, even where it stays unused, and before the counts
    // are read, so the live count compared below covers the GetFillColor call alone.
    ASSERT_EQ(factory->CreateLinearGradientBrush(&brush), S_OK);
    if (c.color) {
      ASSERT_EQ(fill->SetColor(color), S_OK);
    }
    if (c.brush) {
      ASSERT_EQ(fill->SetFill(brush), S_OK);
    }
    const long before = LiveObjects();
    const ULONG references = color->RefCount();
    IColorMatchedColor* got = reinterpret_cast<IColorMatchedColor*>(1);
    ASSERT_EQ(fill->GetFillColor(&got), S_OK) << c.name;
    EXPECT_EQ(LiveObjects(), before) << c.name << ": nothing made";
    if (c.color && !c.brush) {
      EXPECT_EQ(got, static_cast<IColorMatchedColor*>(color.p)) << c.name;
      // With the colour set, the local pointer and the stop hold 2 references, so the count goes
      // from 2 to 3 here. The caller owns the third and must release it.
      EXPECT_EQ(color->RefCount(), references + 1) << c.name << ": the caller's reference";
      // The same colour GetFill's new brush holds.
      CComPtr<IDataBrush> made;
      // GetFill makes a brush, so it has to come after the live count was compared.
      ASSERT_EQ(fill->GetFill(&made), S_OK);
      EXPECT_EQ(ColorOf(made).p, got);
      // A raw pointer received the colour, so its reference is given back by hand, after the last
      // comparison that uses it.
      got->Release();
    } else {
      EXPECT_EQ(got, nullptr) << c.name;
      EXPECT_EQ(color->RefCount(), references) << c.name;
    }
    EXPECT_EQ(fill->GetFillColor(nullptr), E_POINTER);
  }
}

TEST_F(SolidBrush, OpacityOutsideTheRangeIsRefusedNotClamped) {
  // NaN compares false against both bounds, so a test written as below 0 or above 1 would let it
  // through. Its row demands that it be refused like the infinite value.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct SRow {
    double value;
    HRESULT expected;
  } rows[] = {{0.0, S_OK},         {1.0, S_OK},         {0.5, S_OK},        {-0.0, S_OK},
              {1.0000001, E_INVALIDARG}, {-0.0001, E_INVALIDARG}, {nan, E_INVALIDARG},
              {std::numeric_limits<double>::infinity(), E_INVALIDARG}};
  CComPtr<IDataBrushSolid> brush;
  ASSERT_EQ(factory->CreateSolidBrush(&brush), S_OK);
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.value);
    // Each row starts from 0.25, a value absent from the table, so a refused value can be told
    // from a kept one. For 1.0000001 the getter must still give 0.25, not a clamped 1.0.
    ASSERT_EQ(brush->SetOpacity(0.25), S_OK);
    EXPECT_EQ(brush->SetOpacity(row.value), row.expected);
    EXPECT_EQ(brush->GetOpacity(), row.expected == S_OK ? row.value : 0.25);
  }
}

TEST_F(SolidBrush, TranslucencyFollowsOpacityThenTheColour) {
  struct SRow {
    const char* name;
    double opacity;
    int color;  // 0 none, 1 opaque, 2 translucent
    BOOL expected;
    // How often the brush may ask its colour for translucency. At opacity 0.99 the answer is
    // already TRUE, so the colour must not be asked; at 1.0 it is asked once.
    int colourAsked;
  } rows[] = {
      {"opaque colour", 1.0, 1, FALSE, 1},     {"translucent colour", 1.0, 2, TRUE, 1},
      {"opacity 0.99", 0.99, 1, TRUE, 0},      {"no colour", 1.0, 0, FALSE, 0},
      {"no colour at 0.5", 0.5, 0, TRUE, 0},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IDataBrushSolid> brush;
    ASSERT_EQ(factory->CreateSolidBrush(&brush), S_OK);
    ASSERT_EQ(brush->SetOpacity(row.opacity), S_OK);
    CComPtr<CFakeColor> color;
    if (row.color != 0) {
      color = MakeColor(row.color == 2);
      ASSERT_EQ(brush->SetColor(color), S_OK);
    }
    EXPECT_EQ(brush->IsTranslucent(), row.expected);
    if (color) {
      // The fake is new in each row, so its counter also covers SetColor: the expected 0 at
      // opacity 0.99 shows that storing a colour does not ask it either.
      EXPECT_EQ(color->translucencyCalls, row.colourAsked);
    }
  }
}

TEST_F(SolidBrush, ColourAndTransformHolding) {
  CComPtr<IDataBrushSolid> brush;
  ASSERT_EQ(factory->CreateSolidBrush(&brush), S_OK);
  EXPECT_EQ(brush->GetType(), EBrushType::Solid);
  EXPECT_EQ(brush->GetOpacity(), 1.0);
  IColorMatchedColor* none = reinterpret_cast<IColorMatchedColor*>(1);
  EXPECT_EQ(brush->GetColor(&none), S_OK);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(brush->GetColor(nullptr), E_POINTER);
  EXPECT_EQ(brush->SetColor(nullptr), E_POINTER);
  CComPtr<CFakeColor> color = MakeColor();
  ASSERT_EQ(brush->SetColor(color), S_OK);
  ASSERT_EQ(brush->SetColor(color), S_OK);
  EXPECT_EQ(color->RefCount(), 2u) << "the colour already held keeps one reference";

  const CTransformT<double> shift(1, 0, 0, 1, 4, 0);
  const CTransformT<double> identity;
  ITransformWrapper* wrapper = brush;
  ASSERT_EQ(wrapper->SetTransform(&shift), S_OK);
  EXPECT_TRUE(SameMatrix(wrapper->GetTransform(), shift));
  // Identity must replace the earlier shift. A setter that skipped identity as nothing to do would
  // leave the shift of 4 in place.
  ASSERT_EQ(wrapper->SetTransform(&identity), S_OK);
  EXPECT_TRUE(SameMatrix(wrapper->GetTransform(), identity));
  EXPECT_EQ(wrapper->SetTransform(nullptr), E_POINTER);
}

TEST_F(SolidBrush, CloneAndCopyShareTheColourAndCopyTheValues) {
  const CTransformT<double> transform(0, 1, -1, 0, 2, 3);
  CComPtr<CFakeColor> color = MakeColor();
  CComPtr<IDataBrushSolid> source;
  ASSERT_EQ(factory->CreateSolidBrush(&source), S_OK);
  ASSERT_EQ(source->SetOpacity(0.5), S_OK);
  ASSERT_EQ(source->SetTransform(&transform), S_OK);
  ASSERT_EQ(source->SetColor(color), S_OK);

  CComPtr<IDataBrush> clone;
  ASSERT_EQ(source->Clone(&clone), S_OK);
  EXPECT_EQ(clone->AddRef(), 2u);
  clone->Release();
  EXPECT_EQ(clone->GetType(), EBrushType::Solid);
  EXPECT_EQ(clone->GetOpacity(), 0.5);
  EXPECT_TRUE(SameMatrix(clone->GetTransform(), transform));
  EXPECT_EQ(ColorOf(clone).p, static_cast<IColorMatchedColor*>(color.p));
  ASSERT_EQ(clone->SetOpacity(1.0), S_OK);
  EXPECT_EQ(source->GetOpacity(), 0.5) << "the clone is independent";
  CComPtr<IDataBrushSolid> cloneSolid;
  ASSERT_EQ(clone->QueryInterface(IID_IDataBrushSolid, reinterpret_cast<void**>(&cloneSolid)), S_OK);
  // Sharing ends at the reference: giving the clone another colour replaces what the clone holds
  // and leaves the source with the original one.
  ASSERT_EQ(cloneSolid->SetColor(MakeColor()), S_OK);
  EXPECT_EQ(ColorOf(source).p, static_cast<IColorMatchedColor*>(color.p));

  CComPtr<IDataBrushSolid> target;
  ASSERT_EQ(factory->CreateSolidBrush(&target), S_OK);
  // The target is a fresh brush with opacity 1.0 and no colour, so the values found afterwards can
  // only come from the copy.
  ASSERT_EQ(source->CopyTo(target), S_OK);
  EXPECT_EQ(target->GetOpacity(), 0.5);
  EXPECT_TRUE(SameMatrix(target->GetTransform(), transform));
  EXPECT_EQ(ColorOf(target).p, static_cast<IColorMatchedColor*>(color.p));
  EXPECT_EQ(source->CopyTo(nullptr), E_POINTER);
  EXPECT_EQ(source->CopyBaseTo(nullptr), E_POINTER);
  EXPECT_EQ(source->Clone(nullptr), E_POINTER);
}

TEST_F(SolidBrush, WithoutAColourCopiesFailAfterTheBase) {
  const CTransformT<double> transform(2, 0, 0, 2, 0, 0);
  CComPtr<IDataBrushSolid> empty;
  ASSERT_EQ(factory->CreateSolidBrush(&empty), S_OK);
  ASSERT_EQ(empty->SetOpacity(0.75), S_OK);
  ASSERT_EQ(empty->SetTransform(&transform), S_OK);
  CComPtr<IDataBrushSolid> target;
  ASSERT_EQ(factory->CreateSolidBrush(&target), S_OK);
  // The target gets a colour of its own so that the failed copy can be seen to leave it in place.
  CComPtr<CFakeColor> kept = MakeColor();
  ASSERT_EQ(target->SetColor(kept), S_OK);

  // A failed copy is not rolled back: the target ends up with the source's opacity 0.75 and
  // transform but its own colour. Callers cannot take a failure to mean an untouched target.
  EXPECT_EQ(empty->CopyTo(target), E_POINTER);
  EXPECT_EQ(target->GetOpacity(), 0.75) << "the base was copied first";
  EXPECT_TRUE(SameMatrix(target->GetTransform(), transform));
  EXPECT_EQ(ColorOf(target).p, static_cast<IColorMatchedColor*>(kept.p));

  const long before = LiveObjects();
  IDataBrush* clone = nullptr;
  EXPECT_EQ(empty->Clone(&clone), E_POINTER);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(LiveObjects(), before) << "the partial clone is released";
}

TEST_F(SolidBrush, QueryInterfaceAnswersTheBrushThenTheKind) {
  CComPtr<IDataBrushSolid> brush;
  ASSERT_EQ(factory->CreateSolidBrush(&brush), S_OK);
  struct SRow {
    const IID* iid;
    HRESULT expected;
  } rows[] = {{&IID_IUnknown, S_OK},
              {&IID_IDataBrush, S_OK},
              {&IID_IDataBrushSolid, S_OK},
              {&IID_IDataBrushImage, E_NOINTERFACE},
              {&IID_IGraphic, E_NOINTERFACE}};
  for (const SRow& row : rows) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(brush->QueryInterface(*row.iid, &out), row.expected);
    if (row.expected == S_OK) {
      // The three supported interfaces must come back at one address, that of the solid interface
      // pointer. This ties the test to the class layout: a base order that shifts one of them
      // would fail here.
      EXPECT_EQ(out, static_cast<void*>(brush.p));
      static_cast<IUnknown*>(out)->Release();
    } else {
      // A refused query must clear the output, which started as 1, so a caller that ignores the
      // result does not use a stale pointer.
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(brush->QueryInterface(IID_IDataBrush, nullptr), E_POINTER);
}

}  // namespace
}  // namespace Korv::Testing
