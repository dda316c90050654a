#include "engine/ddscat/pol.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "fileio/fileio.h"

namespace {

// A cursor over the file's bytes that reads the native numbers WRITEPOL wrote, one after another.
class Bytes {
 public:
  Bytes(const std::string& data, int word) : data_(data), word_(word) {}
  template <typename T>
  T Plain() {
    T value{};
    std::memcpy(&value, data_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  double Real() {
    if (word_ == 4) return static_cast<double>(Plain<float>());
    return Plain<double>();
  }
  std::complex<double> Complex() {
    const double re = Real();
    return {re, Real()};
  }

 private:
  const std::string& data_;
  int word_;
  size_t at_ = 0;
};

}  // namespace

std::string ReadPolFile(const std::string& path, PolFile& pol) {
  pol = PolFile();
  std::string data;
  if (!ReadWholeFile(path.c_str(), data)) return "can't read it";
  constexpr size_t kHeader = 12 * sizeof(int32_t);
  if (data.size() < kHeader) return "it is shorter than the header of DDSCAT's polarization file";
  int32_t head[12];
  std::memcpy(head, data.data(), kHeader);
  const int word = head[0];
  const int64_t nat = head[1];
  if (word != 4 && word != 8) return "its word length " + std::to_string(word) + " is neither 4 nor 8 bytes";
  if (nat < 1 || head[2] < 0 || head[2] > 2) return "its header is not that of DDSCAT's polarization file";
  const uint64_t w = static_cast<uint64_t>(word), n = static_cast<uint64_t>(nat);
  const uint64_t expected = kHeader + 12 * n + 4 + 15 * w + 6 * n + 12 * w + 18 * n * w + (head[2] == 2 ? 3 * n * w : 0);
  if (data.size() != expected)
    return "it holds " + std::to_string(data.size()) + " bytes where " + std::to_string(nat) + " dipoles in " +
           std::to_string(word * 8) + "-bit reals make " + std::to_string(expected) + " (cut short, or not of this layout)";
  pol.word = word, pol.aniso = head[2];
  for (int i = 0; i < 6; ++i) pol.bounds[i] = head[3 + i];
  for (int i = 0; i < 3; ++i) pol.grid[i] = head[9 + i];
  Bytes bytes(data, word);
  for (int i = 0; i < 12; ++i) bytes.Plain<int32_t>();
  pol.positions.resize(n);
  for (int a = 0; a < 3; ++a)
    for (auto& p : pol.positions) p[a] = bytes.Plain<int32_t>();
  pol.periodic = bytes.Plain<int32_t>();
  pol.periods[0] = bytes.Real(), pol.periods[1] = bytes.Real(), pol.gamma = bytes.Real();
  for (auto* v : {&pol.a1, &pol.a2, &pol.spacing, &pol.offset})
    for (double& x : *v) x = bytes.Real();
  pol.materials.resize(n);
  for (int a = 0; a < 3; ++a)
    for (auto& m : pol.materials) m[a] = bytes.Plain<int16_t>();
  pol.ambient = bytes.Real(), pol.wavelength = bytes.Real(), pol.aeff = bytes.Real();
  for (double& x : pol.kd) x = bytes.Real();
  for (auto& e : pol.e0) e = bytes.Complex();
  for (auto* v : {&pol.polarization, &pol.diagonal, &pol.off_diagonal}) {
    v->resize(n);
    for (int a = 0; a < 3; ++a)
      for (auto& x : *v) x[a] = bytes.Complex();
  }
  if (pol.aniso == 2) {
    pol.frames.resize(n);
    for (int a = 0; a < 3; ++a)
      for (auto& f : pol.frames) f[a] = bytes.Real();
  }
  // Every dipole inside the bounds the header gives, every number finite.
  for (const auto& p : pol.positions)
    for (int a = 0; a < 3; ++a)
      if (p[a] < pol.bounds[2 * a] || p[a] > pol.bounds[2 * a + 1])
        return "a dipole's position lies outside the bounds its header gives";
  bool finite = std::isfinite(pol.wavelength) && std::isfinite(pol.aeff) && pol.wavelength > 0 && pol.aeff > 0;
  for (const auto* v : {&pol.polarization, &pol.diagonal, &pol.off_diagonal})
    for (const auto& x : *v)
      for (const auto& c : x) finite = finite && std::isfinite(c.real()) && std::isfinite(c.imag());
  if (!finite) return "it holds numbers that are not finite";
  return "";
}

std::vector<std::array<std::complex<double>, 3>> ExcitingField(const PolFile& pol) {
  std::vector<std::array<std::complex<double>, 3>> field(pol.polarization.size());
  for (size_t j = 0; j < field.size(); ++j) {
    const auto& p = pol.polarization[j];
    const auto& d = pol.diagonal[j];
    const auto& o = pol.off_diagonal[j];  // (yz, zx, xy)
    field[j] = {d[0] * p[0] + o[2] * p[1] + o[1] * p[2], o[2] * p[0] + d[1] * p[1] + o[0] * p[2],
                o[1] * p[0] + o[0] * p[1] + d[2] * p[2]};
  }
  return field;
}
