// End-to-end runs of runtune on ddscat.par files of the shapes users have.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/harness.h"

namespace {

// Mixes lines that must change with lines that must not. Four lines carry a wavelengths or radius
// label after an equals sign and are rewritten, the second of each kind included. The heading
// mentions wavelengths and the 0.2 0.3 line mentions radii, but neither has an equals sign before
// the label, so both must come through untouched.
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

// Builds the text expected from kPar after a run: both ends of a range get the same value and the
// count becomes 1. The order w, untouched line, r, w, r follows kPar, so the two have to be edited
// together. The arguments are the numbers as the program prints them, not as typed: 5e-2 on the
// command line needs "0.05" here.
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

// The members are public because the fault lambdas reach them through a Runtune reference. Each
// test body belongs to a class derived from Runtune, and C++ refuses protected access through a
// reference to the base.
class Runtune : public InFolder {
 public:
  // Owned by the fixture so that a file system made inside a fault lambda outlives that lambda and
  // is still there while the program runs.
  std::unique_ptr<TinyFileSystem> disk;
  std::vector<std::string> skipped;
};

}  // namespace

// The folder is not emptied between cases, so from the second case on a backup already exists and
// has to be replaced by the new one.
TEST_F(Runtune, RewritesEveryRangeLineAndKeepsABackup) {
  const std::string long_line(1000, 'x');
  const struct {
    std::string par;
    const char *radius, *wavelength;
    // The whole file as expected, with the numbers normalised: "+.5" comes out as 0.5, and
    // exponents have three digits, so 0.000015 is written as 1.5e-005.
    std::string tuned;
  } cases[] = {
      // The text after the last line break is written as a line too: one more empty line.
      {kPar, "0.15", "50", Tuned("0.15", "50") + "\n"},
      {kPar, "5e-2", "+.5", Tuned("0.05", "0.5") + "\n"},
      {kPar, "0.000015", "1000000", Tuned("1.5e-005", "1e+006") + "\n"},
      // A file without a final line break gains one.
      {"first\n1 1 1 'LIN' = aeff", "2", "3",
       "first\n2 2 1 'LIN' = eff. radii (first, last, how many, how=LIN,INV,LOG)\n"},
      // Long lines are copied whole.
      {long_line + " = wavelengths\n" + long_line + "\n", "1", "2",
       "2 2 1 'LIN' = wavelengths (first,last,how many,how=LIN,INV,LOG)\n" + long_line + "\n\n"},
  };
  for (const auto& c : cases) {
    Write("ddscat.par", c.par);
    ProgramResult r = Run(RUNTUNE, {c.radius, c.wavelength});
    EXPECT_EQ(r.status, 0) << c.radius;
    EXPECT_EQ(r.output, "Procesing 'ddscat.par' file...O.K.\n");
    EXPECT_EQ(Read("ddscat.par"), c.tuned) << c.radius;
    // The backup is compared with the input itself, so it must not gain the extra line break that
    // the rewritten file gets.
    EXPECT_EQ(Read("ddscat.par.bak"), c.par) << c.radius;
  }
}

// The labels written by the first run must be recognised by the second, which rewrites them to the
// same text. Only the end of the file grows: kPar ends in one line break, the first run leaves two
// and the second three, hence Tuned plus two more.
TEST_F(Runtune, TwoRunsAddTwoEmptyLinesAndBackUpTheFirstRun) {
  Write("ddscat.par", kPar);
  ASSERT_EQ(Run(RUNTUNE, {"0.15", "50"}).status, 0);
  const std::string first = Read("ddscat.par");
  ASSERT_EQ(Run(RUNTUNE, {"0.15", "50"}).status, 0);
  EXPECT_EQ(Read("ddscat.par.bak"), first);
  EXPECT_EQ(Read("ddscat.par"), Tuned("0.15", "50") + "\n\n");
}

// Arguments are judged before the file is opened: their messages come without the "Procesing" text
// that precedes the file errors. The radius is rejected at zero, below zero, in hexadecimal and as
// nan. A positive value can be refused too, as 1e300 shows.
TEST_F(Runtune, BadArgumentsOrParFilesTouchNothing) {
  const std::string folder = "<folder>";
  const struct {
    std::vector<std::string> args;
    std::string par;  // "<folder>": a folder in its place; empty: no file
    std::string output;
  } cases[] = {
      {{}, kPar, kUsage},
      {{"1"}, kPar, kUsage},
      {{"1", "2", "3"}, kPar, kUsage},
      {{"nan", "0.55"}, kPar, "Can't use 'nan' as the radius: a number above 0 (micrometres) is expected\n"},
      {{"abc", "0.55"}, kPar, "Can't use 'abc' as the radius: a number above 0 (micrometres) is expected\n"},
      {{"-1", "0.55"}, kPar, "Can't use '-1' as the radius: a number above 0 (micrometres) is expected\n"},
      {{"0", "0.55"}, kPar, "Can't use '0' as the radius: a number above 0 (micrometres) is expected\n"},
      {{"0x10", "0.55"}, kPar, "Can't use '0x10' as the radius: a number above 0 (micrometres) is expected\n"},
      {{"0.15", "1e300"}, kPar, "Can't use '1e300' as the wavelength: a number above 0 (micrometres) is expected\n"},
      {{"0.15", "0.55abc"}, kPar, "Can't use '0.55abc' as the wavelength: a number above 0 (micrometres) is expected\n"},
      {{"0.15", "inf"}, kPar, "Can't use 'inf' as the wavelength: a number above 0 (micrometres) is expected\n"},
      {{"0.15", "50"}, "", "Procesing 'ddscat.par' file...Can't read 'ddscat.par' file...\n"},
      {{"0.15", "50"}, folder, "Procesing 'ddscat.par' file...Can't read 'ddscat.par' file...\n"},
      {{"0.15", "50"}, "\n", "Procesing 'ddscat.par' file...Can't read 'ddscat.par' file: it has "
       "neither a wavelengths line nor a radius line, so it is no DDSCAT parameter file\n"},
      {{"0.15", "50"}, "some notes\n", "Procesing 'ddscat.par' file...Can't read 'ddscat.par' file: it has "
       "neither a wavelengths line nor a radius line, so it is no DDSCAT parameter file\n"},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty folder; otherwise the folder standing in for ddscat.par in
    // one case would block the file that the next case writes there.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // An older backup with known content, so that the snapshots also reveal a backup replaced
    // before the input was found unusable.
    Write("ddscat.par.bak", "precious\n");
    if (c.par == folder)
      std::filesystem::create_directory(Path("ddscat.par"));
    else if (!c.par.empty())
      Write("ddscat.par", c.par);
    const auto before = Snapshot(dir_);
    ProgramResult r = Run(RUNTUNE, c.args);
    EXPECT_EQ(r.status, 1) << c.output;
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(Snapshot(dir_), before) << c.output;
  }
}

TEST_F(Runtune, AFailedWriteLeavesTheParFileAndItsBackupAsTheyWere) {
  // Each fault with the message it gives; afterwards every file is as it was and no
  // temporary file is left.
  const struct {
    const char* name;
    bool unprivileged;
    // Sets up the files and the fault in the emptied folder. A reason returned here skips only
    // this case, not the ones after it.
    std::function<std::string(Runtune&)> spoil;  // returns why the fault cannot be made, or ""
    std::string output;
  } cases[] = {
      {"full disk", false,
       [](Runtune& t) {
         t.disk = std::make_unique<TinyFileSystem>(t.dir_, 16);
         if (!t.disk->failure().empty()) return t.disk->failure();
         t.Write("ddscat.par", kPar);
         t.Write("ddscat.par.bak", "precious\n");
         // Filling comes last, because the two files above need room on the same small disk.
         t.disk->Fill();
         return std::string();
       },
       "Procesing 'ddscat.par' file...Can't write to 'ddscat.par.bak' file...\n"},
      {"backup is a folder", false,
       [](Runtune& t) {
         t.Write("ddscat.par", kPar);
         std::filesystem::create_directory(t.Path("ddscat.par.bak"));
         return std::string();
       },
       "Procesing 'ddscat.par' file...Can't write to 'ddscat.par.bak' file...\n"},
      {"write-protected ddscat.par", true,
       [](Runtune& t) {
         t.Write("ddscat.par", kPar);
         t.Write("ddscat.par.bak", "precious\n");
         // Only the file is protected; the folder stays writable, so replacing the file by a
         // rename would succeed. The program is expected to refuse all the same, and to leave the
         // old backup as it was.
         std::filesystem::permissions(t.Path("ddscat.par"), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::group_read |
                                                                 std::filesystem::perms::others_read);
         GiveToNobody(t.dir_);
         return CannotRunUnprivileged();
       },
       "Procesing 'ddscat.par' file...Can't write to 'ddscat.par' file...\n"},
      {"read-only folder", true,
       [](Runtune& t) {
         t.Write("ddscat.par", kPar);
         t.Write("ddscat.par.bak", "precious\n");
         // Without write permission on the folder no new file can be created in it, although
         // ddscat.par.bak is there already. The failure is expected at the backup, the first file
         // to be written.
         std::filesystem::permissions(t.dir_, std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::owner_exec |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
         GiveToNobody(t.dir_);
         return CannotRunUnprivileged();
       },
       "Procesing 'ddscat.par' file...Can't write to 'ddscat.par.bak' file...\n"},
  };
  for (const auto& c : cases) {
    // The small file system of an earlier case goes first, so that the removal and recreation
    // below work on the plain folder.
    disk.reset();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    const std::string cannot = c.spoil(*this);
    if (!cannot.empty()) {
      std::printf("[ SKIPPED  ] %s: %s\n", c.name, cannot.c_str());
      skipped.push_back(c.name);
      continue;
    }
    auto before = Snapshot(dir_);
    // The entry named filler is left out on both sides, so the comparison covers just the
    // remaining files.
    before.erase("filler");
    // Permission bits do not stop a superuser, so the two permission faults would have no effect
    // if the tests ran as root without this switch.
    ProgramResult r = c.unprivileged ? RunUnprivileged(RUNTUNE, {"0.15", "50"})
                                     : Run(RUNTUNE, {"0.15", "50"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.output, c.output) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name << ": the system's reason on standard error";
    auto after = Snapshot(dir_);
    after.erase("filler");
    EXPECT_EQ(after, before) << c.name;
  }
  disk.reset();
  // Gives back the write permission taken by the read-only case; an ordinary user could not delete
  // the folder's contents without it.
  std::filesystem::permissions(dir_, std::filesystem::perms::all);
  // Skipping waits until here so that the faults that can be made are still tested. A failed
  // expectation above outweighs the skip in the result.
  if (!skipped.empty()) GTEST_SKIP() << skipped.size() << " fault(s) could not be made here";
}
