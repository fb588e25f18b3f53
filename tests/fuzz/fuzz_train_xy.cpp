// Fuzz driver of som_train_loop_xy. Besides the checks of every training
// call and the rerun with other stale free slots and the fastest distance
// kernel, and both with the front end's options, it checks the row-count
// error (raised before any other work, leaving everything as it was) and,
// for runs that only smooth, the exact relation to som_train_loop on the same
// data: the same map, and errors of one quarter.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_check.h"
#include "kernel_entry_points.h"
#include "training_case.h"

extern "C" {
extern double ax[6];
extern double ay[6];
}

namespace {

using namespace fuzz_training;

void check_row_count_error(const TrainingBlock& start, const fuzz_input::HostScript& script) {
  for (int d = 0; d < 6; ++d) {
    ax[d] = 100.0 + d;
    ay[d] = -100.0 - d;
  }
  TrainingBlock end = start;
  const CallRecord call = call_som_train_loop_xy(end, script);
  char message[128];
  std::snprintf(message, sizeof message, "%d, %d, matrixes must have the same number of rows",
                start.y_rows, start.n_rows);
  FUZZ_CHECK(call.outcome == test_host::Outcome::error && call.message == message);
  FUZZ_CHECK(call.draws.empty() && call.polls == 0 && call.prints == 0);
  FUZZ_CHECK(call.random_begins == 0 && call.heap_allocations == 0 && call.live_blocks == 0);
  for (int d = 0; d < 6; ++d) FUZZ_CHECK(ax[d] == 100.0 + d && ay[d] == -100.0 - d);
  FUZZ_CHECK(end.n_nodes == start.n_nodes);
  for (const auto member : {&TrainingBlock::data, &TrainingBlock::weights,
                            &TrainingBlock::node_error, &TrainingBlock::hits,
                            &TrainingBlock::node_pos, &TrainingBlock::progress,
                            &TrainingBlock::y_data, &TrainingBlock::y_weights}) {
    FUZZ_CHECK(same_values(start.*member, end.*member));
  }
}

// Scaling a difference by 0.25 is exact unless a square leaves the normal
// range; with no finite value of the data or the live weights below 1e-50 or
// above 1e50 in magnitude, other than zero, and the bounded rates of the
// smoothing phase, no square of a difference does.
bool scaling_is_exact(const TrainingBlock& b) {
  const auto moderate = [](double v) {
    const double a = std::fabs(v);
    return !std::isfinite(v) || a == 0.0 || (a >= 1e-50 && a <= 1e50);
  };
  for (std::size_t i = 0; i < b.data.size(); ++i) {
    if (!moderate(b.data[i])) return false;
  }
  for (int c = 0; c < b.n_cols; ++c) {
    for (int j = 0; j < b.n_nodes; ++j) {
      if (!moderate(b.weights[j + static_cast<std::size_t>(c) * b.max_nodes])) return false;
    }
  }
  return true;
}

bool quarter_of(double supervised, double unsupervised) {
  return (std::isnan(supervised) && std::isnan(unsupervised)) ||
         same_bits(supervised, unsupervised * 0.25);
}

void check_quarter_relation(const TrainingBlock& start, const TrainingBlock& xy,
                            const CallRecord& xy_call, const fuzz_input::HostScript& script) {
  TrainingBlock plain = start;
  const CallRecord call = call_som_train_loop(plain, script);
  FUZZ_CHECK(call.outcome == xy_call.outcome && call.message == xy_call.message);
  FUZZ_CHECK(call.draws == xy_call.draws && call.polls == xy_call.polls);
  FUZZ_CHECK(call.console == xy_call.console && plain.n_nodes == xy.n_nodes);
  FUZZ_CHECK(same_values(plain.weights, xy.weights) && same_values(plain.node_pos, xy.node_pos));
  FUZZ_CHECK(same_values(plain.hits, xy.hits));
  for (int row = 0; row < start.progress_rows; ++row) {
    for (int col = 0; col < 5; ++col) {
      const double p = plain.progress[row + static_cast<std::size_t>(col) * start.progress_rows];
      const double q = xy.progress[row + static_cast<std::size_t>(col) * start.progress_rows];
      FUZZ_CHECK(col == 2 && !same_bits(p, unwritten()) ? quarter_of(q, p) : same_bits(p, q));
    }
  }
  if (xy_call.outcome != test_host::Outcome::returned) return;
  for (int j = 0; j < xy.n_nodes; ++j) {
    // With no epoch the finish divides the errors the caller passed.
    FUZZ_CHECK(start.epochs >= 1 ? quarter_of(xy.node_error[j], plain.node_error[j])
                                 : same_bits(xy.node_error[j], plain.node_error[j]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz_input::ByteReader in(bytes, size);
  const TrainingBlock start = decode_block(in, true);
  const fuzz_input::HostScript script = fuzz_input::script(in);
  if (start.y_rows != start.n_rows) {
    check_row_count_error(start, script);
    return 0;
  }

  TrainingBlock first = start;
  const CallRecord first_call = call_som_train_loop_xy(first, script);
  check_training_call(start, first, first_call, script);

  const TrainingBlock other_start = with_other_stale_slots(start);
  TrainingBlock second = other_start;
  const CallRecord second_call =
      call_som_train_loop_xy(second, script, kernel_entry_points::fastest_kernel());
  check_training_call(other_start, second, second_call, script);
  check_same_live_state(first, first_call, second, second_call);

  if (start.phase != 1 && scaling_is_exact(start)) {
    check_quarter_relation(start, first, first_call, script);
  }

  // The front end's options, on both starts and both kernels; the front end
  // never passes a negative row count.
  if (start.n_rows < 0) return 0;
  TrainingBlock third = start;
  const CallRecord third_call = call_with_front_end_options(third, script, true);
  check_training_call(start, third, third_call, script, Rules::front_end);
  TrainingBlock fourth = other_start;
  const CallRecord fourth_call = call_with_front_end_options(
      fourth, script, true, kernel_entry_points::fastest_kernel());
  check_training_call(other_start, fourth, fourth_call, script, Rules::front_end);
  check_same_live_state(third, third_call, fourth, fourth_call);
  return 0;
}
