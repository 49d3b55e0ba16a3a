// Helpers of the fiber SAX parser's tests: packages written in the test,
// opened through the package read archive, and a fixture that runs each test
// on a thread converted to a fiber.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CXPSReadArchive.h"
#include "XpsTestSupport.h"
#include "atl/CComPtr.h"

namespace KorvTest {

// Entry names (without the leading "/") and their bytes, in stream order.
using Entries = std::vector<std::pair<std::string, std::string>>;

// The ZIP bytes of entries, written by the archive writer with the given
// method. Zero-length entries (which the writer skips), or byHand, make the
// builder write every local header by hand instead.
Bytes BuildPackage(const Entries& entries, ULONG method = 0, bool byHand = false);

// Appends the entries of part name (without the leading "/") stored as pieces:
// data cut at the given byte offsets (ascending, within the data), each piece
// named by the "/[n].piece" rule with ".last" on the last one.
void AppendPieces(Entries& entries, const std::string& name, const std::string& data,
                  const std::vector<std::size_t>& cuts);

// A package opened for reading.
struct SPackage {
  explicit SPackage(const Bytes& bytes);
  CComPtr<IPrintReadStream> stream;
  Korv::CXPSReadArchive archive;
};

// Each test runs on a thread converted to a fiber, and converts back after it.
class FiberTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void* m_main = nullptr;
};

// The bytes of a FixedDocument with pages PageContent elements.
std::string MakeDocument(int pages);
// The same text as UTF-16 with a byte-order mark.
std::string ToUtf16(const std::string& utf8, bool bigEndian);

}  // namespace KorvTest
