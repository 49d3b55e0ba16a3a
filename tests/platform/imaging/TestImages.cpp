/*
 * Builds small image files in memory from option structs and raw pixel rows. Png, Jpeg and Tiff
 * drive libpng, libjpeg and libtiff, with callbacks or a memory destination in place of a file,
 * and return the encoded bytes. IfdBuilder instead assembles a little-endian TIFF structure by
 * hand: directories are opened with Begin, filled through the Add methods, and laid out by Build
 * in the order they were opened. Offsets are worked out only in Build, through OffsetOf, so the
 * two must agree on the layout byte for byte. U16, U32 and Str encode entry values in the same
 * byte order.
 */
#include "TestImages.h"

#include <png.h>
#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>

#include <cstring>
#include <stdexcept>

namespace TestImages {
namespace {

// The io pointer is the Bytes that Png registered with png_set_write_fn. Appending is enough, as a
// PNG is written front to back.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Must be supplied although there is nothing to flush: given null, libpng falls back to a default
// that treats the io pointer as a FILE.
void PngFlush(png_structp) {}
// libpng requires that its error callback does not return; the throw meets that and carries the
// message to the test.
void PngFail(png_structp, png_const_charp message) { throw std::runtime_error(message); }

// A growable file with a cursor. libtiff goes back to patch offsets it has already written, so
// appending alone would not do.
struct TiffOut {
  Bytes* bytes;
  toff_t position;
};
// Reads short near the end and gives 0 at or past it: with 10 bytes and position 6, a request for
// 8 returns 4.
tmsize_t TiffRead(thandle_t h, void* data, tmsize_t n) {
  auto* o = static_cast<TiffOut*>(h);
  if (o->position >= o->bytes->size()) return 0;
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), o->bytes->size() - o->position);
  std::memcpy(data, o->bytes->data() + o->position, count);
  o->position += count;
  return static_cast<tmsize_t>(count);
}
// Overwrites in place and grows the buffer only when the write passes its end. After a seek beyond
// the end, the resize fills the gap with zeros.
tmsize_t TiffWrite(thandle_t h, void* data, tmsize_t n) {
  auto* o = static_cast<TiffOut*>(h);
  if (o->position + n > o->bytes->size()) o->bytes->resize(o->position + n);
  std::memcpy(o->bytes->data() + o->position, data, static_cast<std::size_t>(n));
  o->position += n;
  return n;
}
// A seek past the end only moves the cursor; the buffer grows at the next write.
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* o = static_cast<TiffOut*>(h);
  o->position = (whence == SEEK_CUR ? o->position : whence == SEEK_END ? o->bytes->size() : 0) + off;
  return o->position;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffOut*>(h)->bytes->size(); }
// Returning 0 says that mapping is not available, so libtiff uses the read callback and holds no
// pointer into a vector that may move as it grows.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

}  // namespace

// The rows must already be packed for the chosen depth and colour type, without padding, and
// height must not be zero, because the row length is the size of rows divided by it.
Bytes Png(std::uint32_t width, std::uint32_t height, const PngOptions& o, const Bytes& rows) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_compression_level(png, o.ZlibLevel);
  png_set_IHDR(png, info, width, height, o.Depth, o.ColorType,
               o.Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // The palette is a flat list of red, green, blue; an incomplete last triple is dropped, so 9 or
  // 10 bytes both give 3 colours.
  for (std::size_t i = 0; i + 2 < o.Palette.size(); i += 3) palette.push_back({o.Palette[i], o.Palette[i + 1], o.Palette[i + 2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_color_16 color{};
  color.red = o.TrnsRed;
  color.green = o.TrnsGreen;
  color.blue = o.TrnsBlue;
  color.gray = o.TrnsGray;
  // Palette alphas win over the single transparent colour; the two are never both written.
  if (!o.TrnsAlpha.empty()) {
    png_set_tRNS(png, info, const_cast<png_bytep>(o.TrnsAlpha.data()), static_cast<int>(o.TrnsAlpha.size()), nullptr);
  } else if (o.TrnsColor) {
    png_set_tRNS(png, info, nullptr, 0, &color);
  }
  if (!o.Icc.empty()) {
    png_set_iCCP(png, info, "icc", 0, o.Icc.data(), static_cast<png_uint_32>(o.Icc.size()));
  }
  if (o.PhysX != 0) png_set_pHYs(png, info, o.PhysX, o.PhysY, PNG_RESOLUTION_METER);
  std::vector<png_text> texts;
  for (const auto& [key, value] : o.Text) {
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.key = const_cast<char*>(key.c_str());
    t.text = const_cast<char*>(value.c_str());
    t.text_length = value.size();
    texts.push_back(t);
  }
  for (const auto& [key, value] : o.IText) {
    png_text t{};
    t.compression = PNG_ITXT_COMPRESSION_NONE;
    t.key = const_cast<char*>(key.c_str());
    t.text = const_cast<char*>(value.c_str());
    // An iTXt entry carries its length in itxt_length, where a tEXt entry uses text_length.
    t.itxt_length = value.size();
    t.lang = const_cast<char*>("");
    t.lang_key = const_cast<char*>("");
    texts.push_back(t);
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  // Writes the chunks that come before the image data, so the settings above have to be made
  // first.
  png_write_info(png, info);
  const std::size_t rowBytes = rows.size() / height;
  std::vector<png_bytep> pointers(height);
  for (std::uint32_t y = 0; y < height; ++y) pointers[y] = const_cast<png_bytep>(rows.data() + y * rowBytes);
  // Takes the whole image rather than single rows because Adam7 interlacing goes over the rows
  // several times.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The pixels are interleaved 8-bit samples without row padding. One component means grey, three
// RGB, and any other count is passed on as CMYK.
Bytes Jpeg(std::uint32_t width, std::uint32_t height, const JpegOptions& o, const Bytes& pixels) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the output itself and leaves it to the caller, hence the
  // std::free at the end.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = o.Components;
  c.in_color_space = o.Components == 1 ? JCS_GRAYSCALE : o.Components == 3 ? JCS_RGB : JCS_CMYK;
  // Needs in_color_space to be set already, and resets the coding parameters, so quality,
  // sampling, progression and density must follow it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.Quality, TRUE);
  // The default for colour is 2 x 2 luma against 1 x 1 chroma (4:2:0); lowering luma to 1 x 1
  // gives 4:4:4.
  if (o.Components == 3 && !o.Subsample420) {
    c.comp_info[0].h_samp_factor = 1;
    c.comp_info[0].v_samp_factor = 1;
  }
  if (o.Progressive) jpeg_simple_progression(&c);
  // JFIF covers only grey and YCbCr. The density is stored in its header, so a four-component file
  // carries none.
  c.write_JFIF_header = o.Components != 4 ? TRUE : FALSE;
  c.density_unit = static_cast<UINT8>(o.DensityUnit);
  c.X_density = static_cast<UINT16>(o.XDensity);
  c.Y_density = static_cast<UINT16>(o.YDensity);
  jpeg_start_compress(&c, TRUE);
  // The profile and the extra markers must go between jpeg_start_compress and the first scanline.
  if (!o.Icc.empty()) jpeg_write_icc_profile(&c, o.Icc.data(), static_cast<unsigned>(o.Icc.size()));
  for (const auto& [marker, payload] : o.Markers) {
    jpeg_write_marker(&c, marker, payload.data(), static_cast<unsigned>(payload.size()));
  }
  const std::size_t stride = static_cast<std::size_t>(width) * o.Components;
  while (c.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // The buffer and size variables are final only after jpeg_finish_compress, as libjpeg may have
  // moved to a larger buffer while encoding.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// Writes one directory per frame, in order. Data holds interleaved rows without padding, and
// Height must not be zero since the row length is derived from it.
Bytes Tiff(const std::vector<TiffFrame>& frames, bool bigEndian) {
  Bytes bytes;
  TiffOut out{&bytes, 0};
  // The second letter of the mode is the byte order, big or little endian, not a binary flag.
  TIFF* tif = TIFFClientOpen("memory", bigEndian ? "wb" : "wl", &out, TiffRead, TiffWrite, TiffSeek, TiffClose,
                             TiffSize, TiffMap, TiffUnmap);
  if (tif == nullptr) throw std::runtime_error("tiff open");
  for (const TiffFrame& f : frames) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.Width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.Height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.SamplesPerPixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.BitsPerSample);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.Photometric);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, f.SampleFormat);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, f.Planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, f.Compression);
    if (!f.ExtraSamples.empty()) {
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(f.ExtraSamples.size()), f.ExtraSamples.data());
    }
    if (!f.ColorMap.empty()) {
      // The map holds all reds, then all greens, then all blues: 768 values give three runs of
      // 256.
      const std::size_t n = f.ColorMap.size() / 3;
      TIFFSetField(tif, TIFFTAG_COLORMAP, f.ColorMap.data(), f.ColorMap.data() + n, f.ColorMap.data() + 2 * n);
    }
    if (!f.Icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(f.Icc.size()), f.Icc.data());
    if (f.XResolution != 0) {
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, f.XResolution);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, f.YResolution);
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, f.ResolutionUnit);
    }
    const std::size_t rowBytes = f.Data.size() / f.Height;
    if (f.TileSize != 0) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, f.TileSize);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, f.TileSize);
      const std::size_t pixelBits = static_cast<std::size_t>(f.SamplesPerPixel) * f.BitsPerSample;
      // TIFFTileSize works from the tags set so far, so the tile and sample fields have to come
      // first.
      Bytes tile(static_cast<std::size_t>(TIFFTileSize(tif)));
      const std::size_t tileRow = f.TileSize * pixelBits / 8;
      for (std::uint32_t ty = 0; ty < f.Height; ty += f.TileSize) {
        for (std::uint32_t tx = 0; tx < f.Width; tx += f.TileSize) {
          // Edge tiles are stored at full size; clearing keeps pixels of the previous tile out of
          // the part beyond the image.
          std::fill(tile.begin(), tile.end(), 0);
          for (std::uint32_t r = 0; r < f.TileSize && ty + r < f.Height; ++r) {
            const std::size_t from = (ty + r) * rowBytes + tx * pixelBits / 8;
            // Clips at the right edge. For a 20-pixel RGB row and 16-pixel tiles, tileRow is 48
            // and rowBytes 60, so the second tile copies min(48, 60 - 48) = 12 bytes.
            const std::size_t n = std::min(tileRow, rowBytes - tx * pixelBits / 8);
            std::memcpy(tile.data() + r * tileRow, f.Data.data() + from, n);
          }
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
        }
      }
    } else {
      // Zero means one strip for the whole image.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.RowsPerStrip != 0 ? f.RowsPerStrip : f.Height);
      if (f.Planar == 2) {  // 8-bit samples only: one plane per sample
        Bytes plane(f.Width);
        for (std::uint16_t s = 0; s < f.SamplesPerPixel; ++s) {
          for (std::uint32_t y = 0; y < f.Height; ++y) {
            // Picks sample s out of the interleaved row: with 3 samples, x = 4 and s = 1 read byte
            // 13. A plane is written in full before the next begins.
            for (std::uint32_t x = 0; x < f.Width; ++x) plane[x] = f.Data[y * rowBytes + x * f.SamplesPerPixel + s];
            TIFFWriteScanline(tif, plane.data(), y, s);
          }
        }
      } else {
        for (std::uint32_t y = 0; y < f.Height; ++y) {
          TIFFWriteScanline(tif, const_cast<std::uint8_t*>(f.Data.data() + y * rowBytes), y, 0);
        }
      }
    }
    // Ends this frame and resets the tags, so the next one starts from the defaults.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return bytes;
}

IfdBuilder::IfdBuilder() = default;

// The index returned is what the Add methods take as d and AddPointer as target; it also fixes the
// directory's place in the output.
int IfdBuilder::Begin() {
  m_dirs.emplace_back();
  return static_cast<int>(m_dirs.size() - 1);
}

// The count is in elements of the given type, not bytes: three 16-bit values are count 3 with 6
// bytes. Nothing checks it against value, and entries keep the order of the calls, unsorted.
void IfdBuilder::Add(int d, std::uint16_t tag, std::uint16_t type, std::uint32_t count, const Bytes& value) {
  m_dirs[d].push_back({tag, type, count, value, -1, -1});
}

// Stores the index, not an offset, so the target may still gain entries; it must exist by the time
// Build runs. Type 4 is a 32-bit LONG.
void IfdBuilder::AddPointer(int d, std::uint16_t tag, int target) { m_dirs[d].push_back({tag, 4, 1, {}, target, -1}); }

// The offset is written as given, without a check that a directory lies there.
void IfdBuilder::AddRawPointer(int d, std::uint16_t tag, std::uint32_t offset) {
  m_dirs[d].push_back({tag, 4, 1, {}, -1, offset});
}

// Mirrors the layout of Build: a count, 12 bytes per entry, a next offset, then the values over 4
// bytes, padded to even. Without a prefix, a first directory of two entries, one with a 5-byte
// value, puts the second at 8 + 2 + 24 + 4 + 6 = 44.
std::uint32_t IfdBuilder::OffsetOf(int directory) const {
  std::uint32_t at = 8 + static_cast<std::uint32_t>(m_prefix.size());
  for (int i = 0; i < directory; ++i) {
    at += 2 + 12 * static_cast<std::uint32_t>(m_dirs[i].size()) + 4;
    for (const Entry& e : m_dirs[i]) {
      if (e.value.size() > 4) at += static_cast<std::uint32_t>((e.value.size() + 1) & ~std::size_t{1});
    }
  }
  return at;
}

// The prefix sits right after the 8-byte header, so its first byte is at offset 8. Padding it to
// an even length keeps the directories on even offsets.
void IfdBuilder::SetPrefix(const Bytes& data) {
  m_prefix = data;
  if (m_prefix.size() & 1) m_prefix.push_back(0);
}

Bytes IfdBuilder::Build() const {
  Bytes out = {'I', 'I', 42, 0, 0, 0, 0, 0};
  out.insert(out.end(), m_prefix.begin(), m_prefix.end());
  // Both helpers take an index rather than a pointer, because out reallocates as it grows.
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  for (std::size_t d = 0; d < m_dirs.size(); ++d) {
    const std::size_t start = out.size();
    const auto& entries = m_dirs[d];
    // Reserves the whole table first, so that long values land behind it. The last 4 bytes stay
    // zero, meaning no next directory: later ones are reached only through pointer entries.
    out.resize(start + 2 + 12 * entries.size() + 4, 0);
    put16(start, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      const std::size_t at = start + 2 + 12 * i;
      put16(at, e.tag);
      put16(at + 2, e.type);
      put32(at + 4, e.count);
      if (e.pointer >= 0) {
        put32(at + 8, OffsetOf(e.pointer));
      } else if (e.rawPointer >= 0) {
        put32(at + 8, static_cast<std::uint32_t>(e.rawPointer));
      } else if (e.value.size() <= 4) {
        // Short values sit in the entry itself, from its first byte; the rest keeps the zeros from
        // the resize.
        std::memcpy(&out[at + 8], e.value.data(), e.value.size());
      } else {
        const std::size_t valueAt = out.size();
        out.insert(out.end(), e.value.begin(), e.value.end());
        if (out.size() & 1) out.push_back(0);
        put32(at + 8, static_cast<std::uint32_t>(valueAt));
      }
    }
  }
  // The header points at directory 0, which follows the prefix.
  put32(4, 8 + static_cast<std::uint32_t>(m_prefix.size()));
  return out;
}

// Low byte first, whatever the host's order, to match the "II" header: 0x0102 becomes 02 01.
Bytes U16(std::initializer_list<std::uint16_t> values) {
  Bytes out;
  for (std::uint16_t v : values) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

Bytes U32(std::initializer_list<std::uint32_t> values) {
  Bytes out;
  for (std::uint32_t v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return out;
}

// The terminator is part of the value, so "ab" gives 3 bytes and an entry count of 3.
Bytes Str(const std::string& text) {
  Bytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

}  // namespace TestImages
