/*
 * Moves each path's transforms into a private copy of its points. OnPath collects and builds
 * everything first and changes the path last, so a failure while copying leaves that path as it
 * was.
 */
#include "CCurveToLineProcessor.h"

#include "CException.h"

namespace Korv {

CCurveToLineProcessor::CCurveToLineProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory)
    : CGraphicsTreeProcessor(input, factory) {
  KORV_CHECK_POINTER(factory);
}

void CCurveToLineProcessor::Run() { Dispatch(InputRoot()); }

BOOL CCurveToLineProcessor::OnPath(IGraphicPath* path) {
  KORV_CHECK_POINTER(path);
  CComPtr<IDataPath> data;
  KORV_CHECK_HR(path->GetData(&data));
  if (!data) return FALSE;
  const CTransformT<double> world = WorldTransformOf(path);
  CComPtr<IPointBuffer> geometry;
  KORV_CHECK_HR(data->GetGeometry(&geometry));
  KORV_CHECK_POINTER(geometry.p);

  // geometry x data-path transform x world transform
  CTransformT<double> total = data->GetTransform();
  // The order matters. With a data transform that scales by 2 and a world transform that moves by
  // 10, x = 3 becomes 6 and then 16; the reverse order would give 26.
  total.Multiply(world);

  CComPtr<IDataPath> own;
  KORV_CHECK_HR(data->Clone(&own));
  KORV_CHECK_POINTER(own.p);
  const EPointPrecision precision = geometry->GetPrecision();
  // An empty geometry has no precision to create a buffer with and no points to transform, so the
  // clone keeps the geometry it came with. The transforms are still reset.
  if (precision != PointPrecisionEmpty) {
    CComPtr<IPointBuffer> copy;
    KORV_CHECK_HR(m_factory->CreatePointBuffer(precision, &copy));
    KORV_CHECK_POINTER(copy.p);
    KORV_CHECK_HR(copy->AppendPath(geometry));
    KORV_CHECK_HR(copy->Transform(&total));
    KORV_CHECK_HR(own->SetGeometry(copy));
  }
  KORV_CHECK_HR(own->SetTransform(&m_identity));
  KORV_CHECK_HR(path->SetData(own));
  KORV_CHECK_HR(path->SetTransform(&m_identity));
  return FALSE;
}

}  // namespace Korv
