// A blender plug-in that logs every call with its arguments. It can clear
// useDefaultBlend (take every span over) and fail its n-th call.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "IBlenderPlugin.h"

namespace KorvTest {

class CRecordingBlenderPlugin final : public Korv::IBlenderPlugin {
 public:
  struct SCall {
    std::string name;
    POINT start{};
    std::uint32_t length = 0;
    std::vector<std::uint8_t> colors;  // BlendSpan: the bytes handed over
    std::uint32_t colorBytes = 0;
    std::vector<std::uint32_t> alphas;
    Korv::SBlendSpanState state{};  // BlendSpan: the record as received
    Korv::SPixelFormat format{};    // SetColorFormat
    std::uint32_t kind = 0, zero = 0, brush = 0;  // BeginObject
    const std::uint32_t* alphaBuffer = nullptr;
  };

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }

  HRESULT BeginObject(std::uint32_t kind, std::uint32_t zero, std::uint32_t brush) override {
    SCall c;
    c.name = "BeginObject";
    c.kind = kind;
    c.zero = zero;
    c.brush = brush;
    return Log(c);
  }
  HRESULT BeginSpan(POINT start, std::uint32_t length) override {
    SCall c;
    c.name = "BeginSpan";
    c.start = start;
    c.length = length;
    return Log(c);
  }
  HRESULT BlendSpan(const void* colors, std::uint32_t colorBytes, const std::uint32_t* alphas, std::uint32_t length,
                    Korv::SBlendSpanState* state) override {
    SCall c;
    c.name = "BlendSpan";
    const auto* p = static_cast<const std::uint8_t*>(colors);
    c.colors.assign(p, p + colorBytes);
    c.colorBytes = colorBytes;
    c.alphas.assign(alphas, alphas + length);
    c.alphaBuffer = alphas;
    c.length = length;
    std::memcpy(&c.state, state, sizeof c.state);
    if (takeOver) state->useDefaultBlend = false;
    return Log(c);
  }
  HRESULT BlendLayer(POINT, const Korv::SBlendLayerRect*, std::int32_t, const void*, std::uint64_t,
                     const Korv::SPixelFormat*, Korv::SBlendLayerSize, std::uint64_t, IUnknown*, BYTE*) override {
    SCall c;
    c.name = "BlendLayer";
    return Log(c);
  }
  HRESULT GetResult(IUnknown** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT SetColorFormat(const Korv::SPixelFormat* format) override {
    SCall c;
    c.name = "SetColorFormat";
    c.format = *format;
    return Log(c);
  }

  // The BlendSpan calls only.
  std::vector<SCall> Spans() const {
    std::vector<SCall> spans;
    for (const SCall& c : calls)
      if (c.name == "BlendSpan") spans.push_back(c);
    return spans;
  }

  ULONG refs = 1;
  bool takeOver = false;  // clear useDefaultBlend on every BlendSpan
  // Fails the failAt-th call (1-based; 0 never) named failName, or of any
  // name when failName is empty, with failWith.
  std::size_t failAt = 0;
  std::string failName = "BlendSpan";
  HRESULT failWith = E_FAIL;
  std::vector<SCall> calls;

 private:
  HRESULT Log(const SCall& c) {
    calls.push_back(c);
    if ((failName.empty() || c.name == failName) && failAt != 0 && ++m_counted == failAt) return failWith;
    return S_OK;
  }
  std::size_t m_counted = 0;
};

}  // namespace KorvTest
