// Aids of the colour-matched tests: profile streams from bytes and a fixture
// holding a recording cache and converter with a default profile.
#pragma once

#include <cstring>
#include <vector>

#include "ColorMatchingFakes.h"
#include "GraphicsTreeTestSupport.h"
#include "ILockStream.h"
#include "atl/CComBSTR.h"

namespace Korv::Testing {

inline CComPtr<ILockStream> StreamOf(const std::vector<std::uint8_t>& bytes) {
  CComPtr<ILockStream> stream;
  EXPECT_EQ(CreateLockStream(0, &stream), S_OK);
  ULONG written = 0;
  if (!bytes.empty()) { EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK); }
  return stream;
}

class ColorMatchedTest : public GraphicsTreeTest {
 protected:
  void SetUp() override {
    GraphicsTreeTest::SetUp();
    cache.Attach(new CRecordingCache());
    converter.Attach(new CRecordingConverter());
    defaultProfile = StreamOf({1, 2, 3});
    otherProfile = StreamOf({4, 5, 6});
  }
  void TearDown() override {
    cache.Release();
    converter.Release();
    defaultProfile.Release();
    otherProfile.Release();
    GraphicsTreeTest::TearDown();
  }

  CComPtr<CRecordingCache> cache;
  CComPtr<CRecordingConverter> converter;
  CComPtr<ILockStream> defaultProfile;
  CComPtr<ILockStream> otherProfile;
  CComBSTR defaultUri{u"StdResICCsRGB"};
  CComBSTR otherUri{u"/Resources/other.icc"};
};

}  // namespace Korv::Testing

namespace Korv::Testing {
// Text equality of two BSTRs (by length and code units).
inline bool SameProfileUriText(BSTR a, BSTR b) {
  const UINT la = a ? SysStringLen(a) : 0, lb = b ? SysStringLen(b) : 0;
  if (la != lb) return false;
  for (UINT i = 0; i < la; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}
}  // namespace Korv::Testing
