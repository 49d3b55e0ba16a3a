#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "com/com.h"
#include "memory/Memory.h"

namespace {

// A minimal counted object to watch AddRef/Release through VARIANTs.
struct CountingUnknown : IUnknown {
  ULONG count = 1;
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }
};

TEST(ComBstr, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[3], u'\0');
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  SysFreeString(s);

  // Embedded NULs are kept; a null source gives a zeroed string of the length.
  const char16_t withNul[] = {u'a', 0, u'b'};
  BSTR t = SysAllocStringLen(withNul, 3);
  EXPECT_EQ(SysStringLen(t), 3u);
  EXPECT_EQ(t[2], u'b');
  EXPECT_EQ(t[3], 0);
  SysFreeString(t);
  BSTR z = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(z), 4u);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(z[i], 0);
  SysFreeString(z);

  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
  EXPECT_EQ(SysAllocStringLen(u"x", 0x7FFFFFFFu), nullptr);  // refused, not wrapped
}

TEST(ComVariant, CopyDuplicatesStringsAndCountsInterfaces) {
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(u"hello");
  VARIANT b;
  VariantInit(&b);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(b.vt, VT_BSTR);
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(std::u16string(b.bstrVal), u"hello");

  CountingUnknown unk;
  VARIANT c;
  VariantInit(&c);
  c.vt = VT_UNKNOWN;
  c.punkVal = &unk;
  // Copying over b frees b's string (ASan would flag a leak otherwise).
  ASSERT_EQ(VariantCopy(&b, &c), S_OK);
  EXPECT_EQ(unk.count, 2u);
  EXPECT_EQ(VariantClear(&b), S_OK);
  EXPECT_EQ(b.vt, VT_EMPTY);
  EXPECT_EQ(unk.count, 1u);
  EXPECT_EQ(VariantClear(&a), S_OK);

  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x4000 | VT_I4;  // by-reference types are not supported
  EXPECT_EQ(VariantCopy(&b, &bad), DISP_E_BADVARTYPE);
}

VARIANT MakeI4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
VARIANT MakeUI4(ULONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_UI4;
  x.ulVal = v;
  return x;
}
VARIANT MakeR8(double v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_R8;
  x.dblVal = v;
  return x;
}

TEST(ComVariant, VarCmpTable) {
  BSTR s1 = SysAllocString(u"Abc");
  BSTR s2 = SysAllocString(u"Abc");
  BSTR s3 = SysAllocString(u"abc");
  VARIANT vs1, vs2, vs3, vnull, vempty, vunk;
  VariantInit(&vs1);
  vs1.vt = VT_BSTR;
  vs1.bstrVal = s1;
  vs2 = vs1;
  vs2.bstrVal = s2;
  vs3 = vs1;
  vs3.bstrVal = s3;
  VariantInit(&vnull);
  vnull.vt = VT_NULL;
  VariantInit(&vempty);
  CountingUnknown unk;
  VariantInit(&vunk);
  vunk.vt = VT_UNKNOWN;
  vunk.punkVal = &unk;

  struct Case {
    VARIANT l, r;
    HRESULT expected;
  } cases[] = {
      {MakeI4(5), MakeI4(5), VARCMP_EQ},
      {MakeI4(-1), MakeUI4(0xFFFFFFFFu), VARCMP_LT},  // compared by value, not bits
      {MakeUI4(7), MakeI4(3), VARCMP_GT},
      {MakeI4(2), MakeR8(2.0), VARCMP_EQ},
      {MakeR8(1.5), MakeR8(2.5), VARCMP_LT},
      {vs1, vs2, VARCMP_EQ},
      {vs1, vs3, VARCMP_LT},  // case matters: 'A' < 'a'
      {vnull, MakeI4(1), VARCMP_NULL},
      {vempty, vempty, VARCMP_EQ},
      {vunk, vunk, DISP_E_TYPEMISMATCH},
      {vs1, MakeI4(1), DISP_E_TYPEMISMATCH},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(VarCmp(&cases[i].l, &cases[i].r, LOCALE_USER_DEFAULT, 0), cases[i].expected) << "case " << i;
  }
  EXPECT_EQ(VarCmp(&vs1, &vs3, LOCALE_USER_DEFAULT, NORM_IGNORECASE), VARCMP_EQ);
  SysFreeString(s1);
  SysFreeString(s2);
  SysFreeString(s3);
}

TEST(ComVariant, VarBstrCmpFoldsCaseThenBreaksTies) {
  BSTR a = SysAllocString(u"apple");
  BSTR A = SysAllocString(u"Apple");
  BSTR b = SysAllocString(u"Banana");
  EXPECT_EQ(VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0), VARCMP_LT);  // folded: a < b
  EXPECT_EQ(VarBstrCmp(A, a, LOCALE_USER_DEFAULT, 0), VARCMP_LT);  // tie broken by code units
  EXPECT_EQ(VarBstrCmp(a, A, LOCALE_USER_DEFAULT, 0), VARCMP_GT);
  EXPECT_EQ(VarBstrCmp(a, A, LOCALE_USER_DEFAULT, NORM_IGNORECASE), VARCMP_EQ);
  BSTR copy = SysAllocString(u"apple");
  BSTR later = SysAllocString(u"applf");
  for (const ULONG flags : {ULONG{0}, ULONG{NORM_IGNORECASE}}) {
    EXPECT_EQ(VarBstrCmp(a, copy, LOCALE_USER_DEFAULT, flags), VARCMP_EQ);
    EXPECT_EQ(VarBstrCmp(a, later, LOCALE_USER_DEFAULT, flags), VARCMP_LT);  // same length, last unit differs
    EXPECT_EQ(VarBstrCmp(later, A, LOCALE_USER_DEFAULT, flags), VARCMP_GT);
  }
  SysFreeString(copy);
  SysFreeString(later);
  BSTR empty = SysAllocString(u"");
  EXPECT_EQ(VarBstrCmp(nullptr, empty, 0, 0), VARCMP_EQ);  // null is the empty string
  SysFreeString(empty);
  SysFreeString(a);
  SysFreeString(A);
  SysFreeString(b);
}

TEST(ComUnicode, RoundTripsAndInvalidBytes) {
  const std::string samples[] = {"", "plain", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80 smile"};
  for (const std::string& s : samples) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  }
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));

  struct Bad {
    std::string in;
    std::u16string out;
  } bad[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},              // truncated at the end: nothing read past it
      {"\xE2\x82", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong
      {"\xED\xA0\x80", u"\uFFFD"},      // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // beyond U+10FFFF
  };
  for (const Bad& b : bad) EXPECT_EQ(Utf8ToUtf16(b.in), b.out) << b.in;
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");

  // The Win32 shapes: size query, NUL counted for -1, too-small buffer.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  WCHAR buffer[4];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, buffer, 4), 4);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", 6, buffer, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xFF", 1, buffer, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  char narrow[8];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00e9", 1, narrow, 8, nullptr, nullptr), 2);
}

TEST(ComErrors, HResultFromWin32Table) {
  struct Case {
    std::uint32_t in;
    std::uint32_t out;
  } cases[] = {
      {0, 0},
      {2, 0x80070002u},
      {0x12340002u, 0x80070002u},  // only the low 16 bits are kept
      {0x80004005u, 0x80004005u},  // already a failure HRESULT: unchanged
      {1168, 0x80070490u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(c.in)), c.out) << std::hex << c.in;
  }
}

TEST(ComErrors, LastErrorIsPerThreadAndNeverSuccessOnFailure) {
  SetLastError(0);
  EXPECT_EQ(HResultFromLastError(), E_FAIL);
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(HResultFromLastError(), E_ACCESSDENIED);
  EXPECT_EQ(Win32ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Win32ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetLastErrorFromErrno(12345), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(SetLastErrorFromErrno(0), ERROR_INVALID_FUNCTION);
}

TEST(ComErrors, TextsForProducedCodes) {
  EXPECT_EQ(GetErrorText(E_INVALIDARG), u"The parameter is incorrect.\r\n");
  EXPECT_EQ(GetErrorText(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)), u"Element not found.\r\n");
  EXPECT_FALSE(GetErrorText(E_OUTOFMEMORY).empty());
  EXPECT_FALSE(GetErrorText(E_PENDING).empty());
  EXPECT_TRUE(GetErrorText(MakeHResult(0x8123ABCDu)).empty());
}

// The thread's error object: taken once, one slot per thread, replaced by
// the next and cleared by null.
TEST(ComErrors, ErrorInfoIsTakenOncePerThread) {
  IErrorInfo* info = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(SetErrorDescription(u"first"), S_OK);
  EXPECT_EQ(SetErrorDescription(u"Error parsing TileMode"), S_OK);
  std::u16string other = u"unset";
  std::thread([&] { other = TakeErrorDescription(); }).join();
  EXPECT_EQ(other, u"") << "another thread has a slot of its own";
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  BSTR text = nullptr;
  ASSERT_EQ(info->GetDescription(&text), S_OK);
  EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"Error parsing TileMode");
  SysFreeString(text);
  BSTR source = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(info->GetSource(&source), S_OK);
  EXPECT_EQ(source, nullptr);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(info->Release(), 0u);
  EXPECT_EQ(TakeErrorDescription(), u"") << "taken once";
  EXPECT_EQ(SetErrorDescription(u"cleared"), S_OK);
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(TakeErrorDescription(), u"");
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
  // A thread that ends with an object in its slot releases it (the leak
  // check of the test build sees it otherwise).
  std::thread([] { SetErrorDescription(u"left behind"); }).join();
}

TEST(ComTime, FileTimeNowIsUtcTicksSince1601) {
  FILETIME ft;
  ASSERT_EQ(CoFileTimeNow(&ft), S_OK);
  const ULONGLONG ticks = FileTimeToTicks(ft);
  const ULONGLONG unixSeconds = (ticks - kFileTimeUnixEpoch) / 10000000ull;
  const ULONGLONG expected = static_cast<ULONGLONG>(time(nullptr));
  EXPECT_LE(unixSeconds, expected + 1);
  EXPECT_GE(unixSeconds + 5, expected);
}

TEST(ComGuid, RandomVersion4AndComparedAsBytes) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
  char text[39];
  GuidToString(IID_IStream, text);
  EXPECT_STREQ(text, "{0000000C-0000-0000-C000-000000000046}");
  EXPECT_TRUE(IsEqualIID(IID_IUnknown, GUID{0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}));
}

TEST(ComInterlocked, CountsAndExchanges) {
  LONG volatile v = 0;
  EXPECT_EQ(InterlockedIncrement(&v), 1);
  EXPECT_EQ(InterlockedDecrement(&v), 0);
  EXPECT_EQ(InterlockedExchange(&v, 7), 0);
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 7);  // no swap
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 7), 7);
  EXPECT_EQ(v, 9);
}

TEST(MemoryLayer, VirtualAllocIsZeroedAndQueried) {
  auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, 8192, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8192; ++i) ASSERT_EQ(p[i], 0);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(p + 100, &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_NE(info.Protect & 0xCC, 0u);
  EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), TRUE);
  EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), FALSE);  // unknown block
  EXPECT_NE(GetLastError(), 0u);
  void* h = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(h)[15], 0);
  EXPECT_EQ(HeapFree(GetProcessHeap(), 0, h), TRUE);
}

// Committed blocks of 2 MiB or more start on a 2 MiB boundary; every byte
// asked for is zero and writable; release unmaps the whole block (a second
// release finds nothing); a size that cannot be rounded is refused.
TEST(MemoryLayer, LargeVirtualAllocBlocks) {
  const SIZE_T huge = SIZE_T{2} << 20;
  EXPECT_EQ(VirtualAlloc(nullptr, ~SIZE_T{0} - 100, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
  for (SIZE_T size : {huge - 4096, huge, huge + 1, 3 * huge + 12345}) {
    SCOPED_TRACE(size);
    auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    if (size >= huge) { EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % huge, 0u); }
    for (SIZE_T i = 0; i < size; i += 4093) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(p[size - 1], 0);
    std::memset(p, 0x5A, size);
    EXPECT_EQ(p[size - 1], 0x5A);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(p + size - 1, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), TRUE);
    EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), FALSE);
  }
}

// A committed block a little over a huge page: touching the first page past
// its last whole huge page makes that page resident, not the huge page around
// it (which would cost up to 2 MiB for a few bytes of tail). Where the system
// has no huge pages the block is in small pages and this holds as well.
TEST(MemoryLayer, TailOfALargeVirtualAllocBlockStaysInSmallPages) {
  const SIZE_T huge = SIZE_T{2} << 20;
  const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  const SIZE_T tailPages = 64;
  const SIZE_T size = huge + tailPages * page - 100;
  auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  p[0] = 1;
  p[huge] = 1;
  std::vector<unsigned char> resident(tailPages);
  ASSERT_EQ(mincore(p + huge, tailPages * page, resident.data()), 0);
  EXPECT_EQ(resident[0] & 1, 1);
  for (SIZE_T i = 1; i < tailPages; ++i) EXPECT_EQ(resident[i] & 1, 0) << i;
  EXPECT_EQ(p[size - 1], 0);
  EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), TRUE);
}

// Large blocks: 0 bytes and sizes that cannot be rounded give null; from
// 2 MiB up the block is 2 MiB-aligned; every byte asked for is writable.
TEST(MemoryLayer, LargeBlocks) {
  EXPECT_EQ(LargeBlockAlloc(0), nullptr);
  EXPECT_EQ(LargeBlockAlloc(~SIZE_T{0} - 100), nullptr);
  const SIZE_T sizes[] = {1, 4096, (SIZE_T{2} << 20) - 1, SIZE_T{2} << 20, (SIZE_T{2} << 20) + 1};
  for (SIZE_T size : sizes) {
    auto* p = static_cast<unsigned char*>(LargeBlockAlloc(size));
    ASSERT_NE(p, nullptr) << size;
    if (size >= (SIZE_T{2} << 20)) { EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (SIZE_T{2} << 20), 0u) << size; }
    std::memset(p, 0xA5, size);
    EXPECT_EQ(p[size - 1], 0xA5);
    LargeBlockFree(p);
  }
  LargeBlockFree(nullptr);
}

// The flags the kernel keeps for the mapping that holds address (its VmFlags
// line in /proc/self/smaps), or an empty string when none holds it.
std::string MappingFlags(const void* address) {
  std::FILE* smaps = std::fopen("/proc/self/smaps", "r");
  if (smaps == nullptr) return {};
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  std::string flags;
  char line[512];
  while (std::fgets(line, sizeof line, smaps) != nullptr) {
    unsigned long long start = 0, end = 0;
    if (std::sscanf(line, "%llx-%llx ", &start, &end) == 2 && std::strchr(line, '-') < std::strchr(line, ' ')) {
      inside = start <= at && at < end;
    } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      flags = line + 8;
      break;
    }
  }
  std::fclose(smaps);
  return flags;
}

// Large blocks under 8 MiB, and larger ones filled again and again, are
// advised for huge pages; a larger block written once stays in small pages.
TEST(MemoryLayer, LargeBlocksAdvisedForHugePagesBySizeOrUse) {
  const SIZE_T mib = SIZE_T{1} << 20;
  const struct {
    SIZE_T bytes;
    bool filledAgain;
    bool advised;
  } cases[] = {
      {2 * mib, false, true},      {8 * mib - 1, false, true}, {8 * mib, false, false},
      {16 * mib + 1, false, false}, {8 * mib, true, true},      {16 * mib + 1, true, true},
  };
  for (const auto& c : cases) {
    auto* block = static_cast<unsigned char*>(LargeBlockAlloc(c.bytes, c.filledAgain));
    ASSERT_NE(block, nullptr) << c.bytes;
    const std::string flags = MappingFlags(block);
    ASSERT_FALSE(flags.empty()) << c.bytes;
    EXPECT_EQ(flags.find(" hg") != std::string::npos, c.advised) << c.bytes << " " << c.filledAgain << ":" << flags;
    block[c.bytes - 1] = 1;
    LargeBlockFree(block);
  }
  // Smaller blocks come from the C heap, advised or not.
  void* small = LargeBlockAlloc(4096, true);
  EXPECT_NE(small, nullptr);
  LargeBlockFree(small);
}

// Mapped blocks: 0 bytes, sizes that cannot be rounded and a growth to fewer
// bytes give null (the block kept); a new block reads as zero; growth keeps
// every byte, the added ones read as zero, and it writes no page: the pages
// written before stay resident and the added ones are not, wherever the block
// ends up. Two blocks grown in turn make at least some growths move.
TEST(MemoryLayer, MappedBlocks) {
  EXPECT_EQ(MappedBlockAlloc(0), nullptr);
  EXPECT_EQ(MappedBlockAlloc(~SIZE_T{0} - 100), nullptr);
  EXPECT_EQ(MappedBlockGrow(nullptr, 4096, 8192), nullptr);
  MappedBlockFree(nullptr, 4096);
  const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  struct SCase {
    SIZE_T first;
    SIZE_T last;
  };
  const SCase cases[] = {{1, 3 * 4096 + 1}, {4096, 1 << 20}, {65536 + 5, 700000}, {1 << 20, 4 << 20}};
  for (const SCase& c : cases) {
    unsigned char* blocks[2] = {};
    SIZE_T sizes[2] = {c.first, c.first};
    for (auto*& block : blocks) {
      block = static_cast<unsigned char*>(MappedBlockAlloc(c.first));
      ASSERT_NE(block, nullptr) << c.first;
      for (SIZE_T i = 0; i < c.first; ++i) ASSERT_EQ(block[i], 0) << c.first << " at " << i;
      for (SIZE_T i = 0; i < c.first; ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    EXPECT_EQ(MappedBlockGrow(blocks[0], c.first, c.first - 1), nullptr) << c.first;
    EXPECT_EQ(blocks[0][c.first - 1], static_cast<unsigned char>((c.first - 1) * 7 + 1));
    for (int round = 0; round < 6 && sizes[1] < c.last; ++round) {
      for (int b = 0; b < 2; ++b) {
        const SIZE_T grown = std::min<SIZE_T>(sizes[b] * 2 + 3, c.last);
        auto* moved = static_cast<unsigned char*>(MappedBlockGrow(blocks[b], sizes[b], grown));
        ASSERT_NE(moved, nullptr) << sizes[b] << " to " << grown;
        blocks[b] = moved;
        const SIZE_T written = (c.first + page - 1) / page * page;
        const SIZE_T pages = (grown + page - 1) / page;
        std::vector<unsigned char> resident(pages);
        ASSERT_EQ(mincore(moved, pages * page, resident.data()), 0);
        // The pages between the written ones and the old end were only read.
        const SIZE_T before = (sizes[b] + page - 1) / page;
        for (SIZE_T i = 0; i < pages; ++i) {
          if (i * page < written) {
            ASSERT_EQ(resident[i] & 1, 1) << "page " << i << " of " << grown;
          }
          if (i >= before) {
            ASSERT_EQ(resident[i] & 1, 0) << "page " << i << " of " << grown;
          }
        }
        for (SIZE_T i = 0; i < c.first; ++i) {
          ASSERT_EQ(moved[i], static_cast<unsigned char>(i * 7 + 1)) << grown << " at " << i;
        }
        for (SIZE_T i = c.first; i < grown; i += 997) ASSERT_EQ(moved[i], 0) << grown << " at " << i;
        EXPECT_EQ(moved[grown - 1], 0) << grown;
        sizes[b] = grown;
      }
    }
    // The whole grown block is writable.
    for (int b = 0; b < 2; ++b) {
      std::memset(blocks[b], 0x5A, sizes[b]);
      EXPECT_EQ(blocks[b][sizes[b] - 1], 0x5A);
      MappedBlockFree(blocks[b], sizes[b]);
    }
  }
}

}  // namespace
