// The base of every part object with content of its own (the fixed page and
// the resource parts): reference counting, QueryInterface for IUnknown and
// IPartBase, the part name, the read file holding the content as read from the
// package, the compression option and, where the part has one, its write
// stream. TInterface is the published part interface, derived from IPartBase.
#pragma once

#include "CException.h"
#include "IXPSReadFile.h"
#include "IXPSWriteStream.h"
#include "atl/CString.h"
#include "pipeline/XpsParts.h"

namespace Korv {

// The URI of a part: "/" followed by the name without its leading slashes, as
// a new BSTR. E_POINTER for a null name or out; E_OUTOFMEMORY without a BSTR.
HRESULT PartNameToUri(const char* name, BSTR* uri);

// Creates a new, empty part write stream; *stream receives it with one
// reference. Throws E_OUTOFMEMORY.
void CreatePartWriteStream(IXPSWriteStream** stream);

template <class TInterface>
class CXPSPartBase : public TInterface {
 public:
  // IUnknown and IPartBase; anything else is E_NOINTERFACE.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPartBase)) {
      *object = static_cast<IPartBase*>(this);
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  ULONG AddRef() override { return InterlockedIncrement(&m_refCount); }

  ULONG Release() override {
    const ULONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) delete this;
    return count;
  }

  HRESULT GetUri(BSTR* uri) override { return PartNameToUri(m_partName.GetString(), uri); }

  // The read file with a new reference; a part without one answers S_OK and
  // no stream. Every caller shares the read file's position.
  HRESULT GetStream(IPrintReadStream** stream) override {
    if (stream == nullptr) return E_POINTER;
    *stream = m_readFile;
    if (m_readFile != nullptr) m_readFile->AddRef();
    return S_OK;
  }

  HRESULT GetPartCompression(EXpsCompressionOptions* compression) override {
    if (compression == nullptr) return E_POINTER;
    *compression = m_compression;
    return S_OK;
  }

  // 0 to 3 is stored (and only reported back); anything else is E_INVALIDARG.
  HRESULT SetPartCompression(EXpsCompressionOptions compression) override {
    if (compression < Compression_NotCompressed || compression > Compression_Fast) return E_INVALIDARG;
    m_compression = compression;
    return S_OK;
  }

  const CStringA& GetPartName() const noexcept { return m_partName; }

  virtual ~CXPSPartBase() {
    if (m_writeStream != nullptr) m_writeStream->Release();
    if (m_readFile != nullptr) m_readFile->Release();
  }

 protected:
  // name must not be null (E_POINTER). The read file, when given, is held.
  CXPSPartBase(const char* name, IXPSReadFile* readFile) {
    KORV_CHECK_POINTER(name);
    m_partName = name;
    m_readFile = readFile;
    if (m_readFile != nullptr) m_readFile->AddRef();
  }
  CXPSPartBase(const CXPSPartBase&) = delete;
  CXPSPartBase& operator=(const CXPSPartBase&) = delete;

  // Makes the part's write stream and, when out is given, hands it out with a
  // further reference. Throws E_OUTOFMEMORY.
  void MakeWriteStream(IPrintWriteStream** out) {
    CreatePartWriteStream(&m_writeStream);
    if (out != nullptr) {
      *out = m_writeStream;
      m_writeStream->AddRef();
    }
  }

  ULONG volatile m_refCount = 1;
  CStringA m_partName;
  IXPSReadFile* m_readFile = nullptr;
  EXpsCompressionOptions m_compression = Compression_NotCompressed;
  IXPSWriteStream* m_writeStream = nullptr;
};

}  // namespace Korv
