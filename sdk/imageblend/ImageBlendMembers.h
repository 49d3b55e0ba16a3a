// How the members of CImageBlend choose their accessors and kernel. Only the
// image blend sources include this header.
#pragma once

#include <type_traits>

#include "ImageBlendKernels.h"

namespace Korv::ImageBlendKernels {

// Turns the run-time format of two images into a compile-time choice of accessor classes and runs
// the matching kernel. The element types TS and TD are fixed by the calling member; BlendMember
// then branches on the source's colour model, and BlendMaskedMember on its channel count.
// RunFamily narrows the choice by alpha, and RunShape or RunMaskedShape builds both accessors and
// starts the kernel. Nothing is stored between calls: the images come from the CImageBlend passed
// down by reference. The destination does not influence the choice of family, so its accessor has
// to fit the one the source selected.
template <class TAccessor>
inline TAccessor MakeAccessor(const SBitmapData& image) {
  return TAccessor(image.Data, image.DataSize, image.Stride, SBitmapSize{image.Width, image.Height}, image.Format);
}

// Any alpha mode other than None counts, so the modes are not told apart here; the accessor
// receives the full format and can do that.
inline bool HasAlpha(const SBitmapData& image) { return image.Format.AlphaMode != EAlphaMode::None; }

// Three element types for each side give the 3 x 3 = 9 pairs behind the nine members.
inline bool IsServedType(EChannelType type) {
  return type == EChannelType::UInt8 || type == EChannelType::UInt16 || type == EChannelType::Float;
}

// Builds the source accessor, then the destination accessor, then runs the kernel.
template <class TSource, class TDestination>
void RunShape(const CImageBlend& blend, const SRasterRect& rect, const POINT& origin) {
  const TSource source = MakeAccessor<TSource>(blend.Source());
  const TDestination destination = MakeAccessor<TDestination>(blend.Destination());
  BlendKernel(blend, rect, origin, source, destination);
}

// Same order as RunShape: both accessors exist before the kernel starts, so a constructor that
// throws leaves the destination unblended.
template <class TSource, class TDestination>
void RunMaskedShape(const CImageBlend& blend, const SRasterRect& rect, const POINT& origin,
                    const CImageBlend::MaskAccessor& mask) {
  const TSource source = MakeAccessor<TSource>(blend.Source());
  const TDestination destination = MakeAccessor<TDestination>(blend.Destination());
  BlendMaskedKernel(blend, rect, origin, source, destination, mask);
}

// Picks one of the four shapes of a family (colour or gray) by which sides have alpha.
template <template <class> class TSourceOpaque, template <class> class TSourceAlpha,
          template <class> class TDestinationOpaque, template <class> class TDestinationAlpha, class TS, class TD>
void RunFamily(const CImageBlend& blend, const SRasterRect& rect, const POINT& origin,
               const CImageBlend::MaskAccessor* mask) {
  const bool sourceAlpha = HasAlpha(blend.Source());
  const bool destinationAlpha = HasAlpha(blend.Destination());
  // A null mask means an unmasked blend. The pointer is dereferenced in the other branch alone,
  // because the masked kernel takes a reference.
  if (mask == nullptr) {
    if (!sourceAlpha && !destinationAlpha) {
      RunShape<TSourceOpaque<TS>, TDestinationOpaque<TD>>(blend, rect, origin);
    } else if (!sourceAlpha) {
      // The first test has failed, so an opaque source here implies a destination with alpha.
      RunShape<TSourceOpaque<TS>, TDestinationAlpha<TD>>(blend, rect, origin);
    } else if (!destinationAlpha) {
      RunShape<TSourceAlpha<TS>, TDestinationOpaque<TD>>(blend, rect, origin);
    } else {
      RunShape<TSourceAlpha<TS>, TDestinationAlpha<TD>>(blend, rect, origin);
    }
  } else {
    if (!sourceAlpha && !destinationAlpha) {
      RunMaskedShape<TSourceOpaque<TS>, TDestinationOpaque<TD>>(blend, rect, origin, *mask);
    } else if (!sourceAlpha) {
      RunMaskedShape<TSourceOpaque<TS>, TDestinationAlpha<TD>>(blend, rect, origin, *mask);
    } else if (!destinationAlpha) {
      RunMaskedShape<TSourceAlpha<TS>, TDestinationOpaque<TD>>(blend, rect, origin, *mask);
    } else {
      RunMaskedShape<TSourceAlpha<TS>, TDestinationAlpha<TD>>(blend, rect, origin, *mask);
    }
  }
}

template <class TS, class TD>
void RunColor(const CImageBlend& blend, const SRasterRect& rect, const POINT& origin,
              const CImageBlend::MaskAccessor* mask) {
  // The same two templates serve both sides, so a colour source is paired with a colour
  // destination accessor whatever the destination's model is.
  RunFamily<CColorOpaqueAccessorT, CColorAlphaAccessorT, CColorOpaqueAccessorT, CColorAlphaAccessorT, TS, TD>(
      blend, rect, origin, mask);
}

template <class TS, class TD>
void RunGray(const CImageBlend& blend, const SRasterRect& rect, const POINT& origin,
             const CImageBlend::MaskAccessor* mask) {
  RunFamily<CGrayOpaqueAccessorT, CGrayAlphaAccessorT, CGrayOpaqueAccessorT, CGrayAlphaAccessorT, TS, TD>(
      blend, rect, origin, mask);
}

// Alpha-only over alpha-only, for 8- and 16-bit images only.
template <class TS, class TD>
void RunAlphaOnly(const CImageBlend& blend, const SRasterRect& rect, const POINT& origin) {
  // Tested ahead of the element types, so a wrong destination model is reported as E_INVALIDARG
  // even for a float pair.
  KORV_CHECK(blend.Destination().Format.ColorModel == EColorModel::AlphaOnly, E_INVALIDARG);
  // The test has to be if constexpr: the discarded branch is not instantiated, so
  // CAlphaOnlyAccessorT<float> is not required to compile although BlendMember names this function
  // for float pairs too.
  if constexpr (std::is_same_v<TS, float>) {
    KORV_THROW(E_NOTIMPL);
  } else {
    const auto source = MakeAccessor<CAlphaOnlyAccessorT<TS>>(blend.Source());
    if constexpr (std::is_same_v<TD, float>) {
      KORV_THROW(E_NOTIMPL);
    } else {
      const auto destination = MakeAccessor<CAlphaOnlyAccessorT<TD>>(blend.Destination());
      BlendAlphaOnlyKernel(blend, rect, origin, source, destination);
    }
  }
}

// The body of the nine Blend members: the kernel shape by the source's colour model.
template <class TS, class TD>
void BlendMember(const CImageBlend& blend, const SRasterRect& rect, const POINT& origin) {
  switch (blend.Source().Format.ColorModel) {
    // Both channel orders share one path; the order is not part of the accessor type and reaches
    // the accessor through the image's Format.
    case EColorModel::RGB:
    case EColorModel::BGR:
      RunColor<TS, TD>(blend, rect, origin, nullptr);
      return;
    case EColorModel::Gray:
      RunGray<TS, TD>(blend, rect, origin, nullptr);
      return;
    case EColorModel::AlphaOnly:
      RunAlphaOnly<TS, TD>(blend, rect, origin);
      return;
    // Known models without a kernel give E_NOTIMPL, while a value outside the listed ones gives
    // E_INVALIDARG.
    case EColorModel::CMYK:
    case EColorModel::NChannel:
      KORV_THROW(E_NOTIMPL);
    default:
      KORV_THROW(E_INVALIDARG);
  }
}

// The body of the nine BlendMasked members: colour or gray by the source's
// channel count; the accessors refuse a model that does not fit.
template <class TS, class TD>
void BlendMaskedMember(const CImageBlend& blend, const SRasterRect& rect, const POINT& origin,
                       const CImageBlend::MaskAccessor& mask) {
  // A count of 4 takes the colour path and a count of 2 the gray one. Unlike BlendMember, this has
  // no alpha-only branch, so an alpha-only source with fewer than three channels reaches the gray
  // accessors.
  if (blend.Source().Format.ChannelCount >= 3) {
    RunColor<TS, TD>(blend, rect, origin, &mask);
  } else {
    RunGray<TS, TD>(blend, rect, origin, &mask);
  }
}

}  // namespace Korv::ImageBlendKernels

// Defines Blend<Name> and BlendMasked<Name> of CImageBlend for one pair of element types.
#define KORV_IMAGE_BLEND_MEMBERS(Name, TS, TD)                                                           \
  void CImageBlend::Blend##Name(const SRasterRect& sourceRect, const POINT& destinationOrigin) const {  \
    BlendMember<TS, TD>(*this, sourceRect, destinationOrigin);                                          \
  }                                                                                                      \
  void CImageBlend::BlendMasked##Name(const SRasterRect& sourceRect, const POINT& destinationOrigin,    \
                                      const MaskAccessor& mask) const {                                 \
    BlendMaskedMember<TS, TD>(*this, sourceRect, destinationOrigin, mask);                              \
  }
