// Running the jxrcodec child program, which holds jxrlib out of this process:
// where it is found, the memory files that carry its input and answer, and a
// bounded wait for its exit.
#pragma once

#include <string>
#include <vector>

#include "imaging/ImagingCommon.h"

namespace Imaging {

// KORV_JXRCODEC, else the build tree's program, else "jxrcodec" beside the
// running program; empty when none can be named.
std::string JxrChildPath();

// The address-space limit handed to the child, as text.
std::string JxrChildMemoryLimit();

// A GUID as the child takes it: its 16 bytes in memory order, 32 hex digits.
std::string JxrGuidHex(REFGUID guid);

// A memory file numbered above the descriptors the child gets (3 and 4), or -1.
int JxrMemoryFile(const char* name);

// Closes its descriptor when it goes.
struct CJxrFd {
  int fd;
  explicit CJxrFd(int value) : fd(value) {}
  ~CJxrFd();
  CJxrFd(const CJxrFd&) = delete;
  CJxrFd& operator=(const CJxrFd&) = delete;
};

// Writes all of data to fd; false on a failed write.
bool JxrWriteAll(int fd, const BYTE* data, std::size_t size);

// Runs the child at `path` with `arguments` (after its own name), `in` as its
// descriptor 3 and `out` as its descriptor 4, and waits for it at most 30 s.
// *status is its exit status, -1 when a signal ended it.
// WINCODEC_ERR_COMPONENTNOTFOUND when it cannot be started, WINCODEC_ERR_BADIMAGE
// when it had to be killed.
HRESULT RunJxrChild(const std::string& path, const std::vector<std::string>& arguments, int in, int out,
                    int* status);

// The child's exit statuses besides 0.
constexpr int kJxrChildUnsupported = 3;
constexpr int kJxrChildNotRun = 127;  // exec failed after the spawn

}  // namespace Imaging
