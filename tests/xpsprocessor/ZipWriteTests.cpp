/*
 * Writes ZIP archives through CZipArchive into a sink in memory and checks the bytes from several
 * sides: read back with the project's own readers, tested by Python's zipfile, and compared field
 * by field with the headers. The archive needs its write stream before entries are added, and
 * Finish writes the central directory last. Small entries wait in a cache until Flush, Finish or a
 * large block sends them out, so a test has to flush or finish before it looks at the sink. For
 * the same reason a stream failure may surface in a later call than the one that supplied the
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

#include "CXPSReadArchive.h"
#include "CXPSReadFile.h"
#include "CZipArchive.h"
#include "XpsTestSupport.h"
#include "ZipFormat.h"
#include "osversion/SystemTime.h"

using namespace Korv;
using namespace KorvTest;

namespace {

struct SInput {
  std::string name;
  Bytes data;
  ULONG method;
};

// Called afresh for each pass over the entries, so it must return equal names and bytes every
// time. The set mixes both methods, an empty part, and names with a doubled slash inside and at
// the start.
std::vector<SInput> Inputs() {
  return {
      {"/[Content_Types].xml", MarkupBytes(3000, 1), 8},
      {"/Documents/1/FixedDocument.fdoc", MarkupBytes(500, 2), 0},
      {"/Documents//1/Pages/1.fpage", MarkupBytes(200000, 3), 8},
      {"/Resources/noise.bin", NoiseBytes(5000, 4), 8},
      {"/Resources/zero.bin", {}, 8},
      {"//double.xml", MarkupBytes(100, 5), 0},
  };
}

// The sink is used by later calls on the archive, so it must outlive it; the tests declare it
// first, and locals are destroyed in reverse order. The check is an EXPECT because gtest's ASSERT
// macros work only in functions returning void.
CComPtr<IZipArchive> Writer(CVectorWriteStream* sink) {
  CComPtr<IZipArchive> archive;
  // Setting p directly bypasses the AddRef of CComPtr's assignment, while its destructor still
  // releases once.
  archive.p = new CZipArchive();
  EXPECT_EQ(archive->SetWriteStream(sink), S_OK);
  return archive;
}

// mkstemp serves only to find an unused name: the file it creates is removed again, and the
// returned path does not exist yet. The suffix is added afterwards because the template must end
// in the six X characters.
std::string TempPath(const char* suffix) {
  char pattern[] = "/tmp/korv_zipwrite_XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  std::remove(pattern);
  return std::string(pattern) + suffix;
}

TEST(ZipWrite, EntriesPassPythonAndReadBack) {
  CVectorWriteStream sink;
  auto archive = Writer(&sink);
  // AddEntry refuses a null pointer even for size 0, and data() of an empty vector may be null, so
  // empty input borrows this byte's address.
  const BYTE none = 0;
  for (const SInput& input : Inputs()) {
    const void* data = input.data.empty() ? &none : input.data.data();
    ASSERT_EQ(archive->AddEntry(input.name.c_str(), data, static_cast<ULONG>(input.data.size()),
                                input.method),
              S_OK)
        << input.name;
  }
  ASSERT_EQ(archive->Finish(), S_OK);

  // Our reader reads back every input under its name without the first "/"
  // (a second "/" stays); the empty one is an entry of length 0.
  CComPtr<IZipArchive> reader;
  reader.p = new CZipArchive();
  ASSERT_EQ(reader->SetReadStream(MakeReadStream(sink.data)), S_OK);
  for (const SInput& input : Inputs()) {
    SCOPED_TRACE(input.name);
    CComPtr<IZipFile> entry;
    ASSERT_EQ(reader->OpenEntry(input.name.c_str() + 1, &entry.p, FALSE), S_OK);
    ASSERT_NE(entry.p, nullptr);
    if (input.data.empty()) continue;
    Bytes content(input.data.size());
    ULONG read = 0;
    ASSERT_EQ(entry->Read(content.data(), static_cast<ULONG>(content.size()), &read), S_OK);
    EXPECT_EQ(content, input.data);
  }

  // Python's zipfile tests the archive and reads back the same bytes.
  const std::string zipPath = TempPath(".zip");
  {
    // The inner scope closes the file, so its contents are written out before Python opens it.
    std::ofstream out(zipPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(sink.data.data()), static_cast<std::streamsize>(sink.data.size()));
  }
  const std::string testCommand = "python3 -m zipfile -t " + zipPath + " > /dev/null 2>&1";
  const int tested = std::system(testCommand.c_str());
  // A nonzero result may mean a bad archive or no Python. Only when a bare import of zipfile fails
  // too is the test skipped; otherwise the check below reports the archive.
  if (tested != 0 && std::system("python3 -c 'import zipfile' > /dev/null 2>&1") != 0) {
    // GTEST_SKIP returns from the test, so the file has to be removed first.
    std::remove(zipPath.c_str());
    GTEST_SKIP() << "python3 is not available";
  }
  EXPECT_EQ(tested, 0);
  for (const SInput& input : Inputs()) {
    const std::string outPath = TempPath(".bin");
    // The entry name goes to the shell in single quotes, which keeps the brackets of
    // [Content_Types].xml literal; a name in Inputs must therefore not contain a single quote.
    const std::string extract = "python3 -c \"import sys, zipfile; open(sys.argv[3], 'wb').write("
                                "zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\" " +
                                zipPath + " '" + input.name.substr(1) + "' " + outPath;
    EXPECT_EQ(std::system(extract.c_str()), 0) << input.name;
    EXPECT_EQ(ReadFileBytes(outPath), input.data) << input.name;
    std::remove(outPath.c_str());
  }
  std::remove(zipPath.c_str());
}

TEST(ZipWrite, TwoEntryLayout) {
  CVectorWriteStream sink;
  auto archive = Writer(&sink);
  const Bytes first = MarkupBytes(1000, 7);
  const Bytes second = ToBytes("second");
  ASSERT_EQ(archive->AddEntry("/Documents/1/Pages/1.fpage", first.data(), 1000, 8), S_OK);
  ASSERT_EQ(archive->AddEntry("b", second.data(), 6, 0), S_OK);
  ASSERT_EQ(archive->Finish(), S_OK);
  const Bytes& z = sink.data;

  SZipLocalFileHeader h1;
  std::memcpy(&h1, z.data(), 30);
  EXPECT_EQ(+h1.signature, kZipLocalFileHeaderSignature);
  EXPECT_EQ(+h1.versionNeeded, 20);
  // No flag bits: the sizes stand in the local header itself, and no data descriptor follows the
  // data.
  EXPECT_EQ(+h1.flags, 0);
  EXPECT_EQ(+h1.method, 8);
  EXPECT_EQ(+h1.uncompressedSize, 1000u);
  EXPECT_EQ(+h1.nameLength, 25);
  EXPECT_EQ(+h1.extraLength, 0);
  EXPECT_EQ(std::string(z.begin() + 30, z.begin() + 55), "Documents/1/Pages/1.fpage");

  // The name takes 25 bytes once its leading slash is dropped, so the first data starts at 55 and
  // the second header follows it directly.
  const std::size_t second0 = 30 + 25 + h1.compressedSize;
  SZipLocalFileHeader h2;
  std::memcpy(&h2, z.data() + second0, 30);
  EXPECT_EQ(+h2.signature, kZipLocalFileHeaderSignature);
  EXPECT_EQ(+h2.method, 0);
  EXPECT_EQ(+h2.compressedSize, 6u);
  EXPECT_EQ(+h2.uncompressedSize, 6u);
  EXPECT_EQ(std::string(z.begin() + second0 + 31, z.begin() + second0 + 37), "second");

  // The second entry takes 30 + 1 + 6 = 37 bytes. In the directory, the second record starts 46 +
  // 25 = 71 bytes after the first.
  const std::size_t directory = second0 + 30 + 1 + 6;
  SZipCentralDirectoryHeader c1, c2;
  std::memcpy(&c1, z.data() + directory, 46);
  std::memcpy(&c2, z.data() + directory + 46 + 25, 46);
  EXPECT_EQ(+c1.signature, kZipCentralDirectorySignature);
  EXPECT_EQ(+c1.versionMadeBy, 20);
  EXPECT_EQ(+c1.localHeaderOffset, 0u);
  EXPECT_EQ(+c1.crc32, +h1.crc32);
  EXPECT_EQ(+c1.compressedSize, +h1.compressedSize);
  EXPECT_EQ(+c2.localHeaderOffset, second0);
  EXPECT_EQ(+c2.nameLength, 1);

  SZipEndOfCentralDirectory end;
  // The directory is 71 + 47 = 118 bytes and the end record 22, so the exact total leaves no room
  // for extra fields or comments.
  ASSERT_EQ(z.size(), directory + 46 + 25 + 46 + 1 + 22);
  std::memcpy(&end, z.data() + z.size() - 22, 22);
  EXPECT_EQ(+end.signature, kZipEndOfCentralDirectorySignature);
  EXPECT_EQ(+end.recordsOnDisk, 2);
  EXPECT_EQ(+end.recordsTotal, 2);
  EXPECT_EQ(+end.directorySize, 46u + 25 + 46 + 1);
  EXPECT_EQ(+end.directoryOffset, directory);
}

TEST(ZipWrite, NothingWrittenCases) {
  CVectorWriteStream sink;
  auto archive = Writer(&sink);
  const BYTE byte = 1;
  // The refused calls must leave no trace: nothing is cached for the Flush below to send, and the
  // single entry added later is the only one the end record counts.
  EXPECT_EQ(archive->AddEntry("m", &byte, 1, 12), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(archive->AddEntry(nullptr, &byte, 1, 8), E_POINTER);
  EXPECT_EQ(archive->AddEntry("n", nullptr, 1, 8), E_POINTER);
  EXPECT_EQ(archive->AddEntry("n", nullptr, 0, 8), E_POINTER);
  EXPECT_EQ(archive->Flush(), S_OK);
  EXPECT_TRUE(sink.data.empty());
  EXPECT_TRUE(sink.calls.empty());
  // Size 0 is one empty entry: stored, CRC 0, sizes 0, whatever was asked.
  EXPECT_EQ(archive->AddEntry("z", &byte, 0, 8), S_OK);
  EXPECT_EQ(archive->Finish(), S_OK);
  // One local header with its name, one directory record with its name, and the end record: 31 +
  // 47 + 22 = 100 bytes.
  ASSERT_EQ(sink.data.size(), 30u + 1 + 46 + 1 + 22);
  SZipLocalFileHeader local;
  std::memcpy(&local, sink.data.data(), 30);
  EXPECT_EQ(+local.signature, kZipLocalFileHeaderSignature);
  EXPECT_EQ(+local.method, 0);
  EXPECT_EQ(+local.crc32, 0u);
  EXPECT_EQ(+local.compressedSize, 0u);
  EXPECT_EQ(+local.uncompressedSize, 0u);
  SZipEndOfCentralDirectory end;
  std::memcpy(&end, sink.data.data() + sink.data.size() - 22, 22);
  EXPECT_EQ(+end.recordsTotal, 1);

  CComPtr<IZipArchive> unset;
  unset.p = new CZipArchive();
  EXPECT_EQ(unset->AddEntry("a", &byte, 1, 0), E_PENDING);
  EXPECT_EQ(unset->Flush(), E_PENDING);
  // Without a stream Finish still succeeds, unlike AddEntry and Flush, so its result does not
  // reveal a missing stream.
  EXPECT_EQ(unset->Finish(), S_OK);
  EXPECT_EQ(unset->SetWriteStream(nullptr), E_POINTER);
}

TEST(ZipWrite, LargeBlockAfterCachedBytesKeepsItsOrder) {
  CVectorWriteStream sink;
  auto archive = Writer(&sink);
  const Bytes small = ToBytes("small entry");
  // Just over 1 MiB, and stored, so the block reaching the sink has exactly this size.
  const Bytes large = NoiseBytes(0x100000 + 4096, 8);
  ASSERT_EQ(archive->AddEntry("s", small.data(), static_cast<ULONG>(small.size()), 0), S_OK);
  ASSERT_EQ(archive->AddEntry("l", large.data(), static_cast<ULONG>(large.size()), 0), S_OK);
  EXPECT_TRUE(sink.calls.size() >= 2) << "the cache went out before the large block";
  ASSERT_EQ(archive->Finish(), S_OK);
  // The first call carries what precedes the large data: 30 + 1 + 11 bytes of the small entry and
  // 30 + 1 of the next header, 73 in all. The data is the second call, and the directory comes
  // after it.
  ASSERT_GE(sink.calls.size(), 3u);
  EXPECT_EQ(sink.calls[1], large.size()) << "the large block is written directly";

  CXPSReadArchive reader;
  ASSERT_EQ(reader.SetStream(MakeReadStream(sink.data)), S_OK);
  CStringA name;
  ASSERT_EQ(reader.NextPartName(&name), S_OK);
  // The reader puts a slash before the stored name, so the entry added as "s" comes back as "/s".
  EXPECT_STREQ(name.GetString(), "/s");
  ASSERT_EQ(reader.NextPartName(&name), S_OK);
  EXPECT_STREQ(name.GetString(), "/l");
  CComPtr<IXPSReadFile> file;
  file.p = new CXPSReadFile();
  ASSERT_EQ(reader.ReadPart(file, "/l"), S_OK);
  ASSERT_EQ(file->LoadAll(), S_OK);
  void* data = nullptr;
  ULONG size = 0;
  ASSERT_EQ(file->GetBuffer(&data, &size), S_OK);
  EXPECT_EQ(Bytes(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size), large);
}

TEST(ZipWrite, WriteFailuresAreReturned) {
  CVectorWriteStream sink;
  auto archive = Writer(&sink);
  const BYTE byte = 1;
  ASSERT_EQ(archive->AddEntry("a", &byte, 1, 0), S_OK);
  // The entry was accepted while its bytes were only cached, so the failure first shows in Flush.
  sink.failWith = E_ACCESSDENIED;
  EXPECT_EQ(archive->Flush(), E_ACCESSDENIED);
  EXPECT_EQ(archive->Finish(), E_ACCESSDENIED);
}

TEST(ZipWrite, FirstStreamFailureSticks) {
  // A stream that fails once and would then take bytes again: every later
  // call returns the first failure and nothing more reaches the stream, since
  // the offsets recorded after a lost block would be wrong.
  const Bytes large = NoiseBytes(0x100000 + 10, 9);
  const BYTE byte = 1;
  const struct {
    const char* what;
    int failingCall;  // which archive call meets the failure
  } cases[] = {{"flush", 0}, {"large entry", 1}, {"finish", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CVectorWriteStream sink;
    auto archive = Writer(&sink);
    ASSERT_EQ(archive->AddEntry("a", &byte, 1, 0), S_OK);
    sink.failWith = E_ACCESSDENIED;
    HRESULT first = S_OK;
    if (c.failingCall == 0) first = archive->Flush();
    if (c.failingCall == 1) first = archive->AddEntry("l", large.data(), static_cast<ULONG>(large.size()), 0);
    if (c.failingCall == 2) first = archive->Finish();
    EXPECT_EQ(first, E_ACCESSDENIED);
    // The stream works again from here, so the errors below must come from the archive's own
    // memory of the first failure.
    sink.failWith = S_OK;
    const std::size_t before = sink.data.size();
    EXPECT_EQ(archive->AddEntry("b", &byte, 1, 0), E_ACCESSDENIED);
    EXPECT_EQ(archive->Flush(), E_ACCESSDENIED);
    EXPECT_EQ(archive->Finish(), E_ACCESSDENIED);
    EXPECT_EQ(sink.data.size(), before);
  }
}

TEST(ZipWrite, NonAsciiNamesAreMarkedUtf8) {
  const struct {
    const char* name;
    WORD flags;
  } cases[] = {{"Resources/plain.png", 0}, {"Resources/caf\xC3\xA9.png", kZipFlagUtf8Name}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CVectorWriteStream sink;
    auto archive = Writer(&sink);
    const BYTE byte = 1;
    ASSERT_EQ(archive->AddEntry(c.name, &byte, 1, 0), S_OK);
    ASSERT_EQ(archive->Finish(), S_OK);
    SZipLocalFileHeader local;
    std::memcpy(&local, sink.data.data(), 30);
    SZipCentralDirectoryHeader central;
    // The directory follows the only entry: header, name and one stored data byte. Both names are
    // 19 bytes long, since the accented letter takes two, which puts it at 30 + 19 + 1 = 50.
    std::memcpy(&central, sink.data.data() + 30 + local.nameLength + 1, 46);
    EXPECT_EQ(+local.flags, c.flags);
    EXPECT_EQ(+central.flags, c.flags);
  }
}

TEST(ZipWrite, DosTimeKnownAnswers) {
  // The date packs year - 1980, month and day as 7, 4 and 5 bits; the time packs hour, minute and
  // half the seconds as 5, 6 and 5. So 2024 gives 44, and 31 seconds become 15. Seven bits end at
  // 127, the year 2107, and years outside 1980 to 2107 give 0 for both words.
  const struct {
    SYSTEMTIME time;
    WORD date;
    WORD dosTime;
  } cases[] = {
      {{1980, 1, 0, 1, 0, 0, 0, 0}, 0x0021, 0},
      {{1979, 12, 0, 31, 23, 59, 58, 0}, 0, 0},
      {{2107, 12, 0, 31, 23, 59, 58, 0}, static_cast<WORD>((127 << 9) | (12 << 5) | 31),
       static_cast<WORD>((23 << 11) | (59 << 5) | 29)},
      {{2108, 1, 0, 1, 0, 0, 0, 0}, 0, 0},
      {{2024, 2, 0, 29, 13, 45, 31, 0}, static_cast<WORD>((44 << 9) | (2 << 5) | 29),
       static_cast<WORD>((13 << 11) | (45 << 5) | 15)},
  };
  for (const auto& c : cases) {
    // Preset to a value no row expects, so an out-of-range year must write its zeros and not just
    // leave the outputs alone.
    WORD date = 0xFFFF;
    WORD time = 0xFFFF;
    CZipArchive::DosDateTimeFromSystemTime(c.time, &date, &time);
    EXPECT_EQ(date, c.date) << c.time.wYear;
    EXPECT_EQ(time, c.dosTime) << c.time.wYear;
  }
}

TEST(ZipWrite, HeaderTimeIsUtc) {
  CVectorWriteStream sink;
  auto archive = Writer(&sink);
  SYSTEMTIME before{};
  GetSystemTime(&before);
  const BYTE byte = 1;
  ASSERT_EQ(archive->AddEntry("t", &byte, 1, 0), S_OK);
  SYSTEMTIME after{};
  GetSystemTime(&after);
  ASSERT_EQ(archive->Flush(), S_OK);
  SZipLocalFileHeader header;
  std::memcpy(&header, sink.data.data(), 30);
  WORD d0, t0, d1, t1;
  CZipArchive::DosDateTimeFromSystemTime(before, &d0, &t0);
  CZipArchive::DosDateTimeFromSystemTime(after, &d1, &t1);
  // With the date in the high word, stamps compare in time order. Packing rounds down to two
  // seconds, so equal stamps are allowed at both ends.
  const unsigned stamp = (static_cast<unsigned>(header.date) << 16) | header.time;
  EXPECT_GE(stamp, (static_cast<unsigned>(d0) << 16) | t0);
  EXPECT_LE(stamp, (static_cast<unsigned>(d1) << 16) | t1);
  // The UTC hour, compared with the C library's UTC clock.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The top five bits of the time word are the hour. The C clock is read after the entry was
  // stamped, so it may already be one hour on; the modulo covers 23 to 0.
  const int hour = header.time >> 11;
  EXPECT_TRUE(hour == utc.tm_hour || (hour + 1) % 24 == utc.tm_hour);
}

TEST(ZipWrite, FormatLimitsAreRefusedBeforeWriting) {
  CVectorWriteStream sink;
  sink.countOnly = true;
  auto archive = Writer(&sink);
  const BYTE byte = 7;
  // One byte more than the 16-bit name length can express.
  const std::string longName(65536, 'n');
  EXPECT_EQ(archive->AddEntry(longName.c_str(), &byte, 1, 0), E_INVALIDARG);
  const std::string slashed = "/" + std::string(65535, 'n');
  EXPECT_EQ(archive->AddEntry(slashed.c_str(), &byte, 1, 0), S_OK) << "65,535 bytes after the slash fit";
  // Together with the slashed name this makes 65,535 entries, the most the end record's 16-bit
  // count can hold. Repeating the name "e" is accepted, and the refused long name did not use up a
  // place.
  for (int i = 1; i < 65535; ++i) {
    ASSERT_EQ(archive->AddEntry("e", &byte, 1, 0), S_OK) << i;
  }
  ASSERT_EQ(archive->Flush(), S_OK);
  const ULONGLONG written = sink.counted;
  EXPECT_EQ(archive->AddEntry("e", &byte, 1, 0), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  // Flushing again brings out any bytes the refused entry had left in the cache, which the count
  // would otherwise miss.
  ASSERT_EQ(archive->Flush(), S_OK);
  EXPECT_EQ(sink.counted, written) << "nothing of the refused entry was written";
}

}  // namespace
