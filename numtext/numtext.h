// Number text shared by every program: the general number notation and the reading rules.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// "%g" with six significant digits and an exponent of at least three digits (1.5e-005, 1e+006);
// infinities are written inf and -inf, not-a-number nan.
std::string FormatGeneral(double value);

// Reads an integer at the start of text (blanks skipped) like "%i": sign, decimal, octal after a
// leading 0, hexadecimal after 0x. Values beyond the int range saturate. Returns the number of
// characters consumed, 0 when no number stands there.
size_t ScanInt(std::string_view text, int& value);
size_t ScanLong(std::string_view text, long& value);

// The same for a plain decimal integer (no base prefixes), like atoi.
size_t ScanDecimalInt(std::string_view text, int& value);

// Reads a floating-point number at the start of text (blanks skipped) like "%f": the decimal
// value rounded once to single precision. Returns the characters consumed, 0 when none.
size_t ScanFloat(std::string_view text, float& value);

// The leading number of text, or 0 when it does not begin with one (like atof, in float).
float LeadingFloat(std::string_view text);

// Reads one line of any length without its line break. Returns true when the line ended with a
// line break, false when the end of the file came first (line then holds the text before it).
bool ReadLine(std::FILE* file, std::string& line);

// Reads white-space separated numbers from a text file with the rules above. A failed read leaves
// the value unchanged and the offending text unread.
class TextScanner {
 public:
  explicit TextScanner(std::FILE* file) : file_(file) {}
  bool ReadInt(int& value);
  bool ReadDecimalInt(int& value);  // no base prefixes, as a C++ stream reads an int
  bool ReadLong(long& value);
  bool ReadFloat(float& value);
  // True once only white space is left.
  bool AtEnd();

 private:
  int Next();
  void PushBack(std::string_view text);
  std::string Token();
  template <typename T, typename Scan>
  bool ReadWith(T& value, Scan scan);

  std::FILE* file_;
  std::string pushed_;  // characters given back, last one read first
};

// Opens a file for reading like fopen, but refuses a folder (which fopen would open on Linux).
std::FILE* OpenForReading(const char* name, const char* mode = "r");

// Opens in_name for reading and out_name for writing (emptied). When either fails, prints its
// failure line, closes what was opened and returns false.
bool OpenInAndOut(const char* in_name, const char* in_failure, const char* out_name,
                  const char* out_failure, std::FILE*& in, std::FILE*& out);

// Closes a file written by the caller; false when anything failed on the way (disk full, ...).
bool CloseWritten(std::FILE* file);

// Runs a program's body; memory that runs out outside the announced allocations, or any other
// exception, ends the program with a message and status 1 instead of an abort.
int RunGuarded(int (*body)(int argc, char** argv), int argc, char** argv);
