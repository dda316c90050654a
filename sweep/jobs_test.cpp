#include "sweep/jobs.h"

#include <gtest/gtest.h>

#include "sweep/collect.h"
#include "sweep/prepare.h"

TEST(SweepPlan, JobsAndTheirRecordRoundTrip) {
  const std::vector<Job> jobs = MakeJobs({0, 0.7f}, {0.02f, 0.04f, 0.1f});
  ASSERT_EQ(jobs.size(), 6u);
  EXPECT_EQ(jobs[4].task, 5);
  EXPECT_EQ(jobs[4].potential, 0.7f);
  EXPECT_EQ(jobs[4].radius, 0.04f);
  EXPECT_EQ(jobs[4].folder, "job-5");
  std::vector<Job> back;
  int wavelengths = 0;
  // The numbers as people read them: the shortest text that gives the float back.
  EXPECT_EQ(JobsCsv(MakeJobs({-0.5f}, {0.08f, 0.1234561f}), 3),
            "task,folder,potential,aeff_um,wavelengths\n1,job-1,-0.5,0.08,3\n2,job-2,-0.5,0.1234561,3\n");
  ASSERT_TRUE(ParseJobsCsv(JobsCsv(jobs, 12), back, wavelengths));
  EXPECT_EQ(wavelengths, 12);
  ASSERT_EQ(back.size(), jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(back[i].potential, jobs[i].potential);
    EXPECT_EQ(back[i].radius, jobs[i].radius);
    EXPECT_EQ(back[i].folder, jobs[i].folder);
  }
  // A record that names a folder outside the sweep is not taken.
  EXPECT_FALSE(ParseJobsCsv("task,folder,potential,aeff_um,wavelengths\n1,../x,0,0.1,3\n", back, wavelengths));
}

TEST(SweepPlan, TheLinearModesJobsPairEachRadiusWithItsReversedWave) {
  const std::vector<Job> jobs = MakeLinearJobs({0, 1}, {0.02f, 0.04f});
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_FALSE(jobs[2].reversed);
  EXPECT_TRUE(jobs[3].reversed);
  EXPECT_EQ(jobs[3].radius, 0.04f);
  EXPECT_EQ(jobs[3].potential, 0.0f);
  const std::string csv = JobsCsv(jobs, 5);
  EXPECT_EQ(csv.substr(0, csv.find('\n', csv.find('\n') + 1)),
            "task,folder,potential,aeff_um,wavelengths,wave\n1,job-1,0,0.02,5,forward");
  std::vector<Job> back;
  int wavelengths = 0;
  ASSERT_TRUE(ParseJobsCsv(csv, back, wavelengths));
  ASSERT_EQ(back.size(), 4u);
  for (size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(back[i].reversed, jobs[i].reversed);
  // Checks: every charged potential and radius solved in full at every Nth wavelength.
  const std::vector<Job> checked = MakeLinearJobs({0, 1, 2}, {0.02f}, 3);
  ASSERT_EQ(checked.size(), 4u);
  EXPECT_TRUE(checked[3].check);
  EXPECT_EQ(checked[3].potential, 2.0f);
  ASSERT_TRUE(ParseJobsCsv(JobsCsv(checked, 11), back, wavelengths));
  EXPECT_TRUE(back[2].check);
  const Range range{0.3f, 0.8f, 11, "INV"};
  const std::vector<float> all = ExpandRange(range);
  for (const auto& [n, picked] : std::vector<std::pair<int, std::vector<size_t>>>{{3, {0, 3, 6, 9}}, {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                                                                                {10, {0, 10}}, {20, {0}}}) {
    const std::vector<float> every = JobWavelengths(range, n, checked[3]);
    ASSERT_EQ(every.size(), picked.size()) << n;
    for (size_t i = 0; i < picked.size(); ++i) EXPECT_NEAR(every[i], all[picked[i]], 2e-7f) << n;
  }
  EXPECT_EQ(JobWavelengths(range, 3, checked[0]), all);
  // A wave of another name, or a row without its wave, is not taken.
  EXPECT_FALSE(ParseJobsCsv("task,folder,potential,aeff_um,wavelengths,wave\n1,job-1,0,0.1,3,back\n", back, wavelengths));
  EXPECT_FALSE(ParseJobsCsv("task,folder,potential,aeff_um,wavelengths,wave\n1,job-1,0,0.1,3\n", back, wavelengths));
}

TEST(SweepPlan, SlurmArraysStayWithinTheDefaultLimitAndNameRuns) {
  const struct {
    std::vector<int> tasks;
    std::string commands;
  } cases[] = {
      {{1, 2, 3, 4}, "sbatch --array=1-4 '/s/sweep.sbatch'\n"},
      {{3}, "sbatch --array=3 '/s/sweep.sbatch'\n"},
      {{1, 2, 5, 7, 8}, "sbatch --array=1-2,5,7-8 '/s/sweep.sbatch'\n"},
      // Beyond 1000 a second array, its indices from 1 again and its lines from 1001.
      {{999, 1000, 1001, 1002, 2500},
       "sbatch --array=999-1000 '/s/sweep.sbatch'\n"
       "sbatch --array=1-2 --export=ALL,QSWEEP_TASK_OFFSET=1000 '/s/sweep.sbatch'\n"
       "sbatch --array=500 --export=ALL,QSWEEP_TASK_OFFSET=2000 '/s/sweep.sbatch'\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(SbatchCommands("/s", c.tasks), c.commands);
  // The script of 1500 tasks holds an array of 1000 and says how to submit the rest.
  SweepPlan plan;
  plan.dir = "/s";
  plan.jobs = MakeJobs({0, 1, 2}, std::vector<float>(500, 0.01f));
  const std::string script = SbatchScript(plan);
  EXPECT_NE(script.find("#SBATCH --array=1-1000\n"), std::string::npos) << script;
  EXPECT_NE(script.find("#   sbatch --array=1-500 --export=ALL,QSWEEP_TASK_OFFSET=1000 '/s/sweep.sbatch'\n"),
            std::string::npos) << script;
  EXPECT_NE(script.find("task=$((SLURM_ARRAY_TASK_ID + ${QSWEEP_TASK_OFFSET:-0}))\n"), std::string::npos);
}

TEST(SweepPlan, PotentialsThatDifferInTheSeventhDigitStayApartInTheCsv) {
  const std::vector<Job> jobs = MakeJobs({0.1234561f, 0.1234564f}, {0.006f});
  std::vector<JobOutcome> outcomes(2);
  for (JobOutcome& o : outcomes) {
    o.done = true;
    o.rows.push_back(ResultRow{"6.0000E-03", "5.0000E-01", "1", "2", "3", "4", "5", 0.006, 0.5});
  }
  const std::string csv = SpectraCsv(jobs, outcomes);
  EXPECT_NE(csv.find("\n0.1234561,6.0000E-03"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\n0.1234564,6.0000E-03"), std::string::npos) << csv;
}

