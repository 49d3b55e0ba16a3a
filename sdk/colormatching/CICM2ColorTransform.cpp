/*
 * Matches the colours of a bitmap through a chain of profiles. The constructor turns the source
 * profiles and the destination into one multi-profile transform, and keeps the source list because
 * a run asks the first profile for its colour space. A run picks a colour-system format for both
 * sides and the layout with that format's memory. Pixels go from the caller's source, through a
 * straight copy and a staging buffer where needed, into the colour system, and through another
 * staging buffer if the destination needs one. Alpha comes last: copied or set, then multiplied in
 * for a premultiplied destination.
 */
#include "CICM2ColorTransform.h"

#include <memory>
#include <new>
#include <vector>

#include "CAlphaPremultiplier.h"
#include "CEnumUnknown.h"
#include "CException.h"
#include "CScanlineConverter.h"
#include "IBitmapConverter.h"
#include "com/LastError.h"

namespace Korv {

namespace {

using C = EChannelType;
using A = EAlphaMode;
using M = EColorModel;

// The table is read both ways: by layout to find a format, and by format to find a staging layout.
// The first hit counts, so the order of rows matters: BM_GRAY gives back the Gray layout, not the
// NChannel one, and BM_xBGRQUADS gives the one with straight alpha.
struct SStagingRow {
  BMFORMAT Format;
  SPixelFormat Layout;
};

constexpr SPixelFormat Layout(std::uint64_t channels, std::uint64_t bytes, C type, A alpha, std::uint64_t alphaIndex,
                              M model) {
  return SPixelFormat{channels, bytes, type, alpha, alphaIndex, model, 0};
}

// Colour-system formats and the SDK layouts with the same memory, searched in
// order. The sc rows (the last six) do not count before Vista.
constexpr SStagingRow kStagingTable[] = {
    {BM_BGRTRIPLETS, Layout(3, 1, C::UInt8, A::None, 0, M::RGB)},
    {BM_RGBTRIPLETS, Layout(3, 1, C::UInt8, A::None, 0, M::BGR)},
    {BM_BGRTRIPLETS, Layout(3, 1, C::UInt8, A::None, 0, M::NChannel)},
    {BM_G3CHTRIPLETS, Layout(3, 1, C::UInt8, A::None, 0, M::NChannel)},
    {BM_5CHANNEL, Layout(5, 1, C::UInt8, A::None, 0, M::NChannel)},
    {BM_6CHANNEL, Layout(6, 1, C::UInt8, A::None, 0, M::NChannel)},
    {BM_7CHANNEL, Layout(7, 1, C::UInt8, A::None, 0, M::NChannel)},
    {BM_8CHANNEL, Layout(8, 1, C::UInt8, A::None, 0, M::NChannel)},
    {BM_GRAY, Layout(1, 1, C::UInt8, A::None, 0, M::Gray)},
    {BM_GRAY, Layout(1, 1, C::UInt8, A::None, 0, M::NChannel)},
    {BM_xBGRQUADS, Layout(4, 1, C::UInt8, A::Straight, 3, M::RGB)},
    {BM_xRGBQUADS, Layout(4, 1, C::UInt8, A::Straight, 3, M::BGR)},
    {BM_xBGRQUADS, Layout(4, 1, C::UInt8, A::Premultiplied, 3, M::RGB)},
    {BM_xRGBQUADS, Layout(4, 1, C::UInt8, A::Premultiplied, 3, M::BGR)},
    {BM_xBGRQUADS, Layout(4, 1, C::UInt8, A::None, 3, M::RGB)},
    {BM_xRGBQUADS, Layout(4, 1, C::UInt8, A::None, 3, M::BGR)},
    {BM_xBGRQUADS, Layout(4, 1, C::UInt8, A::Straight, 3, M::NChannel)},
    {BM_xBGRQUADS, Layout(4, 1, C::UInt8, A::Premultiplied, 3, M::NChannel)},
    {BM_xBGRQUADS, Layout(4, 1, C::UInt8, A::None, 3, M::NChannel)},
    {BM_KYMCQUADS, Layout(4, 1, C::UInt8, A::None, 0, M::CMYK)},
    {BM_KYMCQUADS, Layout(4, 1, C::UInt8, A::None, 0, M::NChannel)},
    {BM_16b_RGB, Layout(3, 2, C::UInt16, A::None, 0, M::BGR)},
    {BM_16b_GRAY, Layout(1, 2, C::UInt16, A::None, 0, M::Gray)},
    {BM_16b_GRAY, Layout(1, 2, C::UInt16, A::None, 0, M::NChannel)},
    {BM_32b_scRGB, Layout(3, 4, C::Float, A::None, 0, M::RGB)},
    {BM_32b_scARGB, Layout(4, 4, C::Float, A::Straight, 3, M::RGB)},
    {BM_32b_scARGB, Layout(4, 4, C::Float, A::Premultiplied, 3, M::RGB)},
    {BM_S2DOT13FIXED_scRGB, Layout(3, 2, C::Fixed2_13, A::None, 0, M::RGB)},
    {BM_S2DOT13FIXED_scARGB, Layout(4, 2, C::Fixed2_13, A::Straight, 3, M::RGB)},
    {BM_S2DOT13FIXED_scARGB, Layout(4, 2, C::Fixed2_13, A::Premultiplied, 3, M::RGB)},
};

bool IsScFormat(BMFORMAT format) {
  return format == BM_32b_scRGB || format == BM_32b_scARGB || format == BM_S2DOT13FIXED_scRGB ||
         format == BM_S2DOT13FIXED_scARGB;
}

bool HasAlpha(const SPixelFormat& format) { return format.AlphaMode != A::None; }

// The layout the colour system matches for a caller's layout: colours are
// matched as colours, so premultiplied pixels travel in straight form.
SPixelFormat Straightened(const SPixelFormat& format) {
  // Only the mode changes; channels, depth and alpha index stay, so a straight copy has the same
  // pixel size and alpha position.
  SPixelFormat straight = format;
  if (straight.AlphaMode == A::Premultiplied) straight.AlphaMode = A::Straight;
  return straight;
}

// Plain channel order for the spaces the colour system reads as bytes.
constexpr SPixelFormat Plain(std::uint64_t channels) { return Layout(channels, 1, C::UInt8, A::None, 0, M::NChannel); }

// Bytes of one pixel and of one row, or false when they do not fit 64 bits.
bool RowBytes(const SPixelFormat& format, std::uint64_t width, std::uint64_t* pixel, std::uint64_t* row) {
  // The second product uses the first, which && makes sure did not overflow. Four channels of 2
  // bytes and a width of 100 give 8 and 800.
  return !__builtin_mul_overflow(format.ChannelCount, format.BytesPerChannel, pixel) &&
         !__builtin_mul_overflow(*pixel, width, row);
}

// The caller's buffer must hold every row it is said to hold.
void CheckBuffer(const SPixelFormat& format, std::uint64_t width, std::uint64_t height, std::uint64_t stride,
                 std::uint64_t size) {
  std::uint64_t pixel = 0, row = 0, span = 0;
  KORV_CHECK(RowBytes(format, width, &pixel, &row), HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
  // The last row needs only its pixels, not a full stride: 10 pixels of 4 bytes in 3 rows with a
  // stride of 48 need 2 x 48 + 40 = 136 bytes. The height must not be zero here, or height - 1
  // would wrap; Transform returns before this for an empty size.
  KORV_CHECK(!__builtin_mul_overflow(height - 1, stride, &span) && !__builtin_add_overflow(span, row, &span),
             HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
  KORV_CHECK(stride >= row && size >= span, STRSAFE_E_INSUFFICIENT_BUFFER);
}

// A staging buffer of exact rows; sized before anything is allocated.
struct SStaging {
  bool Used = false;
  std::uint64_t Stride = 0;
  std::uint64_t Size = 0;
  std::unique_ptr<std::uint8_t[]> Buffer;
};

void PlanStaging(SStaging& staging, const SPixelFormat& layout, std::uint64_t width, std::uint64_t height) {
  std::uint64_t pixel = 0;
  // Rows are packed without padding. The stride is held to 32 bits because the colour system
  // receives it as a DWORD.
  KORV_CHECK(RowBytes(layout, width, &pixel, &staging.Stride) && staging.Stride <= 0xFFFFFFFFull &&
                 !__builtin_mul_overflow(staging.Stride, height, &staging.Size),
             HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
  staging.Used = true;
}

// Zeroed, so that elements the colour system leaves alone (the fourth byte of
// quads, sc alpha) are never read uninitialised by the converter.
void Allocate(SStaging& staging) {
  if (!staging.Used) return;
  staging.Buffer.reset(new std::uint8_t[staging.Size]());
}

}  // namespace

CICM2ColorTransform::CICM2ColorTransform(IUnknown* const* sources, std::uint64_t count, IColorProfile* destination,
                                         EColorMatchingIntent intent)
    : m_intent(intent), m_destination(destination) {
  KORV_CHECK_POINTER(destination);
  HPROFILE destinationHandle = destination->GetHandle();
  KORV_CHECK(destinationHandle != nullptr, E_HANDLE);
  // One handle is added for the destination, so the limit is one below the largest DWORD:
  // 4294967294 + 1 still fits.
  KORV_CHECK(count <= 0xFFFFFFFEull, E_INVALIDARG);
  KORV_CHECK_HR(CreateEnumUnknown(sources, ULONG(count), &m_sources));

  std::vector<HPROFILE> handles;
  handles.reserve(std::size_t(count) + 1);
  while (handles.size() < count) {
    CComPtr<IUnknown> item;
    ULONG fetched = 0;
    const HRESULT hr = m_sources->Next(1, &item, &fetched);
    KORV_CHECK_HR(hr);
    if (fetched == 0) break;
    CComPtr<IColorProfile> profile;
    KORV_CHECK_HR(item->QueryInterface(IID_IColorProfile, reinterpret_cast<void**>(&profile)));
    HPROFILE handle = profile->GetHandle();
    KORV_CHECK(handle != nullptr, E_HANDLE);
    handles.push_back(handle);
  }
  // The walk has moved the cursor past the sources; the next reader starts at the first one again.
  KORV_CHECK_HR(m_sources->Reset());
  // The chain runs in array order, so the destination must come last.
  handles.push_back(destinationHandle);

  DWORD icmIntent = 0;
  // Mapped case by case, so the numbering of the enum need not agree with that of the colour
  // system.
  switch (intent) {
    case EColorMatchingIntent::Perceptual: icmIntent = INTENT_PERCEPTUAL; break;
    case EColorMatchingIntent::Saturation: icmIntent = INTENT_SATURATION; break;
    case EColorMatchingIntent::RelativeColorimetric: icmIntent = INTENT_RELATIVE_COLORIMETRIC; break;
    case EColorMatchingIntent::AbsoluteColorimetric: icmIntent = INTENT_ABSOLUTE_COLORIMETRIC; break;
    default: KORV_THROW(E_INVALIDARG);
  }
  m_transform = CreateMultiProfileTransform(handles.data(), DWORD(handles.size()), &icmIntent, 1, BEST_MODE,
                                            INDEX_DONT_CARE);
  if (m_transform == nullptr) KORV_THROW(HResultFromLastError());
}

CICM2ColorTransform::~CICM2ColorTransform() {
  if (m_transform != nullptr) DeleteColorTransform(m_transform);
}

// Looks for an exact row first and otherwise picks a format that can carry the layout after a
// conversion. Transform finds out whether to convert by comparing GetStagingFormat of the result
// with its own layout. Example: three Half channels in RGB order match no row, get BM_32b_scRGB
// from the switch, and so travel as three floats.
BMFORMAT CICM2ColorTransform::GetBitmapFormat(const SPixelFormat& format, bool preVista) {
  for (const SStagingRow& row : kStagingTable) {
    // A skipped sc row lets the search go on, and a float RGB layout then ends at BM_16b_RGB
    // below.
    if (row.Layout == format && !(preVista && IsScFormat(row.Format))) return row.Format;
  }
  // Transform straightens its layouts before calling, so straight alpha is the mode that selects
  // the four-channel sc formats.
  const bool straight = format.AlphaMode == A::Straight;
  switch (format.ColorModel) {
    case M::RGB:
    case M::BGR: {
      const bool rgb = format.ColorModel == M::RGB;
      switch (format.DataType) {
        case C::UInt8:
          if (format.AlphaMode == A::None) return rgb ? BM_BGRTRIPLETS : BM_RGBTRIPLETS;
          // Reached for alpha layouts without a row, such as alpha at index 0; the staging layout
          // has it at index 3.
          if (straight || format.AlphaMode == A::Premultiplied) return rgb ? BM_xBGRQUADS : BM_xRGBQUADS;
          KORV_THROW(E_INVALIDARG);
        // This format has no alpha and its row is in BGR order, so 16-bit layouts with alpha or in
        // RGB order are staged, and Transform writes the destination's alpha afterwards.
        case C::UInt16: return BM_16b_RGB;
        case C::Half:
        case C::Float:
          if (preVista) return BM_16b_RGB;
          return straight ? BM_32b_scARGB : BM_32b_scRGB;
        case C::Fixed2_13:
        case C::Fixed7_24:
          if (preVista) return BM_16b_RGB;
          return straight ? BM_S2DOT13FIXED_scARGB : BM_S2DOT13FIXED_scRGB;
        default: KORV_THROW(E_INVALIDARG);
      }
    }
    case M::CMYK: return BM_KYMCQUADS;
    case M::Gray:
      switch (format.DataType) {
        case C::UInt8: return BM_GRAY;
        case C::UInt16: return BM_16b_GRAY;
        // The sc formats have no gray variant, so wide gray travels as RGB: Half gray without
        // alpha is staged as three Fixed2_13 channels.
        case C::Half:
        case C::Fixed2_13:
          if (preVista) return BM_16b_GRAY;
          return straight ? BM_S2DOT13FIXED_scARGB : BM_S2DOT13FIXED_scRGB;
        case C::Float:
        case C::Fixed7_24:
          if (preVista) return BM_16b_GRAY;
          return straight ? BM_32b_scARGB : BM_32b_scRGB;
        default: KORV_THROW(E_INVALIDARG);
      }
    case M::NChannel: {
      const bool alpha = straight || format.AlphaMode == A::Premultiplied;
      // Alpha is not a colour: five channels with alpha are four colours and go as BM_KYMCQUADS.
      // Zero channels with alpha would wrap to a huge count and end in the default case, as two
      // colours do.
      const std::uint64_t colours = format.ChannelCount - (alpha ? 1 : 0);
      switch (colours) {
        case 1:
          if (format.DataType == C::UInt8) return BM_GRAY;
          if (std::int32_t(format.DataType) >= 1 && std::int32_t(format.DataType) <= 5) return BM_16b_GRAY;
          KORV_THROW(E_INVALIDARG);
        case 3: return BM_G3CHTRIPLETS;
        case 4: return BM_KYMCQUADS;
        case 5: return BM_5CHANNEL;
        case 6: return BM_6CHANNEL;
        case 7: return BM_7CHANNEL;
        case 8: return BM_8CHANNEL;
        default: KORV_THROW(E_NOTIMPL);
      }
    }
    default: KORV_THROW(E_INVALIDARG);
  }
}

SPixelFormat CICM2ColorTransform::GetStagingFormat(BMFORMAT format) {
  for (const SStagingRow& row : kStagingTable) {
    if (row.Format == format) return row.Layout;
  }
  // Formats such as BM_LabTRIPLETS have no row, which is why Transform spells out their staging
  // layouts itself.
  KORV_THROW(E_INVALIDARG);
}

// Nothing is written to the destination before the formats, strides and buffer sizes have passed
// their checks and the staging buffers exist. A failure after matching has begun can leave the
// destination partly changed. An empty size succeeds once the pointers, strides and pre-Vista
// limits have been checked.
HRESULT CICM2ColorTransform::Transform(const void* source, std::uint64_t sourceSize, std::uint64_t sourceStride,
                                       const SPixelFormat* sourceFormat, SBitmapSize size, void* destination,
                                       std::uint64_t destinationSize, std::uint64_t destinationStride,
                                       const SPixelFormat* destinationFormat) {
  KORV_TRY {
    KORV_CHECK_POINTER(source);
    KORV_CHECK_POINTER(sourceFormat);
    KORV_CHECK_POINTER(destination);
    KORV_CHECK_POINTER(destinationFormat);
    KORV_CHECK(destinationStride <= 0xFFFFFFFFull, HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
    KORV_CHECK(sourceStride <= 0xFFFFFFFFull, HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
    KORV_CHECK(m_transform != nullptr, E_PENDING);

    const bool preVista = IsPreVista();
    if (preVista) {
      // Only the source is refused here. A wide RGB or gray destination falls back to the 16-bit
      // formats in GetBitmapFormat, and wide CMYK or NChannel sources pass because their formats
      // are not sc ones.
      const M model = sourceFormat->ColorModel;
      const C type = sourceFormat->DataType;
      const bool colour = model == M::RGB || model == M::BGR || model == M::Gray;
      const bool wide = type == C::Half || type == C::Float || type == C::Fixed2_13 || type == C::Fixed7_24;
      KORV_CHECK(!(colour && wide), E_NOTIMPL);
    }
    if (size.Width == 0 || size.Height == 0) return S_OK;

    // Premultiplied colours are not colours: matching them directly gives
    // f(c x a) where a x f(c) is meant, which differs wherever the profiles'
    // curves are not pure powers. Both sides are matched in straight form.
    const SPixelFormat sourceMatched = Straightened(*sourceFormat);
    const SPixelFormat destinationMatched = Straightened(*destinationFormat);
    const bool sourcePremultiplied = sourceFormat->AlphaMode == A::Premultiplied;
    const bool destinationPremultiplied = destinationFormat->AlphaMode == A::Premultiplied;

    BMFORMAT sourceBitmap = GetBitmapFormat(sourceMatched, preVista);
    const BMFORMAT destinationBitmap = GetBitmapFormat(destinationMatched, preVista);
    SPixelFormat sourceStaging = GetStagingFormat(sourceBitmap);
    const SPixelFormat destinationStaging = GetStagingFormat(destinationBitmap);

    // The first source profile's colour space decides how the source travels.
    KORV_CHECK_HR(m_sources->Reset());
    CComPtr<IUnknown> first;
    ULONG fetched = 0;
    KORV_CHECK(m_sources->Next(1, &first, &fetched) == S_OK && first != nullptr, E_FAIL);
    CComPtr<IColorProfile> firstProfile;
    KORV_CHECK_HR(first->QueryInterface(IID_IColorProfile, reinterpret_cast<void**>(&firstProfile)));
    const EColorSpace space = firstProfile->GetColorSpace();
    KORV_CHECK(std::uint32_t(space) <= 24u, E_INVALIDARG);
    switch (space) {
      // For these spaces the profile, not the pixel layout, names the format. The choice made from
      // the layout is replaced: three float NChannel elements under a Lab profile travel as
      // BM_LabTRIPLETS, one byte each.
      case EColorSpace::XYZ: sourceBitmap = BM_XYZTRIPLETS; sourceStaging = Plain(3); break;
      case EColorSpace::Lab: sourceBitmap = BM_LabTRIPLETS; sourceStaging = Plain(3); break;
      case EColorSpace::Yxy: sourceBitmap = BM_YxyTRIPLETS; sourceStaging = Plain(3); break;
      case EColorSpace::Luv:
      case EColorSpace::YCbr:
      case EColorSpace::HSV:
      case EColorSpace::HLS:
      case EColorSpace::CMY:
      case EColorSpace::Color3: sourceBitmap = BM_G3CHTRIPLETS; sourceStaging = Plain(3); break;
      case EColorSpace::CMYK:
      case EColorSpace::Color4:
        // A four-byte NChannel layout can match either kind of quad format, depending on its alpha
        // index; the profile's space settles it.
        sourceBitmap = BM_KYMCQUADS;
        sourceStaging = Layout(4, 1, C::UInt8, A::None, 0, M::CMYK);
        break;
      case EColorSpace::Color5: sourceBitmap = BM_5CHANNEL; sourceStaging = Plain(5); break;
      case EColorSpace::Color6: sourceBitmap = BM_6CHANNEL; sourceStaging = Plain(6); break;
      case EColorSpace::Color7: sourceBitmap = BM_7CHANNEL; sourceStaging = Plain(7); break;
      case EColorSpace::Color8: sourceBitmap = BM_8CHANNEL; sourceStaging = Plain(8); break;
      case EColorSpace::RGB:
        if (sourceFormat->ColorModel == M::Gray) {
          // Gray pixels under an RGB profile are given three colours. An 8-bit layout of gray and
          // straight alpha goes from 2 to 4 channels with alpha at index 3, which selects
          // BM_xRGBQUADS.
          SPixelFormat expanded = sourceMatched;
          expanded.ChannelCount += 2;
          expanded.ColorModel = M::BGR;
          expanded.AlphaIndex = HasAlpha(expanded) ? 3 : 0;
          sourceBitmap = GetBitmapFormat(expanded, preVista);
          sourceStaging = GetStagingFormat(sourceBitmap);
        }
        break;
      case EColorSpace::Gray:
        if (sourceFormat->ColorModel == M::RGB || sourceFormat->ColorModel == M::BGR) {
          // The reverse: 8-bit RGB with alpha goes from 4 to 2 channels with alpha at index 1. No
          // row has two channels, so the switch gives BM_GRAY and the staging row holds gray
          // alone; a destination with alpha gets it from the caller's source at the end.
          SPixelFormat reduced = sourceMatched;
          reduced.ChannelCount -= 2;
          reduced.ColorModel = M::Gray;
          reduced.AlphaIndex = HasAlpha(reduced) ? 1 : 0;
          sourceBitmap = GetBitmapFormat(reduced, preVista);
          sourceStaging = GetStagingFormat(sourceBitmap);
        }
        break;
      default: KORV_THROW(E_NOTIMPL);  // 2CLR and 9CLR to FCLR
    }

    // Every row the strides promise must lie inside the caller's buffers.
    const std::uint64_t width = size.Width;
    const std::uint64_t height = size.Height;
    CheckBuffer(*sourceFormat, width, height, sourceStride, sourceSize);
    CheckBuffer(*destinationFormat, width, height, destinationStride, destinationSize);

    // A premultiplied source is first divided by its alpha into a straight copy
    // of its own layout, which then stages like any straight source.
    SStaging straightSide, sourceSide, destinationSide;
    if (sourcePremultiplied) PlanStaging(straightSide, sourceMatched, width, height);
    if (sourceStaging != sourceMatched) PlanStaging(sourceSide, sourceStaging, width, height);
    if (destinationStaging != destinationMatched) PlanStaging(destinationSide, destinationStaging, width, height);
    Allocate(straightSide);
    Allocate(sourceSide);
    Allocate(destinationSide);

    const void* icmSource = source;
    std::uint64_t icmSourceStride = sourceStride;
    if (straightSide.Used) {
      CAlphaPremultiplier(sourceMatched)
          .Unpremultiply(source, sourceStride, width, height, straightSide.Buffer.get(), straightSide.Stride);
      icmSource = straightSide.Buffer.get();
      icmSourceStride = straightSide.Stride;
    }
    if (sourceSide.Used) {
      // sourceMatched describes the input in both cases, since icmSource is either the caller's
      // own pixels, not premultiplied, or the straight copy.
      CScanlineConverter converter(&sourceMatched, &sourceStaging);
      converter.Convert(icmSource, icmSourceStride, width, height, sourceSide.Buffer.get(), sourceSide.Stride);
      icmSource = sourceSide.Buffer.get();
      icmSourceStride = sourceSide.Stride;
    }
    void* icmDestination = destinationSide.Used ? destinationSide.Buffer.get() : destination;
    const std::uint64_t icmDestinationStride = destinationSide.Used ? destinationSide.Stride : destinationStride;

    if (!TranslateBitmapBits(m_transform, const_cast<void*>(icmSource), sourceBitmap, DWORD(width), DWORD(height),
                             DWORD(icmSourceStride), icmDestination, destinationBitmap, DWORD(icmDestinationStride),
                             nullptr, 0)) {
      KORV_THROW(HResultFromLastError());
    }

    if (destinationSide.Used) {
      // The output is in straight form even for a premultiplied destination, whose colours are
      // multiplied last.
      CScanlineConverter converter(&destinationStaging, &destinationMatched);
      converter.Convert(destinationSide.Buffer.get(), destinationSide.Stride, width, height, destination,
                        destinationStride);
    }

    if (HasAlpha(*destinationFormat)) {
      CComPtr<IBitmapConverter> converter;
      KORV_CHECK_HR(CreateBitmapConverter(&converter));
      if (HasAlpha(*sourceFormat)) {
        // Alpha is taken from the caller's source rather than from a staging copy, which may have
        // dropped it, for instance as BM_GRAY. It is read after the destination has been written.
        KORV_CHECK_HR(converter->CopyAlpha(source, sourceSize, sourceStride, sourceFormat, destination,
                                           destinationSize, destinationStride, destinationFormat));
      } else {
        KORV_CHECK_HR(converter->SetAlpha(1.0f, destination, destinationSize, destinationStride, destinationFormat));
      }
    }

    // The destination holds straight colours and its final alpha: multiply
    // them now. An opaque alpha (source without alpha) leaves them as they are.
    if (destinationPremultiplied && HasAlpha(*sourceFormat)) {
      // Must follow the alpha step: earlier, the element would still hold what matching or staging
      // left there. destinationMatched has the same memory as the caller's layout and differs in
      // the mode alone.
      CAlphaPremultiplier(destinationMatched).Premultiply(destination, destinationStride, width, height);
    }
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
