// A column-major matrix as the searches read it.
#ifndef QUILLANE_CORE_MAP_MATRIX_ROWS_H
#define QUILLANE_CORE_MAP_MATRIX_ROWS_H

namespace quillane::map {

// Element (row, c) is at values[row + c * ld].
struct MatrixRows {
  const double* values;
  int ld;
};

}  // namespace quillane::map

#endif
