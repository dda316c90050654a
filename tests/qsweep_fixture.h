// The shared pieces of qsweep's end-to-end tests: a folder with a small charged particle, stand-ins
// for DDSCAT, a one-node Slurm cluster, and the rows of a CSV.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "shapes/example_files.h"
#include "shapes/example_particle.h"
#include "engine/ddscat/results.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSweep = {"--potentials", "0,1", "--radii", "0.006,0.01",
                                         "--wavelengths", "0.4 0.7 4 LIN"};

class Qsweep : public InFolder {
 protected:
  // The path of a job's k-th material table (from 1), as the job's ddscat.par names it: a sweep's
  // tables carry their job's tag. A name no file has when the job lists no such table.
  std::string Table(const std::string& job, size_t k) {
    const std::vector<std::string> names = ParTables(Read(job + "/ddscat.par"));
    return job + "/" + (k >= 1 && k <= names.size() ? names[k - 1] : "no-table-" + std::to_string(k));
  }
  // A core-mantle particle of edge 12 (2 base materials) after qsmooth (4 levels): 8 materials.
  void MakeParticleFolder() {
    ASSERT_TRUE(WriteExampleFolder(dir_.string(), MakeExample(ExampleShape::kCoreMantle, 12,
                                                              ChargePattern::kPoles, 3)));
    ASSERT_EQ(Run(QSMOOTH).status, 0);
  }
  std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // A shell script standing in for DDSCAT.
  std::string FakeDdscat(const std::string& name, const std::string& body) {
    Write(name, "#!/bin/sh\n" + body);
    chmod(Path(name).c_str(), 0755);
    return Path(name);
  }
  // Runs a shell command line (bash -c) in dir with DDSCAT naming the executable.
  int Shell(const std::string& line) {
    const std::string script = "cd " + dir_.string() + " && export DDSCAT=" DDSCAT_EXE " && " + line;
    return RunProgram("/bin/bash", {"-c", script}, dir_).status;
  }
};

inline bool HaveDdscat() { return access(DDSCAT_EXE, X_OK) == 0; }

// A one-node Slurm cluster for the life of the object, stopped (by the pids it started) also
// when the test fails.
class SlurmCluster {
 public:
  SlurmCluster() {
    // A short path: munge's socket lives in it, and socket paths are short.
    char name[] = "/tmp/slurm.XXXXXX";
    scratch_ = mkdtemp(name) ? name : "/tmp/slurm.tests";
    fs::create_directories(scratch_);
    const ProgramResult r = RunProgram("/bin/bash", {SLURM_CLUSTER_SH, "start", scratch_.string()}, scratch_);
    std::string out = r.output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (r.status == 0) conf_ = out;
    else why_ = r.status == 77 ? out : "the cluster did not start: " + out;
  }
  ~SlurmCluster() {
    RunProgram("/bin/bash", {SLURM_CLUSTER_SH, "stop", scratch_.string()}, scratch_);
    std::error_code error;
    fs::remove_all(scratch_, error);
  }
  SlurmCluster(const SlurmCluster&) = delete;
  SlurmCluster& operator=(const SlurmCluster&) = delete;
  const std::string& conf() const { return conf_; }   // empty when it did not start
  const std::string& why() const { return why_; }

 private:
  fs::path scratch_;
  std::string conf_, why_;
};

#define SKIP_WITHOUT_DDSCAT() \
  if (!HaveDdscat()) GTEST_SKIP() << "no DDSCAT built from the shared source at " DDSCAT_EXE

// The rows of a CSV (without the header), split at commas.
inline std::vector<std::vector<std::string>> Rows(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> lines = Lines(csv);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields;
    std::stringstream line(lines[i]);
    for (std::string f; std::getline(line, f, ',');) fields.push_back(f);
    rows.push_back(fields);
  }
  return rows;
}

}  // namespace
