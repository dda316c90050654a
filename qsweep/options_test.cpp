#include "qsweep/options.h"

#include <gtest/gtest.h>

#include "engine/ddscat/ddscat.h"

TEST(SweepArgs, GoodCommandLines) {
  SweepOptions o;
  std::string error;
  ASSERT_TRUE(ParseSweepArgs({"--potentials", "0,0.5,-1", "--radii", "0.02,4e-2", "--wavelengths",
                              "0.4 0.7 4 INV", "--jobs", "3", "--out", "s", "--resume",
                              "--ddscat", "ddscat", "--model", "drude"},
                             o, error))
      << error;
  EXPECT_EQ(o.potentials, (std::vector<float>{0, 0.5f, -1}));
  EXPECT_EQ(o.radii, (std::vector<float>{0.02f, 0.04f}));
  EXPECT_TRUE(o.has_wavelengths);
  EXPECT_EQ(o.wavelengths.count, 4);
  EXPECT_EQ(o.wavelengths.how, "INV");
  EXPECT_EQ(o.jobs, 3);
  EXPECT_EQ(o.out, "s");
  EXPECT_TRUE(o.resume);
  EXPECT_EQ(o.model, "drude");
  // Where the carriers sit and DDSCAT's prescription, in any case; the grids.
  ASSERT_TRUE(ParseSweepArgs({"--carriers", "Sheet", "--polarizability", "fltrcd", "--tolerance", "1e-6", "--grids",
                              "16,24,48"},
                             o, error))
      << error;
  EXPECT_EQ(o.carriers, "sheet");
  EXPECT_EQ(o.polarizability, "FLTRCD");
  EXPECT_EQ(o.tolerance, "1e-06");
  EXPECT_EQ(o.grids, (std::vector<int>{16, 24, 48}));
}

TEST(SweepArgs, BadCommandLinesNameTheOptionAndTheValue) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--radius", "1"}, "unknown option '--radius' (qsweep --help lists them)"},
      {{"--potentials"}, "--potentials needs a value"},
      {{"--potentials", ""}, "--potentials got '': a comma-separated list of numbers (volts) is expected"},
      {{"--potentials", "0,,1"}, "--potentials got '0,,1': a comma-separated list of numbers (volts) is expected"},
      {{"--potentials", "one"}, "--potentials got 'one': a comma-separated list of numbers (volts) is expected"},
      {{"--radii", "0.02,0"}, "--radii got '0.02,0': every radius must be above 0"},
      {{"--radii", "-1"}, "--radii got '-1': every radius must be above 0"},
      {{"--potentials", "1,1,0,-0"}, "--potentials got '1,1,0,-0': the potential 1 appears twice (0 and -0 are one)"},
      {{"--potentials", "0,2,-0"}, "--potentials got '0,2,-0': the potential 0 appears twice (0 and -0 are one)"},
      {{"--potentials", "0.5,5e-1"}, "--potentials got '0.5,5e-1': the potential 0.5 appears twice (0 and -0 are one)"},
      {{"--radii", "0.02,0.03,0.020"}, "--radii got '0.02,0.03,0.020': the radius 0.02 appears twice"},
      {{"--radii", "0." + std::string(600, '0') + "2"},
       "--radii got '0." + std::string(600, '0') + "2': a comma-separated list of radii in um is expected"},
      {{"--wavelengths", "0.4 0.7 0 LIN"},
       "--wavelengths got '0.4 0.7 0 LIN': \"FIRST LAST COUNT LIN|INV|LOG\" is expected, wavelengths and count above 0"},
      {{"--wavelengths", "0.4 0.7 4 TAB"},
       "--wavelengths got '0.4 0.7 4 TAB': \"FIRST LAST COUNT LIN|INV|LOG\" is expected, wavelengths and count above 0"},
      {{"--wavelengths", "0 0.7 4 LIN"},
       "--wavelengths got '0 0.7 4 LIN': \"FIRST LAST COUNT LIN|INV|LOG\" is expected, wavelengths and count above 0"},
      {{"--wavelengths", "0.4 0 3 LIN"},
       "--wavelengths got '0.4 0 3 LIN': \"FIRST LAST COUNT LIN|INV|LOG\" is expected, wavelengths and count above 0"},
      {{"--potentials", "-"}, "--potentials got '-': a comma-separated list of numbers (volts) is expected"},
      {{"--potentials", "0,e5"}, "--potentials got '0,e5': a comma-separated list of numbers (volts) is expected"},
      {{"--radii", "."}, "--radii got '.': a comma-separated list of radii in um is expected"},
      {{"--radii", "+"}, "--radii got '+': a comma-separated list of radii in um is expected"},
      {{"--jobs", "0"}, "--jobs got '0': a whole number 1 or more is expected"},
      {{"--jobs", "2.5"}, "--jobs got '2.5': a whole number 1 or more is expected"},
      {{"--jobs", "010"}, "--jobs got '010': a whole number 1 or more is expected"},
      {{"--max-jobs", "0x10"}, "--max-jobs got '0x10': a whole number 1 or more is expected"},
      {{"--max-jobs", "0"}, "--max-jobs got '0': a whole number 1 or more is expected"},
      {{"--model", "mie"}, "--model got 'mie': drude, original or specified (the same as original) is expected"},
      {{"--out", ""}, "--out got '': a path is expected"},
      {{"--carriers", "surface"}, "--carriers got 'surface': sheet, layer or volume is expected"},
      {{"--polarizability", "CLDR"}, "--polarizability got 'CLDR': GKDLDR, LATTDR, FLTRCD or (with --engine adda) IGT_SO is expected"},
      {{"--tolerance", "1"}, "--tolerance got '1': a number from 1e-12 to 0.1 is expected"},
      {{"--tolerance", "1e-5x"}, "--tolerance got '1e-5x': a number from 1e-12 to 0.1 is expected"},
      {{"--grid-plot", "-16"}, "--grid-plot got '-16': a wavelength above 0 (um) is expected"},
      {{"--grids", "8.0,12"}, "--grids got '8.0,12': two or more whole grid edges (4..1290), increasing, comma-separated, are expected"},
      {{"--grids", "8,12,"}, "--grids got '8,12,': two or more whole grid edges (4..1290), increasing, comma-separated, are expected"},
      {{"--refit", "g", "--use-grids", "+8,12"}, "--use-grids got '+8,12': two or more whole grid edges (4..1290), increasing, comma-separated, are expected"},
      {{"--refit", "g", "--use-grids", "08,12"}, "--use-grids got '08,12': two or more whole grid edges (4..1290), increasing, comma-separated, are expected"},
      // An option that qualifies another is refused without it.
      {{"--use-grids", "8,12"}, "--use-grids chooses the grids of a refit: give it with --refit DIR"},
      {{"--adda", "/usr/bin/adda"}, "--adda names ADDA's executable: give it with --engine adda"},
      {{"--engine", "ddscat", "--adda", "adda"}, "--adda names ADDA's executable: give it with --engine adda"},
      {{"--grid-plot", "16"}, "--grid-plot sets the wavelength of a grids sweep's convergence plot: give it with --grids (or --refit DIR)"},
  };
  for (const auto& c : cases) {
    SweepOptions o;
    std::string error;
    EXPECT_FALSE(ParseSweepArgs(c.args, o, error)) << c.args[0];
    EXPECT_EQ(error, c.error);
  }
}

TEST(SweepArgs, OrientationsAreThreeAngleRangesWithCountsWithinTheBound) {
  std::vector<float> v;
  ASSERT_TRUE(ParseOrientations("0 360 4 0 180 5 0 360 4", v));
  EXPECT_EQ(v, (std::vector<float>{0, 360, 4, 0, 180, 5, 0, 360, 4}));
  EXPECT_EQ(OrientationLines(v),
            (std::vector<std::string>{"0 360 4 = BETAMI, BETAMX, NBETA  (beta=rotation around a1)",
                                      "0 180 5 = THETMI, THETMX, NTHETA (theta=angle between a1 and k)",
                                      "0 360 4 = PHIMIN, PHIMAX, NPHI (phi=rotation angle of a1 around k)"}));
  for (const char* bad : {"0 360 4 0 180 5 0 360", "0 360 4 0 190 5 0 360 4", "0 360 0 0 180 5 0 360 4",
                          "0 360 2.5 0 180 5 0 360 4", "90 0 4 0 180 5 0 360 4", "0 360 100 0 180 101 0 360 1", "0 360 101 0 0 1 0 0 1",
                          "0 360 4 0 180 5 0 360 4 7", "-1 360 4 0 180 5 0 360 4", "0 nan 4 0 180 5 0 360 4"})
    EXPECT_FALSE(ParseOrientations(bad, v)) << bad;
  EXPECT_TRUE(ParseOrientations("0 360 100 0 180 100 0 0 1", v));  // 10,000: the most
}
