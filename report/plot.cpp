/*
 * Turns the finished jobs of a sweep into gnuplot commands and runs gnuplot on them to get an SVG.
 * GnuplotScript gathers the distinct radii and potentials first, since their counts fix the
 * picture's size and layout before any curve is written. Gnuplot reads the curves from CSV files
 * named relative to its folder, so the script has to be run there. DrawPlot hands GnuplotScript to
 * DrawSvg as a callback, because the temporary SVG name exists only once DrawSvg has set up its
 * output.
 */
#include "report/plot.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "process/child.h"

std::string GnuplotScript(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes,
                          const std::string& output, bool theory) {
  // The radii and potentials as the CSV writes them, so that the comparisons match exactly.
  std::vector<std::string> radii;
  // Kept as floats and compared exactly with the jobs' own values; they become text only when a
  // curve is written.
  std::vector<float> potentials;
  for (size_t i = 0; i < jobs.size() && i < outcomes.size(); ++i) {
    // A job that is not done or has no rows adds neither a radius nor a potential, as it would
    // have no point to plot.
    if (!outcomes[i].done || outcomes[i].rows.empty()) continue;
    const std::string& aeff = outcomes[i].rows.front().aeff;
    bool known = false;
    for (const std::string& r : radii) known |= r == aeff;
    if (!known) radii.push_back(aeff);
    bool seen = false;
    for (float u : potentials) seen |= u == jobs[i].potential;
    if (!seen) potentials.push_back(jobs[i].potential);
  }
  // With no radius at all the layout still needs one row, and the picture a height above 0.
  const int panels = radii.empty() ? 1 : static_cast<int>(radii.size());
  // Beside each radius's spectra, what the charge changes (differences.csv), when it is there:
  // the radii whose rows it holds (a panel without a point would stop gnuplot).
  std::vector<std::string> changed;
  {
    std::istringstream rows(DifferencesCsv(jobs, outcomes));
    std::string line;
    std::getline(rows, line);
    while (std::getline(rows, line)) {
      // The radius is the second field: in "0.5,0.02,0.6" the first comma is at 3, so from is 4
      // and the text up to the next comma is "0.02".
      const size_t from = line.find(',') + 1;
      const std::string aeff = line.substr(from, line.find(',', from) - from);
      if (std::find(changed.begin(), changed.end(), aeff) == changed.end()) changed.push_back(aeff);
    }
  }
  const int columns = changed.empty() ? 1 : 2;
  std::string gp =
      "# Q_ext against wavelength: one curve per potential, one panel per radius; beside it the\n"
      "# relative change of Q_ext against the 0 V job (differences.csv), where there is one.\n"
      "# Edit and re-run in this folder: gnuplot spectra.gp\n"
      "set terminal svg size " + std::to_string(720 * columns) + "," + std::to_string(360 * panels) +
      " dynamic enhanced font 'sans,12'\n"
      "set output '" + output + "'\n"
      "set datafile separator ','\n"
      "set key outside right top\n"
      "set xlabel 'wavelength (µm)'\n"
      "# The wavenumber along the top, below the title.\n"
      "set link x2 via 1e4/x inverse 1e4/x\n"
      "set x2label 'wavenumber (cm^{-1})'\n"
      "set x2tics format '%.0f'\n"
      "set tmargin 6\n"
      "set grid\n"
      "set multiplot layout " + std::to_string(panels) + "," + std::to_string(columns) + "\n";
  for (const std::string& aeff : radii) {
    const std::string radius = FormatGeneral(std::strtod(aeff.c_str(), nullptr));
    gp += "set title 'a_{eff} = " + radius + " µm'\nset ylabel 'Q_{ext}'\nplot ";
    for (size_t k = 0; k < potentials.size(); ++k) {
      const std::string u = FormatShortest(potentials[k]);
      // "every ::1" skips the CSV's heading. A row of another potential or radius gives 1/0, which
      // gnuplot treats as an undefined point and leaves out, so one file serves all the curves.
      // The radius goes in as the CSV's own text, not as the title's reformatted number.
      gp += std::string(k ? ", \\\n     " : "") + "'spectra.csv' every ::1 using 3:(($1 == " + u +
            " && $2 == " + aeff + ") ? $4 : 1/0) with linespoints title 'U = " + u + " V'";
      if (theory)
        gp += ", \\\n     'theory/spectra.csv' every ::1 using 3:(($1 == " + u + " && $2 == " + aeff +
              ") ? $4 : 1/0) with lines dt 2 title 'theory, " + u + " V'";
    }
    gp += "\n";
    if (columns == 1) continue;
    // The layout fills row by row, so a radius without differences must still use up its
    // right-hand cell; otherwise the next radius's spectra would land there and later panels would
    // shift.
    if (std::find(changed.begin(), changed.end(), aeff) == changed.end()) {
      gp += "set multiplot next\n";
      continue;
    }
    gp += "set title 'a_{eff} = " + radius + " µm: (Q_{ext}(U) - Q_{ext}(0 V)) / Q_{ext}(0 V)'\n"
          "set ylabel 'relative change of Q_{ext}'\nplot ";
    // The separator can't depend on k as in the loop above: with 0 V skipped at k = 0, the plot
    // command would start with a comma.
    bool first = true;
    for (size_t k = 0; k < potentials.size(); ++k) {
      if (potentials[k] == 0.0f) continue;
      const std::string u = FormatShortest(potentials[k]);
      gp += std::string(first ? "" : ", \\\n     ") + "'differences.csv' every ::1 using 3:(($1 == " + u +
            " && $2 == " + aeff + ") ? $7 : 1/0) with linespoints title 'U = " + u + " V'";
      if (theory)
        gp += ", \\\n     'theory/differences.csv' every ::1 using 3:(($1 == " + u + " && $2 == " + aeff +
              ") ? $7 : 1/0) with lines dt 2 title 'theory, " + u + " V'";
      first = false;
    }
    gp += "\n";
  }
  gp += "unset multiplot\n";
  return gp;
}

bool DrawSvg(const std::string& dir, const std::string& name,
             const std::function<std::string(const std::string& svg_name)>& script_for) {
  const std::string gnuplot = FindExecutable("gnuplot");
  if (gnuplot.empty()) {
    std::printf("No gnuplot here (Debian: apt-get install gnuplot-nox): draw the plot with "
                "'gnuplot %s.gp' in %s\n", name.c_str(), dir.c_str());
    return false;
  }
  namespace fs = std::filesystem;
  // Both lie in dir, because gnuplot is started there and gets bare file names. The drawing script
  // is never committed; it serves this one run.
  PendingOutput svg(dir + "/" + name + ".svg"), script(dir + "/." + name + "-draw.gp");
  const std::string svg_name = fs::path(svg.temp_path()).filename().string();
  std::string drawn;
  bool complete = false;
  if (svg.ok() && WritePendingText(script, script_for(svg_name))) {
    const pid_t pid = StartChild(gnuplot, {fs::path(script.temp_path()).filename().string()}, dir, nullptr);
    int status = 0;
    // pid is tested first because waitpid on -1 would wait for any child. The picture is then read
    // back and must hold the closing svg tag, which gnuplot writes last.
    complete = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               ReadWholeFile(svg.temp_path().c_str(), drawn) && drawn.find("</svg>") != std::string::npos;
  }
  if (!complete || !svg.Commit()) {
    std::printf("gnuplot failed on %s/%s.gp (or the disk is full): %s.svg not written\n", dir.c_str(), name.c_str(),
                name.c_str());
    return false;
  }
  return true;
}

bool DrawPlot(const std::string& dir, const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes,
              bool theory) {
  return DrawSvg(dir, "spectra", [&](const std::string& svg) { return GnuplotScript(jobs, outcomes, svg, theory); });
}
