// The lockable stream over a part's lent content: every call answers as a
// memory stream holding a copy of the same bytes answers it, before and after
// a call that makes it move the content into a memory stream of its own.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CFixedZipEntry.h"
#include "CPartContentLockStream.h"
#include "CXPSReadFile.h"
#include "ILockStream.h"
#include "atl/CComPtr.h"

using namespace Korv;

namespace {

// A read file over one entry, its part stream, and the view over the content
// the part lends.
struct SLentView {
  CComPtr<IXPSReadFile> file;
  CComPtr<IStream> part;
  CComPtr<IPartContentStream> lending;
  // Address of the bytes as GetContent handed it out, not owned here. A test compares it with what
  // the view's Lock returns.
  BYTE* data = nullptr;
  CComPtr<ILockStream> view;
};

// Builds the chain from entry to read file to part stream to lent content to view. The ASSERT
// macros return from this function only, which is why it returns void and callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void MakeLentView(IZipFile* entry, SLentView* lent) {
  // Writing the pointer member directly adds no reference, just as Attach adds none for the view
  // below.
  lent->file.p = new CXPSReadFile();
  ASSERT_EQ(lent->file->SetPartName("part"), S_OK);
  ASSERT_EQ(lent->file->AddPiece("part", entry), S_OK);
  ASSERT_EQ(lent->file->GetStream(&lent->part.p), S_OK);
  ASSERT_EQ(lent->part->QueryInterface(IID_IPartContentStream, reinterpret_cast<void**>(&lent->lending.p)), S_OK);
  ULONG size = 0;
  ASSERT_EQ(lent->lending->GetContent(&lent->data, &size), S_OK);
  lent->view.Attach(new CPartContentLockStream(lent->lending, lent->data, size));
}

enum class EStep { Read, Seek, Write, Lock, Stat };
struct SStep {
  EStep kind;
  LONGLONG value;  // bytes to read or write, or the seek's move
  // The seek's origin, or the flags of a Stat. The other kinds ignore it.
  DWORD origin;
};

// What one step gave: its result and what it handed out.
std::string RunStep(ILockStream* stream, const SStep& step) {
  std::string out;
  HRESULT hr = S_OK;
  switch (step.kind) {
    case EStep::Read: {
      // The extra byte keeps the buffer non-empty, so a read of zero bytes still passes a valid
      // pointer.
      std::vector<char> buffer(static_cast<std::size_t>(step.value) + 1);
      ULONG read = 0;
      hr = stream->Read(buffer.data(), static_cast<ULONG>(step.value), &read);
      // Keeps just the bytes reported as read, so a short read shows up as a shorter text.
      out.assign(buffer.data(), read);
      break;
    }
    case EStep::Seek: {
      LARGE_INTEGER move;
      move.QuadPart = step.value;
      // Starts at zero, so a refused seek that leaves the position untouched prints the same for
      // both streams.
      ULARGE_INTEGER position{};
      hr = stream->Seek(move, step.origin, &position);
      out = std::to_string(position.QuadPart);
      break;
    }
    case EStep::Write: {
      const std::string text(static_cast<std::size_t>(step.value), 'w');
      ULONG written = 0;
      hr = stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
      out = std::to_string(written);
      break;
    }
    case EStep::Lock: {
      void* data = nullptr;
      ULONGLONG size = 0;
      hr = stream->Lock(&data, &size);
      if (SUCCEEDED(hr)) out.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
      stream->Unlock();
      break;
    }
    case EStep::Stat: {
      STATSTG stat{};
      hr = stream->Stat(&stat, step.origin);
      out = std::to_string(stat.cbSize.QuadPart) + " " + std::to_string(stat.type) + " " +
            std::to_string(stat.grfMode);
      break;
    }
  }
  // Result code and output in one text: reading 4 bytes from the start of the test content gives
  // "0:0123".
  return std::to_string(hr) + ":" + out;
}

// Runs each step on the view and on a memory stream copy and compares the two texts. The expected
// values are nowhere written down; the copy's answers are the reference.
TEST(PartContentStream, AnswersAsAMemoryCopy) {
  // Sixteen bytes, so positions are easy to follow. In the first case, read 4, move 2 and read 3
  // give "678"; 5 before the end is position 11, where a read of 10 yields "bcdef". In the writing
  // case, 4 bytes at position 3 and 5 at position 14 leave 19 bytes, "012wwww789abcdwwwww".
  const std::string text = "0123456789abcdef";
  const struct {
    const char* name;
    std::vector<SStep> steps;
  } cases[] = {
      {"reads and seeks inside",
       {{EStep::Read, 4, 0}, {EStep::Seek, 2, STREAM_SEEK_CUR}, {EStep::Read, 3, 0}, {EStep::Seek, -5, STREAM_SEEK_END},
        {EStep::Read, 10, 0}, {EStep::Read, 1, 0}, {EStep::Read, 0, 0}, {EStep::Seek, 16, STREAM_SEEK_SET},
        {EStep::Read, 2, 0}, {EStep::Lock, 0, 0}, {EStep::Stat, 0, 0}, {EStep::Stat, 0, STATFLAG_NONAME}}},
      {"refused seeks",
       {{EStep::Seek, -1, STREAM_SEEK_SET}, {EStep::Seek, -20, STREAM_SEEK_END}, {EStep::Seek, 1, 7},
        {EStep::Seek, 0x7FFFFFFFFFFFFFFFLL, STREAM_SEEK_END}, {EStep::Read, 3, 0}, {EStep::Stat, 0, 5}}},
      {"a seek past the end grows the content",
       {{EStep::Read, 2, 0}, {EStep::Seek, 4, STREAM_SEEK_END}, {EStep::Read, 3, 0}, {EStep::Seek, 14, STREAM_SEEK_SET},
        {EStep::Read, 9, 0}, {EStep::Lock, 0, 0}, {EStep::Stat, 0, 0}}},
      {"a seek past the limit is refused and moves nothing",
       {{EStep::Read, 2, 0},
        {EStep::Seek, 0x100000000LL, STREAM_SEEK_SET},
        {EStep::Read, 3, 0},
        {EStep::Lock, 0, 0}}},
      {"writes inside and past the end",
       {{EStep::Seek, 3, STREAM_SEEK_SET}, {EStep::Write, 4, 0}, {EStep::Read, 2, 0},
        {EStep::Seek, -2, STREAM_SEEK_END}, {EStep::Write, 5, 0}, {EStep::Seek, 0, STREAM_SEEK_SET},
        {EStep::Read, 30, 0}, {EStep::Lock, 0, 0}, {EStep::Stat, 0, 0}}},
      {"an empty write",
       {{EStep::Seek, 5, STREAM_SEEK_SET}, {EStep::Write, 0, 0}, {EStep::Read, 3, 0}, {EStep::Lock, 0, 0}}},
  };
  for (const auto& test : cases) {
    // New objects for each case, since steps change content and position. The entry is declared
    // before the view's chain and so is destroyed after it.
    KorvTest::CFixedZipEntry entry(std::vector<BYTE>(text.begin(), text.end()));
    SLentView lent;
    ASSERT_NO_FATAL_FAILURE(MakeLentView(&entry, &lent));
    const CComPtr<ILockStream>& view = lent.view;
    CComPtr<ILockStream> copy;
    // The copy has to be made before the first step, while the part still holds the original
    // bytes.
    ASSERT_EQ(CreateLockStreamCopy(lent.part, &copy), S_OK);
    for (std::size_t i = 0; i < test.steps.size(); ++i) {
      // Steps build on each other, so after a first mismatch the later ones of that case may
      // differ merely as a consequence.
      EXPECT_EQ(RunStep(view, test.steps[i]), RunStep(copy, test.steps[i])) << test.name << ", step " << i;
    }
  }
}

TEST(PartContentStream, LocksTheLentBytesAndAnswersItsInterfaces) {
  KorvTest::CFixedZipEntry entry(std::vector<BYTE>{1, 2, 3});
  SLentView lent;
  ASSERT_NO_FATAL_FAILURE(MakeLentView(&entry, &lent));
  // A reference of its own, because the whole chain is released two lines below. From then on the
  // lent bytes stay alive only through what the view itself holds.
  CComPtr<ILockStream> view = lent.view;
  BYTE* data = lent.data;
  lent = SLentView();  // the view holds the part
  void* locked = nullptr;
  ULONGLONG length = 0;
  ASSERT_EQ(view->Lock(&locked, &length), S_OK);
  // The same address as GetContent gave: locking lends the part's bytes and makes no copy.
  EXPECT_EQ(locked, data);
  EXPECT_EQ(length, 3u);
  static_cast<BYTE*>(locked)[1] = 9;  // the borrower may change the bytes in place
  view->Unlock();
  EXPECT_EQ(view->Lock(nullptr, &length), E_POINTER);
  EXPECT_EQ(view->Lock(&locked, nullptr), E_POINTER);
  BYTE read[3] = {};
  ULONG count = 0;
  ASSERT_EQ(view->Read(read, 3, &count), S_OK);
  // The byte changed under the lock comes back through Read, so both calls work on the same
  // memory.
  EXPECT_EQ(read[1], 9);
  EXPECT_EQ(view->Read(nullptr, 1, &count), E_POINTER);
  EXPECT_EQ(view->Stat(nullptr, 0), E_POINTER);
  ULARGE_INTEGER none{};
  EXPECT_EQ(view->SetSize(none), E_NOTIMPL);
  EXPECT_EQ(view->CopyTo(nullptr, none, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(view->Commit(0), E_NOTIMPL);
  EXPECT_EQ(view->Revert(), E_NOTIMPL);
  EXPECT_EQ(view->LockRegion(none, none, 0), E_NOTIMPL);
  EXPECT_EQ(view->UnlockRegion(none, none, 0), E_NOTIMPL);
  IStream* clone = nullptr;
  EXPECT_EQ(view->Clone(&clone), E_NOTIMPL);
  // Each successful query adds a reference, which is released at once so that the view's count
  // ends where it began.
  for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream, &IID_ILockStream}) {
    void* object = nullptr;
    ASSERT_EQ(view->QueryInterface(*iid, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
  }
}

}  // namespace
