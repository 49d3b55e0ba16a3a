// Tells every colour-managed colour and bitmap that fills or strokes a path or
// fills a glyph run which destination profile and rendering intent to match to
// (the matching happens later, when the renderer asks for it). Works in place.
// Opacity masks are not matched; canvases and roots carry no colours.
//
// Visual brushes are walked by nested runs of the same variant, which share
// the set of visual trees already matched (each is matched once per run) and
// of those in progress (a tree met inside itself fails with E_INVALIDARG).
// The two variants supply the profile: one fixed for the whole tree, or one
// per object chosen by a client's selector.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "CGraphicsTreeProcessor.h"
#include "EColorMatchingIntent.h"
#include "IColorMatched.h"
#include "IColorMatchedBitmap.h"
#include "IColorMatchedColor.h"
#include "IFillAccess.h"
#include "ILockStream.h"
#include "atl/CComBSTR.h"

namespace Korv {

class CColorMatchDataProcessor : public CGraphicsTreeProcessor {
 public:
  // The object kinds and roles handed to MatchBrush.
  static constexpr std::uint32_t kPath = 0;
  static constexpr std::uint32_t kGlyphs = 1;
  static constexpr std::uint32_t kFill = 0;
  static constexpr std::uint32_t kStroke = 1;
  // The intent while none is set.
  static constexpr EColorMatchingIntent kNoIntent = static_cast<EColorMatchingIntent>(4);

  void Run();

 protected:
  // What a run shares with its nested runs.
  struct SVisuals {
    std::set<IGraphicsTreeNavigator*> done;
    std::set<IGraphicsTreeNavigator*> inProgress;
    std::vector<CComPtr<IGraphicsTreeNavigator>> held;  // keeps the addresses unique
  };

  // shared: the outer run's set, or null for an outermost run.
  CColorMatchDataProcessor(IGraphicsTreeNavigator* input, SVisuals* shared);

  BOOL OnPath(IGraphicPath* path) override;
  void OnPathEnd(IGraphicPath*) override { OnEndDefault(); }
  BOOL OnGlyphs(IGraphicGlyphs* glyphs) override;
  void OnGlyphsEnd(IGraphicGlyphs*) override { OnEndDefault(); }
  BOOL OnCanvas(IGraphicCanvas*) override { return OnDefault(); }
  void OnCanvasEnd(IGraphicCanvas*) override { OnEndDefault(); }
  BOOL OnRoot(IGraphicRoot*) override { return OnDefault(); }
  void OnRootEnd(IGraphicRoot*) override { OnEndDefault(); }
  // Matching sets colours and bitmaps only; a visual's tree is walked by a
  // nested run.
  bool KeepsInputStructure() const override { return true; }

  // Matches every colour and bitmap of brush; kind and role say what it
  // paints (for the selector).
  virtual void MatchBrush(IDataBrush* brush, std::uint32_t kind, std::uint32_t role) = 0;
  // Matches the colour of a solid brush (not null) as MatchBrush would.
  virtual void MatchSolid(IColorMatchedColor* color, std::uint32_t kind, std::uint32_t role) = 0;
  // The fill of a path, stroke or glyph run: its colour through MatchSolid
  // when it holds a colour alone, else its brush through MatchBrush.
  void MatchFill(IFillAccess* fill, std::uint32_t kind, std::uint32_t role);
  // Runs a nested processor of the same variant over visual.
  virtual void RunNested(IGraphicsTreeNavigator* visual, SVisuals* shared) = 0;

  // The colour of a solid brush and the image of an image brush (E_NOINTERFACE
  // for a brush that does not answer its kind's interface).
  static CComPtr<IColorMatchedColor> SolidColorOf(IDataBrush* brush);
  static CComPtr<IColorMatchedBitmap> ImageOf(IDataBrush* brush);
  // The visual tree of a visual brush, matched once per run.
  void MatchVisual(IDataBrush* brush);
  // Calls match with each stop's colour, in offset order.
  void MatchGradientStops(IDataBrush* brush, const std::function<void(IColorMatchedColor*)>& match);
  // Gives object the processor's current target profile and intent.
  void SetTarget(IColorMatched* object);

  CComPtr<ILockStream> m_profile;
  CComBSTR m_uri;
  EColorMatchingIntent m_intent = kNoIntent;

 private:
  SVisuals m_ownVisuals;
  SVisuals* m_visuals;
};

}  // namespace Korv
