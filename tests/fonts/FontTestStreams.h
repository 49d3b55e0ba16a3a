// Streams for the font tests: a memory lock stream made from bytes, a lock
// stream that counts its locks and can refuse them, and a sequential sink that
// keeps what it is given and can fail or write short.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "CUnknownImplT.h"
#include "ILockStream.h"
#include "atl/CComPtr.h"

namespace KorvTest {

inline CComPtr<ILockStream> MakeLockStream(const std::vector<std::uint8_t>& bytes) {
  CComPtr<ILockStream> stream;
  EXPECT_EQ(Korv::CreateLockStream(bytes.size(), &stream), S_OK);
  if (!bytes.empty()) {
    ULONG written = 0;
    EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    EXPECT_EQ(written, bytes.size());
  }
  EXPECT_EQ(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
  return stream;
}

inline ULONGLONG StreamPosition(IStream* stream) {
  ULARGE_INTEGER position;
  position.QuadPart = ~0ull;
  EXPECT_EQ(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &position), S_OK);
  return position.QuadPart;
}

inline ULONGLONG StreamSize(ILockStream* stream) {
  void* data = nullptr;
  ULONGLONG size = 0;
  EXPECT_EQ(stream->Lock(&data, &size), S_OK);
  stream->Unlock();
  return size;
}

// Passes everything to an inner lock stream; counts Lock and Unlock and
// answers lockResult instead of locking when it is a failure.
class CCountingLockStream : public Korv::CUnknownImplT<ILockStream, IID_ISequentialStream, IID_IStream, IID_ILockStream> {
 public:
  explicit CCountingLockStream(ILockStream* inner) : m_inner(inner) {}

  HRESULT Read(void* b, ULONG c, ULONG* r) override { return m_inner->Read(b, c, r); }
  HRESULT Write(const void* b, ULONG c, ULONG* w) override { return m_inner->Write(b, c, w); }
  HRESULT Seek(LARGE_INTEGER m, DWORD o, ULARGE_INTEGER* p) override { return m_inner->Seek(m, o, p); }
  HRESULT SetSize(ULARGE_INTEGER s) override { return m_inner->SetSize(s); }
  HRESULT CopyTo(IStream* t, ULARGE_INTEGER c, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return m_inner->CopyTo(t, c, r, w);
  }
  HRESULT Commit(DWORD f) override { return m_inner->Commit(f); }
  HRESULT Revert() override { return m_inner->Revert(); }
  HRESULT LockRegion(ULARGE_INTEGER o, ULARGE_INTEGER c, DWORD t) override { return m_inner->LockRegion(o, c, t); }
  HRESULT UnlockRegion(ULARGE_INTEGER o, ULARGE_INTEGER c, DWORD t) override {
    return m_inner->UnlockRegion(o, c, t);
  }
  HRESULT Stat(STATSTG* s, DWORD f) override { return m_inner->Stat(s, f); }
  HRESULT Clone(IStream** c) override { return m_inner->Clone(c); }
  HRESULT Lock(void** data, ULONGLONG* size) override {
    if (FAILED(lockResult)) return lockResult;
    ++locks;
    return m_inner->Lock(data, size);
  }
  void Unlock() override {
    ++unlocks;
    m_inner->Unlock();
  }

  // The count of references held by others than the test's own one.
  ULONG References() {
    AddRef();
    return Release();
  }

  HRESULT lockResult = S_OK;
  int locks = 0;
  int unlocks = 0;

 private:
  CComPtr<ILockStream> m_inner;
};

// Keeps what is written; a failure result or a limit per call can be set.
class CSinkStream : public Korv::CUnknownImplT<ISequentialStream, IID_ISequentialStream> {
 public:
  HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    ++calls;
    if (FAILED(writeResult)) return writeResult;
    const ULONG n = count < limitPerCall ? count : limitPerCall;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    data.insert(data.end(), bytes, bytes + n);
    if (written != nullptr) *written = n;
    return S_OK;
  }

  std::vector<std::uint8_t> data;
  HRESULT writeResult = S_OK;
  ULONG limitPerCall = ~0u;
  int calls = 0;
};

}  // namespace KorvTest
