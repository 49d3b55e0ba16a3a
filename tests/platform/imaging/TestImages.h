// Image files written in memory by the reference libraries (libpng,
// libjpeg-turbo, libtiff) from known pixels, and TIFF-style directories built
// byte by byte, for the imaging tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace TestImages {

using Bytes = std::vector<std::uint8_t>;

struct PngOptions {
  int ColorType = 2;  // PNG colour type
  int Depth = 8;
  bool Interlace = false;
  std::vector<std::uint8_t> Palette;  // r, g, b per entry
  Bytes TrnsAlpha;                    // palette alpha
  bool TrnsColor = false;             // a transparent colour (gray or RGB)
  std::uint16_t TrnsRed = 0, TrnsGreen = 0, TrnsBlue = 0, TrnsGray = 0;
  Bytes Icc;
  std::vector<std::pair<std::string, std::string>> Text;   // tEXt
  std::vector<std::pair<std::string, std::string>> IText;  // iTXt (UTF-8)
  std::uint32_t PhysX = 0, PhysY = 0;                      // per metre; 0 for no pHYs
  int ZlibLevel = 6;
};
// rows: the packed rows as PNG stores them (16-bit samples big-endian).
Bytes Png(std::uint32_t width, std::uint32_t height, const PngOptions& options, const Bytes& rows);

struct JpegOptions {
  int Components = 3;  // 1 gray, 3 RGB, 4 CMYK
  int Quality = 90;
  bool Progressive = false;
  bool Subsample420 = true;
  Bytes Icc;
  int DensityUnit = 0;  // 0 none, 1 dpi, 2 dots per cm
  int XDensity = 1, YDensity = 1;
  std::vector<std::pair<int, Bytes>> Markers;  // (marker, payload) written after the header
};
Bytes Jpeg(std::uint32_t width, std::uint32_t height, const JpegOptions& options, const Bytes& pixels);

struct TiffFrame {
  std::uint32_t Width = 0, Height = 0;
  std::uint16_t SamplesPerPixel = 1, BitsPerSample = 8, Photometric = 1, SampleFormat = 1;
  std::vector<std::uint16_t> ExtraSamples;
  std::vector<std::uint16_t> ColorMap;  // red, then green, then blue entries
  Bytes Data;                           // packed rows, samples in host order
  Bytes Icc;
  float XResolution = 0, YResolution = 0;  // 0: not written
  std::uint16_t ResolutionUnit = 2;
  std::uint16_t Compression = 1;
  std::uint16_t Planar = 1;
  std::uint32_t TileSize = 0;  // 0: strips
  std::uint32_t RowsPerStrip = 0;  // 0: all rows
};
Bytes Tiff(const std::vector<TiffFrame>& frames, bool bigEndian = false);

// A little-endian TIFF-style directory writer: tags are added in order and the
// result is a complete "II*\0" file whose first directory is the first one begun.
class IfdBuilder {
 public:
  IfdBuilder();
  // Begins a new directory; returns its index.
  int Begin();
  void Add(int directory, std::uint16_t tag, std::uint16_t type, std::uint32_t count, const Bytes& value);
  // A pointer entry (type LONG) to another directory.
  void AddPointer(int directory, std::uint16_t tag, int target);
  // A pointer entry with a raw offset.
  void AddRawPointer(int directory, std::uint16_t tag, std::uint32_t offset);
  // Bytes placed right after the 8-byte header (strip data), at offset 8.
  void SetPrefix(const Bytes& data);
  Bytes Build() const;
  std::uint32_t OffsetOf(int directory) const;

 private:
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    Bytes value;
    int pointer;  // directory index, -1 for none
    std::int64_t rawPointer;
  };
  std::vector<std::vector<Entry>> m_dirs;
  Bytes m_prefix;
};

Bytes U16(std::initializer_list<std::uint16_t> values);
Bytes U32(std::initializer_list<std::uint32_t> values);
Bytes Str(const std::string& text);  // with its NUL

}  // namespace TestImages
