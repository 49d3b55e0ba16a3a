/*
 * Opens each .xps package below the shared corpus folder with CXPSReadArchive and reads its
 * entries back by name. The name walk runs to its end first, and the collected names then drive
 * the reads, plain and interleaved. A failed read is an accepted outcome and skips to the next
 * one; what the test demands is that the stream is taken and the process survives. The totals at
 * the end keep a nearly empty corpus from passing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CXPSReadArchive.h"
#include "CXPSReadFile.h"
#include "XpsTestSupport.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// Every package of the shared corpus is opened or refused with an error code:
// the whole name walk, and every part read by name, plain and interleaved.
TEST(ZipReadCorpus, EveryPackageIsReadOrRefusedCleanly) {
  const std::filesystem::path root = KORV_SOURCE_DIR "/../shared/corpus";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no corpus at " << root;
  int packages = 0;
  int withContentTypes = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file() || item.path().extension() != ".xps") continue;
    SCOPED_TRACE(item.path().string());
    ++packages;
    const Bytes bytes = ReadFileBytes(item.path().string());
    CXPSReadArchive archive;
    ASSERT_EQ(archive.SetStream(MakeReadStream(bytes)), S_OK);
    std::vector<std::string> names;
    // The bound ends the test even if the walk should keep returning names without reaching the
    // empty one.
    for (int i = 0; i < 100000; ++i) {
      CStringA name;
      if (FAILED(archive.NextPartName(&name)) || name.IsEmpty()) break;
      names.emplace_back(name.GetString());
    }
    for (const std::string& name : names) {
      for (bool interleaved : {false, true}) {
        CComPtr<IXPSReadFile> file;
        // Writing to p takes over the new object's first reference; assigning to the smart pointer
        // would add a second.
        file.p = new CXPSReadFile();
        const HRESULT hr = interleaved ? archive.ReadInterleavedPart(file, name.c_str())
                                       : archive.ReadPart(file, name.c_str());
        if (FAILED(hr) || file->IsEmpty()) continue;
        if (FAILED(file->LoadAll())) continue;
        void* data = nullptr;
        ULONG size = 0;
        if (SUCCEEDED(file->GetBuffer(&data, &size)) && name == "/[Content_Types].xml" && size > 0) {
          ++withContentTypes;
        }
      }
    }
  }
  EXPECT_GT(packages, 100);
  EXPECT_GT(withContentTypes, packages / 2) << "most packages read their content types";
}

}  // namespace
