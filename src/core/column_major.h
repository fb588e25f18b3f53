// The layout of every matrix the library reads and writes: column-major
// doubles, element (row r, column c) of a matrix with ld rows at r + c x ld.
// Rows, columns and leading dimensions are ints, but a matrix may hold more
// than 2^31 cells (R's long vectors), so the index is formed in 64 bits.
#ifndef QUILLANE_CORE_COLUMN_MAJOR_H
#define QUILLANE_CORE_COLUMN_MAJOR_H

#include <cstddef>

namespace quillane {

// r + c x ld, without overflow for any int row, column and leading
// dimension.
constexpr std::ptrdiff_t cell_index(int row, int col, int ld) {
  return static_cast<std::ptrdiff_t>(row) + static_cast<std::ptrdiff_t>(col) * ld;
}

static_assert(sizeof(std::ptrdiff_t) >= 8 || sizeof(void*) < 8,
              "a 64-bit build forms cell indices in 64 bits");

}  // namespace quillane

#endif
