/*
 * Turns ZIP bytes into a list of uncompressed entries and such a list back into ZIP bytes. Parse
 * finds the directory from the end of the archive, follows each record to its local header and
 * unpacks the data through Inflate. Write goes the other way, packing with Deflate and recomputing
 * checksums, sizes and offsets, so entries may be edited, reordered or removed in between. The two
 * share only the entries list. Numbers are read and written byte by byte in little-endian order,
 * whatever the host's own order.
 */
#include "CFuzzPackage.h"

#include <zlib.h>

#include <cstring>

namespace Korv {

namespace {

// Neither reader checks bounds: the caller must know that two or four bytes remain at the
// position.
uint32_t Get16(const FuzzBytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t Get32(const FuzzBytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void Put16(FuzzBytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(FuzzBytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Unpacks a raw deflate stream of known size. It succeeds only when the stream ends with exactly
// the expected byte count: a longer one runs out of output room and a shorter one fails the
// total_out test.
bool Inflate(const uint8_t* data, std::size_t size, std::size_t expected, FuzzBytes& out) {
  // The size comes from the archive, so anything above 64 MiB is refused before memory is
  // allocated for it.
  if (expected > (64u << 20)) return false;
  out.assign(expected, 0);
  z_stream z{};
  // Negative window bits select raw deflate without a zlib header or trailer, which is how ZIP
  // stores it.
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && z.total_out == expected;
  inflateEnd(&z);
  return ok;
}

FuzzBytes Deflate(const FuzzBytes& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case, so a single deflate call with Z_FINISH can complete; the
  // buffer is then cut to the bytes produced.
  FuzzBytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

bool CFuzzPackage::Parse(const FuzzBytes& zip) {
  entries.clear();
  if (zip.size() < 22) return false;
  std::size_t end = zip.size() - 22;
  // The end record takes 22 bytes and may be followed by a comment of up to 65535, which limits
  // the search. For 100 bytes it runs from 78 down to 0.
  const std::size_t lowest = zip.size() > 22 + 65535 ? zip.size() - 22 - 65535 : 0;
  for (;; --end) {
    if (Get32(zip, end) == 0x06054B50) break;
    // Tested before the decrement, so end never wraps below zero.
    if (end == lowest) return false;
  }
  const uint32_t count = Get16(zip, end + 10);
  std::size_t at = Get32(zip, end + 16);
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 46 > zip.size() || Get32(zip, at) != 0x02014B50) return false;
    const uint32_t method = Get16(zip, at + 10);
    // Sizes come from the directory because a local header may hold zeros when a data descriptor
    // follows the data.
    const std::size_t packed = Get32(zip, at + 20);
    const std::size_t size = Get32(zip, at + 24);
    const std::size_t nameLength = Get16(zip, at + 28);
    const std::size_t extra = Get16(zip, at + 30) + Get16(zip, at + 32);
    const std::size_t local = Get32(zip, at + 42);
    if (at + 46 + nameLength + extra > zip.size()) return false;
    SEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(&zip[at + 46]), nameLength);
    at += 46 + nameLength + extra;
    if (local + 30 > zip.size() || Get32(zip, local) != 0x04034B50) return false;
    // Name and extra lengths are read again from the local header, as its extra field may differ
    // in length from the directory's.
    const std::size_t dataAt = local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
    // Checking dataAt first keeps the subtraction from wrapping.
    if (dataAt > zip.size() || packed > zip.size() - dataAt) return false;
    if (method == 0) {
      if (packed != size) return false;
      entry.data.assign(zip.begin() + dataAt, zip.begin() + dataAt + size);
      entry.deflate = false;
    } else if (method == 8) {
      // The entry keeps its defaults here: deflate stays true and descriptor false, so an archive
      // that used descriptors is written back without them.
      if (!Inflate(&zip[dataAt], packed, size, entry.data)) return false;
    } else {
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

FuzzBytes CFuzzPackage::Write() const {
  FuzzBytes out;
  // Directory records are gathered alongside the local entries and appended after the last one,
  // since each needs the offset of its local header.
  FuzzBytes directory;
  for (const SEntry& entry : entries) {
    const uint32_t crc = static_cast<uint32_t>(crc32(0, entry.data.data(), static_cast<uInt>(entry.data.size())));
    const FuzzBytes packed = entry.deflate ? Deflate(entry.data) : entry.data;
    const bool descriptor = entry.deflate && entry.descriptor;
    const uint32_t flags = descriptor ? 8 : 0;
    const uint32_t method = entry.deflate ? 8 : 0;
    const uint32_t offset = static_cast<uint32_t>(out.size());
    // The length field has 16 bits, so a longer name is cut to match what the field can state.
    const std::size_t nameLength = entry.name.size() > 0xFFFF ? 0xFFFF : entry.name.size();
    Put32(out, 0x04034B50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, method);
    Put32(out, 0);
    // With a descriptor, flag bit 3 is set and these three fields are zero; the real values follow
    // the data. The directory record carries them in either case.
    Put32(out, descriptor ? 0 : crc);
    Put32(out, descriptor ? 0 : static_cast<uint32_t>(packed.size()));
    Put32(out, descriptor ? 0 : static_cast<uint32_t>(entry.data.size()));
    Put16(out, static_cast<uint32_t>(nameLength));
    Put16(out, 0);
    out.insert(out.end(), entry.name.begin(), entry.name.begin() + nameLength);
    out.insert(out.end(), packed.begin(), packed.end());
    if (descriptor) {
      Put32(out, 0x08074B50);
      Put32(out, crc);
      Put32(out, static_cast<uint32_t>(packed.size()));
      Put32(out, static_cast<uint32_t>(entry.data.size()));
    }
    Put32(directory, 0x02014B50);
    Put16(directory, 20);
    Put16(directory, 20);
    Put16(directory, flags);
    Put16(directory, method);
    Put32(directory, 0);
    Put32(directory, crc);
    Put32(directory, static_cast<uint32_t>(packed.size()));
    Put32(directory, static_cast<uint32_t>(entry.data.size()));
    Put16(directory, static_cast<uint32_t>(nameLength));
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put32(directory, 0);
    Put32(directory, offset);
    directory.insert(directory.end(), entry.name.begin(), entry.name.begin() + nameLength);
  }
  const uint32_t directoryAt = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  const uint32_t count = static_cast<uint32_t>(entries.size() > 0xFFFF ? 0xFFFF : entries.size());
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, count);
  Put16(out, count);
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directoryAt);
  Put16(out, 0);
  return out;
}

}  // namespace Korv
