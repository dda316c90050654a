#include "sweep/run.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "process/child.h"

namespace {

// Starts DDSCAT in the job's folder, holding its lock; its pid, 0 when another DDSCAT holds the
// folder, or -1.
pid_t StartEngine(const Engine& engine, const std::string& exe, const std::string& folder) {
  const std::vector<std::string> command = engine.Command(exe);
  return StartLockedChild(
      command.front(), folder, kJobLock, engine.ConsoleFile(),
      [&] {
        std::error_code error;
        // Earlier results go first, so that a failed run cannot pass for a finished one.
        for (const std::string& stale : engine.StaleResults())
          std::filesystem::remove(std::filesystem::path(folder) / stale, error);
      },
      std::vector<std::string>(command.begin() + 1, command.end()));
}

volatile std::sig_atomic_t stop_signal = 0;

void NoteSignal(int signal) { stop_signal = signal; }

// Hears the signals that end a sweep for the life of the object: waitpid is then interrupted.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &saved_[i]);
  }
  ~StopSignals() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction saved_[3] {};
};

}  // namespace

int RunJobs(const SweepPlan& plan, std::vector<JobOutcome>& outcomes) {
  StopSignals signals;
  using Clock = std::chrono::steady_clock;
  const int total = static_cast<int>(plan.jobs.size());
  outcomes.assign(plan.jobs.size(), JobOutcome());
  std::vector<size_t> waiting;
  int ended = 0;
  int lent = 0;
  for (size_t i = 0; i < plan.jobs.size(); ++i) {
    const JobOutcome earlier = plan.engine->Judge(SolvedFolder(plan.dir, plan.jobs[i]),
                                                  JobWavelengths(plan.wavelengths, plan.check, plan.jobs[i]),
                                                  plan.jobs[i].radius, plan.precise);
    if (earlier.done || !plan.jobs[i].solved_in.empty()) {
      // A lent solve is its lender's to run: never started in another sweep's folder.
      outcomes[i] = earlier;
      if (!earlier.done)
        outcomes[i].problem = "the neutral solve lent by '" + plan.jobs[i].solved_in + "' has not finished there (" +
                              earlier.problem + "): finish that sweep, then qsweep --collect this one";
      lent += !plan.jobs[i].solved_in.empty();
      ++ended;
    } else {
      waiting.push_back(i);
    }
  }
  if (lent > 0) std::printf("%d of %d jobs' solves lent by an earlier sweep (--neutral): not run here\n", lent, total);
  if (ended > lent) std::printf("%d of %d jobs finished earlier: kept\n", ended - lent, total);
  if (!waiting.empty())
    std::printf("Running %s (%s) in %zu job folders, %d at a time; each one's console is %s "
                "in its folder\n", plan.engine->Title(), plan.ddscat.c_str(), waiting.size(), plan.parallel, plan.engine->ConsoleFile());
  std::map<pid_t, std::pair<size_t, Clock::time_point>> running;
  size_t next = 0;
  // Each job's size, for the time left: its shape file's dipole count (the finest grid's jobs are the long ones).
  std::vector<double> size(plan.jobs.size(), 1.0);
  double work_left = 0, work_done = 0, seconds_done = 0;
  for (size_t i : waiting) {
    std::string text;
    File shape(OpenForReading((plan.dir + "/" + plan.jobs[i].folder + "/shape.dat").c_str()));
    if (shape && ReadLine(shape.get(), text) && ReadLine(shape.get(), text)) size[i] = std::max(1.0, std::atof(text.c_str()));
    work_left += size[i];
  }
  while (next < waiting.size() || !running.empty()) {
    while (!stop_signal && next < waiting.size() && static_cast<int>(running.size()) < plan.parallel) {
      const size_t i = waiting[next++];
      const Job& job = plan.jobs[i];
      const pid_t pid = StartEngine(*plan.engine, plan.ddscat, plan.dir + "/" + job.folder);
      if (pid <= 0) {
        outcomes[i].problem = pid == 0 ? std::string("another ") + plan.engine->Title() +
                                             " still runs in its folder (an earlier qsweep's): collect or resume "
                                             "when it has ended"
                                       : std::string(plan.engine->Title()) + " could not be started in its folder";
        ++ended;
        std::printf("[%d/%d] %s not started: %s\n", ended, total, job.folder.c_str(), outcomes[i].problem.c_str());
        continue;
      }
      running[pid] = {i, Clock::now()};
      std::printf("started  %s: %s\n", job.folder.c_str(), JobTitle(job).c_str());
      std::fflush(stdout);
    }
    if (running.empty()) break;
    if (stop_signal) {
      // Passed on to the running DDSCATs, which are waited for: none is left behind.
      for (const auto& child : running) kill(child.first, stop_signal);
      for (const auto& child : running) waitpid(child.first, nullptr, 0);
      std::printf("Stopped by signal %d: %zu running %s%s stopped too; qsweep --resume finishes "
                  "the sweep\n", static_cast<int>(stop_signal), running.size(), plan.engine->Title(),
                  running.size() == 1 ? "" : "s");
      return stop_signal;
    }
    int status = 0;
    struct rusage usage {};
    const pid_t pid = wait4(-1, &status, 0, &usage);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const auto found = running.find(pid);
    if (found == running.end()) continue;
    const size_t i = found->second.first;
    const double seconds =
        std::chrono::duration<double>(Clock::now() - found->second.second).count();
    running.erase(found);
    const Job& job = plan.jobs[i];
    if (plan.linear && !job.check) plan.engine->Tidy(plan.dir + "/" + job.folder);
    outcomes[i] = plan.engine->Judge(plan.dir + "/" + job.folder, JobWavelengths(plan.wavelengths, plan.check, job),
                                     job.radius, plan.precise);
    if (!outcomes[i].done && WIFSIGNALED(status))
      outcomes[i].problem = std::string(plan.engine->Title()) + " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                            strsignal(WTERMSIG(status)) + "); " + outcomes[i].problem;
    else if (!outcomes[i].done && WIFEXITED(status) && WEXITSTATUS(status) == 127)
      outcomes[i].problem = std::string(plan.engine->Title()) + " could not be started (status 127); " +
                            outcomes[i].problem;
    ++ended;
    // What the run took, kept beside its results for the report of a sweep over grids.
    PendingOutput record(plan.dir + "/" + job.folder + "/" + plan.engine->UsageFile());
    // The wall clock and the CPU the run and its children spent (MPI processes add up).
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    if (WritePendingText(record, "seconds " + FormatGeneral(seconds) + "\ncpu_seconds " + FormatGeneral(cpu) +
                                     "\nmax_rss_kb " + std::to_string(usage.ru_maxrss) + "\n"))
      record.Commit();
    // On a long run, about how long the rest takes: the dipoles left at the pace per dipole of the
    // runs so far, shared among the runs at once.
    work_left -= size[i], work_done += size[i], seconds_done += seconds;
    std::string left;
    const double estimate = seconds_done / work_done * work_left / std::max(1, plan.parallel);
    if (outcomes[i].done && ended < total && seconds_done >= 60)
      left = ", about " + std::to_string(static_cast<long>(estimate)) + " s left";
    std::printf("[%d/%d] %s %s after %.1f s, %.0f MB%s%s%s\n", ended, total, job.folder.c_str(),
                outcomes[i].done ? "done" : "FAILED", seconds, static_cast<double>(usage.ru_maxrss) / 1024,
                left.c_str(), outcomes[i].done ? "" : ": ", outcomes[i].problem.c_str());
    std::fflush(stdout);
  }
  return stop_signal;
}
