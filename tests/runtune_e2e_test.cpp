// End-to-end runs of runtune on ddscat.par files of the shapes users have.
#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

const char kPar[] =
    "' ========= Parameter file for v7.3 ==================='\n"
    "2         = NCOMP = number of dielectric materials\n"
    "'../diel/Au_evap' = file with refractive index\n"
    "'**** Vacuum wavelengths (micron) ****'\n"
    "0.5000 0.6000 3 'INV' = wavelengths (first,last,how many,how=LIN,INV,LOG)\n"
    "0.2 0.3 2 'LIN' eff. radii without an equals sign\n"
    "0.39365 0.39365 1 'LIN' = aeff (first,last,how many,how=LIN,INV,LOG)\n"
    "0.7 0.7 1 'LIN' = wavelengths (a second one)\n"
    "0.39789 0.39789 1 'LIN' = a_eff (1st,last,howmany,how=LIN,INV,LOG,TAB)\n";

std::string Tuned(const std::string& radius, const std::string& wavelength) {
  const std::string w = wavelength + " " + wavelength +
                        " 1 'LIN' = wavelengths (first,last,how many,how=LIN,INV,LOG)\n";
  const std::string r =
      radius + " " + radius + " 1 'LIN' = eff. radii (first, last, how many, how=LIN,INV,LOG)\n";
  return "' ========= Parameter file for v7.3 ==================='\n"
         "2         = NCOMP = number of dielectric materials\n"
         "'../diel/Au_evap' = file with refractive index\n"
         "'**** Vacuum wavelengths (micron) ****'\n" +
         w + "0.2 0.3 2 'LIN' eff. radii without an equals sign\n" + r + w + r;
}

const char kUsage[] =
    "Program 'runtune' changes parameters 'wavelengths' and 'eff.radii'\n"
    "in 'ddscat.par' configuration file without touching other parameters.\n"
    "Run:  runtune <radius> <wavelength>\n"
    "Example: runtune 0.15 50\n"
    "Both values are in micrometers\n";

class Runtune : public InFolder {};

}  // namespace

TEST_F(Runtune, RewritesEveryRangeLineAndKeepsABackup) {
  const struct {
    const char *radius, *wavelength, *written_radius, *written_wavelength;
  } cases[] = {
      {"0.15", "50", "0.15", "50"},
      {"5e-2", "abc", "0.05", "0"},
      {"0.000015", "1000000", "1.5e-005", "1e+006"},
  };
  for (const auto& c : cases) {
    Write("ddscat.par", kPar);
    ProgramResult r = Run(RUNTUNE, {c.radius, c.wavelength});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "Procesing 'ddscat.par' file...O.K.\n");
    // The text after the last line break is written as a line too: one more empty line.
    EXPECT_EQ(Read("ddscat.par"), Tuned(c.written_radius, c.written_wavelength) + "\n");
    EXPECT_EQ(Read("ddscat.par.bak"), kPar);
  }
}

TEST_F(Runtune, TwoRunsAddTwoEmptyLinesAndBackUpTheFirstRun) {
  Write("ddscat.par", kPar);
  ASSERT_EQ(Run(RUNTUNE, {"0.15", "50"}).status, 0);
  const std::string first = Read("ddscat.par");
  ASSERT_EQ(Run(RUNTUNE, {"0.15", "50"}).status, 0);
  EXPECT_EQ(Read("ddscat.par.bak"), first);
  EXPECT_EQ(Read("ddscat.par"), Tuned("0.15", "50") + "\n\n");
}

TEST_F(Runtune, FileWithoutFinalLineBreakGainsOne) {
  Write("ddscat.par", "first\n1 1 1 'LIN' = aeff");
  ASSERT_EQ(Run(RUNTUNE, {"2", "3"}).status, 0);
  EXPECT_EQ(Read("ddscat.par"),
            "first\n2 2 1 'LIN' = eff. radii (first, last, how many, how=LIN,INV,LOG)\n");
}

TEST_F(Runtune, WrongArgumentCountsPrintUsageAndTouchNothing) {
  Write("ddscat.par", kPar);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"1"}, {"1", "2", "3"}}) {
    ProgramResult r = Run(RUNTUNE, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, kUsage);
    EXPECT_EQ(Read("ddscat.par"), kPar);
    EXPECT_FALSE(Exists("ddscat.par.bak"));
  }
}

TEST_F(Runtune, MissingParFileKeepsTheOldBackup) {
  Write("ddscat.par.bak", "precious\n");
  ProgramResult r = Run(RUNTUNE, {"0.15", "50"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Procesing 'ddscat.par' file...Can't read 'ddscat.par' file...\n");
  EXPECT_EQ(Read("ddscat.par.bak"), "precious\n");
  EXPECT_FALSE(Exists("ddscat.par"));
}

TEST_F(Runtune, FolderInPlaceOfTheParFileIsNotRead) {
  Write("ddscat.par.bak", "precious\n");
  std::filesystem::create_directory(Path("ddscat.par"));
  ProgramResult r = Run(RUNTUNE, {"0.15", "50"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Procesing 'ddscat.par' file...Can't read 'ddscat.par' file...\n");
  EXPECT_EQ(Read("ddscat.par.bak"), "precious\n");
}

TEST_F(Runtune, LongLinesAreCopiedWhole) {
  const std::string long_line(1000, 'x');
  Write("ddscat.par", long_line + " = wavelengths\n" + long_line + "\n");
  ASSERT_EQ(Run(RUNTUNE, {"1", "2"}).status, 0);
  EXPECT_EQ(Read("ddscat.par"),
            "2 2 1 'LIN' = wavelengths (first,last,how many,how=LIN,INV,LOG)\n" + long_line + "\n\n");
}
