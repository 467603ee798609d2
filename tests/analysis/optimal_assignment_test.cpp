/*
 * Checks min_cost_assignment() against an exhaustive search on small random matrices, from empty
 * up to 5x5. Each answer is first checked for shape (distinct columns, as many as can be given)
 * and then for cost, because several assignments may share the minimum and only their totals can
 * be compared. A fixed 2x2 matrix covers the case where greedy choice fails.
 */
#include "analysis/optimal_assignment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <set>

namespace rts {
namespace {

// Rows without a column add nothing. The assignment must hold an entry for each row of cost, since
// it is indexed by row.
double total(const std::vector<std::vector<double>>& cost, const std::vector<std::optional<std::size_t>>& assignment) {
    double sum = 0.0;
    for (std::size_t r = 0; r < cost.size(); ++r) {
        if (assignment[r]) sum += cost[r][*assignment[r]];
    }
    return sum;
}

// Every way of giving min(rows, columns) rows distinct columns, tried one by one.
double brute_force_minimum(const std::vector<std::vector<double>>& cost, std::size_t columns) {
    const std::size_t rows = cost.size();
    // Sized to the larger side so that surplus rows can draw an index past the last column,
    // meaning no column. With 3 rows and 2 columns, the row that draws 2 stays unassigned.
    std::vector<std::size_t> order(std::max(rows, columns));
    // next_permutation reports the end when it wraps round to ascending order, so starting from
    // that order is what makes the loop visit all permutations.
    std::iota(order.begin(), order.end(), 0);
    double best = std::numeric_limits<double>::infinity();
    do {
        double sum = 0.0;
        for (std::size_t r = 0; r < rows; ++r) {
            if (order[r] < columns) sum += cost[r][order[r]];
        }
        best = std::min(best, sum);
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

// Returns void because ASSERT_EQ needs it; the size must fit before the entries mean anything. For
// 5 rows and 2 columns exactly 2 rows must have a column, so leaving out a costly pair is caught
// too.
void expect_a_valid_assignment(const std::vector<std::optional<std::size_t>>& assignment, std::size_t rows,
                               std::size_t columns) {
    ASSERT_EQ(assignment.size(), rows);
    std::set<std::size_t> used;
    std::size_t assigned = 0;
    for (const auto& column : assignment) {
        if (!column) continue;
        ++assigned;
        EXPECT_LT(*column, columns);
        EXPECT_TRUE(used.insert(*column).second) << "column " << *column << " given twice";
    }
    EXPECT_EQ(assigned, std::min(rows, columns));
}

TEST(OptimalAssignment, MatchesEveryPermutationOnRandomMatricesOfEveryShape) {
    // The fixed seed makes a failing matrix come up again on the next run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(0.0, 100.0);
    for (std::size_t rows = 0; rows <= 5; ++rows) {
        for (std::size_t columns = 0; columns <= 5; ++columns) {
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<std::vector<double>> cost(rows, std::vector<double>(columns));
                for (auto& row : cost) {
                    // Whole numbers also keep the sums exact in a double, so the order of adding
                    // cannot make two equal totals differ.
                    for (auto& entry : row) entry = std::round(value(random));  // ties included
                }
                // The column count is passed on its own because a matrix with no rows cannot tell
                // it.
                const auto assignment = min_cost_assignment(cost, columns);
                expect_a_valid_assignment(assignment, rows, columns);
                if (rows > 0 && columns > 0) {
                    EXPECT_DOUBLE_EQ(total(cost, assignment), brute_force_minimum(cost, columns))
                        << rows << "x" << columns << " trial " << trial;
                }
            }
        }
    }
}

// Taking the cheapest pair first (greedy) gives 1 + 25 here; the optimum is 4 + 4.
TEST(OptimalAssignment, BeatsTheGreedyChoice) {
    const std::vector<std::vector<double>> cost{{4.0, 25.0}, {1.0, 4.0}};
    const auto assignment = min_cost_assignment(cost, 2);
    ASSERT_TRUE(assignment[0] && assignment[1]);
    EXPECT_EQ(*assignment[0], 0u);
    EXPECT_EQ(*assignment[1], 1u);
}

}  // namespace
}  // namespace rts
