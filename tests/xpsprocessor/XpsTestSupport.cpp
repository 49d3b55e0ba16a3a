/*
 * Supplies the content, streams and ZIP images that the package reader's tests run on. Seeded
 * generators make repeatable bytes, one adaptor puts them behind the read interface, and a
 * vector-backed sink collects what an archive writes or fails on demand. DeflateWithArchive runs
 * the real archive writer into that sink and cuts the compressed bytes back out, which the ZIP
 * builder then wraps in headers. The builder only appends, so records lie in call order and
 * nothing checks that they agree.
 */
#include "XpsTestSupport.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "CPrintReadStreamOnStream.h"
#include "CZipArchive.h"
#include "ILockStream.h"
#include "ZipFormat.h"

namespace KorvTest {

using namespace Korv;

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Keeps the low eight bits of each draw. The generator's sequence is fixed by the standard, so a
// seed gives the same bytes on every platform.
Bytes NoiseBytes(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(count);
  for (BYTE& b : out) b = static_cast<BYTE>(rng());
  return out;
}

Bytes MarkupBytes(std::size_t count, unsigned seed) {
  static const char* const words[] = {"<Path ", "Data=\"M 10,20 L 30,40\" ", "Fill=\"#FF00FF\" ", "<Canvas>",
                                      "</Canvas>", "RenderTransform=\"1,0,0,1,0,0\" ", "<Glyphs ", "/>\n"};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(count);
  while (out.size() < count) {
    const char* word = words[rng() % 8];
    out.insert(out.end(), word, word + std::strlen(word));
    const std::string number = std::to_string(rng() % 1000);
    out.insert(out.end(), number.begin(), number.end());
  }
  // The last word or number usually runs past count, so the tail is cut to hit the size exactly.
  out.resize(count);
  return out;
}

CComPtr<IPrintReadStream> MakeReadStream(const Bytes& bytes) {
  CComPtr<ILockStream> memory;
  if (FAILED(CreateLockStream(0, &memory.p))) return {};
  if (!bytes.empty()) {
    ULONG written = 0;
    if (FAILED(memory->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written))) return {};
  }
  HRESULT hr = E_FAIL;
  CComPtr<IPrintReadStream> stream;
  // The constructor reports failure through hr, so the object exists either way and the smart
  // pointer releases it on the early return.
  stream.p = new CPrintReadStreamOnStream(memory, &hr);
  if (FAILED(hr)) return {};
  return stream;
}

HRESULT CVectorWriteStream::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintWriteStream)) {
    *object = static_cast<IPrintWriteStream*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG CVectorWriteStream::Release() {
  // Owned by the test; never deleted through Release.
  return --m_refs;
}

HRESULT CVectorWriteStream::WriteBytes(const void* buffer, ULONG count, ULONG* written) {
  ++attempts;
  // Failed calls count as attempts but leave calls, data and *written untouched. With failAt at 3,
  // two calls succeed and the third and later ones fail.
  if (FAILED(failWith)) return failWith;
  if (failAt != 0 && attempts >= failAt) return failAtResult;
  calls.push_back(count);
  if (countOnly) {
    counted += count;
  } else {
    const BYTE* p = static_cast<const BYTE*>(buffer);
    data.insert(data.end(), p, p + count);
  }
  if (written != nullptr) *written = count;
  return S_OK;
}

Bytes DeflateWithArchive(const Bytes& data) {
  CVectorWriteStream sink;
  CComPtr<IZipArchive> archive;
  archive.p = new CZipArchive();
  if (FAILED(archive->SetWriteStream(&sink))) return {};
  if (FAILED(archive->AddEntry("x", data.data(), static_cast<ULONG>(data.size()), 8))) return {};
  if (FAILED(archive->Flush())) return {};
  SZipLocalFileHeader header;
  std::memcpy(&header, sink.data.data(), sizeof header);
  // The one-letter name puts the data at 30 + 1 = 31. This holds only while the writer adds no
  // extra field and puts the compressed size in the local header.
  const std::size_t start = sizeof header + header.nameLength;
  return Bytes(sink.data.begin() + start, sink.data.begin() + start + header.compressedSize);
}

namespace {

// Copies the value's memory as it is, so T must be a packed record and the machine little-endian
// for the bytes to match the ZIP layout.
template <class T>
void Append(Bytes& out, const T& value) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

}  // namespace

void CZipBuilder::AddLocal(const SLocalEntry& entry) {
  // Fields not set below stay zero, the checksum among them, so these entries can be read only
  // while the reader does not compare checksums.
  SZipLocalFileHeader header{};
  header.signature = kZipLocalFileHeaderSignature;
  header.versionNeeded = 20;
  header.flags = entry.flags;
  header.method = entry.method;
  header.compressedSize = entry.compressedSize;
  header.uncompressedSize = entry.uncompressedSize;
  header.nameLength = static_cast<WORD>(entry.name.size());
  Append(bytes, header);
  bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
  bytes.insert(bytes.end(), entry.stored.begin(), entry.stored.end());
}

void CZipBuilder::AddStored(const std::string& name, const Bytes& data) {
  AddLocal({name, data, 0, 0, static_cast<DWORD>(data.size()), static_cast<DWORD>(data.size())});
}

void CZipBuilder::AddDeflated(const std::string& name, const Bytes& data) {
  const Bytes packed = DeflateWithArchive(data);
  AddLocal({name, packed, 8, 0, static_cast<DWORD>(packed.size()), static_cast<DWORD>(data.size())});
}

void CZipBuilder::AddDescribed(const std::string& name, const Bytes& data, bool zip64Descriptor) {
  AddLocal({name, data, 0, kZipFlagDataDescriptor, 0, 0});
  if (zip64Descriptor) {
    SZipZip64DataDescriptor descriptor{kZipDataDescriptorSignature, 0, data.size(), data.size()};
    Append(bytes, descriptor);
  } else {
    SZipDataDescriptor descriptor{kZipDataDescriptorSignature, 0, static_cast<DWORD>(data.size()),
                                  static_cast<DWORD>(data.size())};
    Append(bytes, descriptor);
  }
}

void CZipBuilder::AddRaw(const Bytes& raw) { bytes.insert(bytes.end(), raw.begin(), raw.end()); }

void CZipBuilder::AddEnd() {
  SZipEndOfCentralDirectory end{};
  end.signature = kZipEndOfCentralDirectorySignature;
  Append(bytes, end);
}

}  // namespace KorvTest
