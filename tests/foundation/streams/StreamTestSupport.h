// Shared helpers of the stream tests: thrown codes, test doubles and files.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "../../platform/files/TempFolder.h"
#include "CException.h"
#include "CUnknownImplT.h"
#include "com/Streams.h"

namespace StreamTests {

// The HRESULT a callable throws as Korv::CException, or S_OK.
template <class F>
HRESULT ThrownHr(F&& body) {
  try {
    body();
  } catch (const Korv::CException& error) {
    return error.hr;
  }
  return S_OK;
}

// The reference count of an object, read through AddRef/Release.
inline ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// A plain ISequentialStream (no IStream) that hands out its bytes `chunk` at a
// time, or fails every read with `readFailure`.
class CSequentialSource : public Korv::CUnknownImplT<ISequentialStream, IID_ISequentialStream> {
 public:
  CSequentialSource(std::string bytes, ULONG chunk, HRESULT readFailure = S_OK)
      : m_bytes(std::move(bytes)), m_chunk(chunk), m_readFailure(readFailure) {}

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (FAILED(m_readFailure)) return m_readFailure;
    ULONG n = count < m_chunk ? count : m_chunk;
    const std::size_t left = m_bytes.size() - m_offset;
    if (n > left) n = static_cast<ULONG>(left);
    m_bytes.copy(static_cast<char*>(buffer), n, m_offset);
    m_offset += n;
    *read = n;
    return n < count ? S_FALSE : S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  std::string m_bytes;
  std::size_t m_offset = 0;
  ULONG m_chunk;
  HRESULT m_readFailure;
};

// An IStream that reports `reportedSize` from a seek to its end but delivers
// only `bytes`.
class CSizedSource : public Korv::CUnknownImplT<IStream, IID_ISequentialStream, IID_IStream> {
 public:
  CSizedSource(std::string bytes, ULONGLONG reportedSize) : m_bytes(std::move(bytes)), m_reported(reportedSize) {}

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    const std::size_t left = m_offset < m_bytes.size() ? m_bytes.size() - m_offset : 0;
    const ULONG n = count < left ? count : static_cast<ULONG>(left);
    m_bytes.copy(static_cast<char*>(buffer), n, m_offset);
    m_offset += n;
    *read = n;
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    const ULONGLONG target = (origin == STREAM_SEEK_END ? m_reported : 0) + static_cast<ULONGLONG>(move.QuadPart);
    if (origin == STREAM_SEEK_SET || origin == STREAM_SEEK_END) m_offset = static_cast<std::size_t>(target);
    if (position != nullptr) position->QuadPart = target;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::string m_bytes;
  std::size_t m_offset = 0;
  ULONGLONG m_reported;
};

// Lines of the process's memory map that name path.
inline int MappedViewsOf(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int count = 0;
  while (std::getline(maps, line)) {
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) ++count;
  }
  return count;
}

}  // namespace StreamTests
