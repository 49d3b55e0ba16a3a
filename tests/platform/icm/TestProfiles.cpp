/*
 * Builds small ICC profiles with Little CMS and returns each as the bytes of a complete file. The
 * matrix and gray profiles come from library constructors, while the CMYK and six-channel ones get
 * lookup tables filled by sampler callbacks. Those callbacks reach a shared pair of sRGB and Lab
 * transforms through the cargo pointer. A finished handle goes to Save, which serializes and
 * closes it.
 */
#include "TestProfiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace TestProfiles {
namespace {

// The call with a null buffer asks only for the size; the second fills a buffer of that size. The
// handle is closed after a successful save, so a caller must not use it again.
Bytes Save(cmsHPROFILE profile) {
  if (profile == nullptr) throw std::runtime_error("profile not made");
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile, nullptr, &size)) throw std::runtime_error("profile size");
  Bytes bytes(size);
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) throw std::runtime_error("profile save");
  cmsCloseProfile(profile);
  return bytes;
}

// One curve serves all three channels. The profile keeps its own copies, so the curve is freed
// once, here.
cmsHPROFILE MakeRgb(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

// sRGB <-> Lab in doubles, used by the table samplers.
struct Engines {
  // Both transforms stay usable after their profiles are closed, which lets the constructor close
  // the profiles at once.
  cmsHTRANSFORM toLab;
  cmsHTRANSFORM fromLab;
  Engines() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    fromLab = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
  }
  ~Engines() {
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(fromLab);
  }
};

void RgbToLabEncoded(Engines& engines, const double rgb[3], cmsUInt16Number out[3]) {
  cmsCIELab lab;
  cmsDoTransform(engines.toLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
}

// Ink is full at 65535. Full cyan alone gives rgb 0, 1, 1, and full k gives black whatever the
// rest. A zero return would stop the sampling.
int CmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const double k = in[3] / 65535.0;
  double rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = (1.0 - in[i] / 65535.0) * (1.0 - k);
  RgbToLabEncoded(*static_cast<Engines*>(cargo), rgb, out);
  return 1;
}

// Black takes 80% of the smallest of c, m and y, so k is at most 0.8 and the divisor at least 0.2.
// Mid gray, rgb 0.5, gives k 0.4 and c, m, y of 0.1 / 0.6 = 0.167; CmykToLab turns that back into
// 0.833 * 0.6 = 0.5.
int LabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  double rgb[3];
  cmsDoTransform(static_cast<Engines*>(cargo)->fromLab, &lab, rgb, 1);
  double cmy[3];
  for (int i = 0; i < 3; ++i) cmy[i] = std::clamp(1.0 - rgb[i], 0.0, 1.0);
  const double k = std::min({cmy[0], cmy[1], cmy[2]}) * 0.8;
  for (int i = 0; i < 3; ++i) {
    const double value = k < 1.0 ? (cmy[i] - k) / (1.0 - k) : 0.0;
    out[i] = cmsUInt16Number(std::clamp(value, 0.0, 1.0) * 65535.0 + 0.5);
  }
  out[3] = cmsUInt16Number(k * 65535.0 + 0.5);
  return 1;
}

// Mixes each channel with its mirror: 0 with 5, 1 with 4, 2 with 3. The weights add up to 1, so
// rgb stays within 0 to 1.
int SixToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  double rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = (0.75 * in[i] + 0.25 * in[5 - i]) / 65535.0;
  RgbToLabEncoded(*static_cast<Engines*>(cargo), rgb, out);
  return 1;
}

// The sampler runs once for each of the grid^inputs nodes. Inserted stages belong to the pipeline,
// so the caller frees only the pipeline.
cmsPipeline* ClutPipeline(int inputs, int outputs, int grid, cmsSAMPLER16 sampler, Engines& engines) {
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, inputs, outputs, nullptr);
  cmsStageSampleCLut16bit(clut, sampler, &engines, 0);
  // The table format wants curves on both sides of the grid: identities.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, inputs, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, outputs, nullptr));
  return pipeline;
}

cmsHPROFILE TableProfile(cmsProfileClassSignature deviceClass, cmsColorSpaceSignature space) {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, deviceClass);
  cmsSetColorSpace(profile, space);
  cmsSetPCS(profile, cmsSigLabData);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  return profile;
}

}  // namespace

Bytes SRgb() { return Save(cmsCreate_sRGBProfile()); }

Bytes LinearRgb() {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  return Save(MakeRgb(d65, primaries, 1.0));
}

Bytes WideRgb() {
  const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
  return Save(MakeRgb(*cmsD50_xyY(), primaries, 2.2));
}

Bytes Gray() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return Save(profile);
}

Bytes Lab() { return Save(cmsCreateLab4Profile(nullptr)); }

// The tables have 5^4 = 625 and 9^3 = 729 nodes. Writing a tag copies the pipeline, so both can be
// freed before Save.
Bytes Cmyk() {
  Engines engines;
  cmsHPROFILE profile = TableProfile(cmsSigOutputClass, cmsSigCmykData);
  cmsPipeline* toPcs = ClutPipeline(4, 3, 5, CmykToLab, engines);
  cmsPipeline* fromPcs = ClutPipeline(3, 4, 9, LabToCmyk, engines);
  cmsWriteTag(profile, cmsSigAToB0Tag, toPcs);
  cmsWriteTag(profile, cmsSigBToA0Tag, fromPcs);
  cmsPipelineFree(toPcs);
  cmsPipelineFree(fromPcs);
  return Save(profile);
}

Bytes SixColor() {
  Engines engines;
  cmsHPROFILE profile = TableProfile(cmsSigInputClass, cmsSig6colorData);
  cmsPipeline* toPcs = ClutPipeline(6, 3, 3, SixToLab, engines);
  cmsWriteTag(profile, cmsSigAToB0Tag, toPcs);
  cmsPipelineFree(toPcs);
  return Save(profile);
}

// The field lies at bytes 16 to 19 of the ICC header, so profile must hold at least 20 bytes. The
// tags stay as they were, whatever space the header now names.
Bytes WithColorSpace(const Bytes& profile, const char signature[4]) {
  Bytes copy = profile;
  std::memcpy(copy.data() + 16, signature, 4);
  return copy;
}

Bytes SRgbPadded() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  if (profile == nullptr) throw std::runtime_error("profile not made");
  Bytes filler(70000);
  for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<std::uint8_t>(i * 7 + 3);
  if (!cmsWriteRawTag(profile, static_cast<cmsTagSignature>(0x6B767064), filler.data(),
                      static_cast<cmsUInt32Number>(filler.size()))) {
    // Save is not reached on this path, so the handle is closed here.
    cmsCloseProfile(profile);
    throw std::runtime_error("private tag");
  }
  return Save(profile);
}

}  // namespace TestProfiles
