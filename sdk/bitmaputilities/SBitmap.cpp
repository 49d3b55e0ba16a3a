// The predefined pixel formats.
#include "CException.h"
#include "SPixelFormat.h"

namespace Korv {

namespace {

// The numeric value of EPredefinedPixelFormat is the row index here, so reordering or inserting
// rows changes which format an id yields.
constexpr SPixelFormat kPredefinedFormats[] = {
    {3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR},       // BGR24
    {3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB},       // RGB24
    {4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::BGR},   // BGRA32
    {3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::BGR},      // BGR48
    {3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::RGB},      // RGB48
    {1, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::Gray},      // Gray8
    {1, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::Gray},     // Gray16
};

constexpr std::int32_t kPredefinedCount = static_cast<std::int32_t>(sizeof kPredefinedFormats / sizeof kPredefinedFormats[0]);

// The bound follows the array length, currently ids 0 to 6. The signed comparison also rejects
// negative ids before they can index the table.
void CheckPredefinedPixelFormat(EPredefinedPixelFormat id) {
  const auto value = static_cast<std::int32_t>(id);
  KORV_CHECK(value >= 0 && value < kPredefinedCount, E_INVALIDARG);
}

}  // namespace

// The id is checked before the pointer, so a bad id with a null out reports E_INVALIDARG. The
// output is written only after both checks pass.
HRESULT GetPredefinedPixelFormat(EPredefinedPixelFormat id, SPixelFormat* out) {
  KORV_TRY {
    CheckPredefinedPixelFormat(id);
    KORV_CHECK_POINTER(out);
    *out = kPredefinedFormats[static_cast<std::int32_t>(id)];
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
