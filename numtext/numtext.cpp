#include "numtext/numtext.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdlib>

std::string FormatGeneral(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  std::string text(buffer);
  size_t e = text.find('e');
  if (e == std::string::npos) return text;
  // Widen the exponent to three digits: the files this suite writes have always carried them.
  size_t digits = text.size() - (e + 2);
  if (digits < 3) text.insert(e + 2, 3 - digits, '0');
  return text;
}

namespace {

// White space as the C locale has it, without the locale's lookup.
inline bool IsSpace(char c) { return c <= ' ' && (c == ' ' || (c >= '\t' && c <= '\r')); }

size_t SkipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// base 0 chooses the base from the prefix, as "%i" does.
size_t ScanInteger(std::string_view text, int base, long long limit, long long& value) {
  // The common word first: decimal, no leading zero (which would make it octal), at most nine
  // digits (so within any limit), without blanks or '+' before it.
  {
    size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    if (i < text.size() && text[i] >= '1' && text[i] <= '9') {
      const size_t start = i;
      long long magnitude = 0;
      while (i < text.size() && i - start < 10 && static_cast<unsigned>(text[i] - '0') < 10)
        magnitude = magnitude * 10 + (text[i++] - '0');
      if (i - start <= 9 && (i == text.size() || static_cast<unsigned>(text[i] - '0') >= 10)) {
        value = text[0] == '-' ? -magnitude : magnitude;
        return i;
      }
    }
  }
  size_t i = SkipBlanks(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (base == 0) {
    base = 10;
    if (i < text.size() && text[i] == '0') {
      base = 8;
      if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
          DigitValue(text[i + 2]) < 16) {
        base = 16;
        i += 2;
      }
    }
  }
  size_t start = i;
  // Saturate at limit + 1, the magnitude of the most negative value, without ever overflowing.
  const unsigned long long cap = static_cast<unsigned long long>(limit) + 1;
  // Up to safe, no digit can take the magnitude past cap: the test per digit is left for the
  // last digits of long numbers.
  const unsigned long long safe = base == 10 ? (cap - 9) / 10
                                 : base == 16 ? (cap - 15) / 16
                                              : (cap - 7) / 8;  // divisions by constants
  unsigned long long magnitude = 0;
  while (i < text.size() && DigitValue(text[i]) < base) {
    const unsigned digit = static_cast<unsigned>(DigitValue(text[i]));
    if (magnitude <= safe)
      magnitude = magnitude * base + digit;
    else
      magnitude = magnitude > (cap - digit) / base ? cap : magnitude * base + digit;
    ++i;
  }
  if (i == start) return 0;
  long long signed_value;
  if (negative)
    signed_value = magnitude >= cap ? -limit - 1 : -static_cast<long long>(magnitude);
  else
    signed_value = magnitude > static_cast<unsigned long long>(limit) ? limit
                                                                     : static_cast<long long>(magnitude);
  value = signed_value;
  return i;
}

}  // namespace

size_t ScanInt(std::string_view text, int& value) {
  long long v = 0;
  size_t used = ScanInteger(text, 0, INT_MAX, v);
  if (used) value = static_cast<int>(v);
  return used;
}

size_t ScanLong(std::string_view text, long& value) {
  long long v = 0;
  size_t used = ScanInteger(text, 0, LONG_MAX, v);
  if (used) value = static_cast<long>(v);
  return used;
}

size_t ScanDecimalInt(std::string_view text, int& value) {
  long long v = 0;
  size_t used = ScanInteger(text, 10, INT_MAX, v);
  if (used) value = static_cast<int>(v);
  return used;
}

size_t DecimalNumberLength(std::string_view text) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return 0;
  const size_t before_exponent = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) i = before_exponent;  // "1e" is the number 1 followed by a letter
  }
  return i;
}

std::vector<std::string_view> Words(std::string_view line, size_t count) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (words.size() < count) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i == line.size()) break;
    const size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

namespace {
// A word longer than the scanner's longest is no number anywhere: refused whole, never read in
// parts or as the number its first characters make.
bool Overlong(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t last = text.find_last_not_of(" \t\r\n");
  return first != std::string_view::npos && last - first + 1 > TextScanner::kLongestWord;
}
}  // namespace

bool IsDecimalNumber(std::string_view word) {
  return !word.empty() && !Overlong(word) && DecimalNumberLength(word) == word.size();
}

bool DecimalDouble(const std::string& word, double& value) {
  if (!IsDecimalNumber(word)) return false;
  value = std::strtod(word.c_str(), nullptr);
  return std::isfinite(value);
}

bool LooksNumeric(std::string_view word) {
  const size_t sign = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
  const size_t digit = sign < word.size() && word[sign] == '.' ? sign + 1 : sign;
  if (digit < word.size() && word[digit] >= '0' && word[digit] <= '9') return true;
  // nan and inf, in any case, with or without a sign: numbers that are not finite.
  std::string head(word.substr(sign, 3));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "nan" || head == "inf";
}

size_t ScanFloat(std::string_view text, float& value) {
  const size_t i = SkipBlanks(text);
  const size_t length = DecimalNumberLength(text.substr(i));
  if (length == 0) return 0;
  // from_chars rounds as strtof does (correctly) without copying the text; it takes no '+' and
  // reports a value beyond the float range, which strtof turns into an infinity or a zero.
  const char* first = text.data() + i;
  const char* last = first + length;
  const bool negative = *first == '-';
  if (*first == '+' || negative) ++first;
  float magnitude = 0;
  const auto result = std::from_chars(first, last, magnitude);
  if (result.ec == std::errc() && result.ptr == last) {
    value = negative ? -magnitude : magnitude;
  } else {
    const std::string copy(text.substr(i, length));
    value = std::strtof(copy.c_str(), nullptr);
  }
  return i + length;
}

float ReferenceScanFloatValue(std::string_view number) {
  const std::string copy(number);
  return std::strtof(copy.c_str(), nullptr);
}

namespace {
// Whether only white space follows position used of text.
bool OnlyBlanksFrom(std::string_view text, size_t used) {
  return used > 0 && SkipBlanks(text.substr(used)) == text.size() - used;
}
}  // namespace

bool WholeFloat(std::string_view text, float& value) {
  if (Overlong(text)) return false;
  float v = 0;
  const size_t used = ScanFloat(text, v);
  if (!OnlyBlanksFrom(text, used) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool WholeInt(std::string_view text, int& value) {
  if (Overlong(text)) return false;
  long long v = 0;
  // Read against the long long range, so that a value beyond int shows instead of saturating.
  const size_t used = ScanInteger(text, 0, LLONG_MAX, v);
  if (!OnlyBlanksFrom(text, used) || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

float LeadingFloat(std::string_view text) {
  float value = 0.0f;
  ScanFloat(text, value);
  return value;
}

bool ReadLine(std::FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(file)) != EOF) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  return false;
}

bool TextScanner::Refill() {
  if (eof_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);  // a word longer than the buffer
  const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
  if (got == 0) eof_ = true;
  end_ += got;
  return got > 0;
}

std::string_view TextScanner::PeekWord() {
  // White space first, counting the line breaks.
  while (true) {
    while (pos_ < end_ && IsSpace(buf_[pos_])) {
      if (buf_[pos_] == '\n') ++lines_;
      ++pos_;
    }
    if (pos_ < end_ || !Refill()) break;
  }
  token_line_ = lines_ + 1;
  // A number is far shorter than this; the cap keeps a long word from being held whole.
  size_t length = 0;
  while (true) {
    const size_t limit = std::min(end_ - pos_, kLongestWord);
    const char* word = buf_.data() + pos_;
    while (length < limit && !IsSpace(word[length])) ++length;
    if (pos_ + length < end_ || length == kLongestWord || !Refill()) break;
  }
  // A word that goes on past the cap is no number: it is refused whole, never read in parts.
  if (length == kLongestWord && pos_ + length == end_) Refill();
  overlong_ = length == kLongestWord && pos_ + length < end_ && !IsSpace(buf_[pos_ + length]);
  return std::string_view(buf_.data() + pos_, length);
}

template <typename T, typename Scan>
bool TextScanner::ReadWith(T& value, Scan scan) {
  const std::string_view word = PeekWord();
  ended_ = word.empty();
  // A number is read whole: "2.5" is no integer, "0.55abc" no number.
  T read{};
  failed_ = word.empty() || overlong_ || scan(word, read) != word.size();
  if (failed_) {
    last_token_.assign(word);
    if (overlong_) last_token_ += "...";
    return false;
  }
  last_start_ = pos_;
  last_length_ = word.size();
  pos_ += word.size();
  value = read;
  return true;
}

bool TextScanner::ReadInt(int& value) { return ReadWith(value, ScanInt); }
bool TextScanner::ReadDecimalInt(int& value) { return ReadWith(value, ScanDecimalInt); }
bool TextScanner::ReadLong(long& value) { return ReadWith(value, ScanLong); }
bool TextScanner::ReadFloat(float& value) { return ReadWith(value, ScanFloat); }

bool TextScanner::AtEnd() { return PeekWord().empty(); }

bool TextScanner::SkipWord() {
  const std::string_view word = PeekWord();
  if (word.empty()) return false;
  pos_ += word.size();
  // The rest of an overlong word too.
  while (overlong_) {
    while (pos_ < end_ && !IsSpace(buf_[pos_])) ++pos_;
    if (pos_ < end_ || !Refill()) break;
  }
  return true;
}

int CharScanner::Next() {
  int c;
  if (!pushed_.empty()) {
    c = static_cast<unsigned char>(pushed_.back());
    pushed_.pop_back();
  } else {
    c = std::getc(file_);
  }
  if (c == '\n') ++lines_;
  return c;
}

void CharScanner::PushBack(std::string_view text) {
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == '\n') --lines_;
    pushed_.push_back(text[i]);
  }
}

std::string CharScanner::Token() {
  int c;
  do c = Next();
  while (c != EOF && IsSpace(static_cast<char>(c)));
  token_line_ = lines_ + 1;
  std::string token;
  // The whole word, however long: ReadWith refuses one longer than TextScanner::kLongestWord.
  while (c != EOF && !IsSpace(static_cast<char>(c))) {
    token.push_back(static_cast<char>(c));
    c = Next();
  }
  if (c != EOF) PushBack(std::string(1, static_cast<char>(c)));
  return token;
}

template <typename T, typename Scan>
bool CharScanner::ReadWith(T& value, Scan scan) {
  std::string token = Token();
  // A number is read whole: "2.5" is no integer, "0.55abc" no number; a word longer than
  // TextScanner::kLongestWord is none.
  T read{};
  const bool whole = !token.empty() && token.size() <= TextScanner::kLongestWord &&
                     scan(token, read) == token.size();
  ended_ = token.empty();
  last_token_ = token.size() > TextScanner::kLongestWord ? token.substr(0, TextScanner::kLongestWord) + "..." : token;
  if (!whole) {
    PushBack(token);
    return false;
  }
  value = read;
  return true;
}

bool CharScanner::ReadInt(int& value) { return ReadWith(value, ScanInt); }
bool CharScanner::ReadDecimalInt(int& value) { return ReadWith(value, ScanDecimalInt); }
bool CharScanner::ReadLong(long& value) { return ReadWith(value, ScanLong); }
bool CharScanner::ReadFloat(float& value) { return ReadWith(value, ScanFloat); }

bool CharScanner::AtEnd() {
  std::string token = Token();
  PushBack(token);
  return token.empty();
}

std::string FormatShortest(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string ShortestDouble(double value) {
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

bool WholeDecimalInt(std::string_view text, int& value) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  const size_t digit = first + (text[first] == '-' || text[first] == '+' ? 1 : 0);
  if (digit + 1 < text.size() && text[digit] == '0' && std::isalnum(static_cast<unsigned char>(text[digit + 1])))
    return false;
  return WholeInt(text, value);
}

std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  size_t start = text.find('\n');
  while (start != std::string::npos && start + 1 < text.size()) {
    const size_t end = text.find('\n', start + 1);
    const std::string line = text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    rows.emplace_back();
    size_t from = 0;
    for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
      rows.back().push_back(line.substr(from, comma - from));
    rows.back().push_back(line.substr(from));
    start = end;
  }
  return rows;
}
