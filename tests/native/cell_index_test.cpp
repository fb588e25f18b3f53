// Cell indices of matrices with more than 2^31 cells: data and weight
// matrices whose leading dimension is above 2^30 with three columns, so that
// the last column starts past 2^31. The matrices are reserved, not
// allocated: only the pages of the cells a test touches take memory, so the
// tests need a few kilobytes however large the matrices are. With 32-bit
// indices these cells lie at wrapped (negative) offsets: the sanitizer
// build reports the overflow, and a plain build reads and writes elsewhere.
#include "core/strict_fp.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>
#include <cstddef>

#include "core/column_major.h"
#include "core/grid/node_list.h"
#include "core/map/nearest_node.h"
#include "core/train/masked_rows.h"
#include "core/train/neighbourhood.h"
#include "core/train/trainer_state.h"
#include "settings_case.h"

namespace {

static_assert(quillane::cell_index(INT_MAX, INT_MAX, INT_MAX) ==
                  static_cast<std::ptrdiff_t>(INT_MAX) * INT_MAX + INT_MAX,
              "cell indices are formed in 64 bits");

constexpr int big_ld = (1 << 30) + 7;
constexpr int cols = 3;

// A rows x cols matrix of doubles in reserved address space; its untouched
// cells read as 0.0.
class ReservedMatrix {
 public:
  explicit ReservedMatrix(int rows)
      : bytes_(static_cast<std::size_t>(rows) * cols * sizeof(double)) {
    void* at = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    values_ = at == MAP_FAILED ? nullptr : static_cast<double*>(at);
  }
  ~ReservedMatrix() {
    if (values_ != nullptr) munmap(values_, bytes_);
  }
  ReservedMatrix(const ReservedMatrix&) = delete;
  ReservedMatrix& operator=(const ReservedMatrix&) = delete;

  double* values() const { return values_; }

 private:
  std::size_t bytes_;
  double* values_;
};

#define SKIP_UNLESS_RESERVED(m)                                                   \
  if ((m).values() == nullptr) GTEST_SKIP() << "no address space for the matrix"

TEST(CellIndex, TheMaskedSearchReadsTheLastRowOfAHugeMatrix) {
  ReservedMatrix data(big_ld);
  SKIP_UNLESS_RESERVED(data);
  const int row = big_ld - 1;
  double* x = data.values();
  x[quillane::cell_index(row, 0, big_ld)] = 1.0;
  x[quillane::cell_index(row, 1, big_ld)] = settings_case::nan;
  x[quillane::cell_index(row, 2, big_ld)] = 5.0;
  // Two nodes; node 1 is nearer on the observed columns 0 and 2.
  const double weights[] = {0.0, 1.0, 9.0, 9.0, 0.0, 4.0};
  EXPECT_EQ(quillane::map::observed_columns({x, big_ld}, row, cols), 2);
  const quillane::map::NearestNode nearest =
      quillane::map::find_nearest_node_masked({x, big_ld}, row, {weights, 2}, 2, cols, 1.0);
  EXPECT_EQ(nearest.node, 1);
  EXPECT_EQ(nearest.reference, 1.0);
}

// The weight updates of training, listed, masked and counted, move the last
// node of a huge node matrix towards the last row of a huge data matrix.
TEST(CellIndex, TheWeightUpdatesReachTheLastCellsOfHugeMatrices) {
  ReservedMatrix data(big_ld);
  ReservedMatrix weights(big_ld);
  SKIP_UNLESS_RESERVED(data);
  SKIP_UNLESS_RESERVED(weights);
  const int row = big_ld - 1, node = big_ld - 2;
  for (int c = 0; c < cols; ++c) data.values()[quillane::cell_index(row, c, big_ld)] = 8.0 + c;

  quillane::train::TrainingSettings settings{};
  settings.data = data.values();
  settings.weights = weights.values();
  settings.n_rows = big_ld;
  settings.n_cols = cols;
  settings.max_nodes = big_ld;
  settings.response = {nullptr, 0, nullptr};
  double row_buffer[cols];
  quillane::train::WorkingMemory memory{};
  memory.row_buffer = row_buffer;
  quillane::train::TrainerState state{};
  state.settings = &settings;
  state.memory = &memory;
  state.sample_row = row;
  state.rate = 0.5;
  state.cur_radius = 0.0;

  ll_node entry{node, 0.5, nullptr};
  const quillane::train::PathCount counted_entry{node, 0, 2};
  const auto weight = [&](int c) -> double& {
    return weights.values()[quillane::cell_index(node, c, big_ld)];
  };
  // From 0, each update moves a weight by a quarter of the way to x (rate
  // 0.5 by adrate 0.5), and the counted entry, ring 0 with adrate 1.0, by
  // half of the way twice.
  quillane::train::update_weights(state, &entry);
  for (int c = 0; c < cols; ++c) EXPECT_EQ(weight(c), (8.0 + c) * 0.25) << "column " << c;
  quillane::train::update_observed_weights(state, &entry);
  for (int c = 0; c < cols; ++c) EXPECT_EQ(weight(c), (8.0 + c) * 0.4375) << "column " << c;
  for (int c = 0; c < cols; ++c) weight(c) = 0.0;
  quillane::train::update_weights(state, quillane::train::CountedNeighbourhood{&counted_entry, 1});
  for (int c = 0; c < cols; ++c) EXPECT_EQ(weight(c), (8.0 + c) * 0.75) << "column " << c;
}

}  // namespace
