// Aids of the xpsrender tests: a scratch folder, the tool run on a thread of
// its own with its streams captured, and the two image files read back (PNG
// through libpng, PAM by hand) as packed RGB.
#pragma once

#include <png.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "CXpsRenderTool.h"

namespace Korv::Testing {

class CScratchFolder {
 public:
  CScratchFolder() {
    static std::atomic<int> counter{0};
    m_path = std::filesystem::temp_directory_path() /
             ("korv-xpsrender-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_path);
  }
  ~CScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;

  std::string Path(const std::string& name) const { return (m_path / name).string(); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  std::filesystem::path m_path;
};

struct SToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The tool on a thread of its own (the package reader makes its thread a fiber).
inline SToolRun RunTool(const std::vector<std::string>& arguments) {
  SToolRun run;
  std::thread worker([&] {
    std::ostringstream out, err;
    CXpsRenderTool tool(out, err);
    run.exitCode = tool.Run(arguments);
    run.out = out.str();
    run.err = err.str();
  });
  worker.join();
  return run;
}

// An image as packed 8-bit RGB rows.
struct SRgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
  bool Valid() const { return width != 0 && rgb.size() == std::size_t{width} * height * 3; }
  const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const { return rgb.data() + (std::size_t{y} * width + x) * 3; }
};

inline SRgbImage ReadPng(const std::string& path) {
  SRgbImage image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return image;
  }
  image.width = png.width;
  image.height = png.height;
  image.rgb = std::move(pixels);
  return image;
}

// A P7 file of depth 3, maxval 255, tuple type RGB; anything else gives an
// invalid image.
inline SRgbImage ReadPam(const std::string& path) {
  SRgbImage image;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != "P7") return image;
  std::uint32_t depth = 0, maxval = 0;
  std::string tuple;
  while (std::getline(in, line) && line != "ENDHDR") {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "WIDTH") fields >> image.width;
    else if (key == "HEIGHT") fields >> image.height;
    else if (key == "DEPTH") fields >> depth;
    else if (key == "MAXVAL") fields >> maxval;
    else if (key == "TUPLTYPE") fields >> tuple;
  }
  if (line != "ENDHDR" || depth != 3 || maxval != 255 || tuple != "RGB") return SRgbImage{};
  image.rgb.resize(std::size_t{image.width} * image.height * 3);
  in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
  if (in.gcount() != static_cast<std::streamsize>(image.rgb.size()) || in.peek() != EOF) return SRgbImage{};
  return image;
}

}  // namespace Korv::Testing
