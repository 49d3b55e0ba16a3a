/*
 * Converts pixel buffers and bitmaps between channel layouts, channel types and alpha modes, and
 * also resamples, sRGB-encodes and composites them. In a general conversion BuildChannelMap
 * records in m_run where the source channels go, then ConvertPixels adds the geometry and picks a
 * typed kernel; ExtractAlpha fills the run itself and joins at ConvertPixels. Because m_run and
 * its channel map are members that conversions rewrite, calls on one converter must not overlap.
 * The bitmap methods hand out their result only after the work on it has succeeded.
 */
#include "CBitmapConverter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "CAlphaCopyT.h"
#include "CConversionKernelsT.h"
#include "CImageBlend.h"
#include "CImageSizerT.h"
#include "CTransformT.h"
#include "CWICBitmap.h"
#include "EncodeLinearToSRGB.h"
#include "SBufferLayout.h"
#include "SRect.h"
#include "CException.h"
#include "CLockHandler.h"
#include "PixelFormatChecks.h"

namespace Korv {

namespace {

// The reset value of both descriptors: unset in every field that has an unset value.
constexpr SPixelFormat kUnsetFormat = {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset};
// The rows of 8-bit palette indexes a box pass may read: one byte per pixel.
constexpr SPixelFormat kIndexFormat = {1, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::Unset};

bool IsRgbOrBgr(EColorModel model) { return model == EColorModel::RGB || model == EColorModel::BGR; }
// Unset is false here although it also differs from None. Comparisons with None alone let Unset
// through, so code that needs a real alpha mode has to ask this function.
bool IsAlpha(EAlphaMode mode) { return mode == EAlphaMode::Straight || mode == EAlphaMode::Premultiplied; }

// Positions of red, green and blue in an RGB or BGR pixel.
struct SColourPositions {
  std::uint64_t Red, Green, Blue;
};

// With alpha, the other three positions keep their order: RGB with alpha at 0 gives red 1, green
// 2, blue 3, and BGR with alpha at 3 gives red 2, green 1, blue 0. A source's positions only index
// the nine-entry channel map, so without alpha just a destination, whose positions are written to,
// must have three channels.
SColourPositions GetColourPositions(const SPixelFormat& format, bool destination) {
  KORV_CHECK(IsRgbOrBgr(format.ColorModel), E_INVALIDARG);
  std::uint64_t p[3] = {0, 1, 2};
  if (IsAlpha(format.AlphaMode)) {
    KORV_CHECK(format.AlphaIndex <= 3, E_INVALIDARG);
    KORV_CHECK(format.ChannelCount == 4, E_INVALIDARG);
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < 4; ++i)
      if (i != format.AlphaIndex) p[n++] = i;
  } else if (destination) {
    KORV_CHECK(format.ChannelCount >= 3, E_INVALIDARG);
  }
  if (format.ColorModel == EColorModel::RGB) return {p[0], p[1], p[2]};
  return {p[2], p[1], p[0]};
}

// The channel indices of a format other than its alpha, in increasing order.
std::uint64_t NonAlphaChannels(const SPixelFormat& format, std::uint64_t* list) {
  std::uint64_t n = 0;
  const bool alpha = format.AlphaMode != EAlphaMode::None;
  // The caller's list needs room for kMaxChannels entries; the loop stops there even if the format
  // claims more channels. The alpha index is ignored when the mode is None, since it then names no
  // alpha channel.
  for (std::uint64_t i = 0; i < format.ChannelCount && i < SConversionRun::kMaxChannels; ++i)
    if (!alpha || i != format.AlphaIndex) list[n++] = i;
  return n;
}

// One stub per pair of channel types.
template <EChannelType kSource, EChannelType kDestination>
void ConvertTyped(const SConversionRun& run, const std::uint8_t* source, std::uint8_t* destination) {
  // An empty run is an error here, not a job with nothing to do. ConvertPixels sets the geometry
  // just before the call, while the map and its length must already come from BuildChannelMap or
  // ExtractAlpha.
  KORV_CHECK(run.ChannelMap != nullptr, E_POINTER);
  KORV_CHECK(run.ChannelMapLength != 0, E_FAIL);
  KORV_CHECK(run.SourceChannels != 0, E_FAIL);
  KORV_CHECK(run.DestinationChannels != 0, E_FAIL);
  KORV_CHECK(run.SourceStride != 0 && run.DestinationStride != 0, E_FAIL);
  KORV_CHECK(run.Width != 0, E_FAIL);
  KORV_CHECK(run.Rows != 0, E_FAIL);
  using Kernels = CConversionKernelsT<kSource, kDestination>;
  if (run.GrayExpansion)
    Kernels::ExpandGray(run, source, destination);
  else
    Kernels::MapChannels(run, source, destination);
}

using ConvertTypedFunction = void (*)(const SConversionRun&, const std::uint8_t*, std::uint8_t*);

template <std::size_t... kIndex>
constexpr auto MakeDispatchTable(std::index_sequence<kIndex...>) {
  // Entry i converts type i / 6 to type i % 6, so entry 8 goes from type 1 to type 2.
  // ConvertPixels computes the index as source * 6 + destination, and both sides depend on the
  // order and number of the EChannelType values.
  return std::array<ConvertTypedFunction, sizeof...(kIndex)>{
      &ConvertTyped<static_cast<EChannelType>(kIndex / 6), static_cast<EChannelType>(kIndex % 6)>...};
}

constexpr auto kDispatchTable = MakeDispatchTable(std::make_index_sequence<36>());

// Rows a buffer covers: whole rows plus a trailing partial one.
std::uint64_t CountRows(std::uint64_t size, std::uint64_t stride) { return size / stride + (size % stride != 0); }

// The last row's pixels must lie inside the buffer: (rows - 1) * stride + width * pixel <= size.
bool RowsFit(std::uint64_t rows, std::uint64_t stride, std::uint64_t width, std::uint64_t pixel, std::uint64_t size) {
  // Two rows at stride 16 with four 3-byte pixels need 16 + 12 = 28 bytes, not 32. A product or
  // sum that overflows counts as not fitting. rows must be at least 1, since rows - 1 would wrap
  // around for 0.
  std::uint64_t start = 0, extent = 0, end = 0;
  if (__builtin_mul_overflow(rows - 1, stride, &start)) return false;
  if (__builtin_mul_overflow(width, pixel, &extent)) return false;
  if (__builtin_add_overflow(start, extent, &end)) return false;
  return end <= size;
}

// Whether one side of a conversion is one pixel of a solid colour in an 8-bit
// RGB or BGR layout (three channels without alpha, four with it) that the
// pixel checks accept: the buffer is exactly that pixel, so the run is one
// pixel wide and one row tall.
bool IsOneEightBitColourPixel(const SPixelFormat& format, std::uint64_t size, std::uint64_t stride) {
  if (format.DataType != EChannelType::UInt8 || format.BytesPerChannel != 1) return false;
  if (!IsRgbOrBgr(format.ColorModel)) return false;
  if (format.AlphaMode == EAlphaMode::None) {
    // The alpha index is tested even where the mode is None, so a descriptor with an index out of
    // range takes the general path and meets its checks.
    if (format.ChannelCount != 3 || format.AlphaIndex >= 3) return false;
  } else if (IsAlpha(format.AlphaMode)) {
    if (format.ChannelCount != 4 || format.AlphaIndex > 3) return false;
  } else {
    return false;
  }
  // Three bytes for RGB and four with alpha, with a stride of the same length. One pixel in a
  // padded row, such as 4 bytes at stride 8, does not qualify.
  return size == format.ChannelCount && stride == size;
}

// The channel indices other than alpha of a three-colour pixel, in increasing
// order, by alpha index + 1 (0 for no alpha).
constexpr std::uint8_t kColourChannels[5][3] = {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

}  // namespace

CBitmapConverter::CBitmapConverter() {
  ResetRun();
  // The trailing parentheses zero the entries. m_channelMap owns the array and m_run.ChannelMap
  // only points into it, so the pointer in the run must be set again whenever the array is
  // replaced.
  m_channelMap.reset(new (std::nothrow) std::uint64_t[SConversionRun::kMaxChannels]());
  KORV_CHECK(m_channelMap != nullptr, E_POINTER);
  m_run.ChannelMap = m_channelMap.get();
}

CBitmapConverter::~CBitmapConverter() = default;

void CBitmapConverter::ResetRun() {
  // Assigning a fresh run would lose the map pointer, so it is carried across. The map's entries
  // are not cleared here; BuildChannelMap does that itself.
  std::uint64_t* map = m_run.ChannelMap;
  m_run = SConversionRun{};
  m_run.SourceFormat = kUnsetFormat;
  m_run.DestinationFormat = kUnsetFormat;
  m_run.ChannelMap = map;
}

// Records where the source channels go: map entry i holds the destination channel of source
// channel i plus 1, and 0 means that the channel is dropped. RGBA to BGR gives 3, 2, 1, 0: red
// goes to channel 2, green to 1, blue to 0, and alpha nowhere. AlphaSlot uses the same plus-one
// form for the destination's alpha.
void CBitmapConverter::BuildChannelMap(const SPixelFormat* source, const SPixelFormat* destination) {
  KORV_CHECK_POINTER(source);
  KORV_CHECK_POINTER(destination);
  // Copies are needed because the pointers may lead to the formats inside m_run, which ResetRun
  // overwrites.
  const SPixelFormat s = *source;
  const SPixelFormat d = *destination;
  // Only the first nine entries exist: the descriptors must have been bounded.
  KORV_CHECK(s.ChannelCount <= SConversionRun::kMaxChannels, E_FAIL);
  // The alpha index is used as a map index below, so it has to be inside the pixel, and thereby
  // inside the nine entries.
  KORV_CHECK(s.AlphaMode == EAlphaMode::None || s.AlphaIndex < s.ChannelCount, E_INVALIDARG);

  ResetRun();
  if (m_channelMap == nullptr) {
    m_channelMap.reset(new (std::nothrow) std::uint64_t[SConversionRun::kMaxChannels]());
    KORV_CHECK(m_channelMap != nullptr, E_POINTER);
  }
  m_run.ChannelMap = m_channelMap.get();
  std::uint64_t* map = m_run.ChannelMap;
  // Entries left from an earlier conversion would send channels to places that this pair of
  // formats does not have.
  for (std::uint64_t i = 0; i < SConversionRun::kMaxChannels; ++i) map[i] = 0;

  m_run.SourceFormat = s;
  m_run.DestinationFormat = d;
  m_run.ChannelMapLength = s.ChannelCount;

  // Colour channels, by the pair of colour models.
  if (IsRgbOrBgr(s.ColorModel) && IsRgbOrBgr(d.ColorModel)) {
    const SColourPositions from = GetColourPositions(s, false);
    const SColourPositions to = GetColourPositions(d, true);
    map[from.Red] = to.Red + 1;
    map[from.Green] = to.Green + 1;
    map[from.Blue] = to.Blue + 1;
  } else if (IsRgbOrBgr(s.ColorModel) && d.ColorModel == EColorModel::Gray) {
    const SColourPositions from = GetColourPositions(s, false);
    std::uint64_t gray = 0;
    // Gray takes whichever of the first two channels alpha leaves free: alpha at 0 puts gray at 1,
    // alpha at 1 puts it at 0.
    if (d.AlphaMode != EAlphaMode::None) {
      KORV_CHECK(IsAlpha(d.AlphaMode), E_INVALIDARG);
      KORV_CHECK(d.AlphaIndex <= 1, E_INVALIDARG);
      KORV_CHECK(d.ChannelCount >= 2, E_INVALIDARG);
      gray = d.AlphaIndex == 0 ? 1 : 0;
    }
    // The gray channel takes the red channel alone.
    map[from.Red] = gray + 1;
  } else if (s.ColorModel == EColorModel::Gray && IsRgbOrBgr(d.ColorModel)) {
    // A map entry can name only one destination channel, but gray has to feed three. The flag
    // makes ConvertTyped call ExpandGray in place of the map walk.
    m_run.GrayExpansion = true;
  } else {
    // Pair the non-alpha channels by position; the longer side's further
    // channels are dropped (source) or left unwritten (destination).
    std::uint64_t a[SConversionRun::kMaxChannels];
    std::uint64_t b[SConversionRun::kMaxChannels];
    const std::uint64_t na = NonAlphaChannels(s, a);
    const std::uint64_t nb = NonAlphaChannels(d, b);
    const std::uint64_t n = na < nb ? na : nb;
    // Gray with alpha at 0 going to gray with alpha at 1 has a[0] = 1 and b[0] = 0, so map[1]
    // becomes 1: source channel 1 goes to destination channel 0.
    for (std::uint64_t j = 0; j < n; ++j) map[a[j]] = b[j] + 1;
  }

  // Alpha.
  const bool sourceAlpha = s.AlphaMode != EAlphaMode::None;
  const bool destinationAlpha = d.AlphaMode != EAlphaMode::None;
  // Alpha on both sides is mapped like any other channel, and alpha only in the source is dropped.
  // Alpha only in the destination gets an AlphaSlot while no map entry leads to it, which marks
  // the channel for the run's fill value.
  if (sourceAlpha && destinationAlpha) {
    map[s.AlphaIndex] = d.AlphaIndex + 1;
    m_run.AlphaSlot = d.AlphaIndex + 1;
  } else if (sourceAlpha) {
    map[s.AlphaIndex] = 0;
  } else if (destinationAlpha) {
    m_run.AlphaSlot = d.AlphaIndex + 1;
  }

  // The fourth channel of an alpha-less colour source carries nothing.
  if (IsRgbOrBgr(s.ColorModel) && s.AlphaMode == EAlphaMode::None && s.ChannelCount == 4) map[3] = 0;
}

// Takes its geometry from the strides and buffer sizes, since no image size is passed in. The
// channel map, its length and the alpha fields of m_run must have been set for the same pair of
// formats; this method adds only the geometry and the channel counts.
void CBitmapConverter::ConvertPixels(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                                     const SPixelFormat* sourceFormat, void* destination,
                                     std::uint64_t destinationSize, std::uint64_t destinationStride,
                                     const SPixelFormat* destinationFormat) {
  CheckPixelFormat(sourceFormat);
  CheckPixelFormat(destinationFormat);
  // The kernels step by the type's own width: the descriptors must agree with it.
  KORV_CHECK(sourceFormat->BytesPerChannel == ChannelTypeWidth(sourceFormat->DataType), E_INVALIDARG);
  KORV_CHECK(destinationFormat->BytesPerChannel == ChannelTypeWidth(destinationFormat->DataType), E_INVALIDARG);
  CheckPixelBuffer(source, sourceSize, sourceFormat);
  CheckPixelBuffer(destination, destinationSize, destinationFormat);
  KORV_CHECK(sourceStride != 0 && destinationStride != 0, E_INVALIDARG);

  // The number of whole pixels in a stride, padding included: stride 32 with 3-byte pixels gives
  // 10. The narrower side decides the common width, so neither row is walked beyond its stride.
  const std::uint64_t sourceWidth = sourceStride / sourceFormat->ChannelCount / sourceFormat->BytesPerChannel;
  const std::uint64_t destinationWidth =
      destinationStride / destinationFormat->ChannelCount / destinationFormat->BytesPerChannel;
  const std::uint64_t width = sourceWidth < destinationWidth ? sourceWidth : destinationWidth;
  KORV_CHECK(width != 0, E_FAIL);

  // A trailing partial row counts as a row: 100 bytes at stride 32 make 4 rows. Both buffers must
  // arrive at the same number.
  const std::uint64_t rows = CountRows(sourceSize, sourceStride);
  KORV_CHECK(rows == CountRows(destinationSize, destinationStride), E_FAIL);
  // A short last row would be read or written past its buffer.
  const std::uint64_t sourcePixel = sourceFormat->ChannelCount * sourceFormat->BytesPerChannel;
  const std::uint64_t destinationPixel = destinationFormat->ChannelCount * destinationFormat->BytesPerChannel;
  // Both extents use the common width, so the wider side's last row needs to hold only the pixels
  // that are really visited.
  KORV_CHECK(RowsFit(rows, sourceStride, width, sourcePixel, sourceSize), STRSAFE_E_INSUFFICIENT_BUFFER);
  KORV_CHECK(RowsFit(rows, destinationStride, width, destinationPixel, destinationSize),
             STRSAFE_E_INSUFFICIENT_BUFFER);

  // The run's geometry is written only after the size checks have passed. ConvertTyped gets the
  // raw pointers without their sizes, so these values are all that limits the walk.
  m_run.Width = width;
  m_run.Rows = rows;
  m_run.SourceStride = sourceStride;
  m_run.DestinationStride = destinationStride;
  m_run.SourceChannels = sourceFormat->ChannelCount;
  m_run.DestinationChannels = destinationFormat->ChannelCount;

  const auto sourceType = static_cast<std::int32_t>(sourceFormat->DataType);
  const auto destinationType = static_cast<std::int32_t>(destinationFormat->DataType);
  // Each type is checked by itself because the combined index would hide an error: source 0 with
  // destination 7 would give entry 7, which belongs to the pair 1 and 1.
  KORV_CHECK(sourceType >= 0 && sourceType < 6 && destinationType >= 0 && destinationType < 6, E_UNEXPECTED);
  kDispatchTable[static_cast<std::size_t>(sourceType * 6 + destinationType)](
      m_run, static_cast<const std::uint8_t*>(source), static_cast<std::uint8_t*>(destination));
}

// Both formats must have passed IsOneEightBitColourPixel. Nothing is checked here, and an alpha
// index above 3 would read past the five rows of kColourChannels.
void CBitmapConverter::ConvertOneEightBitColour(const SPixelFormat& sourceFormat,
                                                const SPixelFormat& destinationFormat, const std::uint8_t* source,
                                                std::uint8_t* destination) {
  // Copies first: either descriptor may be the run's own.
  const SPixelFormat s = sourceFormat;
  const SPixelFormat d = destinationFormat;
  // The run BuildChannelMap records for the pair (three colour channels
  // paired by position, alpha kept or filled), with the geometry of one
  // pixel as ConvertPixels records it.
  std::uint64_t* const map = m_channelMap.get();
  for (std::uint64_t i = 0; i < SConversionRun::kMaxChannels; ++i) map[i] = 0;
  const bool sourceAlpha = s.AlphaMode != EAlphaMode::None;
  const bool destinationAlpha = d.AlphaMode != EAlphaMode::None;
  const std::uint8_t* const from = kColourChannels[sourceAlpha ? s.AlphaIndex + 1 : 0];
  const std::uint8_t* const to = kColourChannels[destinationAlpha ? d.AlphaIndex + 1 : 0];
  const bool sourceRgb = s.ColorModel == EColorModel::RGB;
  const bool destinationRgb = d.ColorModel == EColorModel::RGB;
  // RGB to BGRA with alpha at 3 gives the map 3, 2, 1, so a pixel 10, 20, 30 is written as 30, 20,
  // 10 and then gets its alpha from the fill value. A source alpha that the destination lacks
  // keeps the 0 set above and is dropped.
  map[sourceRgb ? from[0] : from[2]] = (destinationRgb ? to[0] : to[2]) + 1u;
  map[from[1]] = to[1] + 1u;
  map[sourceRgb ? from[2] : from[0]] = (destinationRgb ? to[2] : to[0]) + 1u;
  if (sourceAlpha && destinationAlpha) map[s.AlphaIndex] = d.AlphaIndex + 1;
  m_run.SourceFormat = s;
  m_run.DestinationFormat = d;
  m_run.AlphaSlot = destinationAlpha ? d.AlphaIndex + 1 : 0;
  m_run.AlphaFill = SConversionRun{}.AlphaFill;
  m_run.ChannelMap = map;
  m_run.ChannelMapLength = s.ChannelCount;
  m_run.SourceChannels = s.ChannelCount;
  m_run.SourceStride = s.ChannelCount;
  m_run.DestinationChannels = d.ChannelCount;
  m_run.DestinationStride = d.ChannelCount;
  m_run.Width = 1;
  m_run.Rows = 1;
  m_run.GrayExpansion = false;
  // The channel-map walk over that pixel, in channel order (the buffers may
  // be one), then the alpha no source channel feeds.
  for (std::uint64_t j = 0; j < s.ChannelCount; ++j)
    if (map[j] != 0) destination[map[j] - 1] = source[j];
  if (destinationAlpha && !sourceAlpha)
    destination[d.AlphaIndex] = CChannelTraitsT<EChannelType::UInt8>::Encode(SConversionRun{}.AlphaFill);
}

HRESULT CBitmapConverter::ConvertBuffer(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                                        const SPixelFormat* sourceFormat, void* destination,
                                        std::uint64_t destinationSize, std::uint64_t destinationStride,
                                        const SPixelFormat* destinationFormat) {
  // One pixel of 8-bit colour into another (a solid colour for the page):
  // every check below passes for it, so only the run and the pixel are made.
  if (source != nullptr && destination != nullptr && sourceFormat != nullptr && destinationFormat != nullptr &&
      IsOneEightBitColourPixel(*sourceFormat, sourceSize, sourceStride) &&
      IsOneEightBitColourPixel(*destinationFormat, destinationSize, destinationStride)) {
    ConvertOneEightBitColour(*sourceFormat, *destinationFormat, static_cast<const std::uint8_t*>(source),
                             static_cast<std::uint8_t*>(destination));
    return S_OK;
  }
  // The first failing check decides the returned code. A pixel size that overflows is replaced by
  // UINT64_MAX, so it ends as an insufficient buffer. The channel counts and the source's alpha
  // index must be bounded before BuildChannelMap, which uses them on the nine-entry map.
  // ConvertPixels then receives copies of the formats that the map was built from.
  KORV_TRY {
    KORV_CHECK(source != nullptr && destination != nullptr, E_POINTER);
    KORV_CHECK(sourceFormat != nullptr && destinationFormat != nullptr, E_POINTER);
    KORV_CHECK(sourceFormat->DataType != EChannelType::Unset, E_FAIL);
    KORV_CHECK(sourceFormat->ChannelCount != 0, E_FAIL);
    KORV_CHECK(sourceFormat->BytesPerChannel != 0, E_FAIL);

    std::uint64_t sourcePixel = 0, destinationPixel = 0;
    if (!PixelBytes(*sourceFormat, &sourcePixel)) sourcePixel = UINT64_MAX;
    if (!PixelBytes(*destinationFormat, &destinationPixel)) destinationPixel = UINT64_MAX;
    KORV_CHECK(sourceSize >= sourcePixel && destinationSize >= destinationPixel, STRSAFE_E_INSUFFICIENT_BUFFER);
    KORV_CHECK(sourceSize >= sourceStride && destinationSize >= destinationStride, STRSAFE_E_INSUFFICIENT_BUFFER);

    KORV_CHECK(sourceFormat->ChannelCount <= 9 && destinationFormat->ChannelCount <= 9, E_FAIL);
    KORV_CHECK(sourceFormat->AlphaMode == EAlphaMode::None || sourceFormat->AlphaIndex < sourceFormat->ChannelCount,
               E_INVALIDARG);

    BuildChannelMap(sourceFormat, destinationFormat);

    KORV_CHECK(m_run.AlphaSlot <= 9, E_FAIL);
    const EAlphaMode destinationAlpha = m_run.DestinationFormat.AlphaMode;
    KORV_CHECK(m_run.AlphaSlot == 0 || (destinationAlpha != EAlphaMode::None && destinationAlpha != EAlphaMode::Unset),
               E_FAIL);

    const SPixelFormat runSource = m_run.SourceFormat;
    const SPixelFormat runDestination = m_run.DestinationFormat;
    ConvertPixels(source, sourceSize, sourceStride, &runSource, destination, destinationSize, destinationStride,
                  &runDestination);
  }
  KORV_CATCH_RETURN
}

HRESULT CBitmapConverter::ConvertBitmap(IBitmap* source, const SPixelFormat* destinationFormat, IBitmap** out) {
  // The new bitmap takes the source's size and resolution. The releaser drops the creation
  // reference on every exit, and the AddRef just before the output is written becomes the caller's
  // reference, so a failed conversion releases the bitmap by itself. Both locks end with the inner
  // scope, before the bitmap is handed out.
  KORV_TRY {
    KORV_CHECK_POINTER(source);
    KORV_CHECK_POINTER(destinationFormat);
    KORV_CHECK_POINTER(out);

    SBitmapSize size;
    SPixelFormat sourceFormat;
    std::uint64_t sourceStride = 0;
    SResolution resolution;
    KORV_CHECK_HR(source->GetSize(&size));
    KORV_CHECK_HR(source->GetPixelFormat(&sourceFormat));
    KORV_CHECK_HR(source->GetStride(&sourceStride));
    KORV_CHECK_HR(source->GetResolution(&resolution));

    IBitmap* created = nullptr;
    KORV_CHECK_HR(CreateBitmap(*destinationFormat, size, resolution, &created));
    struct SReleaser {
      IBitmap* Object;
      ~SReleaser() { Object->Release(); }
    } releaser{created};

    std::uint64_t createdStride = 0;
    KORV_CHECK_HR(created->GetStride(&createdStride));
    {
      CLockHandler<IBitmap> sourceLock(source);
      CLockHandler<IBitmap> createdLock(created);
      void* sourceData = nullptr;
      void* createdData = nullptr;
      const std::uint64_t sourceBytes = sourceLock.GetData(&sourceData);
      const std::uint64_t createdBytes = createdLock.GetData(&createdData);
      KORV_CHECK_HR(ConvertBuffer(sourceData, sourceBytes, sourceStride, &sourceFormat, createdData, createdBytes,
                                  createdStride, destinationFormat));
    }
    created->AddRef();
    *out = created;
  }
  KORV_CATCH_RETURN
}

namespace {

// Holds one reference and releases it at the end of the scope.
template <class I>
class CReferenceT {
 public:
  CReferenceT() = default;
  explicit CReferenceT(I* object) : m_object(object) {}
  // A copy would release the same reference a second time.
  CReferenceT(const CReferenceT&) = delete;
  CReferenceT& operator=(const CReferenceT&) = delete;
  ~CReferenceT() { Reset(nullptr); }
  // Takes over a reference the caller already owns.
  void Reset(I* object) {
    if (m_object != nullptr) m_object->Release();
    m_object = object;
  }
  I* Get() const { return m_object; }
  // For calls that return an interface through a pointer: the callee overwrites the pointer, so
  // the reference held until now has to be released first.
  I** Out() {
    Reset(nullptr);
    return &m_object;
  }
  // Hands the reference to the caller.
  I* Detach() {
    // The member is cleared so that the destructor does not release what the caller now owns.
    I* object = m_object;
    m_object = nullptr;
    return object;
  }

 private:
  I* m_object = nullptr;
};

// The element width of a channel type as a bitmap's BytesPerChannel.
std::uint64_t ChannelBytes(EChannelType type) { return ChannelTypeWidth(type); }

// A locked bitmap whose rows the walk addresses: its stride and BytesPerChannel
// fit its type and every pixel of width x height lies inside the lock.
void CheckLockedImage(const SPixelFormat& format, SBitmapSize size, std::uint64_t stride, std::uint64_t lockSize) {
  KORV_CHECK(format.BytesPerChannel == ChannelTypeWidth(format.DataType), E_INVALIDARG);
  // Five 3-byte pixels in two rows at stride 16 have a row of 15 bytes and end at 16 + 15 = 31, so
  // a lock of 31 bytes is enough.
  std::uint64_t pixel = 0, row = 0, start = 0, end = 0;
  KORV_CHECK(PixelBytes(format, &pixel), E_INVALIDARG);
  KORV_CHECK(!__builtin_mul_overflow(pixel, std::uint64_t{size.Width}, &row), E_INVALIDARG);
  // Rows must not overlap.
  KORV_CHECK(stride >= row, E_INVALIDARG);
  const std::uint64_t rows = size.Height;
  // A height of 0 needs no memory, and it is tested first because rows - 1 would wrap around for
  // it.
  const bool fits = rows == 0 || (!__builtin_mul_overflow(rows - 1, stride, &start) &&
                                  !__builtin_add_overflow(start, row, &end) && end <= lockSize);
  KORV_CHECK(fits, STRSAFE_E_INSUFFICIENT_BUFFER);
}

// The extent of the rectangle (0, 0, w, h) under a matrix without translation.
void GetTransformedBounds(SBitmapSize size, const CTransformT<double>& matrix, double* minX, double* minY,
                          double* maxX, double* maxY) {
  CTransformT<double> linear = matrix;
  linear.dx = 0;
  linear.dy = 0;
  const double w = size.Width;
  const double h = size.Height;
  // The three corners apart from the origin, as x, y pairs. The origin maps to itself once the
  // translation is zero, so the extent starts at 0, 0 and only grows. A width of 101 under m11 =
  // 0.5 and no other terms spans 0 to 50.5.
  double corners[6] = {w, 0, 0, h, w, h};
  linear.TransformPoints(corners, 6);
  *minX = *maxX = 0;
  *minY = *maxY = 0;
  for (int i = 0; i < 6; i += 2) {
    *minX = std::fmin(*minX, corners[i]);
    *maxX = std::fmax(*maxX, corners[i]);
    *minY = std::fmin(*minY, corners[i + 1]);
    *maxY = std::fmax(*maxY, corners[i + 1]);
  }
}

// A target side: ceil(max - min), 1 for an empty extent; a side beyond the
// signed 32-bit range (or not finite) is E_INVALIDARG.
std::uint32_t TargetSide(double minimum, double maximum) {
  // Rounding up keeps a partly covered last pixel: an extent of 50.5 gives a side of 51.
  const double side = std::ceil(maximum - minimum);
  // A NaN side makes the comparison false and is refused with the rest. The checks have to stand
  // before the cast, which is undefined for a value outside the target type.
  KORV_CHECK(side <= static_cast<double>(INT32_MAX), E_INVALIDARG);
  KORV_CHECK(side >= 0.0, E_INVALIDARG);
  return side == 0.0 ? 1u : static_cast<std::uint32_t>(side);
}

// A rescaled bounds value rounded half up and truncated toward zero into the
// signed 32-bit rectangle; a value that is not finite or does not fit is
// E_INVALIDARG.
std::int32_t RectangleValue(double value) {
  // 2.5 gives 3 and 2.4 gives 2, while -2.7 becomes -2.2 after the addition and is cut to -2.
  const double rounded = std::trunc(value + 0.5);
  KORV_CHECK(rounded >= static_cast<double>(INT32_MIN) && rounded <= static_cast<double>(INT32_MAX), E_INVALIDARG);
  return static_cast<std::int32_t>(rounded);
}

// Positions are signed 32-bit values in 1/256 pixel.
constexpr std::uint32_t kMaximumSourceSide = 1u << 22;

}  // namespace

HRESULT CBitmapConverter::ExtractAlpha(IBitmap* source, EChannelType type, IBitmap** out) {
  // Fills m_run by hand for a destination with one channel: alpha sits at channel 0, so AlphaSlot
  // is 1. The mask has the size and resolution of the source and is marked premultiplied only when
  // the source is. The type is range-checked before its element width is looked up for the mask's
  // format.
  KORV_TRY {
    KORV_CHECK(source != nullptr && out != nullptr, E_POINTER);
    SPixelFormat sourceFormat = kUnsetFormat;
    KORV_CHECK_HR(source->GetPixelFormat(&sourceFormat));
    m_run.SourceFormat = sourceFormat;
    KORV_CHECK(sourceFormat.ChannelCount != 0 && sourceFormat.BytesPerChannel != 0 &&
                   sourceFormat.DataType != EChannelType::Unset,
               E_FAIL);
    SBitmapSize size;
    SResolution resolution;
    KORV_CHECK_HR(source->GetSize(&size));
    KORV_CHECK_HR(source->GetResolution(&resolution));

    KORV_CHECK(static_cast<std::uint32_t>(type) <= static_cast<std::uint32_t>(EChannelType::Fixed7_24), E_FAIL);
    const SPixelFormat maskFormat = {
        1,
        ChannelBytes(type),
        type,
        sourceFormat.AlphaMode == EAlphaMode::Premultiplied ? EAlphaMode::Premultiplied : EAlphaMode::Straight,
        0,
        EColorModel::AlphaOnly};
    m_run.DestinationFormat = maskFormat;
    m_run.AlphaSlot = 1;

    CReferenceT<IBitmap> mask;
    KORV_CHECK_HR(CreateBitmap(maskFormat, size, resolution, mask.Out()));
    {
      CLockHandler<IBitmap> maskLock(mask.Get());
      void* maskData = nullptr;
      const std::uint64_t maskSize = maskLock.GetData(&maskData);
      std::uint64_t maskStride = 0;
      KORV_CHECK_HR(mask.Get()->GetStride(&maskStride));

      if (sourceFormat.AlphaMode == EAlphaMode::None) {
        // An image without alpha is opaque throughout, so the mask is filled with 1 and the
        // source's pixels are never locked.
        KORV_CHECK_HR(SetAlpha(1.0f, maskData, maskSize, maskStride, &maskFormat));
      } else {
        KORV_CHECK(IsAlpha(sourceFormat.AlphaMode), E_INVALIDARG);
        // The index is used to write into the map below. Being less than a channel count of at
        // most nine, it stays inside the array.
        KORV_CHECK(sourceFormat.AlphaIndex < sourceFormat.ChannelCount, E_FAIL);
        KORV_CHECK(sourceFormat.ChannelCount <= SConversionRun::kMaxChannels, E_FAIL);
        if (m_channelMap == nullptr) {
          m_channelMap.reset(new (std::nothrow) std::uint64_t[SConversionRun::kMaxChannels]());
          KORV_CHECK(m_channelMap != nullptr, E_POINTER);
        }
        m_run.ChannelMap = m_channelMap.get();
        m_run.ChannelMapLength = sourceFormat.ChannelCount;
        for (std::uint64_t i = 0; i < SConversionRun::kMaxChannels; ++i) m_run.ChannelMap[i] = 0;
        // Only the alpha channel is mapped, to channel 0 in the plus-one form; the zeros drop the
        // others. A four-channel source with alpha last gives 0, 0, 0, 1.
        m_run.ChannelMap[sourceFormat.AlphaIndex] = 1;
        // An earlier conversion on this object may have left the flag set, and ConvertTyped would
        // then expand gray and ignore the map.
        m_run.GrayExpansion = false;

        CLockHandler<IBitmap> sourceLock(source);
        void* sourceData = nullptr;
        const std::uint64_t sourceSize = sourceLock.GetData(&sourceData);
        std::uint64_t sourceStride = 0;
        KORV_CHECK_HR(source->GetStride(&sourceStride));
        // ConvertPixels writes to m_run while it reads the formats through these pointers, so it
        // is given copies.
        const SPixelFormat runSource = m_run.SourceFormat;
        const SPixelFormat runDestination = m_run.DestinationFormat;
        ConvertPixels(sourceData, sourceSize, sourceStride, &runSource, maskData, maskSize, maskStride,
                      &runDestination);
      }
    }
    *out = mask.Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CBitmapConverter::SetAlpha(float alpha, void* buffer, std::uint64_t size, std::uint64_t stride,
                                   const SPixelFormat* format) {
  // Encodes the alpha once for the channel type and copies the same bytes into every pixel,
  // leaving the other channels alone. The descriptor, the buffer and the extent are checked before
  // the first write. The alpha element lies at index times element width: with alpha at 3 and
  // 2-byte elements, 6 bytes into the pixel.
  KORV_TRY {
    KORV_CHECK_POINTER(format);
    if (buffer != nullptr && IsOneEightBitColourPixel(*format, size, stride)) {
      // One pixel: its alpha element is the encoded byte.
      std::uint8_t code[4] = {};
      EncodeChannelValue(EChannelType::UInt8, alpha, code);
      static_cast<std::uint8_t*>(buffer)[format->AlphaIndex] = code[0];
      return S_OK;
    }
    KORV_CHECK(static_cast<std::uint32_t>(format->DataType) <= static_cast<std::uint32_t>(EChannelType::Fixed7_24),
               E_INVALIDARG);
    CheckPixelFormat(format);
    CheckPixelBuffer(buffer, size, format);
    const SBufferLayout layout = MeasureBuffer(size, stride, *format);
    CheckBufferExtent(layout, stride, size);

    std::uint8_t code[4] = {};
    const std::uint64_t width = EncodeChannelValue(format->DataType, alpha, code);
    std::uint8_t* const data = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t offset = format->AlphaIndex * width;
    for (std::uint64_t row = 0; row < layout.Rows; ++row) {
      // Each row starts from row * stride, not from where the previous one ended, so padding
      // between rows is stepped over and stays unchanged.
      std::uint8_t* pixel = data + row * stride + offset;
      for (std::uint64_t k = 0; k < layout.Width; ++k, pixel += layout.PixelBytes) std::memcpy(pixel, code, width);
    }
  }
  KORV_CATCH_RETURN
}

HRESULT CBitmapConverter::CopyAlpha(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                                    const SPixelFormat* sourceFormat, void* destination,
                                    std::uint64_t destinationSize, std::uint64_t destinationStride,
                                    const SPixelFormat* destinationFormat) {
  // Only alpha is written; the destination's colour channels keep their values. A destination
  // without alpha is a success with nothing to do, and a source without alpha counts as opaque, so
  // the destination is filled with 1. Otherwise both buffers must measure the same width and
  // number of rows, and the copy function is chosen by the pair of channel types.
  KORV_TRY {
    CheckPixelFormat(sourceFormat);
    CheckPixelFormat(destinationFormat);
    if (destinationFormat->AlphaMode == EAlphaMode::None) return S_OK;
    if (source != nullptr && destination != nullptr && sourceFormat->AlphaMode != EAlphaMode::None &&
        IsOneEightBitColourPixel(*sourceFormat, sourceSize, sourceStride) &&
        IsOneEightBitColourPixel(*destinationFormat, destinationSize, destinationStride)) {
      // One pixel of 8-bit alpha into another: the byte itself.
      static_cast<std::uint8_t*>(destination)[destinationFormat->AlphaIndex] =
          static_cast<const std::uint8_t*>(source)[sourceFormat->AlphaIndex];
      return S_OK;
    }
    if (sourceFormat->AlphaMode == EAlphaMode::None) {
      IBitmapConverter* self = this;
      return self->SetAlpha(1.0f, destination, destinationSize, destinationStride, destinationFormat);
    }
    const AlphaCopyFunction copy = GetAlphaCopy(sourceFormat->DataType, destinationFormat->DataType);
    KORV_CHECK(copy != nullptr, E_INVALIDARG);

    CheckPixelBuffer(source, sourceSize, sourceFormat);
    CheckPixelBuffer(destination, destinationSize, destinationFormat);
    const SBufferLayout from = MeasureBuffer(sourceSize, sourceStride, *sourceFormat);
    const SBufferLayout to = MeasureBuffer(destinationSize, destinationStride, *destinationFormat);
    KORV_CHECK(from.Width == to.Width, E_INVALIDARG);
    KORV_CHECK(from.Rows == to.Rows, E_INVALIDARG);
    CheckBufferExtent(from, sourceStride, sourceSize);
    CheckBufferExtent(to, destinationStride, destinationSize);

    const SAlphaWalkSide sourceSide{sourceStride, sourceFormat->ChannelCount, sourceFormat->AlphaIndex};
    const SAlphaWalkSide destinationSide{destinationStride, destinationFormat->ChannelCount,
                                         destinationFormat->AlphaIndex};
    copy(static_cast<const std::uint8_t*>(source), sourceSide, static_cast<std::uint8_t*>(destination),
         destinationSide, from.Width, from.Rows);
  }
  KORV_CATCH_RETURN
}

HRESULT CBitmapConverter::StripOpaqueAlpha(IBitmap* source, IBitmap** out) {
  // The result is either the source itself with one more reference or a new bitmap with one
  // channel less. The caller may therefore get back the very object it passed in and must not
  // count on a separate copy.
  KORV_TRY {
    KORV_CHECK(source != nullptr && out != nullptr, E_POINTER);
    SPixelFormat format = {0, 0, EChannelType::Unset, EAlphaMode::None, 0, EColorModel::Unset};
    KORV_CHECK_HR(source->GetPixelFormat(&format));
    CReferenceT<IBitmap> result;
    if (format.AlphaMode == EAlphaMode::None) {
      source->AddRef();
      result.Reset(source);
    } else {
      // An alpha mode of Unset differs from None but is no usable alpha either, so it is refused
      // here.
      KORV_CHECK(IsAlpha(format.AlphaMode), E_UNEXPECTED);
      CReferenceT<IBitmapEx> extended;
      // The return code is not looked at; a failed query leaves the pointer null, and that is what
      // the next check tests.
      source->QueryInterface(IID_IBitmapEx, reinterpret_cast<void**>(extended.Out()));
      KORV_CHECK(extended.Get() != nullptr, E_NOINTERFACE);
      // A one-channel image (an alpha-only mask) has nothing left without its
      // alpha: it stays as it is, opaque or not.
      if (format.ChannelCount <= 1 || extended.Get()->HasTransparency()) {
        source->AddRef();
        result.Reset(source);
      } else {
        SPixelFormat opaque = format;
        // Four channels with alpha become three in the same colour model and channel type. The
        // alpha index goes back to 0 because it names no channel any more.
        opaque.ChannelCount -= 1;
        opaque.AlphaMode = EAlphaMode::None;
        opaque.AlphaIndex = 0;
        IBitmapConverter* self = this;
        KORV_CHECK_HR(self->ConvertBitmap(source, &opaque, result.Out()));
      }
    }
    *out = result.Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CBitmapConverter::LinearToSRGBBuffer(const void* source, std::uint64_t sourceSize,
                                             std::uint64_t sourceStride, const SPixelFormat* sourceFormat,
                                             void* destination, std::uint64_t destinationSize,
                                             std::uint64_t destinationStride, const SPixelFormat* destinationFormat) {
  // The channel plan and the kernel are chosen before the buffers are examined, so the pair of
  // formats is dealt with ahead of sizes and strides. Width and rows must match exactly on both
  // sides, whereas ConvertBuffer settles for the narrower width. The extent checks come last
  // before the kernel, which gets strides and counts but no buffer sizes.
  KORV_TRY {
    CheckPixelFormat(sourceFormat);
    CheckPixelFormat(destinationFormat);
    const SSRGBChannelPlan plan = BuildSRGBChannelPlan(*sourceFormat, *destinationFormat);
    const EncodeLinearToSRGBFunction kernel =
        GetLinearToSRGBKernel(sourceFormat->DataType, destinationFormat->DataType);

    CheckPixelBuffer(source, sourceSize, sourceFormat);
    CheckPixelBuffer(destination, destinationSize, destinationFormat);
    const SBufferLayout from = MeasureBuffer(sourceSize, sourceStride, *sourceFormat);
    const SBufferLayout to = MeasureBuffer(destinationSize, destinationStride, *destinationFormat);
    KORV_CHECK(from.Width == to.Width, E_INVALIDARG);
    KORV_CHECK(from.Rows == to.Rows, E_INVALIDARG);
    CheckBufferExtent(from, sourceStride, sourceSize);
    CheckBufferExtent(to, destinationStride, destinationSize);

    kernel(plan, static_cast<const std::uint8_t*>(source), sourceStride, sourceFormat->ChannelCount,
           static_cast<std::uint8_t*>(destination), destinationStride, destinationFormat->ChannelCount, from.Width,
           from.Rows);
  }
  KORV_CATCH_RETURN
}

HRESULT CBitmapConverter::LinearToSRGBBitmap(IBitmap* source, EChannelType destinationType,
                                             EColorModel destinationModel, IBitmap** out) {
  // The result is 8- or 16-bit RGB or BGR with the source's size and resolution. A source with
  // alpha gives four channels with alpha at 3 and the same alpha mode; one without gives three.
  // Gray sources are accepted too and come out in the colour layout that was asked for.
  KORV_TRY {
    KORV_CHECK(source != nullptr && out != nullptr, E_POINTER);
    KORV_CHECK(destinationModel == EColorModel::RGB || destinationModel == EColorModel::BGR, E_INVALIDARG);
    KORV_CHECK(destinationType == EChannelType::UInt8 || destinationType == EChannelType::UInt16, E_INVALIDARG);
    SPixelFormat sourceFormat = kUnsetFormat;
    KORV_CHECK_HR(source->GetPixelFormat(&sourceFormat));
    CheckPixelFormat(&sourceFormat);
    KORV_CHECK(sourceFormat.ChannelCount <= 4, E_INVALIDARG);
    KORV_CHECK(IsRgbOrBgr(sourceFormat.ColorModel) || sourceFormat.ColorModel == EColorModel::Gray, E_INVALIDARG);
    SBitmapSize size;
    SResolution resolution;
    KORV_CHECK_HR(source->GetSize(&size));
    KORV_CHECK_HR(source->GetResolution(&resolution));

    SPixelFormat format = {4, ChannelBytes(destinationType), destinationType, sourceFormat.AlphaMode, 3,
                           destinationModel};
    if (sourceFormat.AlphaMode == EAlphaMode::None) {
      format.ChannelCount = 3;
      format.AlphaIndex = 0;
    }
    // Everything that can be refused is refused before the new bitmap exists.
    const SSRGBChannelPlan plan = BuildSRGBChannelPlan(sourceFormat, format);
    const EncodeLinearToSRGBFunction kernel = GetLinearToSRGBKernel(sourceFormat.DataType, destinationType);

    CReferenceT<IBitmap> created;
    KORV_CHECK_HR(CreateBitmap(format, size, resolution, created.Out()));
    {
      CLockHandler<IBitmap> sourceLock(source);
      void* sourceData = nullptr;
      const std::uint64_t sourceSize = sourceLock.GetData(&sourceData);
      std::uint64_t sourceStride = 0;
      KORV_CHECK_HR(source->GetStride(&sourceStride));
      CLockHandler<IBitmap> createdLock(created.Get());
      void* createdData = nullptr;
      const std::uint64_t createdSize = createdLock.GetData(&createdData);
      std::uint64_t createdStride = 0;
      KORV_CHECK_HR(created.Get()->GetStride(&createdStride));

      // Exactly Width pixels of every row, whatever padding the source's rows carry.
      CheckLockedImage(sourceFormat, size, sourceStride, sourceSize);
      CheckLockedImage(format, size, createdStride, createdSize);
      kernel(plan, static_cast<const std::uint8_t*>(sourceData), sourceStride, sourceFormat.ChannelCount,
             static_cast<std::uint8_t*>(createdData), createdStride, format.ChannelCount, size.Width, size.Height);
    }
    *out = created.Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CBitmapConverter::Transform(IBitmap* source, SRasterRect* rectangle, SRect* bounds,
                                    CTransformT<double>* matrix, EResampleFilter filter, IBitmap** out) {
  // Sizes the target by the transformed source and shifts it so that its smallest corner lies at
  // 0: 100 x 50 with both diagonal entries 0.5 and no other terms gives 50 x 25. The diagonal
  // entries are taken as absolute values, so a negative one does not mirror the image. The
  // rectangle, bounds and matrix go both ways but are written only at the end, so a failure leaves
  // them as passed; the matrix comes back without its translation.
  KORV_TRY {
    KORV_CHECK(source != nullptr && out != nullptr, E_POINTER);
    KORV_CHECK(rectangle != nullptr && bounds != nullptr && matrix != nullptr, E_POINTER);
    KORV_CHECK(static_cast<std::uint32_t>(filter) <= 2, E_INVALIDARG);
    const CTransformT<double> incoming = *matrix;
    KORV_CHECK(std::isfinite(incoming.m11) && std::isfinite(incoming.m12) && std::isfinite(incoming.m21) &&
                   std::isfinite(incoming.m22),
               E_INVALIDARG);

    // The working matrix: never mirrored, no translation.
    CTransformT<double> working(std::fabs(incoming.m11), incoming.m12, incoming.m21, std::fabs(incoming.m22), 0, 0);
    const double determinant = working.m11 * working.m22 - working.m12 * working.m21;
    KORV_CHECK(std::isfinite(determinant) && determinant != 0.0, E_INVALIDARG);

    source->AddRef();
    CReferenceT<IBitmap> current(source);
    SRasterRect workRectangle = *rectangle;
    SRect workBounds = *bounds;

    // Strong reductions run a box pass first, so that a filtered pass reduces by
    // at most 16 and a box pass by at most 256 per axis.
    const double limit = filter == EResampleFilter::Box ? 256.0 : 16.0;
    const bool reduceX = working.m11 != 0.0 && working.m11 < 1.0 / limit;
    const bool reduceY = working.m22 != 0.0 && working.m22 < 1.0 / limit;
    if (reduceX || reduceY) {
      // The box pass does all but the last factor of limit. For a filter with limit 16 and m11 =
      // 0.01, the first pass scales by 0.16 and leaves 0.01 / 0.16 = 1/16, so a width of 10000
      // goes to 1600 and then to 100. An axis that needs no split is scaled completely in the
      // first pass and is left with a factor of 1.
      CTransformT<double> first = working;
      if (reduceX) first.m11 = limit * working.m11;
      if (reduceY) first.m22 = limit * working.m22;
      // Kept apart because the nested call writes its own matrix back into first.
      const double firstX = first.m11;
      const double firstY = first.m22;
      CReferenceT<IBitmap> intermediate;
      IBitmapConverter* self = this;
      // The nested call also moves workRectangle and workBounds into the intermediate's pixels,
      // and the remaining matrix scales them once more below. It works with the box limit of 256,
      // so a still stronger reduction splits again inside it. It overwrites the formats in m_run
      // too, which is why they are set only after this block.
      KORV_CHECK_HR(self->Transform(current.Get(), &workRectangle, &workBounds, &first, EResampleFilter::Box,
                                    intermediate.Out()));
      // A zero diagonal entry (a rotated matrix) leaves its row as it is.
      working.Scale(firstX != 0.0 ? 1.0 / firstX : 1.0, firstY != 0.0 ? 1.0 / firstY : 1.0, MatrixOrderPrepend);
      // From here on the intermediate is the source. Detach moves its reference over, so it is
      // released exactly once, and Reset drops the reference on the earlier bitmap.
      current.Reset(intermediate.Detach());
    }

    SPixelFormat format = kUnsetFormat;
    KORV_CHECK_HR(current.Get()->GetPixelFormat(&format));
    m_run.SourceFormat = format;
    KORV_CHECK(format.ChannelCount != 0, E_FAIL);
    KORV_CHECK(format.BytesPerChannel != 0, E_FAIL);
    // The loops keep at most nine channels and address 8- and 16-bit elements.
    KORV_CHECK(format.ChannelCount <= SConversionRun::kMaxChannels, E_FAIL);
    KORV_CHECK(format.DataType == EChannelType::UInt8 || format.DataType == EChannelType::UInt16, E_NOTIMPL);
    KORV_CHECK(format.BytesPerChannel == ChannelTypeWidth(format.DataType), E_INVALIDARG);

    SBitmapSize size;
    SResolution resolution;
    KORV_CHECK_HR(current.Get()->GetSize(&size));
    KORV_CHECK_HR(current.Get()->GetResolution(&resolution));
    KORV_CHECK(size.Width < kMaximumSourceSide && size.Height < kMaximumSourceSide, E_INVALIDARG);

    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    GetTransformedBounds(size, working, &minX, &minY, &maxX, &maxY);
    const SBitmapSize targetSize{TargetSide(minX, maxX), TargetSide(minY, maxY)};
    working.dx = -minX;
    working.dy = -minY;

    // The bounds and rectangle in target pixels, refused before any pixel work.
    SRect newBounds(workBounds.X * working.m11, workBounds.Y * working.m22, workBounds.Width * working.m11,
                    workBounds.Height * working.m22);
    SRasterRect newRectangle;
    newRectangle.x = RectangleValue(newBounds.X);
    newRectangle.y = RectangleValue(newBounds.Y);
    newRectangle.width = RectangleValue(newBounds.Width);
    newRectangle.height = RectangleValue(newBounds.Height);

    m_run.DestinationFormat = m_run.SourceFormat;
    CReferenceT<IBitmap> target;
    KORV_CHECK_HR(CreateBitmap(m_run.DestinationFormat, targetSize, resolution, target.Out()));
    // A box pass over a bitmap that still keeps its 8-bit four-channel
    // pixels as palette indexes reads the indexes, which give the same sums:
    // the bitmap is never widened for it.
    const std::uint8_t* indexRows = nullptr;
    std::uint64_t indexStride = 0, indexBytes = 0;
    const std::uint32_t* palette = nullptr;
    const auto* wic = dynamic_cast<const CWICBitmap*>(current.Get());
    const bool indexed = filter == EResampleFilter::Box && format.DataType == EChannelType::UInt8 &&
                         format.ChannelCount == 4 && wic != nullptr &&
                         wic->GetIndexedPixels(&indexRows, &indexStride, &indexBytes, &palette);
    {
      CLockHandler<IBitmap> sourceLock;
      if (!indexed) sourceLock.Attach(current.Get());
      CLockHandler<IBitmap> targetLock(target.Get());
      std::uint8_t* sourceData = nullptr;
      std::uint8_t* targetData = nullptr;
      const std::uint64_t sourceBytes = indexed ? indexBytes : sourceLock.GetData(&sourceData);
      const std::uint64_t targetBytes = targetLock.GetData(&targetData);
      std::uint64_t sourceStride = 0, targetStride = 0;
      if (indexed) {
        // The palette route never attaches the source lock, so its stride and byte count come from
        // GetIndexedPixels and not from the bitmap's widened form.
        sourceStride = indexStride;
      } else {
        KORV_CHECK_HR(current.Get()->GetStride(&sourceStride));
      }
      KORV_CHECK_HR(target.Get()->GetStride(&targetStride));
      // The row accessors take signed 32-bit strides.
      KORV_CHECK(sourceStride <= static_cast<std::uint64_t>(INT32_MAX), E_INVALIDARG);
      KORV_CHECK(targetStride <= static_cast<std::uint64_t>(INT32_MAX), E_INVALIDARG);
      if (indexed) {
        // The check has to use the layout that is really read: a row of 100 indexes needs 100
        // bytes, while the bitmap's four-channel format would demand 400.
        CheckLockedImage(kIndexFormat, size, sourceStride, sourceBytes);
      } else {
        CheckLockedImage(format, size, sourceStride, sourceBytes);
      }
      CheckLockedImage(format, targetSize, targetStride, targetBytes);

      agg::rendering_buffer sourceRows(indexed ? const_cast<std::uint8_t*>(indexRows) : sourceData, size.Width,
                                       size.Height, static_cast<int>(sourceStride));
      agg::rendering_buffer targetRows(targetData, targetSize.Width, targetSize.Height,
                                       static_cast<int>(targetStride));
      CImageSizerT<> sizer;
      sizer.Matrix = working;
      sizer.PixelFormat = format;
      sizer.PixelSize = static_cast<std::int32_t>(format.ChannelCount * format.BytesPerChannel);
      sizer.SourceRows = &sourceRows;
      sizer.ClipLeft = 0;
      sizer.ClipRight = static_cast<std::int32_t>(size.Width);
      sizer.ClipTop = 0;
      sizer.ClipBottom = static_cast<std::int32_t>(size.Height);
      sizer.TargetRows = &targetRows;
      sizer.Palette = indexed ? palette : nullptr;
      sizer.Resample(filter);
    }

    *rectangle = newRectangle;
    *bounds = newBounds;
    *matrix = CTransformT<double>(std::fabs(incoming.m11), incoming.m12, incoming.m21, std::fabs(incoming.m22), 0, 0);
    *out = target.Detach();
  }
  KORV_CATCH_RETURN
}

namespace {

// The compositing record of a locked bitmap: format, stride and size asked of
// the bitmap, address and extent from its lock. The rows it describes must lie
// inside the locked memory, since the compositing walks them unchecked.
SBitmapData LockedRecord(IBitmap* bitmap, const CLockHandler<IBitmap>& lock) {
  // The record keeps a raw pointer from the lock, so it must not be used after that lock ends;
  // BlendOnColor holds both in the same scope.
  SBitmapData record;
  KORV_CHECK_HR(bitmap->GetPixelFormat(&record.Format));
  KORV_CHECK_HR(bitmap->GetStride(&record.Stride));
  SBitmapSize size;
  KORV_CHECK_HR(bitmap->GetSize(&size));
  record.Width = size.Width;
  record.Height = size.Height;
  record.DataSize = lock.GetData(&record.Data);
  CheckLockedImage(record.Format, size, record.Stride, record.DataSize);
  return record;
}

}  // namespace

HRESULT CBitmapConverter::BlendOnColor(IBitmap* image, const void* color, std::uint64_t colorSize,
                                       const SPixelFormat* colorFormat, double opacity, BOOL convertImage,
                                       const SPixelFormat* outputFormat, IBitmap** out) {
  // Works in two directions. With convertImage the image is brought into the output format and a
  // layer filled with the colour is blended over it; otherwise a bitmap filled with the colour is
  // the destination and the image is blended over that. In both cases the blend writes to a new
  // bitmap and the caller's image is only read.
  KORV_TRY {
    KORV_CHECK(image != nullptr && color != nullptr && colorFormat != nullptr && out != nullptr &&
                   outputFormat != nullptr,
               E_POINTER);
    std::uint64_t colorPixel = 0;
    KORV_CHECK(PixelBytes(*colorFormat, &colorPixel), E_INVALIDARG);
    KORV_CHECK(colorSize >= colorPixel, STRSAFE_E_INSUFFICIENT_BUFFER);

    CReferenceT<IBitmapEx> imageEx;
    KORV_CHECK_HR(image->QueryInterface(IID_IBitmapEx, reinterpret_cast<void**>(imageEx.Out())));
    KORV_CHECK(imageEx.Get() != nullptr, E_NOINTERFACE);
    SResolution resolution;
    SBitmapSize size;
    KORV_CHECK_HR(image->GetResolution(&resolution));
    KORV_CHECK_HR(image->GetSize(&size));

    IBitmapConverter* self = this;
    CReferenceT<IBitmap> destination;
    CReferenceT<IBitmap> layer;
    if (convertImage) {
      SPixelFormat imageFormat = kUnsetFormat;
      KORV_CHECK_HR(image->GetPixelFormat(&imageFormat));
      if (imageFormat == *outputFormat) {
        // The blend writes into its destination, so even an image already in the output format is
        // cloned first.
        KORV_CHECK_HR(imageEx.Get()->Clone(destination.Out()));
      } else {
        KORV_CHECK_HR(self->ConvertBitmap(image, outputFormat, destination.Out()));
      }
      // The layer keeps the colour's own format, so the colour needs no conversion before the
      // blend.
      KORV_CHECK_HR(CreateBitmap(*colorFormat, size, resolution, layer.Out()));
      KORV_CHECK_HR(layer.Get()->Fill(color, colorSize));
    } else if (*outputFormat == *colorFormat) {
      KORV_CHECK_HR(CreateBitmap(*outputFormat, size, resolution, destination.Out()));
      KORV_CHECK_HR(destination.Get()->Fill(color, colorSize));
    } else {
      // The colour is converted once, as one pixel, and replicated by Fill. The
      // conversion refuses both descriptors before the buffer is sized on them.
      CheckPixelFormat(colorFormat);
      CheckPixelFormat(outputFormat);
      std::uint64_t outputPixel = 0;
      KORV_CHECK(PixelBytes(*outputFormat, &outputPixel), E_INVALIDARG);
      std::vector<std::uint8_t> converted(outputPixel);
      // The output is described as one row of one pixel, with size and stride both equal to the
      // pixel's bytes. An 8-bit RGB colour 255, 0, 0 becomes 0, 0, 255 for a BGR output, and Fill
      // repeats those three bytes.
      KORV_CHECK_HR(self->ConvertBuffer(color, colorSize, colorPixel, colorFormat, converted.data(), outputPixel,
                                        outputPixel, outputFormat));
      KORV_CHECK_HR(CreateBitmap(*outputFormat, size, resolution, destination.Out()));
      KORV_CHECK_HR(destination.Get()->Fill(converted.data(), outputPixel));
    }

    bool straightOutput = false;
    {
      // The colour layer over the converted image, or the image over the colour.
      IBitmap* top = convertImage ? layer.Get() : image;
      CLockHandler<IBitmap> destinationLock(destination.Get());
      const SBitmapData destinationRecord = LockedRecord(destination.Get(), destinationLock);
      CLockHandler<IBitmap> sourceLock(top);
      const SBitmapData sourceRecord = LockedRecord(top, sourceLock);
      // The compositing takes the rectangle and origin as unsigned values.
      const SRasterRect whole{0, 0, static_cast<std::int32_t>(size.Width), static_cast<std::int32_t>(size.Height)};
      const CImageBlend blend(sourceRecord, destinationRecord, static_cast<float>(opacity));
      blend.Blend(whole, POINT{0, 0});
      straightOutput = destinationRecord.Format.AlphaMode == EAlphaMode::Straight;
    }
    if (straightOutput) {
      // Compositing leaves premultiplied colour behind, so the result says so;
      // its pixels stay as they are.
      CReferenceT<IBitmapEx> destinationEx;
      KORV_CHECK_HR(
          destination.Get()->QueryInterface(IID_IBitmapEx, reinterpret_cast<void**>(destinationEx.Out())));
      KORV_CHECK(destinationEx.Get() != nullptr, E_NOINTERFACE);
      // Only the description changes here, after the inner scope has ended both locks. An output
      // that was not straight skips this step and keeps the alpha mode it was created with.
      KORV_CHECK_HR(destinationEx.Get()->MarkPremultiplied());
    }
    *out = destination.Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CreateBitmapConverter(IBitmapConverter** out) {
  if (out == nullptr) return E_POINTER;
  // The constructor allocates the channel map and may throw, so the output pointer is written only
  // once it has returned.
  KORV_TRY {
    CBitmapConverter* converter = new CBitmapConverter();
    *out = converter;
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
