// A zip entry that delivers fixed bytes (or fails with a given result), so
// that read files and the streams over them can be tested without an archive
// behind them. Its reference count is not kept: it lives on the test's stack.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "IZipFile.h"

namespace KorvTest {

class CFixedZipEntry : public IZipFile {
 public:
  explicit CFixedZipEntry(std::vector<BYTE> content, HRESULT failWith = S_OK)
      : m_content(std::move(content)), m_fail(failWith) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetSize(ULONG* size) override { return GetLength(size); }
  HRESULT GetLength(ULONG* size) override {
    *size = static_cast<ULONG>(m_content.size());
    return S_OK;
  }
  HRESULT Read(BYTE* buffer, ULONG bufferLength, ULONG* read) override {
    ++reads;
    if (FAILED(m_fail)) return m_fail;
    if (bufferLength < m_content.size()) return STRSAFE_E_INSUFFICIENT_BUFFER;
    if (!m_content.empty()) std::memcpy(buffer, m_content.data(), m_content.size());
    *read = static_cast<ULONG>(m_content.size());
    return S_OK;
  }
  HRESULT AddPiece(IZipFile*, LONG, BOOL) override { return E_NOTIMPL; }
  BOOL IsComplete() override { return TRUE; }
  // How many times the bytes were asked for.
  int reads = 0;

 private:
  std::vector<BYTE> m_content;
  HRESULT m_fail;
};

}  // namespace KorvTest
