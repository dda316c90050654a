// numtext/: number text: the general notation and the reading rules.
// Number text shared by every program: the general number notation and the reading rules.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// "%g" with six significant digits and an exponent of at least three digits (1.5e-005, 1e+006);
// infinities are written inf and -inf, not-a-number nan.
std::string FormatGeneral(double value);
// The shortest decimal text that reads back as the float value (0.1234561f and 0.1234564f stay
// apart; 0.5f is "0.5").
std::string FormatShortest(float value);
// The shortest decimal that reads back as the same double (0.030215691985, not 0.030215691985000001).
std::string ShortestDouble(double value);

// Reads an integer at the start of text (blanks skipped) like "%i": sign, decimal, octal after a
// leading 0, hexadecimal after 0x. Values beyond the int range saturate. Returns the number of
// characters consumed, 0 when no number stands there.
size_t ScanInt(std::string_view text, int& value);
size_t ScanLong(std::string_view text, long& value);

// The same for a plain decimal integer (no base prefixes), like atoi.
size_t ScanDecimalInt(std::string_view text, int& value);

// The length of a decimal number at the very start of text: an optional sign, digits with an
// optional decimal point, an optional exponent. 0 when none stands there. Hexadecimal, "nan"
// and "inf" are no decimal numbers.
size_t DecimalNumberLength(std::string_view text);

// The first count white-space separated words of a line (fewer when it holds fewer).
std::vector<std::string_view> Words(std::string_view line, size_t count);

// The rows of a CSV text after its heading line, each split at its commas (no quoting: the
// suite's CSV files hold numbers and plain names).
std::vector<std::vector<std::string>> CsvRows(const std::string& text);

// Whether a word is a decimal number from its first to its last character.
bool IsDecimalNumber(std::string_view word);

// Whether a word is one decimal number (IsDecimalNumber) whose value is finite in double
// precision; value gets it then.
bool DecimalDouble(const std::string& word, double& value);

// Whether a word starts like a number (a digit, after an optional sign and point; or nan or inf):
// such a word is meant as a number and must be read whole, never passed over as a comment.
bool LooksNumeric(std::string_view word);

// Reads a decimal number at the start of text (blanks skipped): its value rounded once to single
// precision (a value beyond the float range reads as an infinity). Returns the characters
// consumed, 0 when none.
size_t ScanFloat(std::string_view text, float& value);

// The value strtof gives a decimal number: the reference of ScanFloat's tests.
float ReferenceScanFloatValue(std::string_view number);

// Whether text, but for white space around it, is one decimal number whose value is finite in
// single precision; value gets it then.
bool WholeFloat(std::string_view text, float& value);

// Whether text, but for white space around it, is one integer in the "%i" forms (decimal, octal
// after 0, hexadecimal after 0x) within the int range; value gets it then.
bool WholeInt(std::string_view text, int& value);

// The same for options of our own, in decimal only: 010 and 0x10 are refused, not read as 8 and 16.
bool WholeDecimalInt(std::string_view text, int& value);

// The leading number of text, or 0 when it does not begin with one (like atof, in float).
float LeadingFloat(std::string_view text);

// Reads one line of any length without its line break. Returns true when the line ended with a
// line break, false when the end of the file came first (line then holds the text before it).
bool ReadLine(std::FILE* file, std::string& line);

// Reads white-space separated numbers from a text file with the rules above; a number must fill
// its word ("2.5" is no integer). A failed read leaves the value unchanged and the word unread.
// It reads the file in blocks of buffer bytes (a word may cross a block's end).
class TextScanner {
 public:
  explicit TextScanner(std::FILE* file, size_t buffer = 1 << 16) : file_(file), buf_(buffer < 16 ? 16 : buffer) {}
  bool ReadInt(int& value);
  bool ReadDecimalInt(int& value);  // no base prefixes, as a C++ stream reads an int
  bool ReadLong(long& value);
  bool ReadFloat(float& value);
  // True once only white space is left.
  bool AtEnd();
  // Passes over the next word, whatever it is; false at the end of the file.
  bool SkipWord();
  // Words longer than this are no numbers (they are refused whole, not read in parts).
  static constexpr size_t kLongestWord = 512;
  // Whether the last failed read found the end of the file rather than text that is no number.
  bool ended() const { return ended_; }
  // The line (from 1) on which the last read word began.
  long line() const { return token_line_; }
  // The last word read, whether it was a number or not (for messages); valid until the next read.
  std::string token() const { return failed_ ? last_token_ : std::string(buf_.data() + last_start_, last_length_); }

 private:
  bool Refill();
  std::string_view PeekWord();
  template <typename T, typename Scan>
  bool ReadWith(T& value, Scan scan);

  std::FILE* file_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;  // the unread bytes of the buffer
  bool eof_ = false;
  long lines_ = 0;            // line breaks passed so far
  long token_line_ = 1;
  bool ended_ = false;
  bool failed_ = false;
  bool overlong_ = false;  // the word peeked goes on past kLongestWord
  size_t last_start_ = 0, last_length_ = 0;  // the last word read, in the buffer
  std::string last_token_;                   // the last word a read failed at
};

// The same reader a character at a time: the straightforward reference of TextScanner's tests.
class CharScanner {
 public:
  explicit CharScanner(std::FILE* file) : file_(file) {}
  bool ReadInt(int& value);
  bool ReadDecimalInt(int& value);
  bool ReadLong(long& value);
  bool ReadFloat(float& value);
  bool AtEnd();
  bool ended() const { return ended_; }
  long line() const { return token_line_; }
  const std::string& token() const { return last_token_; }

 private:
  int Next();
  void PushBack(std::string_view text);
  std::string Token();
  template <typename T, typename Scan>
  bool ReadWith(T& value, Scan scan);

  std::FILE* file_;
  std::string pushed_;  // characters given back, last one read first
  long lines_ = 0;      // line breaks consumed so far
  long token_line_ = 1;
  bool ended_ = false;
  std::string last_token_;
};
