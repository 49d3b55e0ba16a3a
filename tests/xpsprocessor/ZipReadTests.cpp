/*
 * Checks reading of ZIP packages at two levels: the archive with its entries, and the package read
 * archive with its read files. The fixture tests compare names and contents with lists kept beside
 * each ZIP; later tests build archives in code to place a record, size or name exactly where it
 * matters. An archive walks its stream forward and remembers the entries passed, so what a lookup
 * finds can depend on how far earlier ones walked, and the order of reads is part of a test. The
 * last tests damage fixtures and look only for crashes, hangs and stray memory access.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "CWorkingBuffer.h"
#include "CXPSReadArchive.h"
#include "CXPSReadFile.h"
#include "CZipArchive.h"
#include "CZipFile.h"
#include "XpsTestSupport.h"
#include "ZipFormat.h"

using namespace Korv;
using namespace KorvTest;

namespace {

const std::string kZipData = KORV_SOURCE_DIR "/tests/data/zip/";

// Reads a whole part through the package read archive and a read file.
HRESULT ReadWholePart(CXPSReadArchive& archive, const char* name, Bytes* out, bool* found,
                      bool interleaved = false) {
  out->clear();
  *found = false;
  CComPtr<IXPSReadFile> file;
  file.p = new CXPSReadFile();
  HRESULT hr = interleaved ? archive.ReadInterleavedPart(file, name) : archive.ReadPart(file, name);
  if (FAILED(hr)) return hr;
  // A missing part is a success that leaves the read file empty, so it is told apart by *found and
  // not by the result.
  if (file->IsEmpty()) return S_OK;
  *found = true;
  hr = file->LoadAll();
  if (FAILED(hr)) return hr;
  void* data = nullptr;
  ULONG size = 0;
  hr = file->GetBuffer(&data, &size);
  if (FAILED(hr)) return hr;
  if (data == nullptr) return E_POINTER;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  // The bytes are copied out here because the read file that supplied the buffer is released on
  // return.
  out->assign(bytes, bytes + size);
  return S_OK;
}

// Walks to the end, which shows as a success with an empty name. A failure also ends the walk: the
// names gathered until then are returned and *result holds the error. The limit turns a walk that
// never ends into a test failure instead of a hang.
std::vector<std::string> NameWalk(CXPSReadArchive& archive, HRESULT* result, std::size_t limit = 100000) {
  std::vector<std::string> names;
  *result = S_OK;
  for (std::size_t i = 0; i < limit; ++i) {
    CStringA name;
    *result = archive.NextPartName(&name);
    if (FAILED(*result) || name.IsEmpty()) return names;
    names.emplace_back(name.GetString());
  }
  ADD_FAILURE() << "the name walk did not end";
  return names;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The parameter is the base name of a .zip file and of the .names and .parts lists beside it.
class ZipReadFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(ZipReadFixture, NameWalkAndPartsMatchTheGenerator) {
  const std::string fixture = GetParam();
  const Bytes zip = ReadFileBytes(kZipData + fixture + ".zip");
  ASSERT_FALSE(zip.empty());

  CXPSReadArchive archive;
  ASSERT_EQ(archive.SetStream(MakeReadStream(zip)), S_OK);

  HRESULT walk = E_FAIL;
  // The whole archive is walked before any part is read, so the parts below are looked up among
  // entries the archive has already passed.
  const std::vector<std::string> walked = NameWalk(archive, &walk);
  ASSERT_EQ(walk, S_OK);
  std::vector<std::string> expectedNames;
  for (const std::string& line : Lines(kZipData + fixture + ".names")) expectedNames.push_back("/" + line);
  EXPECT_EQ(walked, expectedNames);

  for (const std::string& line : Lines(kZipData + fixture + ".parts")) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const std::string part = line.substr(0, tab);
    // The second column is null for a part that must be absent, error: with a hexadecimal HRESULT,
    // or the path of a file with the expected content.
    const std::string expected = line.substr(tab + 1);
    SCOPED_TRACE(part);
    Bytes content;
    bool found = false;
    const HRESULT hr = ReadWholePart(archive, part.c_str(), &content, &found);
    if (expected == "null") {
      EXPECT_EQ(hr, S_OK);
      EXPECT_FALSE(found);
    } else if (expected.rfind("error:", 0) == 0) {
      // Compared as unsigned: a line with error:80004005 parses to 0x80004005, while a failing
      // HRESULT is a negative number.
      EXPECT_EQ(static_cast<ULONG>(hr), std::stoul(expected.substr(6), nullptr, 16));
    } else {
      ASSERT_EQ(hr, S_OK);
      EXPECT_TRUE(found);
      EXPECT_EQ(content, ReadFileBytes(kZipData + expected));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ZipReadFixture,
                         ::testing::Values("stored_deflated", "data_descriptor", "junk_prefix", "case_names",
                                           "interleaved", "interleaved_missing", "zip64", "empty"));

// ---------------------------------------------------------------------------
// Archives built in code.

CComPtr<IZipArchive> OpenArchive(const Bytes& zip) {
  CComPtr<IZipArchive> archive;
  archive.p = new CZipArchive();
  // An ASSERT cannot be used in a function that returns a value, so a failure here is recorded and
  // the test goes on.
  EXPECT_EQ(archive->SetReadStream(MakeReadStream(zip)), S_OK);
  return archive;
}

HRESULT ReadEntry(IZipArchive* archive, const char* name, Bytes* content) {
  CComPtr<IZipFile> entry;
  HRESULT hr = archive->OpenEntry(name, &entry.p, FALSE);
  if (FAILED(hr)) return hr;
  // A name that is not found comes back as success with a null entry. It is turned into an error
  // here so that callers need to check one result only.
  if (entry.p == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  ULONG length = 0;
  hr = entry->GetLength(&length);
  if (FAILED(hr)) return hr;
  // With this filler, a read that claims the full length but leaves a gap shows up when the
  // content is compared.
  content->assign(length, 0xCD);
  // Starts at a value no failed read should leave, so the zero expected below must have been
  // written by Read itself.
  ULONG read = 0xFFFF;
  hr = entry->Read(content->data(), length, &read);
  if (FAILED(hr)) {
    EXPECT_EQ(read, 0u) << "a failed read reports nothing";
    return hr;
  }
  EXPECT_EQ(read, length);
  return S_OK;
}

// Reads the one entry, named "e", of an archive holding only `entry`.
HRESULT ReadLoneEntry(const SLocalEntry& entry, Bytes* content) {
  CZipBuilder zip;
  zip.AddLocal(entry);
  // No end record is added, so the stream ends with the entry's last byte. A stored size one byte
  // too large therefore points past the stream and not into another record.
  auto archive = OpenArchive(zip.bytes);
  return ReadEntry(archive, "e", content);
}

TEST(ZipRead, LocalHeaderAfterJunkAroundTheScanEdge) {
  const Bytes content = ToBytes("the first entry");
  // The junk is 32728 to 32776 bytes long, so each part of the header meets offset 32768 in some
  // round. At delta -2 the four signature bytes lie at 32766 to 32769, two on each side.
  for (int delta = -40; delta <= 8; ++delta) {
    SCOPED_TRACE(delta);
    CZipBuilder zip;
    zip.AddRaw(Bytes(32768 + delta, 'J'));
    zip.AddStored("a.txt", content);
    zip.AddEnd();
    auto archive = OpenArchive(zip.bytes);
    Bytes read;
    ASSERT_EQ(ReadEntry(archive, "a.txt", &read), S_OK);
    EXPECT_EQ(read, content);
  }
}

TEST(ZipRead, DataDescriptorAroundTheScanEdge) {
  const std::string name = "described.bin";
  // The scan for the descriptor starts after the header and the name.
  const int scanStart = 30 + static_cast<int>(name.size());
  const Bytes second = ToBytes("second entry");
  for (int delta = -40; delta <= 8; ++delta) {
    SCOPED_TRACE(delta);
    // The filler cannot hold a signature, so the descriptor behind it is the first match. At delta
    // 0 it starts at 43 + 32768 = 32811; at delta -2 its signature has two bytes on each side of
    // that offset.
    const Bytes data(32768 + delta, 'D');
    CZipBuilder zip;
    zip.AddDescribed(name, data);
    // Takes off the 16 bytes of the descriptor to prove that it starts where the delta is meant to
    // put it.
    ASSERT_EQ(static_cast<int>(zip.bytes.size()) - 16, scanStart + 32768 + delta);
    zip.AddStored("second.txt", second);
    zip.AddEnd();
    auto archive = OpenArchive(zip.bytes);
    Bytes read;
    ASSERT_EQ(ReadEntry(archive, name.c_str(), &read), S_OK);
    EXPECT_EQ(read, data);
    ASSERT_EQ(ReadEntry(archive, "second.txt", &read), S_OK);
    EXPECT_EQ(read, second);
  }
}

TEST(ZipRead, Zip64DescriptorGivesItsLow32BitSizes) {
  CZipBuilder zip;
  const Bytes data = NoiseBytes(300, 3);
  // The sizes in this descriptor are 64 bits wide. Taken for the 32-bit form, its uncompressed
  // size would be the upper half of the compressed one, 0 instead of 300.
  zip.AddDescribed("wide.bin", data, true);
  zip.AddStored("next.txt", ToBytes("x"));
  auto archive = OpenArchive(zip.bytes);
  Bytes read;
  ASSERT_EQ(ReadEntry(archive, "wide.bin", &read), S_OK);
  EXPECT_EQ(read, data);
}

struct SEntryFault {
  const char* name;
  SLocalEntry entry;
  HRESULT expected;
};

TEST(ZipRead, EntryFaultsTable) {
  const Bytes text = MarkupBytes(5000, 9);
  const Bytes packed = DeflateWithArchive(text);
  // The entry will declare the halved size, so header and data agree and the loss can be noticed
  // only by inflating.
  const Bytes truncated(packed.begin(), packed.begin() + packed.size() / 2);
  const DWORD size = static_cast<DWORD>(text.size());
  const DWORD packedSize = static_cast<DWORD>(packed.size());
  // Faults that the declared sizes alone give away expect E_UNEXPECTED; those that show only while
  // inflating expect E_FAIL. Deflate can expand its input at most 1032 times, so one byte above
  // packedSize * 1032 cannot be true, whereas 5001 bytes claimed for the 5000-byte text are
  // plausible until the data is inflated.
  const SEntryFault faults[] = {
      {"truncated deflate", {"e", truncated, 8, 0, static_cast<DWORD>(truncated.size()), size}, E_FAIL},
      {"deflate shorter than declared", {"e", packed, 8, 0, packedSize, size + 1}, E_FAIL},
      {"deflate longer than declared", {"e", packed, 8, 0, packedSize, size - 1}, E_FAIL},
      {"corrupt deflate", {"e", NoiseBytes(100, 1), 8, 0, 100, 200}, E_FAIL},
      {"stored with unequal sizes", {"e", text, 0, 0, size, size - 1}, E_UNEXPECTED},
      {"method 12", {"e", text, 12, 0, size, size}, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)},
      {"compressed size past the end", {"e", text, 0, 0, 0xFFFFFFF0u, 0xFFFFFFF0u}, E_UNEXPECTED},
      {"stored size past the end", {"e", text, 0, 0, size + 1, size + 1}, E_UNEXPECTED},
      {"uncompressed over 1032 times compressed", {"e", packed, 8, 0, packedSize, packedSize * 1032 + 1},
       E_UNEXPECTED},
      {"deflated huge claim", {"e", packed, 8, 0, packedSize, 0xFFFFFFFEu}, E_UNEXPECTED},
      {"empty deflate claiming bytes", {"e", {}, 8, 0, 0, 10}, E_UNEXPECTED},
  };
  for (const SEntryFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    Bytes read;
    EXPECT_EQ(ReadLoneEntry(fault.entry, &read), fault.expected);
  }
}

// Deflated entries are inflated as their compressed bytes are read, a block
// at a time: entries of many blocks come out whole, and faults anywhere in
// them give what they gave when the bytes came in at once. Bytes past the
// stream's end inside the declared size are read and ignored.
TEST(ZipRead, DeflatedEntriesOfManyReadBlocks) {
  const Bytes noise = NoiseBytes(300000, 4);
  const Bytes markup = MarkupBytes(3000000, 5);
  const Bytes packedNoise = DeflateWithArchive(noise);
  const Bytes packedMarkup = DeflateWithArchive(markup);
  // Noise does not shrink, so 300000 bytes of it span more than four blocks of 65536. Markup
  // shrinks well, hence the three million bytes needed to get past one block.
  ASSERT_GT(packedNoise.size(), 4u * 65536u);
  ASSERT_GT(packedMarkup.size(), 65536u);
  Bytes trailed = packedNoise;
  const Bytes junk = NoiseBytes(150000, 6);
  // The junk adds more than two blocks' worth of bytes after the end of the deflate data but
  // inside the declared compressed size.
  trailed.insert(trailed.end(), junk.begin(), junk.end());
  // Keeps 3 * 65536 + 100 = 196708 bytes, so the input runs out 100 bytes into the fourth block.
  const Bytes truncated(packedNoise.begin(), packedNoise.begin() + 3 * 65536 + 100);
  Bytes cut = packedMarkup;
  cut.resize(cut.size() - 2);
  const auto size = [](const Bytes& b) { return static_cast<DWORD>(b.size()); };
  const struct {
    const char* name;
    SLocalEntry entry;
    HRESULT expected;
    const Bytes* content;
  } cases[] = {
      {"noise", {"e", packedNoise, 8, 0, size(packedNoise), size(noise)}, S_OK, &noise},
      {"markup", {"e", packedMarkup, 8, 0, size(packedMarkup), size(markup)}, S_OK, &markup},
      {"bytes after the stream's end", {"e", trailed, 8, 0, size(trailed), size(noise)}, S_OK, &noise},
      {"cut in the fourth block", {"e", truncated, 8, 0, size(truncated), size(noise)}, E_FAIL, nullptr},
      {"cut before its last code", {"e", cut, 8, 0, size(cut), size(markup)}, E_FAIL, nullptr},
      {"one byte more declared", {"e", packedMarkup, 8, 0, size(packedMarkup), size(markup) + 1}, E_FAIL, nullptr},
      {"one byte less declared", {"e", packedNoise, 8, 0, size(packedNoise), size(noise) - 1}, E_FAIL, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes read;
    ASSERT_EQ(ReadLoneEntry(c.entry, &read), c.expected);
    // Cases that expect a failure have a null content and are checked by their result alone.
    if (c.content != nullptr) { EXPECT_TRUE(read == *c.content); }
  }
}

TEST(ZipRead, ShortBufferIsRefusedAndNothingWritten) {
  CZipBuilder zip;
  zip.AddDeflated("e", MarkupBytes(1000, 2));
  auto archive = OpenArchive(zip.bytes);
  CComPtr<IZipFile> entry;
  ASSERT_EQ(archive->OpenEntry("e", &entry.p, FALSE), S_OK);
  ASSERT_NE(entry.p, nullptr);
  // One byte less than the 1000 the entry inflates to. The pattern in the buffer and the 5 in read
  // show that the refusal leaves the buffer alone and still resets the count.
  Bytes buffer(999, 0xAB);
  ULONG read = 5;
  EXPECT_EQ(entry->Read(buffer.data(), 999, &read), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(buffer, Bytes(999, 0xAB));
}

TEST(ZipRead, ZeroLengthEntryDeliversNothing) {
  CZipBuilder zip;
  // Zero compressed bytes are not a valid deflate stream, yet with a declared size of 0 there is
  // nothing to inflate and the read succeeds. The same entry claiming 10 bytes is refused in the
  // faults table.
  zip.AddLocal({"zero", {}, 8, 0, 0, 0});
  auto archive = OpenArchive(zip.bytes);
  CComPtr<IZipFile> entry;
  ASSERT_EQ(archive->OpenEntry("zero", &entry.p, FALSE), S_OK);
  ASSERT_NE(entry.p, nullptr);
  BYTE byte = 0x11;
  ULONG read = 7;
  EXPECT_EQ(entry->Read(&byte, 0, &read), S_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(byte, 0x11);
}

TEST(ZipRead, PiecesWhoseSizesPass4GiBAreRefusedWithoutAllocation) {
  // Two deflated pieces that each claim just over 2 GiB; their data is never
  // inflated because the sum is refused first.
  const Bytes junk(2100000, 'z');
  CZipBuilder zip;
  // 2100000 * 1032 = 2167200000 is above the claimed 2147483649, so each piece stays within the
  // expansion limit on its own. The sum is 0x100000002, which would shrink to 2 in 32 bits.
  zip.AddLocal({"big/[0].piece", junk, 8, 0, static_cast<DWORD>(junk.size()), 0x80000001u});
  zip.AddLocal({"big/[1].last.piece", junk, 8, 0, static_cast<DWORD>(junk.size()), 0x80000001u});
  zip.AddEnd();
  CXPSReadArchive archive;
  ASSERT_EQ(archive.SetStream(MakeReadStream(zip.bytes)), S_OK);
  CComPtr<IXPSReadFile> file;
  file.p = new CXPSReadFile();
  // Opening the part succeeds. The refusal comes from the calls that need the total size, so each
  // of them is tried below.
  ASSERT_EQ(archive.ReadPart(file, "/big"), S_OK);
  ASSERT_FALSE(file->IsEmpty());
  ULONGLONG size = 0;
  EXPECT_EQ(file->GetSize(&size), E_UNEXPECTED);
  EXPECT_EQ(file->LoadAll(), E_UNEXPECTED);
  BYTE byte = 0;
  ULONG read = 0;
  BOOL end = FALSE;
  EXPECT_EQ(file->ReadBytes(&byte, 1, &read, &end), E_UNEXPECTED);
}

TEST(ZipRead, ContainerPieces) {
  CZipBuilder zip;
  zip.AddStored("p/[0].piece", ToBytes("ab"));
  zip.AddStored("p/[1].piece", ToBytes("cd"));
  zip.AddStored("p/[2].last.piece", ToBytes("e"));
  auto archive = OpenArchive(zip.bytes);
  CComPtr<IZipFile> part;
  // The part is put together from its pieces in index order, 2 + 2 + 1 = 5 bytes.
  ASSERT_EQ(archive->OpenInterleavedPart(CStringA("p"), &part.p), S_OK);
  ASSERT_NE(part.p, nullptr);
  ULONG length = 0;
  ASSERT_EQ(part->GetLength(&length), S_OK);
  EXPECT_EQ(length, 5u);
  char text[5];
  ULONG read = 0;
  ASSERT_EQ(part->Read(reinterpret_cast<BYTE*>(text), 5, &read), S_OK);
  EXPECT_EQ(std::string(text, 5), "abcde");
  EXPECT_TRUE(part->IsComplete());

  CComPtr<IZipFile> piece;
  ASSERT_EQ(archive->OpenEntry("p/[1].piece", &piece.p, FALSE), S_OK);
  // The part already has its last piece, so a further one is refused.
  EXPECT_EQ(part->AddPiece(piece, 3, FALSE), E_UNEXPECTED);

  CComPtr<IZipFile> container;
  container.p = new CZipFile();
  // A container without pieces counts as complete. Piece 0 starts a part that needs a last one,
  // and a last piece at index 2 still leaves index 1 missing.
  EXPECT_TRUE(container->IsComplete());
  EXPECT_EQ(container->AddPiece(piece, 0, FALSE), S_OK);
  EXPECT_FALSE(container->IsComplete());
  EXPECT_EQ(container->AddPiece(piece, 2, TRUE), S_OK);
  EXPECT_FALSE(container->IsComplete());
  // With the last piece at 2, index 3 is out of range. This container is still incomplete and
  // answers E_INVALIDARG, where the complete part above answers E_UNEXPECTED.
  EXPECT_EQ(container->AddPiece(piece, 3, TRUE), E_INVALIDARG);
  EXPECT_EQ(container->AddPiece(nullptr, 1, FALSE), E_INVALIDARG);
  EXPECT_EQ(container->AddPiece(piece, -1, FALSE), E_INVALIDARG);
}

TEST(ZipRead, WalkBehaviour) {
  CZipBuilder zip;
  zip.AddStored("Documents/1/FixedDocument.fdoc", ToBytes("doc"));
  zip.AddStored("b.txt", ToBytes("b"));
  zip.AddStored("c.txt", ToBytes("c"));
  zip.AddEnd();
  zip.AddStored("after-end.txt", ToBytes("late"));
  auto archive = OpenArchive(zip.bytes);
  // A stream that has been set cannot be replaced, even before any entry has been read.
  EXPECT_EQ(archive->SetReadStream(MakeReadStream(zip.bytes)), E_UNEXPECTED);

  // stepOnce on a later name: success and no entry after one was added.
  CComPtr<IZipFile> entry;
  // This must stay the first lookup: the single step adds the Documents entry, so c.txt is still
  // ahead. A full lookup before it would have walked further.
  ASSERT_EQ(archive->OpenEntry("c.txt", &entry.p, TRUE), S_OK);
  EXPECT_EQ(entry.p, nullptr);
  Bytes read;
  EXPECT_EQ(ReadEntry(archive, "documents/1/fixeddocument.fdoc", &read), S_OK);
  EXPECT_EQ(ReadEntry(archive, "C.TXT", &read), S_OK);
  EXPECT_EQ(read, ToBytes("c"));
  // The entry walk stops at the end record.
  EXPECT_EQ(ReadEntry(archive, "after-end.txt", &read), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));

  CComPtr<IZipArchive> none;
  none.p = new CZipArchive();
  CStringA name;
  EXPECT_EQ(none->NextEntryName(&name), E_PENDING);
  EXPECT_EQ(none->OpenEntry("x", &entry.p, FALSE), E_PENDING);
  // The null name gives E_INVALIDARG although the stream is missing too, so the argument check
  // comes first.
  EXPECT_EQ(none->OpenEntry(nullptr, &entry.p, FALSE), E_INVALIDARG);
}

// A stream without a single ZIP record is no archive: the name walk refuses
// it at its end instead of handing out no entries as from an empty archive.
// An archive of nothing but an end record, or records after junk, is a ZIP.
TEST(ZipRead, StreamWithoutAnyRecordIsRefused) {
  CZipBuilder endOnly;
  endOnly.AddEnd();
  CZipBuilder afterJunk;
  afterJunk.AddRaw(ToBytes("#!/bin/sh\nexit 0\n"));
  afterJunk.AddStored("a.txt", ToBytes("a"));
  afterJunk.AddEnd();
  // The three bytes are a local header signature that lacks its last byte, so a partial match must
  // not count as a record.
  const struct {
    const char* what;
    Bytes bytes;
    HRESULT hr;
    std::size_t names;
  } rows[] = {
      {"text", ToBytes("This is not a ZIP file.\n"), HRESULT_FROM_WIN32(ERROR_INVALID_DATA), 0},
      {"three bytes", ToBytes("PK\x03"), HRESULT_FROM_WIN32(ERROR_INVALID_DATA), 0},
      {"nothing", Bytes(), HRESULT_FROM_WIN32(ERROR_INVALID_DATA), 0},
      {"an end record alone", endOnly.bytes, S_OK, 0},
      {"an entry after junk", afterJunk.bytes, S_OK, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CXPSReadArchive archive;
    // Every row is accepted here, even the empty stream; the error can come only from the walk.
    ASSERT_EQ(archive.SetStream(MakeReadStream(row.bytes)), S_OK);
    HRESULT result = S_OK;
    EXPECT_EQ(NameWalk(archive, &result).size(), row.names);
    EXPECT_EQ(result, row.hr);
  }
}

// A package may repeat a name any number of times: the later entry wins and
// the earlier ones stay with the archive. Tens of thousands of repeats open
// as readily as a few (the list of earlier entries grows by doubling, not by
// a copy of itself per repeat).
TEST(ZipRead, ManyRepeatsOfOneNameKeepTheLastEntry) {
  constexpr int kRepeats = 60000;
  CZipBuilder zip;
  // Each repeat holds its own number, so the content tells which entry was read; the last one
  // holds 59999.
  for (int i = 0; i < kRepeats; ++i) zip.AddStored("a.txt", ToBytes(std::to_string(i)));
  zip.AddStored("end.txt", ToBytes("end"));
  zip.AddEnd();
  auto archive = OpenArchive(zip.bytes);
  Bytes read;
  // The walk to the last entry passes every repeat.
  ASSERT_EQ(ReadEntry(archive, "end.txt", &read), S_OK);
  EXPECT_EQ(read, ToBytes("end"));
  ASSERT_EQ(ReadEntry(archive, "a.txt", &read), S_OK);
  EXPECT_EQ(read, ToBytes(std::to_string(kRepeats - 1)));
}

TEST(ZipRead, DescriptorWithoutSignatureIsRefused) {
  CZipBuilder zip;
  zip.AddLocal({"d.bin", ToBytes("abc"), 0, kZipFlagDataDescriptor, 0, 0});
  // Checksum 0 and both sizes 3, in line with the data abc, but no signature in front for the scan
  // to find. The ZIP format permits this form; the reader refuses it.
  const DWORD bare[3] = {0, 3, 3};
  zip.AddRaw(Bytes(reinterpret_cast<const BYTE*>(bare), reinterpret_cast<const BYTE*>(bare) + 12));
  zip.AddStored("next.txt", ToBytes("n"));
  auto archive = OpenArchive(zip.bytes);
  Bytes read;
  EXPECT_EQ(ReadEntry(archive, "d.bin", &read), E_UNEXPECTED);
}

// A later entry of the same name (in any case) takes the name over, while a
// read file holding the earlier entry, unread, still reads the earlier bytes:
// the archive keeps every entry it made until it is destroyed.
TEST(ZipRead, DuplicateNameKeepsTheEarlierEntryOfAHeldReadFile) {
  CZipBuilder zip;
  zip.AddStored("Resources/a.bin", ToBytes("first"));
  zip.AddStored("b.txt", ToBytes("b"));
  zip.AddDeflated("RESOURCES/A.BIN", ToBytes("second one"));
  zip.AddStored("c.txt", ToBytes("c"));
  zip.AddEnd();
  // Run for both kinds of lookup, since either can tie a read file to an entry.
  for (bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved);
    CXPSReadArchive archive;
    ASSERT_EQ(archive.SetStream(MakeReadStream(zip.bytes)), S_OK);
    CComPtr<IXPSReadFile> held;
    held.p = new CXPSReadFile();
    const char* name = "/Resources/a.bin";
    // The walk has reached only the first entry at this point, so that is the one held gets.
    ASSERT_EQ(interleaved ? archive.ReadInterleavedPart(held, name) : archive.ReadPart(held, name), S_OK);
    ASSERT_FALSE(held->IsEmpty());
    // The walk to c.txt passes the second entry of the name.
    Bytes read;
    bool found = false;
    ASSERT_EQ(ReadWholePart(archive, "/c.txt", &read, &found), S_OK);
    EXPECT_TRUE(found);
    // The load is delayed to this point so that the bytes are fetched after the name has changed
    // hands.
    ASSERT_EQ(held->LoadAll(), S_OK);
    void* data = nullptr;
    ULONG size = 0;
    ASSERT_EQ(held->GetBuffer(&data, &size), S_OK);
    EXPECT_EQ(Bytes(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size), ToBytes("first"));
    ASSERT_EQ(ReadWholePart(archive, "/resources/a.bin", &read, &found), S_OK);
    EXPECT_EQ(read, ToBytes("second one"));
  }
}

// ---------------------------------------------------------------------------
// Mutations of two fixtures: nothing may crash, hang or touch memory outside
// its buffers. Results are not checked beyond that.

void ExerciseArchive(const Bytes& zip, const std::vector<std::string>& knownNames) {
  CXPSReadArchive archive;
  ASSERT_EQ(archive.SetStream(MakeReadStream(zip)), S_OK);
  HRESULT walk = S_OK;
  std::vector<std::string> names = NameWalk(archive, &walk);
  // Damage can hide entries from the walk, so the names of the intact fixture are tried as well.
  names.insert(names.end(), knownNames.begin(), knownNames.end());
  for (const std::string& name : names) {
    Bytes content;
    bool found = false;
    // Each name is read both as a plain and as an interleaved part. The results are dropped, as a
    // refusal is as good as a success here.
    ReadWholePart(archive, name.c_str(), &content, &found);
    ReadWholePart(archive, name.c_str(), &content, &found, true);
  }
}

std::vector<std::size_t> FindSignatures(const Bytes& zip, DWORD signature) {
  std::vector<std::size_t> at;
  // Looks at every offset and not just at record starts, so entry data that happens to equal the
  // signature is found too. Adding 4 on the left keeps the bound from wrapping for inputs under
  // four bytes.
  for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
    if (ReadZipU32(zip.data() + i) == signature) at.push_back(i);
  }
  return at;
}

class ZipReadMutation : public ::testing::TestWithParam<const char*> {};

TEST_P(ZipReadMutation, MutantsAreOpenedOrRefusedCleanly) {
  const std::string fixture = GetParam();
  const Bytes zip = ReadFileBytes(kZipData + fixture + ".zip");
  ASSERT_FALSE(zip.empty());
  std::vector<std::string> names;
  for (const std::string& line : Lines(kZipData + fixture + ".names")) names.push_back("/" + line);
  // The .parts list can name parts that the walk does not yield, such as those expected to be
  // null.
  for (const std::string& line : Lines(kZipData + fixture + ".parts")) names.push_back(line.substr(0, line.find('\t')));

  // Truncation at every offset.
  for (std::size_t length = 0; length < zip.size(); ++length) {
    ExerciseArchive(Bytes(zip.begin(), zip.begin() + length), names);
  }

  // Flipped bytes, with a fixed seed.
  std::mt19937 rng(0x5EED);
  for (int i = 0; i < 1500; ++i) {
    Bytes mutant = zip;
    const int flips = 1 + static_cast<int>(rng() % 4);
    // The mask is 1 to 255, so each flip changes its byte, though two flips that hit the same byte
    // with the same mask cancel out.
    for (int f = 0; f < flips; ++f) mutant[rng() % mutant.size()] ^= static_cast<BYTE>(1 + rng() % 255);
    ExerciseArchive(mutant, names);
  }

  // Size and length fields set to 0, 0xFFFFFFF0 and 0xFFFFFFFF.
  const DWORD values[] = {0, 0xFFFFFFF0u, 0xFFFFFFFFu};
  struct SField {
    DWORD signature;
    std::size_t offset;
    std::size_t width;
  };
  // Offsets count from the signature. In a local header 18 and 22 are the compressed and
  // uncompressed sizes, 26 and 28 the lengths of the name and the extra field; the other records
  // have their own layouts.
  const SField fields[] = {
      {kZipLocalFileHeaderSignature, 18, 4}, {kZipLocalFileHeaderSignature, 22, 4},
      {kZipLocalFileHeaderSignature, 26, 2}, {kZipLocalFileHeaderSignature, 28, 2},
      {kZipDataDescriptorSignature, 8, 4},   {kZipDataDescriptorSignature, 12, 4},
      {kZipCentralDirectorySignature, 20, 4}, {kZipCentralDirectorySignature, 28, 2},
      {kZipCentralDirectorySignature, 30, 2}, {kZipCentralDirectorySignature, 32, 2},
      {kZipEndOfCentralDirectorySignature, 20, 2},
  };
  for (const SField& field : fields) {
    for (std::size_t at : FindSignatures(zip, field.signature)) {
      // A signature near the end may lack the field, and writing it would pass the end of the
      // mutant.
      if (at + field.offset + field.width > zip.size()) continue;
      for (DWORD value : values) {
        Bytes mutant = zip;
        // Copies the low bytes on a little-endian machine, so a two-byte field gets 0xFFF0 from
        // 0xFFFFFFF0.
        std::memcpy(mutant.data() + at + field.offset, &value, field.width);
        ExerciseArchive(mutant, names);
      }
    }
  }
}

// A fixture added here needs its .zip and both lists, since a missing list just gives no names to
// try.
INSTANTIATE_TEST_SUITE_P(Fixtures, ZipReadMutation, ::testing::Values("stored_deflated", "interleaved", "data_descriptor"));

}  // namespace
