// qsweep's consoles: the output of qmatgen's stages sent to a log or a private temporary file,
// and the last line of such a console (the message of the stage that failed).
#pragma once

#include <string>

// Sends standard output and standard error to an open file for the life of the object (qmatgen's
// stages print their console and their warnings; a sweep keeps them in a log).
class ConsoleTo {
 public:
  explicit ConsoleTo(int fd);
  // Appended to the log at path (a file of the sweep's own folder).
  explicit ConsoleTo(const std::string& path);
  ~ConsoleTo();
  ConsoleTo(const ConsoleTo&) = delete;
  ConsoleTo& operator=(const ConsoleTo&) = delete;

 private:
  void Redirect(int fd);
  int saved_[2] = {-1, -1};
  int owned_ = -1;
};

// The last line of a console that holds text.
std::string LastLineOf(std::string text);
// The same of a log file.
std::string LastLine(const std::string& path);

// Runs a stage with its console in a private temporary file (created anew, never a name another
// user could have put in place); status gets its result, the return value its last line.
template <typename Stage>
std::string Quietly(Stage stage, int& status);

// Writes a file of the sweep whole under a temporary name and moves it into place; false after
// "qsweep: can't write to ..." and the system's reason.
bool WriteSweepText(const std::string& path, const std::string& text);

// The program that SweepFail names (qsweep unless another program runs the sweep's stages).
void SetFailingProgram(const char* program);

// qsweep's failure: the message on standard output after "qsweep: ", and status 1.
int SweepFail(const std::string& message);

// A temporary file for a console: its descriptor, or -1; FinishTemporaryConsole reads it back
// and closes it.
int StartTemporaryConsole(void** handle);
std::string FinishTemporaryConsole(void* handle);

template <typename Stage>
std::string Quietly(Stage stage, int& status) {
  void* handle = nullptr;
  const int fd = StartTemporaryConsole(&handle);
  if (fd < 0) {
    status = 1;
    return "no temporary file for its messages";
  }
  {
    ConsoleTo quiet(fd);
    status = stage();
  }
  return FinishTemporaryConsole(handle);
}
