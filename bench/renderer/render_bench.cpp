// Whole pages, ours against an outside renderer, as programs run from here:
//   Ours:   xpsrender -p all -r 96 -F pam -o DIR/us.pam FILE
//   MuPDF:  mutool draw -q -r 96 -c rgb -F pam -o DIR/mu-%d.pam FILE
// both RGB on white at 96 dpi, each child's wall time measured around its
// spawn and exit, and its peak memory (ru_maxrss from wait4). Files: the
// minbar packages of the shared corpus, a generated page of about 10,000
// seeded paths (make_path_page.py), a generated map of 20,000 small polygons
// (make_vector_page.py), a generated page of image brushes
// (make_image_page.py) and two generated documents of ten pages of many small
// objects (make_dense_documents.py: 50,000 one-unit rectangles a page, and
// 400 glyph runs of 80 characters a page), all written into the build tree.
// Rows run interleaved, 5 repetitions, the median kept. After the runs it
// prints seconds per page of each side and their
// ratio (ours / MuPDF; 1 or less meets the target), and, per page, the PSNR
// of our 8-bit RGB page against the peer's over the whole page.
//
// Run on a Release build without sanitizers, with mutool on the PATH:
//   render_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CRatioReporter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct SFile {
  std::string name;  // row name
  std::string path;
};

std::vector<SFile> g_files;
std::map<std::string, double> g_rates;
// Each row's peak memory in MiB, the largest of its runs.
std::map<std::string, double> g_peaks;

// A folder of this run's own under the build tree's scratch folder: two runs
// at once would otherwise count and remove each other's pages.
const fs::path& Scratch() {
  static const fs::path path = fs::path(KORV_BENCH_SCRATCH) / ("run-" + std::to_string(getpid()));
  return path;
}

// Runs a program (looked up on the PATH) with its output thrown away; its
// exit status, or -1 when it could not be started. The child's peak resident
// size in KiB goes to peakKiB when given.
int RunProgram(const std::vector<std::string>& arguments, long* peakKiB = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  if (peakKiB != nullptr) *peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> OursCommand(const SFile& file, const fs::path& folder) {
  return {KORV_XPSRENDER_PATH, "-p", "all", "-r", "96", "-F", "pam", "-o", (folder / "us.pam").string(), file.path};
}
std::vector<std::string> PeerCommand(const SFile& file, const fs::path& folder) {
  return {"mutool", "draw", "-q", "-r", "96", "-c", "rgb", "-F", "pam", "-o", (folder / "mu-%d.pam").string(),
          file.path};
}

// The pages a run wrote: files named prefix-N.pam, removed afterwards.
int CountAndRemove(const fs::path& folder, const std::string& prefix) {
  int pages = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix + "-", 0) == 0) {
      ++pages;
      fs::remove(entry.path(), error);
    }
  }
  return pages;
}

void BM_Render(benchmark::State& state, const SFile& file, bool ours) {
  const fs::path folder = Scratch() / (ours ? "us-" : "mu-");
  fs::create_directories(folder);
  const std::vector<std::string> command = ours ? OursCommand(file, folder) : PeerCommand(file, folder);
  double seconds = 0;
  int pages = 0;
  long peakKiB = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = RunProgram(command, &peakKiB);
    const auto end = std::chrono::steady_clock::now();
    seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    pages = CountAndRemove(folder, ours ? "us" : "mu");
    // Ours exits 1 when some page failed; the pages it wrote still count.
    if (status < 0 || status > 1 || pages == 0) {
      state.SkipWithError(("exit " + std::to_string(status) + ", no page written").c_str());
      return;
    }
  }
  state.counters["s/page"] = seconds / pages;
  state.counters["pages"] = pages;
  state.counters["peak MiB"] = static_cast<double>(peakKiB) / 1024.0;
  double& peak = g_peaks[std::string("Render/") + (ours ? "Ours/" : "MuPDF/") + file.name];
  peak = std::max(peak, static_cast<double>(peakKiB) / 1024.0);
}

// The documents of many small objects: time per page and peak memory, ours
// against MuPDF's (targets: time 1 or less, memory 1.5 or less).
void PrintDenseDocuments() {
  std::printf("\nMany small objects, ours / MuPDF (targets: s/page <= 1.0, peak memory <= 1.5):\n");
  for (const char* name : {"rectangles", "text"}) {
    const std::string ours = std::string("Render/Ours/") + name;
    const std::string peer = std::string("Render/MuPDF/") + name;
    if (g_rates.count(ours) == 0 || g_rates.count(peer) == 0 || g_rates[peer] <= 0) continue;
    const double oursPeak = g_peaks[ours];
    const double peerPeak = g_peaks[peer];
    std::printf("  %-10s s/page ours %8.4f  MuPDF %8.4f  ratio %6.3f   peak MiB ours %7.1f  MuPDF %7.1f  ratio %6.3f\n",
                name, g_rates[ours], g_rates[peer], g_rates[ours] / g_rates[peer], oursPeak, peerPeak,
                peerPeak > 0 ? oursPeak / peerPeak : 0.0);
  }
}

struct SImage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

// A P7 RGB file of maxval 255, or an empty image.
SImage ReadPam(const fs::path& path) {
  SImage image;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int depth = 0, maxval = 0;
  if (!std::getline(in, line) || line != "P7") return {};
  while (std::getline(in, line) && line != "ENDHDR") {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "WIDTH") fields >> image.width;
    else if (key == "HEIGHT") fields >> image.height;
    else if (key == "DEPTH") fields >> depth;
    else if (key == "MAXVAL") fields >> maxval;
  }
  if (depth != 3 || maxval != 255 || image.width <= 0 || image.height <= 0) return {};
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
  if (in.gcount() != static_cast<std::streamsize>(image.rgb.size())) return {};
  return image;
}

// PSNR over the pixels both pages have (the whole page when their sizes
// agree); infinity for equal pages.
double Psnr(const SImage& a, const SImage& b) {
  const int w = std::min(a.width, b.width);
  const int h = std::min(a.height, b.height);
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    const unsigned char* pa = a.rgb.data() + static_cast<std::size_t>(y) * a.width * 3;
    const unsigned char* pb = b.rgb.data() + static_cast<std::size_t>(y) * b.width * 3;
    for (int i = 0; i < w * 3; ++i) {
      const double d = static_cast<double>(pa[i]) - pb[i];
      sum += d * d;
    }
  }
  const double mse = sum / (static_cast<double>(w) * h * 3);
  return mse == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

void PrintFidelity() {
  std::printf("\nPSNR of our pages against MuPDF's (8-bit RGB, whole page, dB):\n");
  const fs::path folder = Scratch() / "psnr";
  for (const SFile& file : g_files) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    RunProgram(OursCommand(file, folder));
    RunProgram(PeerCommand(file, folder));
    for (int page = 1;; ++page) {
      const fs::path ours = folder / ("us-" + std::to_string(page) + ".pam");
      const fs::path peer = folder / ("mu-" + std::to_string(page) + ".pam");
      if (!fs::exists(ours) && !fs::exists(peer)) break;
      const SImage a = ReadPam(ours);
      const SImage b = ReadPam(peer);
      if (a.rgb.empty() || b.rgb.empty()) {
        std::printf("  %-10s page %d  %s\n", file.name.c_str(), page, a.rgb.empty() ? "ours missing" : "peer missing");
        continue;
      }
      std::printf("  %-10s page %d  %7.2f  (ours %dx%d, peer %dx%d)\n", file.name.c_str(), page, Psnr(a, b),
                  a.width, a.height, b.width, b.height);
    }
  }
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  // Interleaved rows, 5 repetitions and their median, unless asked otherwise.
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repetitions = "--benchmark_repetitions=5";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  for (std::string* flag : {&interleave, &repetitions, &aggregates}) {
    const std::string key = flag->substr(0, flag->find('='));
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind(key, 0) == 0;
    if (!given) arguments.push_back(flag->data());
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());

  const fs::path minbar = fs::path(KORV_SOURCE_DIR) / ".." / "shared" / "corpus" / "minbar";
  std::error_code error;
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(minbar, error))
    if (entry.path().extension() == ".xps") found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  for (const fs::path& path : found) g_files.push_back({path.stem().string(), path.string()});
  g_files.push_back({"paths", KORV_BENCH_PATH_PAGE});
  // A map of 20,000 small polygons (make_vector_page.py, in the build tree).
  g_files.push_back({"vectors", KORV_BENCH_VECTOR_PAGE});
  g_files.push_back({"rectangles", KORV_BENCH_RECTANGLES_DOCUMENT});
  g_files.push_back({"text", KORV_BENCH_TEXT_DOCUMENT});
  g_files.push_back({"images", KORV_BENCH_IMAGE_PAGE});
  fs::create_directories(Scratch());
  if (RunProgram({"mutool", "-v"}) < 0) std::fprintf(stderr, "mutool is not on the PATH: its rows fail\n");

  for (const SFile& file : g_files) {
    for (const bool ours : {true, false}) {
      const std::string name = std::string("Render/") + (ours ? "Ours/" : "MuPDF/") + file.name;
      benchmark::RegisterBenchmark(name.c_str(), [&file, ours](benchmark::State& s) { BM_Render(s, file, ours); })
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  CRatioReporter reporter("s/page", g_rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nSeconds per page (median), ours / MuPDF (1 or less meets the target):\n");
  for (const SFile& file : g_files) {
    const std::string ours = "Render/Ours/" + file.name;
    const std::string peer = "Render/MuPDF/" + file.name;
    if (g_rates.count(ours) == 0 || g_rates.count(peer) == 0 || g_rates[peer] <= 0) continue;
    std::printf("  %-10s ours %8.4f  MuPDF %8.4f  ratio %6.3f\n", file.name.c_str(), g_rates[ours], g_rates[peer],
                g_rates[ours] / g_rates[peer]);
  }
  PrintDenseDocuments();
  PrintFidelity();
  benchmark::Shutdown();
  fs::remove_all(Scratch(), error);
  return 0;
}
