/*
 * Implements the colour system's function table with functions that count and record their calls
 * and fail on request. They are plain functions without a context argument, so they find the
 * active fake through FakeIcm::current, which the constructor sets and the destructor clears.
 */
#include "FakeIcm.h"

#include <cstring>

#include "com/LastError.h"

FakeIcm* FakeIcm::current = nullptr;

namespace {

struct FakeProfile {
  PROFILEHEADER header{};
};

HPROFILE Open(PROFILE* record, DWORD, DWORD, DWORD) {
  FakeIcm& fake = *FakeIcm::current;
  fake.openSizes.push_back(record->cbDataSize);
  // At least 20 bytes are needed because the colour space is read from bytes 16 to 19.
  if (fake.failOpen || record->cbDataSize < 20) {
    SetLastError(fake.failOpen ? fake.failError : ERROR_INVALID_PROFILE);
    return nullptr;
  }
  auto* profile = new FakeProfile;
  const auto* bytes = static_cast<const std::uint8_t*>(record->pProfileData);
  // Packs the signature with its first character in the high byte, so "RGB " becomes 0x52474220.
  profile->header.phDataColorSpace =
      (DWORD(bytes[16]) << 24) | (DWORD(bytes[17]) << 16) | (DWORD(bytes[18]) << 8) | DWORD(bytes[19]);
  ++fake.opens;
  return profile;
}

BOOL Header(HPROFILE handle, PROFILEHEADER* header) {
  if (FakeIcm::current->failHeader) {
    SetLastError(FakeIcm::current->failError);
    return FALSE;
  }
  *header = static_cast<FakeProfile*>(handle)->header;
  return TRUE;
}

BOOL Close(HPROFILE handle) {
  ++FakeIcm::current->closes;
  delete static_cast<FakeProfile*>(handle);
  return TRUE;
}

struct FakeTransform {
  int id;
};

HTRANSFORM Create(HPROFILE* profiles, DWORD count, DWORD* intents, DWORD intentCount, DWORD flags, DWORD) {
  FakeIcm& fake = *FakeIcm::current;
  // Recorded before the failure check, so refused links show up too. The arrays are copied because
  // the caller's may be gone when a test looks.
  fake.linked.push_back({std::vector<HPROFILE>(profiles, profiles + count),
                         std::vector<DWORD>(intents, intents + intentCount), flags});
  if (fake.failLink) {
    SetLastError(fake.failError);
    return nullptr;
  }
  ++fake.links;
  return new FakeTransform{fake.links};
}

BOOL Translate(HTRANSFORM transform, void* sourceBits, BMFORMAT sourceFormat, DWORD width, DWORD height,
               DWORD sourceStride, void* destinationBits, BMFORMAT destinationFormat, DWORD destinationStride,
               PBMCALLBACKFN, LPARAM) {
  FakeIcm& fake = *FakeIcm::current;
  // The pixel pointers are kept for comparison only; neither buffer is read or written.
  fake.translations.push_back({transform, sourceFormat, width, height, sourceStride, destinationFormat,
                               destinationStride, sourceBits, destinationBits});
  if (fake.failTranslate) {
    SetLastError(fake.failError);
    return FALSE;
  }
  return TRUE;
}

BOOL Delete(HTRANSFORM transform) {
  ++FakeIcm::current->deletes;
  delete static_cast<FakeTransform*>(transform);
  return TRUE;
}

const IcmFunctionTable kFakeTable = {Open, Header, Close, Create, Translate, Delete};

}  // namespace

FakeIcm::FakeIcm() {
  // Fakes must not overlap: destroying an inner one would leave current null for the outer.
  current = this;
  m_previous = SetIcmFunctionTable(&kFakeTable);
}

FakeIcm::~FakeIcm() {
  SetIcmFunctionTable(m_previous);
  current = nullptr;
}

std::vector<std::uint8_t> FakeProfileBytes(const char signature[4]) {
  std::vector<std::uint8_t> bytes(128, 0);
  std::memcpy(bytes.data() + 16, signature, 4);
  return bytes;
}
