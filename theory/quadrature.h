// Gauss-Legendre quadrature, shared by the theories that integrate over a sphere's directions.
#pragma once

#include <vector>

// The n nodes and weights on [-1, 1] (Newton's iteration on P_n from Chebyshev guesses, to double
// precision): exact for polynomials of degree 2n - 1.
void GaussLegendre(int n, std::vector<double>& x, std::vector<double>& w);
