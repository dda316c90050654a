#!/usr/bin/env python3
"""A plain numpy/scipy solve of qcharge's equations, the yardstick of its benchmark.

The sphere that makeexample makes in a grid of edge N (radius 0.45 N about the grid's centre), its
voxels that touch the outside through a face as the unknowns, sum_j G(r_i - r_j) q_j = 1 with
G = 1/r and the self-potential of a unit cube on the diagonal, solved by scipy's conjugate
gradients with the products by numpy's FFT on a zero-padded grid of twice the extent (the
kernel's transform made once). Prints the capacitance, the iterations
and the seconds from the surface voxels to the charge.   Usage: qcharge_reference.py N
"""
import math
import sys
import time

import numpy as np
from scipy.sparse.linalg import LinearOperator, cg

n = int(sys.argv[1])
c, r = (n - 1) / 2.0, 0.45 * n
x, y, z = np.meshgrid(*(np.arange(n) - c,) * 3, indexing="ij")
ball = x * x + y * y + z * z <= r * r
padded = np.pad(ball, 1)
inner = padded[1:-1, 1:-1, 1:-1]
exposed = np.zeros_like(ball)
for axis in range(3):
    for step in (1, -1):
        exposed |= ~np.roll(padded, step, axis=axis)[1:-1, 1:-1, 1:-1]
surface = inner & exposed
start = time.perf_counter()
index = np.nonzero(surface)
lo = [int(i.min()) for i in index]
hi = [int(i.max()) for i in index]
shape = tuple(h - l + 1 for l, h in zip(lo, hi))
padded_shape = tuple(2 * s for s in shape)
d = [np.minimum(np.arange(p), p - np.arange(p)) for p in padded_shape]
dx, dy, dz = np.meshgrid(*d, indexing="ij")
dist = np.sqrt(dx * dx + dy * dy + dz * dz)
kernel = np.where(dist > 0, 1.0 / np.where(dist > 0, dist, 1),
                  2 * (3 * math.log((1 + math.sqrt(3)) / math.sqrt(2)) - math.pi / 4))
kernel_hat = np.fft.rfftn(kernel)
local = tuple(i - l for i, l in zip(index, lo))
count = len(index[0])


def product(q):
    grid = np.zeros(padded_shape)
    grid[local] = q
    return np.fft.irfftn(np.fft.rfftn(grid) * kernel_hat, padded_shape)[local]


iterations = [0]


def step(_):
    iterations[0] += 1


q, info = cg(LinearOperator((count, count), matvec=product), np.ones(count), tol=1e-5, callback=step)
seconds = time.perf_counter() - start
print(f"capacitance {q.sum():.6g} iterations {iterations[0]} seconds {seconds:.2f} unknowns {count} status {info}")
