#include <lcms2.h>
#include <cstdio>
#include <vector>
// Writes the built-in sRGB and scRGB (linear, D65, sRGB primaries) profiles into the
// current folder. Run once; the results are committed under resources/icc.
static void Save(cmsHPROFILE p, const char* path) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<unsigned char> b(n);
  cmsSaveProfileToMem(p, b.data(), &n);
  FILE* f = std::fopen(path, "wb");
  std::fwrite(b.data(), 1, n, f);
  std::fclose(f);
}
int main() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsMLU* d = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(d, "en", "US", "sRGB (made with Little CMS)");
  cmsWriteTag(srgb, cmsSigProfileDescriptionTag, d);
  Save(srgb, "sRGB.icc");
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE sc = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsMLUsetASCII(d, "en", "US", "scRGB linear (made with Little CMS)");
  cmsWriteTag(sc, cmsSigProfileDescriptionTag, d);
  Save(sc, "scRGB.icc");
  return 0;
}
