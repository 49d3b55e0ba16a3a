// Damaged profiles: cut short or with tag tables pointing past the end. Each is
// opened and, when it opens, used in a small transform; failing is fine, a crash
// or a sanitizer report is not.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestProfiles.h"
#include "com/LastError.h"
#include "icm/Icm.h"

namespace {

using TestProfiles::Bytes;

// Profile fields are stored most significant byte first, whatever the machine. A field that does
// not fit is left alone, because CutProfiles also patches cuts of 0 and 1 bytes.
void PutBigEndian(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  if (offset + 4 > bytes.size()) return;
  bytes[offset] = std::uint8_t(value >> 24);
  bytes[offset + 1] = std::uint8_t(value >> 16);
  bytes[offset + 2] = std::uint8_t(value >> 8);
  bytes[offset + 3] = std::uint8_t(value);
}

// Reads without a bounds check, so the caller must know that four bytes are there; the tests use
// it only for the tag count of whole fixtures.
std::uint32_t GetBigEndian(const Bytes& bytes, std::size_t offset) {
  return (std::uint32_t(bytes[offset]) << 24) | (std::uint32_t(bytes[offset + 1]) << 16) |
         (std::uint32_t(bytes[offset + 2]) << 8) | bytes[offset + 3];
}

// Picks a format with as many channels as the profile's header claims, so that a mismatch does not
// end the test early. Damage may leave other values here, hence the default.
BMFORMAT FormatFor(DWORD space) {
  switch (space) {
    case 0x47524159: return BM_GRAY;        // GRAY
    case 0x434D594B: return BM_KYMCQUADS;   // CMYK
    case 0x36434C52: return BM_6CHANNEL;    // 6CLR
    case 0x4C616220: return BM_LabTRIPLETS;  // Lab
    default: return BM_RGBTRIPLETS;
  }
}

// Opens the damaged bytes and, if they open, runs them both ways against sRGB.
void Exercise(const Bytes& damaged) {
  static const Bytes srgb = TestProfiles::SRgb();
  PROFILE record{PROFILE_MEMBUFFER, const_cast<std::uint8_t*>(damaged.data()), DWORD(damaged.size())};
  // Cleared so that a failure which sets no code shows up as 0.
  SetLastError(0);
  HPROFILE profile = OpenColorProfileW(&record, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (profile == nullptr) {
    EXPECT_NE(GetLastError(), 0u);
    return;
  }
  PROFILEHEADER header{};
  ASSERT_TRUE(GetColorProfileHeader(profile, &header));
  PROFILE good{PROFILE_MEMBUFFER, const_cast<std::uint8_t*>(srgb.data()), DWORD(srgb.size())};
  HPROFILE reference = OpenColorProfileW(&good, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(reference, nullptr);
  const BMFORMAT own = FormatFor(header.phDataColorSpace);
  // Four pixels fit with room to spare: the widest format used here takes 6 bytes a pixel, so two
  // rows of 12 bytes.
  std::uint8_t source[64] = {10, 200, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
  std::uint8_t destination[64] = {};
  DWORD intent = INTENT_PERCEPTUAL;
  // Direction 0 reads colours through the damaged profile, direction 1 writes them through it.
  for (int direction = 0; direction < 2; ++direction) {
    HPROFILE chain[2] = {direction == 0 ? profile : reference, direction == 0 ? reference : profile};
    SetLastError(0);
    HTRANSFORM transform = CreateMultiProfileTransform(chain, 2, &intent, 1, BEST_MODE, INDEX_DONT_CARE);
    if (transform == nullptr) {
      EXPECT_NE(GetLastError(), 0u);
      // Not a return: the other direction is still to be tried and both profiles are closed below.
      continue;
    }
    const BMFORMAT in = direction == 0 ? own : BM_RGBTRIPLETS;
    const BMFORMAT out = direction == 0 ? BM_RGBTRIPLETS : own;
    SetLastError(0);
    if (!TranslateBitmapBits(transform, source, in, 2, 2, 0, destination, out, 0, nullptr, 0)) {
      EXPECT_NE(GetLastError(), 0u);
    }
    EXPECT_TRUE(DeleteColorTransform(transform));
  }
  EXPECT_TRUE(CloseColorProfile(reference));
  EXPECT_TRUE(CloseColorProfile(profile));
}

std::vector<Bytes> Fixtures() {
  return {TestProfiles::SRgb(), TestProfiles::LinearRgb(), TestProfiles::Gray(),
          TestProfiles::Lab(),  TestProfiles::Cmyk(),      TestProfiles::SixColor()};
}

TEST(IcmRobustness, CutProfiles) {
  for (const Bytes& whole : Fixtures()) {
    const std::size_t size = whole.size();
    // The lengths crowd around the edges of the layout: the header ends at 128, the tag count at
    // 132 and the first tag entry at 144.
    std::vector<std::size_t> lengths = {0, 1, 127, 128, 129, 131, 132, 135, 140, 144, 200, 256};
    for (std::size_t step = 1; step < 24; ++step) lengths.push_back(size * step / 24);
    lengths.push_back(size - 1);
    for (std::size_t length : lengths) {
      if (length >= size) continue;
      Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(length));
      // The header still claims the whole size.
      SCOPED_TRACE(length);
      Exercise(cut);
      // ... or the cut size.
      PutBigEndian(cut, 0, std::uint32_t(length));
      Exercise(cut);
    }
  }
}

TEST(IcmRobustness, TagTablesPointingPastTheEnd) {
  for (const Bytes& whole : Fixtures()) {
    const std::uint32_t count = GetBigEndian(whole, 128);
    // The first two counts are slightly too large; the last two overflow 32 bits when multiplied
    // by the 12 bytes of an entry.
    for (std::uint32_t badCount : {count + 1, count + 50, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      Bytes patched = whole;
      PutBigEndian(patched, 128, badCount);
      Exercise(patched);
    }
    for (std::uint32_t tag = 0; tag < count; ++tag) {
      // An entry is a signature, an offset and a length of four bytes each. Tag 2 starts at 132 +
      // 24 = 156, with its offset at 160 and its length at 164.
      const std::size_t entry = 132 + 12 * std::size_t(tag);
      const std::uint32_t size = std::uint32_t(whole.size());
      // Just before the end, at it, past it, so near the 32-bit limit that adding a length of 16
      // wraps, and back at the header.
      const std::uint32_t offsets[] = {size - 2, size, size + 100, 0xFFFFFFF0u, 0};
      for (std::uint32_t offset : offsets) {
        Bytes patched = whole;
        PutBigEndian(patched, entry + 4, offset);
        Exercise(patched);
      }
      for (std::uint32_t length : {0u, 1u, size, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes patched = whole;
        PutBigEndian(patched, entry + 8, length);
        Exercise(patched);
      }
    }
  }
}

}  // namespace
