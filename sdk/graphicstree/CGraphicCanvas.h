// The node that groups children under a common transform, opacity, opacity
// mask and clip, with its own edge mode.
#pragma once

#include <cstdint>

#include "CGraphicT.h"
#include "CLiveCountT.h"
#include "IGraphicCanvas.h"

namespace Korv {

class CGraphicCanvas final : public CGraphicT<IGraphicCanvas> {
 public:
  explicit CGraphicCanvas(IGraphicsTreeFactory* factory);

  HRESULT QueryInterface(REFIID riid, void** object) override;

  HRESULT GetBounds(IGraphicsTreeNavigator* navigator, const CTransformT<double>* transform, BOOL applyClip,
                    SRect* bounds, BOOL* hasBounds) override;
  EGraphicType GetType() override;
  BOOL IsTranslucent() override;
  HRESULT HasTranslucency(IGraphicsTreeNavigator* navigator, BOOL* translucent) override;

  BOOL IsEdgeModeAliased() override;
  HRESULT SetEdgeModeAliased(BOOL aliased) override;

 private:
  std::uint8_t m_canvasFlags = 0;  // bit 0: edge mode aliased
  [[no_unique_address]] CLiveCountT<CGraphicCanvas> m_live;
};

}  // namespace Korv
