// The colour matching processor that gives every colour and bitmap of a tree
// one destination profile and intent.
#pragma once

#include "CColorMatchDataProcessor.h"

namespace Korv {

class CColorMatchFixedProcessor final : public CColorMatchDataProcessor {
 public:
  // Checks in order: intent above 3 (E_INVALIDARG), null profile (E_POINTER),
  // empty URI (E_INVALIDARG).
  CColorMatchFixedProcessor(IGraphicsTreeNavigator* input, EColorMatchingIntent intent, BSTR profileUri,
                            ILockStream* profile, SVisuals* shared = nullptr);

 private:
  void MatchBrush(IDataBrush* brush, std::uint32_t kind, std::uint32_t role) override;
  void MatchSolid(IColorMatchedColor* color, std::uint32_t kind, std::uint32_t role) override;
  void RunNested(IGraphicsTreeNavigator* visual, SVisuals* shared) override;

  // The colour MatchSolid last gave the target to: a run of objects sharing
  // one colour sets it once (setting the same target again changes nothing).
  CComPtr<IColorMatchedColor> m_lastSolid;
};

}  // namespace Korv
