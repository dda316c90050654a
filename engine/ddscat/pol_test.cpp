#include "engine/ddscat/pol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A polarization file as DDSCAT's WRITEPOL lays it out, of two dipoles, in reals of word bytes.
std::string TwoDipoles(int word, int aniso = 0) {
  std::string out;
  auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
  auto i32 = [&](int32_t v) { put(&v, 4); };
  auto real = [&](double v) {
    if (word == 4) {
      const float f = static_cast<float>(v);
      put(&f, 4);
    } else {
      put(&v, 8);
    }
  };
  for (int32_t v : {word, 2, aniso, 1, 2, 1, 1, 3, 3, 2, 1, 1}) i32(v);
  for (int32_t v : {1, 2, 1, 1, 3, 3}) i32(v);  // x of both, y of both, z of both
  i32(0);
  for (double v : {0.0, 0.0, 0.01, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 1.0, -1.0, -0.5, -3.0}) real(v);
  for (int16_t v : {1, 2, 1, 2, 1, 2}) put(&v, 2);
  for (double v : {1.0, 0.55, 0.05, 0.2, 0.0, 0.0}) real(v);
  for (double v : {0.0, 0.0, 1.0, 0.0, 0.0, 0.0}) real(v);  // e0 = y
  for (int array = 0; array < 3; ++array)
    for (int k = 0; k < 12; ++k) real(array * 100 + k + 0.25);
  if (aniso == 2)
    for (int k = 0; k < 6; ++k) real(k * 0.5);
  return out;
}

std::string Written(const std::string& name, const std::string& bytes) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

}  // namespace

TEST(PolFile, BothPrecisionsReadAsWritten) {
  for (int word : {4, 8}) {
    for (int aniso : {0, 2}) {
      PolFile pol;
      const std::string path = Written("pol_test_" + std::to_string(word) + std::to_string(aniso), TwoDipoles(word, aniso));
      ASSERT_EQ(ReadPolFile(path, pol), "") << word;
      EXPECT_EQ(pol.word, word);
      ASSERT_EQ(pol.positions.size(), 2u);
      EXPECT_EQ(pol.positions[1], (std::array<int, 3>{2, 1, 3}));
      EXPECT_EQ(pol.materials[1], (std::array<int16_t, 3>{2, 2, 2}));
      EXPECT_DOUBLE_EQ(pol.offset[2], -3.0);
      EXPECT_NEAR(pol.wavelength, 0.55, 1e-7);
      EXPECT_NEAR(pol.kd[0], 0.2, 1e-7);
      EXPECT_EQ(pol.e0[1], std::complex<double>(1, 0));
      // Components outermost, dipoles within: P_x of dipole 2 is the third and fourth reals.
      EXPECT_EQ(pol.polarization[1][0], std::complex<double>(2.25, 3.25));
      EXPECT_EQ(pol.diagonal[0][2], std::complex<double>(108.25, 109.25));
      EXPECT_EQ(pol.off_diagonal[1][1], std::complex<double>(206.25, 207.25));
      EXPECT_EQ(pol.frames.size(), aniso == 2 ? 2u : 0u);
      if (aniso == 2) {
        EXPECT_DOUBLE_EQ(pol.frames[1][2], 2.5);
      }
      std::remove(path.c_str());
    }
  }
}

TEST(PolFile, CutShortOtherPrecisionOrOutOfBoundsIsRefused) {
  PolFile pol;
  std::string bytes = TwoDipoles(4);
  const std::string cut = Written("pol_test_cut", bytes.substr(0, bytes.size() - 1));
  EXPECT_NE(ReadPolFile(cut, pol).find("where 2 dipoles in 32-bit reals make"), std::string::npos);
  // A single-precision file whose header claims double words.
  int32_t eight = 8;
  std::memcpy(&bytes[0], &eight, 4);
  const std::string other = Written("pol_test_other", bytes);
  EXPECT_NE(ReadPolFile(other, pol).find("in 64-bit reals make"), std::string::npos);
  std::string outside = TwoDipoles(8);
  int32_t far = 9;
  std::memcpy(&outside[48], &far, 4);  // dipole 1's x beyond IXMAX 2
  const std::string beyond = Written("pol_test_beyond", outside);
  EXPECT_NE(ReadPolFile(beyond, pol).find("outside the bounds"), std::string::npos);
  EXPECT_EQ(ReadPolFile("/nonexistent/pol", pol), "can't read it");
  for (const std::string& p : {cut, other, beyond}) std::remove(p.c_str());
}
