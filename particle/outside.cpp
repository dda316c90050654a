#include "particle/outside.h"

#include <algorithm>

namespace {

// The bounding box of the occupied voxels: low and high corners, false for an empty particle.
bool OccupiedBox(const TELESO& part, Voxel& low, Voxel& high) {
  const int32_t n = part.res;
  low = {n, n, n};
  high = {-1, -1, -1};
  ForEachOccupied(part, [&](int32_t x, int32_t y, int32_t z) {
    const Voxel v = {x, y, z};
    for (int a = 0; a < 3; ++a) low[a] = std::min(low[a], v[a]), high[a] = std::max(high[a], v[a]);
  });
  return high[0] >= 0;
}

}  // namespace

ReferenceOuterSpace::ReferenceOuterSpace(const TELESO& part) {
  Voxel high;
  if (!OccupiedBox(part, low_, high)) return;
  // The box one voxel wider on every side, so that the space outside surrounds the particle.
  for (int a = 0; a < 3; ++a) low_[a] -= 1;
  ex_ = high[0] - low_[0] + 2, ey_ = high[1] - low_[1] + 2, ez_ = high[2] - low_[2] + 2;
  auto occupied = [&](int64_t i, int64_t j, int64_t k) {
    return Get(part, static_cast<int32_t>(low_[0] + i), static_cast<int32_t>(low_[1] + j),
               static_cast<int32_t>(low_[2] + k)) != 0;
  };
  outside_.assign(static_cast<size_t>(ex_ * ey_ * ez_), 0);
  std::vector<int64_t> stack = {0};
  outside_[0] = 1;
  while (!stack.empty()) {
    const int64_t c = stack.back();
    stack.pop_back();
    const int64_t i = c % ex_, j = (c / ex_) % ey_, k = c / (ex_ * ey_);
    const int64_t next[6][3] = {{i - 1, j, k}, {i + 1, j, k}, {i, j - 1, k},
                                {i, j + 1, k}, {i, j, k - 1}, {i, j, k + 1}};
    for (const auto& m : next) {
      if (m[0] < 0 || m[1] < 0 || m[2] < 0 || m[0] >= ex_ || m[1] >= ey_ || m[2] >= ez_) continue;
      const int64_t idx = m[0] + ex_ * (m[1] + ey_ * m[2]);
      if (outside_[idx] || occupied(m[0], m[1], m[2])) continue;
      outside_[idx] = 1;
      stack.push_back(idx);
    }
  }
}

bool ReferenceOuterSpace::operator()(int32_t x, int32_t y, int32_t z) const {
  const int64_t i = x - static_cast<int64_t>(low_[0]), j = y - static_cast<int64_t>(low_[1]),
                k = z - static_cast<int64_t>(low_[2]);
  if (i < 0 || j < 0 || k < 0 || i >= ex_ || j >= ey_ || k >= ez_) return true;
  return outside_[static_cast<size_t>(i + ex_ * (j + ey_ * k))] != 0;
}

double OuterSpace::MemoryNeeded(const TELESO& part) {
  Voxel low, high;
  if (!OccupiedBox(part, low, high)) return 0;
  const int64_t bx = (high[0] - low[0] + 3 + kBlock - 1) / kBlock, by = (high[1] - low[1] + 3 + kBlock - 1) / kBlock,
                bz = (high[2] - low[2] + 3 + kBlock - 1) / kBlock;
  std::vector<unsigned char> busy(static_cast<size_t>(bx * by * bz), 0);
  int64_t blocks = 0;
  ForEachOccupied(part, [&](int32_t x, int32_t y, int32_t z) {
    unsigned char& b = busy[static_cast<size_t>((x - low[0] + 1) / kBlock +
                                                bx * ((y - low[1] + 1) / kBlock + by * ((z - low[2] + 1) / kBlock)))];
    blocks += b == 0;
    b = 1;
  });
  // Per block its start and mark, per voxel of a particle block its mark, and the flood's stack
  // (at most one entry per mark).
  const double marks = static_cast<double>(bx * by * bz) + static_cast<double>(blocks) * kBlock * kBlock * kBlock;
  return static_cast<double>(bx * by * bz) * (sizeof(int64_t) + 1) + marks * (1 + sizeof(int64_t));
}

OuterSpace::OuterSpace(const TELESO& part) {
  Voxel high;
  if (!OccupiedBox(part, low_, high)) return;
  for (int a = 0; a < 3; ++a) low_[a] -= 1;
  ex_ = high[0] - low_[0] + 2, ey_ = high[1] - low_[1] + 2, ez_ = high[2] - low_[2] + 2;
  bx_ = (ex_ + kBlock - 1) / kBlock, by_ = (ey_ + kBlock - 1) / kBlock, bz_ = (ez_ + kBlock - 1) / kBlock;
  constexpr int64_t kFine = kBlock * kBlock * kBlock;
  // The blocks that hold particle voxels get entries voxel by voxel.
  fine_start_.assign(static_cast<size_t>(bx_ * by_ * bz_), -1);
  int64_t blocks = 0;
  ForEachOccupied(part, [&](int32_t x, int32_t y, int32_t z) {
    int64_t& start = fine_start_[static_cast<size_t>(BlockOf(x - low_[0], y - low_[1], z - low_[2]))];
    if (start < 0) start = kFine * blocks++;
  });
  block_outside_.assign(fine_start_.size(), 0);
  fine_.assign(static_cast<size_t>(kFine * blocks), 0);
  auto occupied = [&](int64_t i, int64_t j, int64_t k) {
    return Get(part, static_cast<int32_t>(low_[0] + i), static_cast<int32_t>(low_[1] + j),
               static_cast<int32_t>(low_[2] + k)) != 0;
  };
  auto fine_at = [&](int64_t i, int64_t j, int64_t k) -> unsigned char& {
    return fine_[static_cast<size_t>(fine_start_[static_cast<size_t>(BlockOf(i, j, k))] + i % kBlock +
                                     kBlock * (j % kBlock + kBlock * (k % kBlock)))];
  };
  // The flood: voxels of particle blocks (entries >= 0, their linear index in the box) and empty
  // blocks (entries < 0: -1 - block).
  std::vector<int64_t> stack;
  // Reaching an empty voxel of the box: marked and pushed, at its block or as a voxel.
  auto reach = [&](int64_t i, int64_t j, int64_t k) {
    if (i < 0 || j < 0 || k < 0 || i >= ex_ || j >= ey_ || k >= ez_) return;
    const int64_t b = BlockOf(i, j, k);
    if (fine_start_[static_cast<size_t>(b)] < 0) {
      if (!block_outside_[static_cast<size_t>(b)]) block_outside_[static_cast<size_t>(b)] = 1, stack.push_back(-1 - b);
      return;
    }
    unsigned char& mark = fine_at(i, j, k);
    if (mark || occupied(i, j, k)) return;
    mark = 1;
    stack.push_back(i + ex_ * (j + ey_ * k));
  };
  reach(0, 0, 0);  // a corner of the box, one voxel beyond the particle: empty
  while (!stack.empty()) {
    const int64_t c = stack.back();
    stack.pop_back();
    if (c >= 0) {
      const int64_t i = c % ex_, j = (c / ex_) % ey_, k = c / (ex_ * ey_);
      reach(i - 1, j, k), reach(i + 1, j, k), reach(i, j - 1, k), reach(i, j + 1, k), reach(i, j, k - 1),
          reach(i, j, k + 1);
      continue;
    }
    // An empty block: the block beyond each face, whole when it is empty too, else every voxel
    // of it that touches the face.
    const int64_t b = -1 - c;
    const int64_t bi = b % bx_, bj = b / bx_ % by_, bk = b / (bx_ * by_);
    const int64_t lo[3] = {bi * kBlock, bj * kBlock, bk * kBlock};
    const int64_t hi[3] = {std::min(lo[0] + kBlock, ex_), std::min(lo[1] + kBlock, ey_), std::min(lo[2] + kBlock, ez_)};
    for (int axis = 0; axis < 3; ++axis)
      for (int side = 0; side < 2; ++side) {
        const int64_t at = side ? hi[axis] : lo[axis] - 1;  // the layer of voxels beyond the face
        int64_t cell[3] = {bi, bj, bk};
        cell[axis] += side ? 1 : -1;
        if (cell[axis] < 0 || cell[axis] >= (axis == 0 ? bx_ : axis == 1 ? by_ : bz_)) continue;
        const int64_t nb = cell[0] + bx_ * (cell[1] + by_ * cell[2]);
        if (fine_start_[static_cast<size_t>(nb)] < 0) {
          if (!block_outside_[static_cast<size_t>(nb)]) block_outside_[static_cast<size_t>(nb)] = 1, stack.push_back(-1 - nb);
          continue;
        }
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int64_t a = lo[u]; a < hi[u]; ++a)
          for (int64_t d = lo[v]; d < hi[v]; ++d) {
            int64_t m[3];
            m[axis] = at, m[u] = a, m[v] = d;
            reach(m[0], m[1], m[2]);
          }
      }
  }
}

bool OuterSpace::operator()(int32_t x, int32_t y, int32_t z) const {
  const int64_t i = x - static_cast<int64_t>(low_[0]), j = y - static_cast<int64_t>(low_[1]),
                k = z - static_cast<int64_t>(low_[2]);
  if (i < 0 || j < 0 || k < 0 || i >= ex_ || j >= ey_ || k >= ez_) return true;
  const int64_t b = BlockOf(i, j, k), start = fine_start_[static_cast<size_t>(b)];
  if (start < 0) return block_outside_[static_cast<size_t>(b)] != 0;
  return fine_[static_cast<size_t>(start + i % kBlock + kBlock * (j % kBlock + kBlock * (k % kBlock)))] != 0;
}

std::vector<Voxel> ConductorSurface(const TELESO& part) {
  const OuterSpace outside(part);
  std::vector<Voxel> surface;
  ForEachOccupied(part, [&](int32_t x, int32_t y, int32_t z) {
    if (outside(x - 1, y, z) || outside(x + 1, y, z) || outside(x, y - 1, z) || outside(x, y + 1, z) ||
        outside(x, y, z - 1) || outside(x, y, z + 1))
      surface.push_back({x, y, z});
  });
  return surface;
}
