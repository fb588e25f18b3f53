// The loops of the x86 vector kernels, written once for any register width,
// and the kernel functions block_kernels.h declares. avx2_kernel.cpp and
// avx512_kernel.cpp each include this header once, inside namespace
// quillane::map, after defining QUILLANE_VECTOR_TARGET (the function
// attribute that compiles the code for their instruction set),
// QUILLANE_VECTOR_NAME(name) (their prefix on the exported names) and, in an
// anonymous namespace, a struct `Vector` of the register operations:
//
//   using Register;  constexpr static int lanes (doubles per register);
//   Register zero(), broadcast(double), load(const double*)
//   Register subtract(a, b), multiply(a, b), add(a, b)
//   Register least_of(sums, least): lane by lane, the least of the two; a
//       NaN sum leaves the least as it is
//   void store(double*, Register): unaligned
//
// Each node's sum starts at 0.0 and takes its squared differences in
// ascending column order, one node per lane, lanes never meeting, with no
// fused multiply-add (strict_fp.h): every width gives the same bits. A group
// of four registers holds 4 x lanes nodes: four independent chains of
// additions per column, enough to keep the adders busy.
//
// No include guard: each kernel source includes it once, with its own
// target and registers.

namespace {

// The lesser of a sum and the least so far; a NaN sum leaves it as it is.
inline double least_sum(double sum, double least) { return sum < least ? sum : least; }

// The least of a register's lanes that is not NaN, in lane order.
QUILLANE_VECTOR_TARGET inline double least_lane(typename Vector::Register v) {
  double lane[Vector::lanes];
  Vector::store(lane, v);
  double least = lane[0];
  for (int k = 1; k < Vector::lanes; ++k) least = least_sum(lane[k], least);
  return least;
}

template <bool scaled>
QUILLANE_VECTOR_TARGET inline typename Vector::Register squared_terms(
    typename Vector::Register x, const double* w, typename Vector::Register scale) {
  typename Vector::Register difference = Vector::subtract(x, Vector::load(w));
  if (scaled) difference = Vector::multiply(difference, scale);
  return Vector::multiply(difference, difference);
}

// Squared distances of registers x lanes consecutive nodes, each register's
// sums kept in a register across all columns; `least` takes the least of
// each lane's sums.
template <int registers, bool scaled>
QUILLANE_VECTOR_TARGET inline void group_distances(const double* row, std::ptrdiff_t row_step,
                                                   const double* nodes,
                                                   std::ptrdiff_t column_step, int n_cols,
                                                   double scale, double* sums,
                                                   typename Vector::Register& least) {
  using Register = typename Vector::Register;
  const Register scales = Vector::broadcast(scale);
  Register accumulators[registers];
  QUILLANE_UNROLL_FULLY
  for (int a = 0; a < registers; ++a) accumulators[a] = Vector::zero();
  for (int c = 0; c < n_cols; ++c) {
    const Register x = Vector::broadcast(row[c * row_step]);
    const double* w = nodes + c * column_step;
    QUILLANE_UNROLL_FULLY
    for (int a = 0; a < registers; ++a) {
      accumulators[a] =
          Vector::add(accumulators[a], squared_terms<scaled>(x, w + a * Vector::lanes, scales));
    }
  }
  QUILLANE_UNROLL_FULLY
  for (int a = 0; a < registers; ++a) {
    Vector::store(sums + a * Vector::lanes, accumulators[a]);
    least = Vector::least_of(accumulators[a], least);
  }
}

// Groups of four registers of nodes, then of one, then single nodes; returns
// the least sum that is not NaN, +infinity when there is none.
template <bool scaled>
QUILLANE_VECTOR_TARGET inline double block_distances(const double* row, std::ptrdiff_t row_step,
                                                     const double* nodes,
                                                     std::ptrdiff_t column_step, int width,
                                                     int n_cols, double scale, double* sums) {
  constexpr int lanes = Vector::lanes;
  typename Vector::Register least_lanes =
      Vector::broadcast(std::numeric_limits<double>::infinity());
  int k = 0;
  for (; width - k >= 4 * lanes; k += 4 * lanes) {
    group_distances<4, scaled>(row, row_step, nodes + k, column_step, n_cols, scale, sums + k,
                               least_lanes);
  }
  for (; width - k >= lanes; k += lanes) {
    group_distances<1, scaled>(row, row_step, nodes + k, column_step, n_cols, scale, sums + k,
                               least_lanes);
  }
  double block_least = least_lane(least_lanes);
  for (; k < width; ++k) {
    portable_group_distances<1, scaled>(row, row_step, nodes + k, column_step, n_cols, scale,
                                        sums + k);
    block_least = least_sum(sums[k], block_least);
  }
  return block_least;
}

// group_distances for two rows at once: each weight register is loaded once
// for both rows, and each row's sums take the same operations in the same
// order as with one row.
template <int registers, bool scaled>
QUILLANE_VECTOR_TARGET inline void pair_group_distances(
    const double* x0, const double* x1, std::ptrdiff_t row_step, const double* nodes,
    std::ptrdiff_t column_step, int n_cols, double scale, double* sums0, double* sums1,
    typename Vector::Register& least0, typename Vector::Register& least1) {
  using Register = typename Vector::Register;
  const Register scales = Vector::broadcast(scale);
  Register first[registers];
  Register second[registers];
  QUILLANE_UNROLL_FULLY
  for (int a = 0; a < registers; ++a) first[a] = second[a] = Vector::zero();
  for (int c = 0; c < n_cols; ++c) {
    const Register v0 = Vector::broadcast(x0[c * row_step]);
    const Register v1 = Vector::broadcast(x1[c * row_step]);
    const double* w = nodes + c * column_step;
    QUILLANE_UNROLL_FULLY
    for (int a = 0; a < registers; ++a) {
      const Register weights = Vector::load(w + a * Vector::lanes);
      Register d0 = Vector::subtract(v0, weights);
      Register d1 = Vector::subtract(v1, weights);
      if (scaled) {
        d0 = Vector::multiply(d0, scales);
        d1 = Vector::multiply(d1, scales);
      }
      first[a] = Vector::add(first[a], Vector::multiply(d0, d0));
      second[a] = Vector::add(second[a], Vector::multiply(d1, d1));
    }
  }
  QUILLANE_UNROLL_FULLY
  for (int a = 0; a < registers; ++a) {
    Vector::store(sums0 + a * Vector::lanes, first[a]);
    Vector::store(sums1 + a * Vector::lanes, second[a]);
    least0 = Vector::least_of(first[a], least0);
    least1 = Vector::least_of(second[a], least1);
  }
}

// Rows in pairs against groups of four registers of nodes; the nodes after
// the last whole group, and a last odd row, through the one-row loop.
template <bool scaled>
QUILLANE_VECTOR_TARGET inline void rows_block_distances(
    const double* data, std::ptrdiff_t data_ld, const int* rows, int count, const double* nodes,
    std::ptrdiff_t column_step, int width, int n_cols, double scale, double* sums,
    std::size_t sum_stride, double* bounds, std::size_t bound_stride) {
  constexpr int group = 4 * Vector::lanes;
  int i = 0;
  for (; count - i >= 2; i += 2) {
    const double* x0 = data + rows[i];
    const double* x1 = data + rows[i + 1];
    double* sums0 = sums + i * sum_stride;
    double* sums1 = sums0 + sum_stride;
    typename Vector::Register least0 = Vector::broadcast(std::numeric_limits<double>::infinity());
    typename Vector::Register least1 = least0;
    int k = 0;
    for (; width - k >= group; k += group) {
      pair_group_distances<4, scaled>(x0, x1, data_ld, nodes + k, column_step, n_cols, scale,
                                      sums0 + k, sums1 + k, least0, least1);
    }
    double bound0 = least_lane(least0);
    double bound1 = least_lane(least1);
    if (k < width) {
      bound0 = least_sum(block_distances<scaled>(x0, data_ld, nodes + k, column_step, width - k,
                                                 n_cols, scale, sums0 + k),
                         bound0);
      bound1 = least_sum(block_distances<scaled>(x1, data_ld, nodes + k, column_step, width - k,
                                                 n_cols, scale, sums1 + k),
                         bound1);
    }
    bounds[i * bound_stride] = bound0;
    bounds[(i + 1) * bound_stride] = bound1;
  }
  if (i < count) {
    bounds[i * bound_stride] = block_distances<scaled>(data + rows[i], data_ld, nodes,
                                                       column_step, width, n_cols, scale,
                                                       sums + i * sum_stride);
  }
}

}  // namespace

QUILLANE_VECTOR_TARGET double QUILLANE_VECTOR_NAME(block_distances)(
    const double* row, std::ptrdiff_t row_step, const double* nodes, std::ptrdiff_t column_step,
    int width, int n_cols, double scale, double* sums) {
  return block_distances<false>(row, row_step, nodes, column_step, width, n_cols, scale, sums);
}

QUILLANE_VECTOR_TARGET double QUILLANE_VECTOR_NAME(block_distances_scaled)(
    const double* row, std::ptrdiff_t row_step, const double* nodes, std::ptrdiff_t column_step,
    int width, int n_cols, double scale, double* sums) {
  return block_distances<true>(row, row_step, nodes, column_step, width, n_cols, scale, sums);
}

QUILLANE_VECTOR_TARGET void QUILLANE_VECTOR_NAME(rows_block_distances)(
    const double* data, std::ptrdiff_t data_ld, const int* rows, int count, const double* nodes,
    std::ptrdiff_t column_step, int width, int n_cols, double scale, double* sums,
    std::size_t sum_stride, double* bounds, std::size_t bound_stride) {
  rows_block_distances<false>(data, data_ld, rows, count, nodes, column_step, width, n_cols,
                              scale, sums, sum_stride, bounds, bound_stride);
}

QUILLANE_VECTOR_TARGET void QUILLANE_VECTOR_NAME(rows_block_distances_scaled)(
    const double* data, std::ptrdiff_t data_ld, const int* rows, int count, const double* nodes,
    std::ptrdiff_t column_step, int width, int n_cols, double scale, double* sums,
    std::size_t sum_stride, double* bounds, std::size_t bound_stride) {
  rows_block_distances<true>(data, data_ld, rows, count, nodes, column_step, width, n_cols,
                             scale, sums, sum_stride, bounds, bound_stride);
}
