// A fresh folder under the system's temporary directory, removed with its
// contents when the test ends, into which packages built by the package
// reader's test builder are written.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "FiberSaxSupport.h"
#include "XpsTestSupport.h"
#include "com/Unicode.h"

namespace Korv::Testing {

class CPackageFolder {
 public:
  CPackageFolder() {
    static std::atomic<int> counter{0};
    m_path = std::filesystem::temp_directory_path() /
             ("korv-viewer-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_path);
  }
  ~CPackageFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  std::u16string Write(const std::string& name, const KorvTest::Entries& entries) const {
    const KorvTest::Bytes bytes = KorvTest::BuildPackage(entries);
    const std::filesystem::path path = m_path / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return Utf8ToUtf16(path.string());
  }
  std::u16string Path(const std::string& name) const { return Utf8ToUtf16((m_path / name).string()); }
  std::u16string Folder() const { return Utf8ToUtf16(m_path.string()); }

 private:
  std::filesystem::path m_path;
};

}  // namespace Korv::Testing
