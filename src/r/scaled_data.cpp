#include "r/scaled_data.h"

#include <cstddef>

#include "core/data/column_scaling.h"
#include "core/host_services.h"

namespace quillane::r {

const double* scaled_data(SEXP settings, SEXP data, MatrixShape shape) {
  SEXP center = field(settings, "center");
  SEXP scale = field(settings, "scale");
  if ((center == R_NilValue) != (scale == R_NilValue)) {
    internal_error("fields `center` and `scale` must be given together");
  }
  if (center == R_NilValue) return REAL_RO(data);
  if (Rf_xlength(center) != shape.cols || Rf_xlength(scale) != shape.cols) {
    internal_error("fields `center` and `scale` need one value per column");
  }
  const std::size_t size = static_cast<std::size_t>(shape.rows) * shape.cols;
  auto* out = static_cast<double*>(host::transient_allocate(size * sizeof(double)));
  scaling::apply_scaling(REAL_RO(data), shape.rows, shape.cols, REAL_RO(center), REAL_RO(scale), out);
  return out;
}

}  // namespace quillane::r
