#include "CRestrictedFont.h"

#include <cstring>

#include "CException.h"
#include "CLockHandler.h"
#include "CObfscData.h"
#include "CSequentialStreamOnPrintReadStream.h"
#include "CXPSObfscFontURI.h"
#include "IFontBuffer.h"
#include "atl/CComPtr.h"
#include "com/Unicode.h"

namespace Korv {

namespace {

// The smallest OS/2 table whose fsType the restriction trusts.
constexpr ULONG kMinimumOs2Length = 78;
// fsType: a big-endian u16 at offset 8 of the OS/2 table.
constexpr ULONGLONG kFsTypeOffset = 8;

ULONG ReadBigEndian32(const BYTE* p) {
  return (ULONG{p[0]} << 24) | (ULONG{p[1]} << 16) | (ULONG{p[2]} << 8) | ULONG{p[3]};
}

// Puts a shared read stream back where its other readers left it.
class CReadPositionKeeper {
 public:
  explicit CReadPositionKeeper(IPrintReadStream* stream) : m_stream(stream) {
    ULONGLONG position = 0;
    KORV_CHECK_HR(m_stream->Seek(0, STREAM_SEEK_CUR, &position));
    m_position = position;
    m_held = true;
  }
  CReadPositionKeeper(const CReadPositionKeeper&) = delete;
  CReadPositionKeeper& operator=(const CReadPositionKeeper&) = delete;
  ~CReadPositionKeeper() {
    if (m_held) Restore();
  }
  // Restores now and reports the result.
  HRESULT Restore() {
    m_held = false;
    ULONGLONG position = 0;
    return m_stream->Seek(static_cast<LONGLONG>(m_position), STREAM_SEEK_SET, &position);
  }

 private:
  IPrintReadStream* m_stream;
  ULONGLONG m_position = 0;
  bool m_held = false;
};

// A private memory copy of a read stream's whole content, whatever the
// stream's position.
void CopyReadSource(IPrintReadStream* source, ILockStream** copy) {
  CReadPositionKeeper keeper(source);
  ULONGLONG start = 0;
  // Read streams answer E_POINTER for a null new position.
  KORV_CHECK_HR(source->Seek(0, STREAM_SEEK_SET, &start));
  HRESULT hr = S_OK;
  CComPtr<CSequentialStreamOnPrintReadStream> wrapper;
  wrapper.Attach(new CSequentialStreamOnPrintReadStream(source, &hr));
  KORV_CHECK_HR(hr);
  CComPtr<ILockStream> result;
  KORV_CHECK_HR(CreateLockStreamCopy(wrapper, &result));
  KORV_CHECK_HR(keeper.Restore());
  *copy = result.Detach();
}

// A memory stream holding the bytes written to a part's write stream.
void CopyWriteSource(IXPSWriteStream* source, ILockStream** copy) {
  source->Close();
  void* data = nullptr;
  ULONG size = 0;
  KORV_CHECK_HR(source->GetData(&data, &size));
  KORV_CHECK(data != nullptr || size == 0, E_POINTER);
  CComPtr<ILockStream> result;
  KORV_CHECK_HR(CreateLockStream(size, &result));
  if (size != 0) {
    ULONG written = 0;
    KORV_CHECK_HR(result->Write(data, size, &written));
    KORV_CHECK(written == size, E_FAIL);
  }
  *copy = result.Detach();
}

}  // namespace

CRestrictedFont::~CRestrictedFont() {
  if (m_readSource != nullptr) m_readSource->Release();
  if (m_writeSource != nullptr) m_writeSource->Release();
}

HRESULT CRestrictedFont::SetReadSource(const char* partName, IPrintReadStream* stream) {
  if (partName == nullptr) return E_INVALIDARG;
  if (stream == nullptr) return E_POINTER;
  KORV_TRY {
    m_partName = partName;
    if (stream != m_readSource) {
      stream->AddRef();
      if (m_readSource != nullptr) m_readSource->Release();
      m_readSource = stream;
    }
  }
  KORV_CATCH_RETURN
}

HRESULT CRestrictedFont::SetWriteSource(const char* partName, IXPSWriteStream* stream) {
  if (partName == nullptr) return E_INVALIDARG;
  if (stream == nullptr) return E_POINTER;
  KORV_TRY {
    m_partName = partName;
    if (stream != m_writeSource) {
      stream->AddRef();
      if (m_writeSource != nullptr) m_writeSource->Release();
      m_writeSource = stream;
    }
  }
  KORV_CATCH_RETURN
}

HRESULT CRestrictedFont::GetFontRestriction(EXpsFontRestriction* restriction) {
  if (restriction == nullptr) return E_POINTER;
  if (m_computed) {
    *restriction = static_cast<EXpsFontRestriction>(m_restriction);
    return S_OK;
  }
  KORV_TRY {
    // 1. A private copy of the font.
    CComPtr<ILockStream> copy;
    if (m_writeSource != nullptr) {
      CopyWriteSource(m_writeSource, &copy);
    } else if (m_readSource != nullptr) {
      CopyReadSource(m_readSource, &copy);
    } else {
      KORV_THROW(E_FAIL);
    }

    // 2, 3. Restore the first 32 bytes of an obfuscated font in the copy.
    {
      CLockHandler<ILockStream> lock(copy);
      BYTE* data = nullptr;
      const ULONGLONG size = lock.GetContent(&data);
      KORV_CHECK(data != nullptr && size >= CXPSObfscFontURI::kObfuscatedSize, E_FAIL);
      KORV_CHECK(!m_partName.empty(), E_FAIL);
      const std::u16string wideName = Utf8ToUtf16(m_partName);
      CXPSObfscFontURI uri(wideName.c_str());
      // A font without a key in its name whose header is a plain font's is
      // used as it is, as the page parser does.
      if (CXPSObfscFontURI::IsObfuscated(data) && (uri.HasValidKey() || !CXPSObfscFontURI::HasPlainHeader(data))) {
        BYTE key[CXPSObfscFontURI::kKeySize];
        KORV_CHECK_HR(uri.GetKey(key));
        CObfscData(data, CXPSObfscFontURI::kObfuscatedSize, key, CXPSObfscFontURI::kKeySize).Combine();
      }
    }

    // 4, 5. The OS/2 table's directory entry.
    CComPtr<IFontBuffer> font;
    KORV_CHECK_HR(CreateFontBuffer(copy, nullptr, 0, &font));
    BYTE entry[kFontTableRecordSize] = {};
    KORV_CHECK_HR(font->GetTableEntry(FontTable_OS2, entry));

    // 6. fsType, when the table is long enough and lies within the font.
    ULONG value = 0;
    const ULONG length = ReadBigEndian32(entry + 12);
    if (length >= kMinimumOs2Length) {
      CLockHandler<ILockStream> lock(copy);
      const BYTE* data = nullptr;
      const ULONGLONG size = lock.GetContent(&data);
      const ULONGLONG offset = ReadBigEndian32(entry + 8);
      if (data != nullptr && offset + kFsTypeOffset + 2 <= size) {
        const BYTE* fsType = data + offset + kFsTypeOffset;
        value = (ULONG{fsType[0]} << 8) | ULONG{fsType[1]};
      }
    }

    // 7.
    m_restriction = value;
    m_computed = true;
    *restriction = static_cast<EXpsFontRestriction>(value);
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
