// The stroke of a path: dash array, caps, join, miter limit, thickness and the
// brush or colour it is painted with. Each cap and the join are kept as one set
// bit inside their field of a 16-bit word.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "CAutoBufferT.h"
#include "CFillAccess.h"
#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IDataStroke.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

namespace Korv {

class CDataStroke final : public CUnknownImplT<IDataStroke, IID_IDataStroke> {
 public:
  // Throws E_POINTER for a null factory.
  explicit CDataStroke(IGraphicsTreeFactory* factory);

  // IFillAccess
  BOOL HasFill() override;
  HRESULT SetColor(IColorMatchedColor* color) override;
  HRESULT SetFill(IDataBrush* brush) override;
  HRESULT GetFill(IDataBrush** brush) override;
  HRESULT GetFillColor(IColorMatchedColor** color) override;

  HRESULT SetDashArray(const double* values, std::uint64_t count) override;
  HRESULT GetDashArray(const double** values, std::uint64_t* count) override;
  HRESULT SetDashCap(UINT cap) override;
  UINT GetDashCap() override;
  HRESULT SetDashOffset(double offset) override;
  double GetDashOffset() override;
  HRESULT SetEndLineCap(UINT cap) override;
  UINT GetEndLineCap() override;
  HRESULT SetStartLineCap(UINT cap) override;
  UINT GetStartLineCap() override;
  HRESULT SetLineJoin(UINT join) override;
  UINT GetLineJoin() override;
  HRESULT SetMiterLimit(double limit) override;
  double GetMiterLimit() override;
  HRESULT SetThickness(double thickness) override;
  double GetThickness() override;
  HRESULT GetMaxExtent(const CTransformT<double>* transform, double extent[2]) override;
  HRESULT GetStrokeBounds(const CTransformT<double>* transform, IPointBuffer* geometry, SRect* bounds) override;
  HRESULT CopyTo(IDataStroke* target) override;
  BOOL IsTranslucent() override;

  // The fill as held, for readers that must not make a brush from a colour.
  const CFillAccess& Fill() const { return m_fill; }
  // Whether GetFill would make a new solid brush of the held colour (no brush
  // held, a colour and a factory held): such a fill is no visual brush.
  bool FillIsColorOnly() const {
    return m_fill.HeldBrush() == nullptr && m_fill.HeldColor() != nullptr && m_factory != nullptr;
  }
  // The SDK's own stroke behind its interface, or null for any other object
  // (null included). A type test, not a cast: the class is final.
  static CDataStroke* Own(IDataStroke* object) {
    return object != nullptr && typeid(*object) == typeid(CDataStroke) ? static_cast<CDataStroke*>(object) : nullptr;
  }

 private:
  // One field of the flags word: its first bit and its number of values.
  struct SField {
    unsigned shift;
    unsigned values;
  };
  static constexpr SField kJoin{0, 3};
  static constexpr SField kDashCap{3, 4};
  static constexpr SField kStartCap{7, 4};
  static constexpr SField kEndCap{11, 4};

  HRESULT SetField(SField field, UINT value);
  UINT GetField(SField field) const;

  CComPtr<IGraphicsTreeFactory> m_factory;
  CAutoValueBufferT<double> m_dashes;
  std::uint64_t m_dashCount = 0;
  std::uint16_t m_flags = 0x0889;
  double m_dashOffset = 0.0;
  double m_miterLimit = 10.0;
  double m_thickness = 1.0;
  CFillAccess m_fill;
  [[no_unique_address]] CLiveCountT<CDataStroke> m_live;
};

}  // namespace Korv
