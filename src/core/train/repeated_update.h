// The weight update of one node applied several times in a row, as a node
// that a neighbourhood names several times is moved: each update starts
// from the weights the previous one left.
#ifndef QUILLANE_CORE_TRAIN_REPEATED_UPDATE_H
#define QUILLANE_CORE_TRAIN_REPEATED_UPDATE_H

#include <cstddef>
#include <cstdint>

namespace quillane::train {

// `times` times over, for every column c: w = ((x - w) x rate) x adrate + w,
// with w = weights[node + c * column_step] and x = row[c]. The result is that of `times` single updates to the bit;
// once an update changes no bit of any column, the rest are skipped, since
// each would give the same weights again.
void move_node_repeatedly(double* weights, std::ptrdiff_t column_step, int node,
                          const double* row, int cols, double rate, double adrate,
                          std::uint64_t times);

}  // namespace quillane::train

#endif
