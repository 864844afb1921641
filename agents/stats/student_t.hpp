#pragma once
// Student's t distribution for judging small samples of results: the distribution function, the
// functions beneath it, and the one-sided 95% critical value (memoised by degrees of freedom).
#include <cstdint>

namespace corvane::stats {

// ln Gamma(x) by the Lanczos approximation (g = 7, nine coefficients), with reflection below 0.5.
double ln_gamma(double x);
// The continued fraction of the regularised incomplete beta function I_x(a, b), by the modified
// Lentz method (at most 300 iterations, tolerance 1e-14).
double beta_continued_fraction(double a, double b, double x);
// F(t) = P(T <= t) for Student's t with df degrees of freedom. +inf -> 1; -inf and NaN -> 0.
double student_t_cdf(double t, double df);
// The t with 1 - F(t; df) = 0.05: 200 bisection steps on [0, 1000], unrounded. The same df always
// gives the same value, so results are kept per df.
double t95(double df);
// The same search without the kept values (for measuring it).
double t95_uncached(double df);

}  // namespace corvane::stats
