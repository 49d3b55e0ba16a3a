/*
 * Keeps one error object per thread in a thread-local slot that owns a reference to it.
 * SetErrorDescription wraps a text in a new CErrorInfo and stores it; TakeErrorDescription empties
 * the slot and copies the text out. Reading is therefore destructive: a second take without a new
 * set in between yields an empty string.
 */
#include "ErrorInfo.h"

#include <new>
#include <string>
#include <utility>

namespace {

class CErrorInfo final : public IErrorInfo {
 public:
  explicit CErrorInfo(std::u16string description) : m_description(std::move(description)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IErrorInfo)) {
      *object = static_cast<IErrorInfo*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return InterlockedIncrement(&m_references); }
  ULONG Release() override {
    const ULONG left = InterlockedDecrement(&m_references);
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_INVALIDARG;
    *guid = GUID{};
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return NoText(source); }
  HRESULT GetDescription(BSTR* description) override {
    if (description == nullptr) return E_INVALIDARG;
    *description = SysAllocStringLen(m_description.data(), static_cast<UINT>(m_description.size()));
    return *description == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  HRESULT GetHelpFile(BSTR* helpFile) override { return NoText(helpFile); }
  HRESULT GetHelpContext(DWORD* helpContext) override {
    if (helpContext == nullptr) return E_INVALIDARG;
    *helpContext = 0;
    return S_OK;
  }

 private:
  static HRESULT NoText(BSTR* text) {
    if (text == nullptr) return E_INVALIDARG;
    *text = nullptr;
    return S_OK;
  }

  // Starts at 1, so the creator already owns a reference and must release it.
  ULONG volatile m_references = 1;
  std::u16string m_description;
};

// The thread's slot; its reference is dropped when the thread ends.
struct SErrorSlot {
  IErrorInfo* info = nullptr;
  ~SErrorSlot() {
    if (info != nullptr) info->Release();
  }
};

thread_local SErrorSlot t_slot;

}  // namespace

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  // The new object gains its reference before the old one loses its own, so setting the object
  // already in the slot cannot destroy it. The old one is released only after the slot has been
  // switched.
  if (info != nullptr) info->AddRef();
  IErrorInfo* previous = std::exchange(t_slot.info, info);
  if (previous != nullptr) previous->Release();
  return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info) {
  if (reserved != 0) return E_INVALIDARG;
  if (info == nullptr) return E_POINTER;
  *info = std::exchange(t_slot.info, nullptr);
  return *info != nullptr ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfoWithDescription(const WCHAR* description, IErrorInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  try {
    *info = new CErrorInfo(description != nullptr ? std::u16string(description) : std::u16string());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT SetErrorDescription(const WCHAR* description) {
  IErrorInfo* info = nullptr;
  const HRESULT hr = CreateErrorInfoWithDescription(description, &info);
  if (FAILED(hr)) return hr;
  SetErrorInfo(0, info);
  // Drops the creation reference; the slot took its own in SetErrorInfo, so the count goes 1, 2, 1
  // and the slot is left as sole owner.
  info->Release();
  return S_OK;
}

std::u16string TakeErrorDescription() {
  IErrorInfo* info = nullptr;
  // S_FALSE, the answer for an empty slot, is a success code, so the test is against S_OK and not
  // FAILED.
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  BSTR text = nullptr;
  std::u16string description;
  if (SUCCEEDED(info->GetDescription(&text)) && text != nullptr) {
    // The BSTR carries its length, so NULs inside the text survive the copy.
    description.assign(text, SysStringLen(text));
    SysFreeString(text);
  }
  info->Release();
  return description;
}
