#include "CBitmapConverter.h"

#include <new>
#include <utility>

#include "CConversionKernelsT.h"
#include "CException.h"
#include "CLockHandler.h"
#include "PixelFormatChecks.h"

namespace Korv {

namespace {

// The reset value of both descriptors: unset in every field that has an unset value.
constexpr SPixelFormat kUnsetFormat = {0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset};

bool IsRgbOrBgr(EColorModel model) { return model == EColorModel::RGB || model == EColorModel::BGR; }
bool IsAlpha(EAlphaMode mode) { return mode == EAlphaMode::Straight || mode == EAlphaMode::Premultiplied; }

// Positions of red, green and blue in an RGB or BGR pixel.
struct SColourPositions {
  std::uint64_t Red, Green, Blue;
};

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
  for (std::uint64_t i = 0; i < format.ChannelCount && i < SConversionRun::kMaxChannels; ++i)
    if (!alpha || i != format.AlphaIndex) list[n++] = i;
  return n;
}

// One stub per pair of channel types. Kernels exist for 8-bit sources so far;
// the other sources are refused before anything is written.
template <EChannelType kSource, EChannelType kDestination>
void ConvertTyped(const SConversionRun& run, const std::uint8_t* source, std::uint8_t* destination) {
  KORV_CHECK(run.ChannelMap != nullptr, E_POINTER);
  KORV_CHECK(run.ChannelMapLength != 0, E_FAIL);
  KORV_CHECK(run.SourceChannels != 0, E_FAIL);
  KORV_CHECK(run.DestinationChannels != 0, E_FAIL);
  KORV_CHECK(run.SourceStride != 0 && run.DestinationStride != 0, E_FAIL);
  KORV_CHECK(run.Width != 0, E_FAIL);
  KORV_CHECK(run.Rows != 0, E_FAIL);
  if constexpr (kSource != EChannelType::UInt8) {
    KORV_THROW(E_NOTIMPL);
  } else {
    using Kernels = CConversionKernelsT<kSource, kDestination>;
    if (run.GrayExpansion)
      Kernels::ExpandGray(run, source, destination);
    else
      Kernels::MapChannels(run, source, destination);
  }
}

using ConvertTypedFunction = void (*)(const SConversionRun&, const std::uint8_t*, std::uint8_t*);

template <std::size_t... kIndex>
constexpr auto MakeDispatchTable(std::index_sequence<kIndex...>) {
  return std::array<ConvertTypedFunction, sizeof...(kIndex)>{
      &ConvertTyped<static_cast<EChannelType>(kIndex / 6), static_cast<EChannelType>(kIndex % 6)>...};
}

constexpr auto kDispatchTable = MakeDispatchTable(std::make_index_sequence<36>());

// Rows a buffer covers: whole rows plus a trailing partial one.
std::uint64_t CountRows(std::uint64_t size, std::uint64_t stride) { return size / stride + (size % stride != 0); }

// The last row's pixels must lie inside the buffer: (rows - 1) * stride + width * pixel <= size.
bool RowsFit(std::uint64_t rows, std::uint64_t stride, std::uint64_t width, std::uint64_t pixel, std::uint64_t size) {
  std::uint64_t start = 0, extent = 0, end = 0;
  if (__builtin_mul_overflow(rows - 1, stride, &start)) return false;
  if (__builtin_mul_overflow(width, pixel, &extent)) return false;
  if (__builtin_add_overflow(start, extent, &end)) return false;
  return end <= size;
}

}  // namespace

CBitmapConverter::CBitmapConverter() {
  ResetRun();
  m_channelMap.reset(new (std::nothrow) std::uint64_t[SConversionRun::kMaxChannels]());
  KORV_CHECK(m_channelMap != nullptr, E_POINTER);
  m_run.ChannelMap = m_channelMap.get();
}

CBitmapConverter::~CBitmapConverter() = default;

void CBitmapConverter::ResetRun() {
  std::uint64_t* map = m_run.ChannelMap;
  m_run = SConversionRun{};
  m_run.SourceFormat = kUnsetFormat;
  m_run.DestinationFormat = kUnsetFormat;
  m_run.ChannelMap = map;
}

void CBitmapConverter::BuildChannelMap(const SPixelFormat* source, const SPixelFormat* destination) {
  KORV_CHECK_POINTER(source);
  KORV_CHECK_POINTER(destination);
  const SPixelFormat s = *source;
  const SPixelFormat d = *destination;
  // Only the first nine entries exist: the descriptors must have been bounded.
  KORV_CHECK(s.ChannelCount <= SConversionRun::kMaxChannels, E_FAIL);
  KORV_CHECK(s.AlphaMode == EAlphaMode::None || s.AlphaIndex < s.ChannelCount, E_INVALIDARG);

  ResetRun();
  if (m_channelMap == nullptr) {
    m_channelMap.reset(new (std::nothrow) std::uint64_t[SConversionRun::kMaxChannels]());
    KORV_CHECK(m_channelMap != nullptr, E_POINTER);
  }
  m_run.ChannelMap = m_channelMap.get();
  std::uint64_t* map = m_run.ChannelMap;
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
    if (d.AlphaMode != EAlphaMode::None) {
      KORV_CHECK(IsAlpha(d.AlphaMode), E_INVALIDARG);
      KORV_CHECK(d.AlphaIndex <= 1, E_INVALIDARG);
      KORV_CHECK(d.ChannelCount >= 2, E_INVALIDARG);
      gray = d.AlphaIndex == 0 ? 1 : 0;
    }
    // The gray channel takes the red channel alone.
    map[from.Red] = gray + 1;
  } else if (s.ColorModel == EColorModel::Gray && IsRgbOrBgr(d.ColorModel)) {
    m_run.GrayExpansion = true;
  } else {
    // Pair the non-alpha channels by position; the longer side's further
    // channels are dropped (source) or left unwritten (destination).
    std::uint64_t a[SConversionRun::kMaxChannels];
    std::uint64_t b[SConversionRun::kMaxChannels];
    const std::uint64_t na = NonAlphaChannels(s, a);
    const std::uint64_t nb = NonAlphaChannels(d, b);
    const std::uint64_t n = na < nb ? na : nb;
    for (std::uint64_t j = 0; j < n; ++j) map[a[j]] = b[j] + 1;
  }

  // Alpha.
  const bool sourceAlpha = s.AlphaMode != EAlphaMode::None;
  const bool destinationAlpha = d.AlphaMode != EAlphaMode::None;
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

  const std::uint64_t sourceWidth = sourceStride / sourceFormat->ChannelCount / sourceFormat->BytesPerChannel;
  const std::uint64_t destinationWidth =
      destinationStride / destinationFormat->ChannelCount / destinationFormat->BytesPerChannel;
  const std::uint64_t width = sourceWidth < destinationWidth ? sourceWidth : destinationWidth;
  KORV_CHECK(width != 0, E_FAIL);

  const std::uint64_t rows = CountRows(sourceSize, sourceStride);
  KORV_CHECK(rows == CountRows(destinationSize, destinationStride), E_FAIL);
  // A short last row would be read or written past its buffer.
  const std::uint64_t sourcePixel = sourceFormat->ChannelCount * sourceFormat->BytesPerChannel;
  const std::uint64_t destinationPixel = destinationFormat->ChannelCount * destinationFormat->BytesPerChannel;
  KORV_CHECK(RowsFit(rows, sourceStride, width, sourcePixel, sourceSize), STRSAFE_E_INSUFFICIENT_BUFFER);
  KORV_CHECK(RowsFit(rows, destinationStride, width, destinationPixel, destinationSize),
             STRSAFE_E_INSUFFICIENT_BUFFER);

  m_run.Width = width;
  m_run.Rows = rows;
  m_run.SourceStride = sourceStride;
  m_run.DestinationStride = destinationStride;
  m_run.SourceChannels = sourceFormat->ChannelCount;
  m_run.DestinationChannels = destinationFormat->ChannelCount;

  const auto sourceType = static_cast<std::int32_t>(sourceFormat->DataType);
  const auto destinationType = static_cast<std::int32_t>(destinationFormat->DataType);
  KORV_CHECK(sourceType >= 0 && sourceType < 6 && destinationType >= 0 && destinationType < 6, E_UNEXPECTED);
  kDispatchTable[static_cast<std::size_t>(sourceType * 6 + destinationType)](
      m_run, static_cast<const std::uint8_t*>(source), static_cast<std::uint8_t*>(destination));
}

HRESULT CBitmapConverter::ConvertBuffer(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                                        const SPixelFormat* sourceFormat, void* destination,
                                        std::uint64_t destinationSize, std::uint64_t destinationStride,
                                        const SPixelFormat* destinationFormat) {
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

// Operations that later work builds; they refuse for now.
HRESULT CBitmapConverter::ExtractAlpha(IBitmap*, EChannelType, IBitmap**) { return E_NOTIMPL; }
HRESULT CBitmapConverter::LinearToSRGBBuffer(const void*, std::uint64_t, std::uint64_t, const SPixelFormat*, void*,
                                             std::uint64_t, std::uint64_t, const SPixelFormat*) {
  return E_NOTIMPL;
}
HRESULT CBitmapConverter::LinearToSRGBBitmap(IBitmap*, EChannelType, EColorModel, IBitmap**) { return E_NOTIMPL; }
HRESULT CBitmapConverter::SetAlpha(float, void*, std::uint64_t, std::uint64_t, const SPixelFormat*) {
  return E_NOTIMPL;
}
HRESULT CBitmapConverter::CopyAlpha(const void*, std::uint64_t, std::uint64_t, const SPixelFormat*, void*,
                                    std::uint64_t, std::uint64_t, const SPixelFormat*) {
  return E_NOTIMPL;
}
HRESULT CBitmapConverter::Transform(IBitmap*, SRasterRect*, SRect*, CTransformT<double>*, EResampleFilter, IBitmap**) {
  return E_NOTIMPL;
}
HRESULT CBitmapConverter::StripOpaqueAlpha(IBitmap*, IBitmap**) { return E_NOTIMPL; }
HRESULT CBitmapConverter::BlendOnColor(IBitmap*, const void*, std::uint64_t, const SPixelFormat*, double, BOOL,
                                       const SPixelFormat*, IBitmap**) {
  return E_NOTIMPL;
}

HRESULT CreateBitmapConverter(IBitmapConverter** out) {
  if (out == nullptr) return E_POINTER;
  KORV_TRY {
    CBitmapConverter* converter = new CBitmapConverter();
    *out = converter;
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
