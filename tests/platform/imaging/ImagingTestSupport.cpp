/*
 * Runs image bytes through the imaging factory and flattens the result into plain values that
 * tests can compare. Decode wraps its bytes with MakeStream, opens decoder, frame and memory
 * bitmap in turn, and copies what it finds into one SDecoded. WalkMetadata takes a frame instead
 * and passes each of its block readers to Walk, which recurses into nested readers and appends one
 * line of text per plain item. ValueText and GuidName supply the wording of those lines, so a
 * change to either alters the text that tests match.
 */
#include "ImagingTestSupport.h"

#include <cstdio>
#include <cstring>

#include "com/Unicode.h"

namespace ImagingTest {

// The caller owns the returned reference. Null means the stream could not be created; empty input
// gives an empty stream without a write.
IStream* MakeStream(const Bytes& bytes) {
  ILockStream* stream = nullptr;
  if (FAILED(Korv::CreateLockStream(0, &stream))) return nullptr;
  ULONG written = 0;
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  return stream;
}

// The interface pointers start null, so the shared cleanup can release whichever ones were
// obtained before a break. Fields filled before a failure stay filled: an index that GetFrame
// rejects still leaves Container and FrameCount set.
SDecoded Decode(const Bytes& bytes, UINT index) {
  SDecoded out;
  IWICImagingFactory* factory = nullptr;
  out.Hr = WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(out.Hr)) return out;
  IStream* stream = MakeStream(bytes);
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICBitmap* bitmap = nullptr;
  IWICBitmapLock* lock = nullptr;
  IWICPalette* palette = nullptr;
  IWICColorContext* context = nullptr;
  do {
    if (FAILED(out.Hr = factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder))) break;
    decoder->GetContainerFormat(&out.Container);
    if (FAILED(out.Hr = decoder->GetFrameCount(&out.FrameCount))) break;
    if (FAILED(out.Hr = decoder->GetFrame(index, &frame))) break;
    frame->GetSize(&out.Width, &out.Height);
    frame->GetPixelFormat(&out.Format);
    frame->GetResolution(&out.DpiX, &out.DpiY);
    factory->CreateColorContext(&context);
    UINT contexts = 0;
    if (FAILED(out.Hr = frame->GetColorContexts(1, &context, &contexts))) break;
    // Room was offered for one context only; with any other count Icc stays empty and decoding
    // goes on.
    if (contexts == 1) {
      UINT size = 0;
      // The first call, without a buffer, asks for the size; the second fills the resized vector.
      context->GetProfileBytes(0, nullptr, &size);
      out.Icc.resize(size);
      if (FAILED(out.Hr = context->GetProfileBytes(size, out.Icc.data(), &size))) break;
    }
    if (FAILED(out.Hr = factory->CreateBitmapFromSource(frame, WICBitmapCacheOnDemand, &bitmap))) break;
    factory->CreatePalette(&palette);
    // A bitmap without a palette is no failure: Hr is left alone and Palette stays empty.
    if (SUCCEEDED(bitmap->CopyPalette(palette))) {
      UINT count = 0;
      palette->GetColorCount(&count);
      out.Palette.resize(count);
      palette->GetColors(count, out.Palette.data(), &count);
    }
    if (FAILED(out.Hr = bitmap->Lock(nullptr, WICBitmapLockRead, &lock))) break;
    BYTE* data = nullptr;
    lock->GetStride(&out.Stride);
    lock->GetDataPointer(&out.LockSize, &data);
    // Row bytes from the lock size: size = (H - 1) * stride + rowBytes.
    const UINT rowBytes = out.LockSize - (out.Height - 1) * out.Stride;
    // For 3 rows at stride 16 and a lock size of 47, rowBytes is 47 - 2 * 16 = 15, so one padding
    // byte per row is dropped.
    for (UINT y = 0; y < out.Height; ++y) {
      out.Rows.insert(out.Rows.end(), data + static_cast<std::size_t>(y) * out.Stride,
                      data + static_cast<std::size_t>(y) * out.Stride + rowBytes);
    }
    out.Hr = S_OK;
  } while (false);
  // The rows were copied out above, because data points into memory that is valid only while the
  // lock is held.
  for (IUnknown* p : std::initializer_list<IUnknown*>{lock, bitmap, palette, context, frame, decoder, stream, factory}) {
    if (p != nullptr) p->Release();
  }
  return out;
}

namespace {

// The type tag is part of the text, so equal numbers of different types still compare as
// different: "u2 5" is not "u4 5".
std::string ValueText(const PROPVARIANT& v) {
  char buffer[64];
  switch (v.vt) {
    case VT_UI1: std::snprintf(buffer, sizeof buffer, "u1 %u", v.bVal); return buffer;
    case VT_UI2: std::snprintf(buffer, sizeof buffer, "u2 %u", v.uiVal); return buffer;
    case VT_UI4: std::snprintf(buffer, sizeof buffer, "u4 %u", v.ulVal); return buffer;
    // Printed in hexadecimal, unlike the narrower integers: 255 becomes "u8 ff".
    case VT_UI8: std::snprintf(buffer, sizeof buffer, "u8 %llx", static_cast<unsigned long long>(v.uhVal.QuadPart)); return buffer;
    case VT_I2: std::snprintf(buffer, sizeof buffer, "i2 %d", v.iVal); return buffer;
    case VT_I4: std::snprintf(buffer, sizeof buffer, "i4 %d", v.lVal); return buffer;
    case VT_R8: std::snprintf(buffer, sizeof buffer, "r8 %g", v.dblVal); return buffer;
    case VT_LPSTR: return std::string("s ") + v.pszVal;
    case VT_LPWSTR: return std::string("w ") + Utf16ToUtf8(v.pwszVal);
    case VT_BLOB: return "blob " + std::to_string(v.blob.cbSize);
    case VT_VECTOR | VT_UI2: {
      std::string s = "u2[";
      for (ULONG i = 0; i < v.caui.cElems; ++i) s += (i ? "," : "") + std::to_string(v.caui.pElems[i]);
      return s + "]";
    }
    // Only the element count is shown: three elements give "u8[3]", whatever their values.
    case VT_VECTOR | VT_UI8: return "u8[" + std::to_string(v.cauh.cElems) + "]";
    default: return "vt " + std::to_string(v.vt);
  }
}

// Goes depth first, carrying the path in prefix. An item 33434 in an exif reader nested under item
// 34665 of an ifd comes out as "ifd/34665>exif:33434=" and its value.
void Walk(IWICMetadataReader* reader, const std::string& prefix, std::vector<std::string>* out) {
  GUID format;
  reader->GetMetadataFormat(&format);
  const std::string name = prefix + GuidName(format);
  IWICEnumMetadataItem* items = nullptr;
  if (FAILED(reader->GetEnumerator(&items))) return;
  for (;;) {
    PROPVARIANT schema, id, value;
    PropVariantInit(&schema);
    PropVariantInit(&id);
    PropVariantInit(&value);
    ULONG fetched = 0;
    const HRESULT hr = items->Next(1, &schema, &id, &value, &fetched);
    // An enumerator reports its end with S_FALSE, which is a success code, so a FAILED test would
    // not stop the loop.
    if (hr != S_OK || fetched != 1) break;
    const std::string key = id.vt == VT_UI2 ? std::to_string(id.uiVal) : id.vt == VT_LPSTR ? id.pszVal : "?";
    if (value.vt == VT_UNKNOWN) {
      IWICMetadataReader* nested = nullptr;
      if (SUCCEEDED(value.punkVal->QueryInterface(IID_IWICMetadataReader, reinterpret_cast<void**>(&nested)))) {
        Walk(nested, name + "/" + key + ">", out);
        nested->Release();
      }
    } else {
      out->push_back(name + ":" + key + "=" + ValueText(value));
    }
    // Clearing frees the strings and drops the reference in punkVal, so it must come after the
    // key, the text and the nested walk are done with them.
    PropVariantClear(&schema);
    PropVariantClear(&id);
    PropVariantClear(&value);
  }
  items->Release();
}

}  // namespace

// A frame that does not offer the block reader interface gives an empty list, and a block whose
// reader cannot be had is skipped.
std::vector<std::string> WalkMetadata(IWICBitmapFrameDecode* frame) {
  std::vector<std::string> out;
  IWICMetadataBlockReader* blocks = nullptr;
  if (FAILED(frame->QueryInterface(IID_IWICMetadataBlockReader, reinterpret_cast<void**>(&blocks)))) return out;
  UINT count = 0;
  blocks->GetCount(&count);
  for (UINT i = 0; i < count; ++i) {
    IWICMetadataReader* reader = nullptr;
    if (SUCCEEDED(blocks->GetReaderByIndex(i, &reader))) {
      Walk(reader, "", &out);
      reader->Release();
    }
  }
  blocks->Release();
  return out;
}

std::string GuidName(REFGUID guid) {
  struct Named {
    const GUID* guid;
    const char* name;
  };
  static const Named kNames[] = {
      {&GUID_MetadataFormatApp0, "app0"},   {&GUID_MetadataFormatIfd, "ifd"},
      {&GUID_MetadataFormatExif, "exif"},   {&GUID_MetadataFormatGps, "gps"},
      {&GUID_MetadataFormatInterop, "interop"}, {&GUID_MetadataFormatUnknown, "unknown"},
      {&GUID_MetadataFormatChunktEXt, "tEXt"}, {&GUID_MetadataFormatChunkiTXt, "iTXt"},
  };
  for (const Named& n : kNames) {
    if (*n.guid == guid) return n.name;
  }
  // A braced GUID has 38 characters, and one more is needed for the terminator.
  char text[39];
  GuidToString(guid, text);
  return text;
}

}  // namespace ImagingTest
