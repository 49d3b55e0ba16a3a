// The brush that paints one colour. The colour object is shared, never copied.
#pragma once

#include <cstddef>

#include "CDataBrush.h"
#include "CLiveCountT.h"
#include "IDataBrushSolid.h"

namespace Korv {

class CDataBrushSolid final : public CDataBrush<IDataBrushSolid, IID_IDataBrushSolid, EBrushType::Solid> {
 public:
  explicit CDataBrushSolid(IGraphicsTreeFactory* factory);

  // Solid brushes take their blocks from a region of their own (see
  // CBlockRegionT), one for about every path of a page.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* object, std::size_t bytes) noexcept;

  BOOL IsTranslucent() override;
  HRESULT SetColor(IColorMatchedColor* color) override;
  HRESULT GetColor(IColorMatchedColor** color) override;
  HRESULT CopyTo(IDataBrushSolid* target) override;

 protected:
  CComPtr<IDataBrushSolid> CreateClone() override;

 private:
  CComPtr<IColorMatchedColor> m_color;
  [[no_unique_address]] CLiveCountT<CDataBrushSolid> m_live;
};

}  // namespace Korv
