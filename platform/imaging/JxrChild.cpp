/*
 * Starts a helper program, passes it data through memory files and waits a limited time for it to
 * end. The path, memory limit and GUID functions produce strings for the command line, while
 * JxrMemoryFile makes descriptors that RunJxrChild can hand over as `in` and `out`. JxrWriteAll
 * fills such a file beforehand. The functions share no state; what ties them together is the
 * descriptor numbering, 3 and 4 in the child.
 */
#include "imaging/JxrChild.h"

// POSIX headers after ours: some of their macros collide with COM names.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

extern char** environ;

namespace Imaging {
namespace {

constexpr int kTimeoutMs = 30000;

}  // namespace

std::string JxrChildPath() {
  if (const char* env = std::getenv("KORV_JXRCODEC"); env != nullptr && *env != 0) return env;
#ifdef KORV_JXRCODEC_PATH
  if (access(KORV_JXRCODEC_PATH, X_OK) == 0) return KORV_JXRCODEC_PATH;
#endif
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  // readlink does not terminate its result, hence the explicit length.
  std::string path(self, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1) + "jxrcodec";
}

std::string JxrChildMemoryLimit() { return std::to_string(WICGetDecodeLimit() * 3 + (256ull << 20)); }

std::string JxrGuidHex(REFGUID guid) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  const auto* bytes = reinterpret_cast<const BYTE*>(&guid);
  for (std::size_t i = 0; i < sizeof(GUID); ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 15]);
  }
  return hex;
}

int JxrMemoryFile(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0 || fd > 4) return fd;
  // RunJxrChild copies `in` to 3 before it copies `out` to 4; an `out` numbered 3 would already be
  // overwritten. Low numbers therefore move to 10 or above.
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return high;
}

CJxrFd::~CJxrFd() {
  if (fd >= 0) close(fd);
}

bool JxrWriteAll(int fd, const BYTE* data, std::size_t size) {
  while (size != 0) {
    const ssize_t n = write(fd, data, size);
    // A short write continues with the rest and an interrupted one is retried; writing zero bytes
    // counts as failure, which avoids an endless loop.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

HRESULT RunJxrChild(const std::string& path, const std::vector<std::string>& arguments, int in, int out,
                    int* status) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 3);
  posix_spawn_file_actions_adddup2(&actions, out, 4);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return WINCODEC_ERR_COMPONENTNOTFOUND;
  int waited = 0;
  timespec pause{0, 200000};
  for (int elapsedUs = 0;; elapsedUs += static_cast<int>(pause.tv_nsec / 1000)) {
    const pid_t done = waitpid(pid, &waited, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return WINCODEC_ERR_BADIMAGE;
    if (elapsedUs > kTimeoutMs * 1000) {
      kill(pid, SIGKILL);
      waitpid(pid, &waited, 0);
      return WINCODEC_ERR_BADIMAGE;
    }
    nanosleep(&pause, nullptr);
    // Polling starts at 0.2 ms and doubles until it reaches 6.4 ms, so quick children are noticed
    // early and slow ones cost little.
    if (pause.tv_nsec < 5000000) pause.tv_nsec *= 2;
  }
  *status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
  return S_OK;
}

}  // namespace Imaging
