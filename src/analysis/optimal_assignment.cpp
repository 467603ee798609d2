/*
 * Finds a cheapest assignment by placing one row at a time and rerouting earlier rows when that
 * lowers the total. The search in assign_rows needs at least as many columns as rows.
 * min_cost_assignment therefore hands it the matrix directly or with the roles swapped, and
 * translates the swapped answer back.
 */
#include "analysis/optimal_assignment.hpp"

#include <limits>

namespace rts {

namespace {

// The method for rows ≤ columns, on a matrix given as a function. Indices are 1-based inside, with
// column 0 the virtual column that the row being placed starts from.
template <typename Cost>
std::vector<std::optional<std::size_t>> assign_rows(std::size_t rows, std::size_t columns, const Cost& cost) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    // The potentials keep cost minus row potential minus column potential at zero or above for
    // every pair of placed rows, and at exactly zero for assigned pairs. That is what makes the
    // result optimal.
    std::vector<double> row_potential(rows + 1, 0.0);
    std::vector<double> column_potential(columns + 1, 0.0);
    std::vector<std::size_t> row_of_column(columns + 1, 0);  // 0: no row
    std::vector<std::size_t> previous_column(columns + 1, 0);

    // For costs {1, 2} and {1, 5}, the first row takes column 1. The second row wants it too, so
    // the search goes on through the first row to column 2, and the flip leaves the total at 2 + 1
    // = 3.
    for (std::size_t row = 1; row <= rows; ++row) {
        row_of_column[0] = row;
        std::size_t column = 0;
        // For each column not yet reached, the smallest reduced cost from any row reached so far;
        // previous_column remembers which column it was reached from.
        std::vector<double> slack(columns + 1, INF);
        std::vector<bool> used(columns + 1, false);
        do {
            used[column] = true;
            const std::size_t current_row = row_of_column[column];
            // Finite costs and a free column ensure that some column beats INF. Otherwise
            // next_column would stay 0 and the search could not advance.
            double delta = INF;
            std::size_t next_column = 0;
            for (std::size_t j = 1; j <= columns; ++j) {
                if (used[j]) continue;
                const double reduced = cost(current_row - 1, j - 1) - row_potential[current_row] - column_potential[j];
                if (reduced < slack[j]) {
                    slack[j] = reduced;
                    previous_column[j] = column;
                }
                if (slack[j] < delta) {
                    delta = slack[j];
                    next_column = j;
                }
            }
            // Moving the potentials by delta brings the chosen column's slack to zero while
            // assigned pairs among the reached columns stay at zero, since row and column change
            // by opposite amounts.
            for (std::size_t j = 0; j <= columns; ++j) {
                if (used[j]) {
                    row_potential[row_of_column[j]] += delta;
                    column_potential[j] -= delta;
                } else {
                    slack[j] -= delta;
                }
            }
            column = next_column;
        } while (row_of_column[column] != 0);
        // Flip the alternating path back to the virtual column.
        do {
            const std::size_t back = previous_column[column];
            // Each column on the path takes over the row of the column before it, and the last
            // step takes the new row from column 0.
            row_of_column[column] = row_of_column[back];
            column = back;
        } while (column != 0);
    }

    std::vector<std::optional<std::size_t>> column_of_row(rows);
    for (std::size_t j = 1; j <= columns; ++j) {
        if (row_of_column[j] != 0) column_of_row[row_of_column[j] - 1] = j - 1;
    }
    return column_of_row;
}

}  // namespace

std::vector<std::optional<std::size_t>> min_cost_assignment(const std::vector<std::vector<double>>& cost,
                                                            std::size_t columns) {
    const std::size_t rows = cost.size();
    // With nothing to pair, every row still gets an entry, and it is empty.
    if (rows == 0 || columns == 0) return std::vector<std::optional<std::size_t>>(rows);
    if (rows <= columns) {
        return assign_rows(rows, columns, [&](std::size_t r, std::size_t c) { return cost[r][c]; });
    }
    // More rows than columns: place the columns on the rows instead, then read it back.
    const auto row_of_column =
        assign_rows(columns, rows, [&](std::size_t c, std::size_t r) { return cost[r][c]; });
    std::vector<std::optional<std::size_t>> column_of_row(rows);
    for (std::size_t c = 0; c < columns; ++c) {
        // Rows that no column took keep their empty entry.
        if (row_of_column[c]) column_of_row[*row_of_column[c]] = c;
    }
    return column_of_row;
}

}  // namespace rts
