/*
 * Checks the functions that read DDSCAT's printed results and decide whether a job's folder holds
 * a finished run. The parsers get texts in memory, many of them the sample kQtable or changed
 * copies of it. The judge gets a real folder under the temporary directory, where a qtable and one
 * .avg file per wavelength are written, spoilt and put back. These steps share the folder, so each
 * starts from what the one before it left, and their order matters.
 */
#include "engine/ddscat/results.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "engine/ddscat/sample_qtable.h"
#include "fileio/fileio.h"

TEST(Qtable, RowsAndDipolesAreRead) {
  std::vector<ResultRow> rows;
  long dipoles = 0;
  ASSERT_TRUE(ParseQtable(kQtable, rows, dipoles));
  EXPECT_EQ(dipoles, 672);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].q_ext, "6.9471E-03");
  EXPECT_EQ(rows[0].q_bk, "1.6009E-06");
  EXPECT_EQ(rows[1].wave_value, 0.4);
  EXPECT_EQ(rows[1].q_abs, "-6.9000E-03");  // run into the number before it, as DDSCAT prints
  // A row DDSCAT could not print, or a NaN, is no result.
  std::string broken = kQtable;
  // Both replacements are ten characters wide, like the number they cover, so the columns after it
  // stay where they were.
  broken.replace(broken.find("6.9471E-03"), 10, "       NaN");
  EXPECT_FALSE(ParseQtable(broken, rows, dipoles));
  broken = kQtable;
  broken.replace(broken.find("6.9471E-03"), 10, "**********");
  EXPECT_FALSE(ParseQtable(broken, rows, dipoles));
}

TEST(Qtable, FatalLinesAreJoined) {
  EXPECT_EQ(FatalError(">DDSCAT NUMPROC=   1\n\n >>>>> FATAL ERROR IN PROCEDURE: REAPAR\n"
                       " >>>>> NCOMP > MXCOMP: must increase MXCOMP in DDSCAT\n >>>>> EXECUTION ABORTED \n"),
            "FATAL ERROR IN PROCEDURE: REAPAR / NCOMP > MXCOMP: must increase MXCOMP in DDSCAT / "
            "EXECUTION ABORTED");
  EXPECT_EQ(FatalError("all well\n"), "");
  // A warning ends no run (DDSCAT finds a TOL of 1e-8 strange, and goes on).
  EXPECT_EQ(FatalError(" >>>>> WARNING IN PROCEDURE: REAPAR\n >>>>>  Strange value of TOL \n"), "");
}

TEST(Qtable, AJobIsDoneOnlyWithItsOwnRadiusAndWavelengths) {
  namespace fs = std::filesystem;
  // The process id gives two test runs at the same time a folder each; the removal below clears
  // what an earlier run with the same id left.
  const fs::path dir = fs::temp_directory_path() / ("qsweep_judge_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "job-1");
  // Cut at the first place this radius occurs, the start of the first data row, so head keeps the
  // NAT0 line, the table name and the column heading.
  const std::string head = std::string(kQtable).substr(0, std::string(kQtable).find(" 6.0000E-03"));
  const std::string row5 = " 6.0000E-03 5.0000E-01 6.9471E-03 6.9337E-03 1.3468E-05  1.4604E-03 4.0217E-01 1.6009E-06   214\n";
  const std::string row4 = " 6.0000E-03 4.0000E-01 7.0000E-03 6.9000E-03 1.0000E-04  1.0000E-03 4.0000E-01 1.0000E-06   214\n";
  // row is taken by value, so row4 and row5 stay as they are. from must occur in it, because
  // replace at npos throws std::out_of_range.
  auto with = [](std::string row, const std::string& from, const std::string& to) {
    return row.replace(row.find(from), from.size(), to);
  };
  // The replacements keep the ten-character columns, so "1.0E-400  " ends in two blanks. That
  // number is below the smallest double and cannot be read as a positive wavelength.
  const struct {
    const char* name;
    std::string rows;
    std::string problem;  // empty: done
  } cases[] = {
      {"its own rows, in DDSCAT's order", row4 + row5, ""},
      {"in another order", row5 + row4, ""},
      {"another job's radius", with(row4, "6.0000E-03", "1.0000E-02") + with(row5, "6.0000E-03", "1.0000E-02"),
       "its qtable is for the radius 1.0000E-02 um, not 0.006 um"},
      {"a row twice", row4 + row4, "its qtable's wavelengths are not the sweep's (0.5 um has no row of its own)"},
      {"a negative wavelength", row4 + with(row5, " 5.0000E-01", "-5.0000E-01"),
       "its qtable's wavelengths are not the sweep's (0.4 um has no row of its own)"},
      {"a wavelength that underflows", row4 + with(row5, "5.0000E-01", "1.0E-400  "),
       "its qtable's wavelengths are not the sweep's (0.4 um has no row of its own)"},
      {"a row short", row4, "its qtable holds 1 of 2 rows"},
  };
  // The ASSERT in here returns from the lambda, not from the test: a file that cannot be opened is
  // reported and the test goes on.
  auto write = [&](const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen((dir / "job-1" / name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  // DDSCAT's result file of one wavelength, as it writes it beside the qtable.
  auto avg = [](const char* wave, const char* q) {
    // q fills Qext, Qabs and Qsca on both the JO=1 and the mean line, so the file still gives the
    // same result when it is later cut off before its mean line.
    return std::string(" DDSCAT --- DDSCAT 7.3.3 [20.07.16]\n  WAVE=      ") + wave +
           " = wavelength (in vacuo, physical units)\n"
           "         Qext        Qabs        Qsca      g(1)=<cos>  <cos^2>     Qbk       Qpha\n"
           "JO=1:  " + q + "  1.0E-03 4.0E-01 1.0E-06  2.7E-01\nmean:  " + q + "  1.0E-03 4.0E-01 1.0E-06  2.7E-01\n"
           "        Qsca*g(1)   Qsca*g(2)   Qsca*g(3)   iter  mxiter  Nsca\n"
           "mean:  1.5164E-04 -4.8616E-10 -1.8366E-09\n";
  };
  // These numbers match row4 and row5, and the loop below rewrites the qtable alone.
  write("w000r000.avg", avg("0.400000", "7.0000E-03  6.9000E-03  1.0000E-04"));
  write("w001r000.avg", avg("0.500000", "6.9471E-03  6.9337E-03  1.3468E-05"));
  for (const auto& c : cases) {
    write("qtable", head + c.rows);
    // 0.4f widens to about 0.400000006 while the row's 4.0000E-01 reads as the double 0.4, so the
    // judge must not demand equal doubles.
    const JobOutcome outcome = JudgeJob((dir / "job-1").string(), {0.4f, 0.5f}, 0.006f);
    EXPECT_EQ(outcome.done, c.problem.empty()) << c.name;
    EXPECT_EQ(outcome.problem, c.problem) << c.name;
  }
  // The qtable must be the run's own: DDSCAT's result files beside it hold the same numbers.
  write("qtable", head + row4 + with(row5, "6.9337E-03", "6.9338E-03"));
  // One unit in the last digit of Q_abs is enough. row4 still agrees with w000r000.avg, so the
  // message names the second file.
  EXPECT_EQ(JudgeJob((dir / "job-1").string(), {0.4f, 0.5f}, 0.006f).problem,
            "its qtable differs from DDSCAT's own results in w001r000.avg at 5.0000E-01 um: not the "
            "result of the run in its folder (a qtable copied from another job?)");
  write("qtable", head + row4 + row5);
  std::filesystem::remove(dir / "job-1/w000r000.avg");
  EXPECT_EQ(JudgeJob((dir / "job-1").string(), {0.4f, 0.5f}, 0.006f).problem,
            "no result file of DDSCAT's (w...r...avg) for 4.0000E-01 um lies beside its qtable");
  write("w000r000.avg", avg("0.400000", "7.0000E-03  6.9000E-03  1.0000E-04"));
  // A precise sweep needs the precise DDSCAT's nine digits; its ten agree with the five of .avg.
  EXPECT_EQ(JudgeJob((dir / "job-1").string(), {0.4f, 0.5f}, 0.006f, true).problem,
            "its qtable holds numbers of fewer than nine digits (7.0000E-03): not the precise DDSCAT's, "
            "whose digits a precise sweep needs");
  // Rounded to five digits these are row4's numbers: 7.0000123450E-03 gives 7.0000E-03 and
  // 6.8999876540E-03 gives 6.9000E-03. The columns after Q_sca have two digits and the job still
  // passes.
  const std::string precise4 =
      " 6.0000000000E-03 4.0000000000E-01 7.0000123450E-03 6.8999876540E-03 1.0000012340E-04  1.0E-03 4.0E-01 1.0E-06   214\n";
  const std::string precise5 =
      " 6.0000000000E-03 5.0000000000E-01 6.9470987650E-03 6.9337012340E-03 1.3468012340E-05  1.4E-03 4.0E-01 1.6E-06   214\n";
  write("qtable", head + precise4 + precise5);
  EXPECT_EQ(JudgeJob((dir / "job-1").string(), {0.4f, 0.5f}, 0.006f, true).problem, "");
  // One incident polarization (IORTH = 1): DDSCAT writes no mean line, its JO=1 line is the result.
  write("qtable", head + row4 + row5);
  for (const char* name : {"w000r000.avg", "w001r000.avg"}) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile((dir / "job-1" / name).c_str(), text));
    // Cuts at the first mean line, which also drops the second table with its own mean line.
    text = text.substr(0, text.find("mean:"));
    write(name, text);
  }
  EXPECT_EQ(JudgeJob((dir / "job-1").string(), {0.4f, 0.5f}, 0.006f).problem, "");
  write("qtable", head + row4 + with(row5, "6.9337E-03", "6.9338E-03"));
  EXPECT_NE(JudgeJob((dir / "job-1").string(), {0.4f, 0.5f}, 0.006f).problem, "");
  // A job folder that is a link to another job's is nobody's result.
  fs::create_directory_symlink(dir / "job-1", dir / "job-2");
  // job-1 still holds the changed qtable from above, yet the link is the problem expected, so it
  // must be found before the results are compared.
  EXPECT_EQ(JudgeJob((dir / "job-2").string(), {0.4f, 0.5f}, 0.006f).problem,
            "its folder is a symbolic link, not a folder of this sweep");
  // remove_all deletes the link job-2 itself and does not follow it.
  fs::remove_all(dir);
}

TEST(Qtable, TheTablesAJobListsAndThoseItsQtableNames) {
  EXPECT_EQ(QtableTables(kQtable), (std::vector<std::string>{"mat001.dat"}));
  const char par[] = "'NOTORQ' = CMDTRQ\n2 = NCOMP = number of dielectric materials\n'mat001-0a1b2c3d.dat'\n"
                     "'mat002-0a1b2c3d.dat'\n'ORIENT' = ...\n'other.dat'\n";
  EXPECT_EQ(ParTables(par), (std::vector<std::string>{"mat001-0a1b2c3d.dat", "mat002-0a1b2c3d.dat"}));
  // The orientation lines after the names end them.
  EXPECT_EQ(QtableTables("     8 = NAT0 = number of dipoles\n a.dat \n b.dat\n   0.000   0.000 = beta_min\n"),
            (std::vector<std::string>{"a.dat", "b.dat"}));
  // A job's tag may hold "aeff" (a hex digest): such a name is a table, not the column heading.
  EXPECT_EQ(QtableTables("     8 = NAT0 = number of dipoles\n mat001-3aeffbbd.dat \n"
                         "   aeff       wave       Q_ext     Q_abs\n"),
            (std::vector<std::string>{"mat001-3aeffbbd.dat"}));
}

