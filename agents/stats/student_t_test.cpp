#include "agents/stats/student_t.hpp"

#include <gtest/gtest.h>

#include <utility>

#include <boost/math/distributions/students_t.hpp>

#include <cmath>
#include <limits>

namespace corvane::stats {
namespace {

TEST(StudentT, AgreesWithTheReferenceDistribution) {
    for (int df = 1; df <= 200; ++df) {
        boost::math::students_t dist(df);
        for (double t = -50; t <= 50; t += 0.37) {
            ASSERT_NEAR(student_t_cdf(t, df), boost::math::cdf(dist, t), 1e-9) << "df " << df << " t " << t;
        }
        ASSERT_NEAR(t95(df), boost::math::quantile(boost::math::complement(dist, 0.05)), 1e-9) << "df " << df;
    }
}

TEST(StudentT, EdgeValues) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double df : {1.0, 2.5, 30.0}) EXPECT_DOUBLE_EQ(student_t_cdf(0, df), 0.5);
    EXPECT_EQ(student_t_cdf(inf, 3), 1.0);
    EXPECT_EQ(student_t_cdf(-inf, 3), 0.0);
    EXPECT_EQ(student_t_cdf(std::nan(""), 3), 0.0);
    EXPECT_NEAR(t95(1), 6.314, 5e-4);
    EXPECT_NEAR(t95(9), 1.833, 5e-4);
    EXPECT_NEAR(t95(30), 1.697, 5e-4);
    EXPECT_EQ(t95(12), t95_uncached(12));
    EXPECT_NEAR(ln_gamma(1), 0, 1e-12);
    EXPECT_NEAR(ln_gamma(0.5), 0.5723649429247001, 1e-12);
}

}  // namespace
}  // namespace corvane::stats
