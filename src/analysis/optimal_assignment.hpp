#pragma once

// The assignment of rows to columns of a cost matrix that minimises the sum of the chosen costs,
// found exactly (the Hungarian method with potentials, O(n² m) for n rows and m columns). Every row
// gets a column of its own when there are at least as many columns as rows; otherwise every column
// gets a row of its own and the rows left over get none.

#include <cstddef>
#include <optional>
#include <vector>

namespace rts {

// cost[r][c] for r < rows, c < columns; every row has `columns` finite entries. Returns, per row,
// its column or nothing.
std::vector<std::optional<std::size_t>> min_cost_assignment(const std::vector<std::vector<double>>& cost,
                                                            std::size_t columns);

}  // namespace rts
