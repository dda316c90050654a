// Benchmark of qsmooth's smoothing: the fast passes against the straightforward reference on a
// charged sphere filling 90% of grids of edge 64, 128 and 256, and the whole program's time and
// peak memory. Run by hand: build/bench/qsmooth_bench [edges...], or with "baseline" for the
// straightforward passes alone on an edge of 100.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qsmooth/smoothing.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One timed smoothing run: the smoothed charge copied out of the particle structure, so that two
// runs can be compared value by value, and the time of the smoothing call alone.
struct Result {
  std::vector<float> final;
  double seconds;
};

// Runs one smoothing on its own copy of the example, so the fast and the reference run start from
// the same input and neither sees what the other wrote. A null pass selects FastSmoothCharge; any
// other is handed to SmoothCharge.
Result Smooth(const Example& ex, const SmoothParams& params, PassFunction pass) {
  const int N = ex.part.res;
  TELESO part, smoothed;
  part.res = smoothed.res = N;
  part.byteno = ex.part.byteno;
  part.field.reset(new unsigned char[part.byteno]);
  std::memcpy(part.field.get(), ex.part.field.get(), part.byteno);
  const size_t n = ex.charge.size();
  part.charge.reset(new float[n]);
  std::copy(ex.charge.begin(), ex.charge.end(), part.charge.get());
  smoothed.charge.reset(new float[n]);
  // The clock starts after the allocations and copies, so they don't count towards the measured
  // time.
  const auto start = std::chrono::steady_clock::now();
  if (pass)
    SmoothCharge(params, part, smoothed, pass, nullptr);
  else
    FastSmoothCharge(params, part, smoothed, nullptr);  // the program's driver
  Result r{{}, Seconds(start)};
  r.final.assign(smoothed.charge.get(), smoothed.charge.get() + n);
  return r;
}

// Runs the qsmooth program in folder; its wall time and peak resident memory in bytes.
bool RunProgram(const std::string& program, const std::string& folder, double& seconds,
                long& peak) {
  const auto start = std::chrono::steady_clock::now();
  // The child inherits a copy of any unflushed stdout text, and its freopen would write that text
  // out a second time.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit, not exit, so the parent's copied stdio buffers and exit
    // handlers don't run in it. Status 127 makes a failed chdir or redirection look like a failed
    // run to the parent.
    if (chdir(folder.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout)) _exit(127);
    // execl returns only when it fails, so the line after it is reached just in that case.
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child. The totals getrusage keeps for children would carry
  // the largest peak of earlier runs into later ones.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return false;
  seconds = Seconds(start);
  // Linux gives ru_maxrss in units of 1024 bytes.
  peak = usage.ru_maxrss * 1024L;
  // A child killed by a signal counts as a failure too. The time and the peak are already filled
  // in by then, so the caller can print them either way.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// The straightforward passes alone on an edge of 100 with S = 3, V = 2: the baseline.
int Baseline() {
  const Example ex = MakeExample(ExampleShape::kSphere, 100, ChargePattern::kUniform, 1);
  for (int mode : {0, 1}) {
    SmoothParams params;
    params.S = 3, params.V = 2, params.M = mode, params.L = 4;
    const Result slow = Smooth(ex, params, ReferencePass);
    const Result fast = Smooth(ex, params, nullptr);
    std::printf("edge 100, S = 3, V = 2, mode %d: reference %.2f s, fast %.3f s\n", mode,
                slow.seconds, fast.seconds);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "baseline") return Baseline();
  std::vector<int> edges;
  for (int i = 1; i < argc; ++i) edges.push_back(std::atoi(argv[i]));
  if (edges.empty()) edges = {64, 128, 256};
  // The child changes directory before execl, so the path must be absolute. For
  // build/bench/qsmooth_bench it comes out as build/qsmooth/qsmooth.
  const std::string program =
      std::filesystem::absolute(std::filesystem::path(argv[0]).parent_path() / ".." / "qsmooth" /
                                "qsmooth").lexically_normal().string();
  // Surface and volume parameters 4 and 4 as written in qsmooth.par: S = 5, V = 4.
  std::printf("qsmooth.par values: surface 4, volume 4 (radii 5 and 5)\n");
  std::printf("%6s %6s %12s %12s %9s %10s\n", "edge", "mode", "reference s", "fast s", "ratio",
              "identical");
  for (int edge : edges) {
    const Example ex = MakeExample(ExampleShape::kSphere, edge, ChargePattern::kUniform, 1);
    for (int mode : {0, 1}) {
      SmoothParams params;
      params.S = 5, params.V = 4, params.M = mode, params.L = 4;
      const Result fast = Smooth(ex, params, nullptr);
      // Above an edge of 128 the reference is skipped, and its columns and the comparison show a
      // dash.
      if (edge <= 128) {
        const Result slow = Smooth(ex, params, ReferencePass);
        // This compares the bits, four bytes per float: 0.0 against -0.0 would count as a
        // difference.
        const bool same =
            std::memcmp(slow.final.data(), fast.final.data(), 4 * slow.final.size()) == 0;
        std::printf("%6d %6d %12.3f %12.3f %9.1f %10s\n", edge, mode, slow.seconds, fast.seconds,
                    slow.seconds / fast.seconds, same ? "yes" : "NO");
      } else {
        std::printf("%6d %6d %12s %12.3f %9s %10s\n", edge, mode, "-", fast.seconds, "-", "-");
      }
    }
    // The whole program, files included.
    const std::string folder = (std::filesystem::temp_directory_path() /
                                ("qsmooth_bench_" + std::to_string(getpid()))).string();
    // The process id in the name keeps simultaneous benchmarks apart. Leftovers under the same
    // name are removed before the input is written.
    std::filesystem::remove_all(folder);
    WriteExampleFolder(folder, ex);
    WriteText(folder + "/qsmooth.par", "4\n4\n0\n4\n");
    double seconds = 0;
    long peak = 0;
    const bool ok = RunProgram(program, folder, seconds, peak);
    // Widening the first factor makes the whole product a double; as an int it would overflow from
    // an edge of 1291.
    const double voxels = static_cast<double>(edge) * edge * edge;
    // The limit is printed for the reader and not enforced: for edge 128 it is 11 * 2097152 + 64e6
    // bytes, about 87.1 MB.
    std::printf("  whole qsmooth run, edge %d: %s %.2f s, peak memory %.1f MB = %.2f bytes/voxel "
                "(limit 11 bytes/voxel + 64 MB = %.1f MB)\n",
                edge, ok ? "ok" : "FAILED", seconds, peak / 1e6, peak / voxels,
                (11 * voxels + 64e6) / 1e6);
    std::filesystem::remove_all(folder);
  }
  return 0;
}
