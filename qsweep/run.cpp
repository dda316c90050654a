/*
 * Runs DDSCAT over the job folders of a plan, at most plan.parallel at once, and fills one outcome
 * per job. Folders already finished are kept; the others pass from a waiting list into a map of
 * running children, keyed by pid. One thread does it all: it starts children until the places are
 * full, then blocks until one ends. A job is judged by the results in its folder, not by the exit
 * status of its process.
 */
#include "qsweep/run.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "numtext/numtext.h"
#include "qsweep/child.h"

namespace {

// Starts DDSCAT in the job's folder; its pid, or -1.
pid_t StartDdscat(const std::string& exe, const std::string& folder) {
  // With an error_code remove() does not throw; a file that is not there is the usual case on a
  // first run.
  std::error_code error;
  // Earlier results go first, so that a failed run cannot pass for a finished one.
  for (const char* stale : {"qtable", "qtable2", "mtable"})
    std::filesystem::remove(std::filesystem::path(folder) / stale, error);
  return StartChild(exe, {}, folder, kJobConsole);
}

}  // namespace

void RunJobs(const SweepPlan& plan, std::vector<JobOutcome>& outcomes) {
  using Clock = std::chrono::steady_clock;
  const int total = static_cast<int>(plan.jobs.size());
  outcomes.assign(plan.jobs.size(), JobOutcome());
  std::vector<size_t> waiting;
  int ended = 0;
  for (size_t i = 0; i < plan.jobs.size(); ++i) {
    // Judged before any start, since StartDdscat deletes a folder's earlier results.
    const JobOutcome earlier = JudgeJob(plan.dir + "/" + plan.jobs[i].folder, plan.wavelengths.count);
    if (earlier.done) {
      outcomes[i] = earlier;
      ++ended;
    } else {
      waiting.push_back(i);
    }
  }
  if (ended > 0) std::printf("%d of %d jobs finished earlier: kept\n", ended, total);
  std::printf("Running DDSCAT (%s) in %zu job folders, %d at a time; each one's console is %s "
              "in its folder\n", plan.ddscat.c_str(), waiting.size(), plan.parallel, kJobConsole);
  std::map<pid_t, std::pair<size_t, Clock::time_point>> running;
  size_t next = 0;
  while (next < waiting.size() || !running.empty()) {
    while (next < waiting.size() && static_cast<int>(running.size()) < plan.parallel) {
      const size_t i = waiting[next++];
      const Job& job = plan.jobs[i];
      const pid_t pid = StartDdscat(plan.ddscat, plan.dir + "/" + job.folder);
      // A failed start takes no place and counts as ended, so the loop goes straight on to the
      // next job.
      if (pid < 0) {
        outcomes[i].problem = "could not be started";
        ++ended;
        continue;
      }
      running[pid] = {i, Clock::now()};
      std::printf("started  %s: potential %s V, radius %s um\n", job.folder.c_str(),
                  FormatGeneral(job.potential).c_str(), FormatGeneral(job.radius).c_str());
      std::fflush(stdout);
    }
    // Reached when the last waiting jobs could not be started: there is no child left to wait for.
    if (running.empty()) break;
    int status = 0;
    // With -1 the first child to end frees its place, whatever the order of starting.
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) break;
    const auto found = running.find(pid);
    if (found == running.end()) continue;
    const size_t i = found->second.first;
    const double seconds =
        std::chrono::duration<double>(Clock::now() - found->second.second).count();
    running.erase(found);
    const Job& job = plan.jobs[i];
    outcomes[i] = JudgeJob(plan.dir + "/" + job.folder, plan.wavelengths.count);
    ++ended;
    std::printf("[%d/%d] %s %s after %.1f s%s%s\n", ended, total, job.folder.c_str(),
                outcomes[i].done ? "done" : "FAILED", seconds, outcomes[i].done ? "" : ": ",
                outcomes[i].problem.c_str());
    std::fflush(stdout);
  }
}
