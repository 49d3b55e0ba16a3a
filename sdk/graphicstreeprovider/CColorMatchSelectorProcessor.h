// The colour matching processor that asks a client's selector for the
// destination profile and intent of each colour and bitmap, by the object it
// paints, its role, its brush kind and its pixel format. The first profile
// delivered under a URI is copied into the document's resource cache and used
// for that URI from then on.
#pragma once

#include "CColorMatchDataProcessor.h"
#include "IObjectColorMatchSelector.h"
#include "IResourceCache.h"
#include "SPixelFormat.h"

namespace Korv {

class CColorMatchSelectorProcessor final : public CColorMatchDataProcessor {
 public:
  // A null cache or selector is E_POINTER.
  CColorMatchSelectorProcessor(IGraphicsTreeNavigator* input, IResourceCache* cache,
                               IObjectColorMatchSelector* selector, SVisuals* shared = nullptr);

 private:
  void MatchBrush(IDataBrush* brush, std::uint32_t kind, std::uint32_t role) override;
  void MatchSolid(IColorMatchedColor* color, std::uint32_t kind, std::uint32_t role) override;
  void RunNested(IGraphicsTreeNavigator* visual, SVisuals* shared) override;

  // Asks the selector for object's profile and gives it the answer.
  void MatchObject(IColorMatched* object, const SPixelFormat& format, std::uint32_t kind, std::uint32_t role,
                   std::uint32_t brushKind);
  void MatchColor(IColorMatchedColor* color, std::uint32_t kind, std::uint32_t role, std::uint32_t brushKind);
  // The selector's choice for the described object becomes the current target.
  void SelectProfile(std::uint32_t kind, std::uint32_t role, std::uint32_t brushKind, const SPixelFormat& format);

  CComPtr<IResourceCache> m_cache;
  CComPtr<IObjectColorMatchSelector> m_selector;
};

}  // namespace Korv
