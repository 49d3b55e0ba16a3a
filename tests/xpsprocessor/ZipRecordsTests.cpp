/*
 * Tests how ZIP records are recognised and measured from raw bytes, and how a locator then reads
 * through its stream. Small builders write fields at fixed offsets into zeroed buffers, and
 * RecordCases pairs such buffers with the expected outcome of two separate questions: whether
 * IsRecordStart accepts the bytes, and what CZipRecordLocator::Parse makes of them. The two may
 * disagree on the same bytes, so each row states both. The remaining tests cover lengths beyond 32
 * bits, tags on copies, the signature functions, and reads from a built archive, where each
 * locator is parsed before it reads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "CZipRecordLocator.h"
#include "XpsTestSupport.h"
#include "ZipFormat.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// The buffer grows when the field would end past it, so callers that need an exact size must guard
// the call or trim afterwards. memcpy writes the host's byte order, which gives ZIP's
// little-endian fields only on a little-endian machine.
void Put32(Bytes& bytes, std::size_t at, DWORD value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4);
  std::memcpy(bytes.data() + at, &value, 4);
}
void Put16(Bytes& bytes, std::size_t at, WORD value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2);
  std::memcpy(bytes.data() + at, &value, 2);
}
void Put64(Bytes& bytes, std::size_t at, ULONGLONG value) {
  if (bytes.size() < at + 8) bytes.resize(at + 8);
  std::memcpy(bytes.data() + at, &value, 8);
}

Bytes Record(DWORD signature, std::size_t size) {
  Bytes bytes(size, 0);
  Put32(bytes, 0, signature);
  return bytes;
}

Bytes LocalHeader(WORD method, WORD flags, DWORD compressed, WORD nameLength, WORD extraLength,
                  std::size_t size = 30) {
  Bytes bytes = Record(kZipLocalFileHeaderSignature, size);
  Put16(bytes, 6, flags);
  Put16(bytes, 8, method);
  Put32(bytes, 18, compressed);
  Put16(bytes, 26, nameLength);
  Put16(bytes, 28, extraLength);
  // The writes above reach offset 30 and grow a shorter buffer, so it is cut back here. With size
  // 9 the buffer has grown to 30 bytes by now, and this leaves 9, which ends halfway through the
  // method field.
  bytes.resize(size);
  return bytes;
}

// A data descriptor followed by another signature at offset 16 and/or 24.
Bytes Descriptor(DWORD at16, DWORD at24, std::size_t size) {
  Bytes bytes = Record(kZipDataDescriptorSignature, size);
  // Each signature is written only where it fits whole, since Put32 would otherwise enlarge the
  // record and spoil the short cases: 20 bytes hold the one at 16, 28 bytes also the one at 24.
  if (size >= 20) Put32(bytes, 16, at16);
  if (size >= 28) Put32(bytes, 24, at24);
  return bytes;
}

struct SRecordCase {
  const char* name;
  Bytes bytes;
  bool recordStart;
  HRESULT parse;
  EZipRecordType kind;   // after Parse (also when it failed)
  ULONGLONG length;      // when Parse succeeded
  // Compared only after a successful Parse, so its value in the failing rows has no effect.
  BOOL known;
};

std::vector<SRecordCase> RecordCases() {
  const DWORD lfh = kZipLocalFileHeaderSignature;
  const DWORD cdh = kZipCentralDirectorySignature;
  // The signature of the next record decides a descriptor's form: at 16 it means 4-byte sizes, at
  // 24 it means 8-byte sizes, and 24 wins when both match. For local headers the method matters to
  // IsRecordStart alone: 8, 19 and 98 pass, 20, 97 and 99 do not, yet Parse accepts them all.
  // Lengths add up as header, name, extra field and data, so 30 + 1 + 2 + 5 = 38. With flag bit 3
  // the sum is still given (30 + 4 + 3 + 7 = 44) but reported as not known.
  std::vector<SRecordCase> cases = {
      {"descriptor then local header at 16 is the 16-byte form", Descriptor(lfh, 0, 56), true, S_OK,
       ZipRecordDataDescriptor, 16, TRUE},
      {"local header at 24 makes the Zip64 form", Descriptor(0, lfh, 56), true, S_OK,
       ZipRecordZip64DataDescriptor, 24, TRUE},
      {"central header at 24 makes the Zip64 form even with one at 16", Descriptor(lfh, cdh, 56), true, S_OK,
       ZipRecordZip64DataDescriptor, 24, TRUE},
      {"descriptor with 20 bytes passes the scan test but not Parse", Descriptor(lfh, 0, 20), true,
       STRSAFE_E_INSUFFICIENT_BUFFER, ZipRecordDataDescriptor, 0, TRUE},
      {"descriptor with nothing after it is no record start", Descriptor(0, 0, 56), false, S_OK,
       ZipRecordDataDescriptor, 16, TRUE},
      {"descriptor with 28 bytes cannot be parsed", Descriptor(0, lfh, 28), true, STRSAFE_E_INSUFFICIENT_BUFFER,
       ZipRecordDataDescriptor, 0, TRUE},
      {"four bytes never classify", Record(lfh, 4), false, STRSAFE_E_INSUFFICIENT_BUFFER, ZipRecordUnknown, 0,
       TRUE},
      {"local header, method 19", LocalHeader(19, 0, 5, 1, 2), true, S_OK, ZipRecordLocalFileHeader, 38, TRUE},
      {"local header, method 20", LocalHeader(20, 0, 5, 1, 2), false, S_OK, ZipRecordLocalFileHeader, 38, TRUE},
      {"local header, method 97", LocalHeader(97, 0, 0, 0, 0), false, S_OK, ZipRecordLocalFileHeader, 30, TRUE},
      {"local header, method 98", LocalHeader(98, 0, 0, 0, 0), true, S_OK, ZipRecordLocalFileHeader, 30, TRUE},
      {"local header, method 99", LocalHeader(99, 0, 0, 0, 0), false, S_OK, ZipRecordLocalFileHeader, 30, TRUE},
      {"local header with 9 bytes", LocalHeader(8, 0, 0, 0, 0, 9), false, STRSAFE_E_INSUFFICIENT_BUFFER,
       ZipRecordLocalFileHeader, 0, TRUE},
      {"local header with flag bit 3 has no known length", LocalHeader(8, 8, 7, 4, 3), true, S_OK,
       ZipRecordLocalFileHeader, 44, FALSE},
      {"unknown signature", Record(0x12345678, 56), false, S_OK, ZipRecordUnknown, 4, FALSE},
  };
  Bytes extra = Record(kZipArchiveExtraDataSignature, 8);
  // The field at 4 counts the bytes after the 8-byte fixed part: 8 + 70000 = 70008, more than a
  // 16-bit length could hold.
  Put32(extra, 4, 70000);
  cases.push_back({"archive extra data of 70,000 bytes", extra, true, S_OK, ZipRecordArchiveExtraData, 70008, TRUE});
  Bytes zip64End = Record(kZipZip64EndOfCentralDirectorySignature, 56);
  // This size leaves out the signature and the size field itself, 12 bytes, so the record is 44 +
  // 12 = 56 long.
  Put64(zip64End, 4, 44);
  cases.push_back({"Zip64 end record with size 44", zip64End, true, S_OK, ZipRecordZip64EndOfCentralDirectory, 56,
                   TRUE});
  Bytes central = Record(cdh, 46);
  // The three variable lengths differ, so a sum that drops one of them cannot give 46 + 10 + 20 +
  // 30 = 106.
  Put16(central, 28, 10);
  Put16(central, 30, 20);
  Put16(central, 32, 30);
  cases.push_back({"central directory header", central, true, S_OK, ZipRecordCentralDirectoryHeader, 106, TRUE});
  Bytes end = Record(kZipEndOfCentralDirectorySignature, 22);
  Put16(end, 20, 9);
  cases.push_back({"end record with a comment", end, true, S_OK, ZipRecordEndOfCentralDirectory, 31, TRUE});
  // The signature is enough for IsRecordStart here, while Parse needs all 22 fixed bytes.
  Bytes shortEnd = Record(kZipEndOfCentralDirectorySignature, 21);
  cases.push_back({"end record one byte short", shortEnd, true, STRSAFE_E_INSUFFICIENT_BUFFER,
                   ZipRecordEndOfCentralDirectory, 0, TRUE});
  Bytes signature = Record(kZipDigitalSignatureSignature, 6);
  Put16(signature, 4, 300);
  cases.push_back({"digital signature", signature, true, S_OK, ZipRecordDigitalSignature, 306, TRUE});
  cases.push_back({"Zip64 locator", Record(kZipZip64LocatorSignature, 20), true, S_OK,
                   ZipRecordZip64EndOfCentralDirectoryLocator, 20, TRUE});
  return cases;
}

TEST(ZipRecords, ClassifyRecordStartAndParseTable) {
  // The stream is empty, so the expectations rest on the buffer handed to Parse.
  CComPtr<IPrintReadStream> stream = MakeReadStream({});
  for (const SRecordCase& c : RecordCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsRecordStart(c.bytes.data(), c.bytes.size()), c.recordStart);
    CZipRecordLocator locator(stream);
    EXPECT_EQ(locator.Parse(1000, c.bytes.data(), static_cast<ULONG>(c.bytes.size())), c.parse);
    EXPECT_EQ(locator.GetType(), c.kind);
    if (SUCCEEDED(c.parse)) {
      // Parsing at 1000 rather than 0 tells an end offset apart from a bare length.
      EXPECT_EQ(locator.GetOffset(), 1000u);
      EXPECT_EQ(locator.GetEnd(), 1000u + c.length);
      EXPECT_EQ(locator.GetSize(), static_cast<ULONG>(c.length));
      EXPECT_EQ(locator.IsSizeKnown(), c.known);
      EXPECT_TRUE(locator.HasSize(static_cast<ULONG>(c.length)));
    }
  }
}

TEST(ZipRecords, LocalHeaderLengthThatWrapsIn32BitsHasItsExactEnd) {
  CComPtr<IPrintReadStream> stream = MakeReadStream({});
  const Bytes header = LocalHeader(8, 0, 0xFFFFFFF0u, 0xFFFF, 0xFFFF);
  CZipRecordLocator locator(stream);
  ASSERT_EQ(locator.Parse(0x10, header.data(), 30), S_OK);
  // The sum is 4,295,098,380. Kept in 32 bits it would wrap to 131,084 and put the end at 131,100,
  // before the entry's data even starts at 131,116.
  const ULONGLONG exact = 30ULL + 0xFFFF + 0xFFFF + 0xFFFFFFF0ULL;
  EXPECT_EQ(locator.GetLength(), exact);
  EXPECT_EQ(locator.GetEnd(), 0x10 + exact);
  EXPECT_GT(locator.GetEnd(), locator.GetOffset());
  EXPECT_EQ(locator.GetSize(), 0xFFFFFFFFu);  // saturated
}

TEST(ZipRecords, CopiesResetTheTagAndShareTheStream) {
  CComPtr<IPrintReadStream> stream = MakeReadStream({});
  Bytes central = Record(kZipCentralDirectorySignature, 46);
  CZipRecordLocator locator(stream);
  ASSERT_EQ(locator.Parse(5, central.data(), 46), S_OK);
  // All ones is the value before SetTag. The copy constructor, push_back and assignment must each
  // come back to it instead of carrying 42 over.
  EXPECT_EQ(locator.GetTag(), ~0ULL);
  ASSERT_EQ(locator.SetTag(42), S_OK);
  EXPECT_EQ(locator.GetTag(), 42u);

  CZipRecordLocator copy(locator);
  EXPECT_EQ(copy.GetTag(), ~0ULL);
  EXPECT_EQ(copy.GetType(), ZipRecordCentralDirectoryHeader);
  EXPECT_EQ(copy.GetEnd(), locator.GetEnd());
  std::deque<CZipRecordLocator> list;
  list.push_back(locator);
  EXPECT_EQ(list.back().GetTag(), ~0ULL);
  CZipRecordLocator assigned(stream);
  assigned = locator;
  EXPECT_EQ(assigned.GetTag(), ~0ULL);

  // A tag is accepted on a central directory header but refused on a local one.
  const Bytes local = LocalHeader(0, 0, 0, 0, 0);
  CZipRecordLocator header(stream);
  ASSERT_EQ(header.Parse(0, local.data(), 30), S_OK);
  EXPECT_EQ(header.SetTag(1), E_INVALIDARG);
  EXPECT_EQ(header.SetType(static_cast<EZipRecordType>(10)), E_INVALIDARG);
  EXPECT_EQ(header.Parse(0, nullptr, 30), E_POINTER);
}

TEST(ZipRecords, FormatFunctions) {
  const DWORD signatures[] = {0x04034B50, 0x08074B50, 0x02014B50, 0x05054B50,
                              0x06054B50, 0x08064B50, 0x06064B50, 0x07064B50};
  // Entry i is the fixed length for signatures[i], so both arrays must keep the same order.
  const DWORD lengths[] = {30, 16, 46, 6, 22, 8, 56, 20};
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(IsZipSignature(signatures[i]));
    EXPECT_EQ(GetFixedRecordLength(signatures[i]), lengths[i]);
  }
  EXPECT_FALSE(IsZipSignature(0x04034B51));
  EXPECT_EQ(GetFixedRecordLength(0), 0u);
  EXPECT_FALSE(IsRecordStart(nullptr, 100));
}

TEST(ZipRecords, ReadOperationsThroughTheStream) {
  CZipBuilder zip;
  zip.AddStored("name.txt", ToBytes("hello"));
  zip.AddDescribed("d.bin", ToBytes("abc"));
  CComPtr<IPrintReadStream> stream = MakeReadStream(zip.bytes);

  CZipRecordLocator local(stream);
  ASSERT_EQ(local.Parse(0, zip.bytes.data(), 56), S_OK);
  // Only the offset and the name length are filled in. The sizes stay 0, so the 5 bytes demanded
  // for the data below cannot come from this header.
  SZipCentralDirectoryHeader central{};
  central.localHeaderOffset = 0;
  central.nameLength = 8;
  // Exactly the 8 characters of the name; no room is needed for a terminating zero.
  char name[8];
  EXPECT_EQ(local.ReadEntryName(&central, name, 8), S_OK);
  EXPECT_EQ(std::memcmp(name, "name.txt", 8), 0);
  EXPECT_EQ(local.ReadEntryName(&central, name, 7), STRSAFE_E_INSUFFICIENT_BUFFER);
  char data[5];
  EXPECT_EQ(local.ReadEntryData(&central, data, 5), S_OK);
  EXPECT_EQ(std::memcmp(data, "hello", 5), 0);
  EXPECT_EQ(local.ReadEntryData(&central, data, 4), STRSAFE_E_INSUFFICIENT_BUFFER);
  // The locator was parsed at offset 0, so a central header that points at 3 does not match it.
  central.localHeaderOffset = 3;
  EXPECT_EQ(local.ReadEntryName(&central, name, 8), E_INVALIDARG);
  EXPECT_EQ(local.ReadEntryData(nullptr, data, 5), E_POINTER);

  // The descriptor lies after the second header (30 + 5 + 8), its name and data.
  const std::size_t at = 43 + 30 + 5 + 3;
  // Parse refuses descriptors of 20 and 28 bytes in the table above, so the tail is brought to 56
  // bytes, and the signature planted at 16 selects the 16-byte form.
  Bytes probe(zip.bytes.begin() + at, zip.bytes.end());
  probe.resize(56, 0);
  Put32(probe, 16, kZipLocalFileHeaderSignature);
  CZipRecordLocator descriptor(stream);
  ASSERT_EQ(descriptor.Parse(at, probe.data(), 56), S_OK);
  ASSERT_EQ(descriptor.GetType(), ZipRecordDataDescriptor);
  SZipDataDescriptor record{};
  EXPECT_EQ(descriptor.ReadDataDescriptor(&record), S_OK);
  // The unary plus passes a copy of the field's value, so gtest does not bind a reference to the
  // field inside the record.
  EXPECT_EQ(+record.compressedSize, 3u);
  EXPECT_EQ(+record.uncompressedSize, 3u);
  EXPECT_EQ(local.ReadDataDescriptor(&record), E_FAIL);
}

}  // namespace
