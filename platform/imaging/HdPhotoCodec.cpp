// HD Photo: decoded only by the jxrcodec child program. Until it is present,
// the format is recognised and refused as having no codec.
#include "imaging/ImagingCommon.h"

namespace Imaging {

HRESULT OpenHdPhoto(const SharedBytes&, UINT*, FrameReader*) { return WINCODEC_ERR_COMPONENTNOTFOUND; }

}  // namespace Imaging
