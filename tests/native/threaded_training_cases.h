// Training runs that the threaded trainers are held to: a growing run that
// grows past a few hundred nodes and prunes, and a smoothing run that ties
// at every sample, with the scripted draws they take and the comparison of
// two runs' outcomes to the bit.
#ifndef QUILLANE_TEST_THREADED_TRAINING_CASES_H
#define QUILLANE_TEST_THREADED_TRAINING_CASES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/map/distance_kernel.h"
#include "test_host.h"
#include "training_fixture.h"

namespace threaded_training_cases {

using training_fixture::TrainingCall;

inline std::vector<double> stream(std::size_t n, std::uint64_t seed) {
  std::vector<double> out(n);
  std::uint64_t x = seed;
  for (double& u : out) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    u = static_cast<double>(x >> 11) * 0x1.0p-53;
  }
  return out;
}

inline const std::vector<double>& draws() {
  static const std::vector<double> values = stream(400000, 7);
  return values;
}

// Values from a few levels, so that rows repeat and distances tie.
inline double level(std::uint64_t& x, int levels) {
  x = x * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>((x >> 33) % levels) / levels;
}

// A growing run from four nodes on three columns that ends with a few
// hundred nodes.
inline TrainingCall growing_call() {
  TrainingCall call(3000, 3);
  std::uint64_t x = 3;
  std::vector<std::vector<double>> rows(600);
  for (auto& row : rows) row = {level(x, 50), level(x, 50), level(x, 50)};
  call.set_rows(rows);
  const double px[] = {0.0, 1.0, 0.5, 1.5}, py[] = {0.0, 0.0, 0.75, 0.75};
  for (int j = 0; j < 4; ++j) call.add_node(px[j], py[j], rows[j * 7]);
  call.topology = 1;
  call.epochs = 6;
  call.radius = 2.0;
  call.grow_threshold = 0.05;
  call.rate_decay = 0.9;
  return call;
}

// The growing run with room for `capacity` nodes.
inline TrainingCall growing_call_with_room(int capacity) {
  const TrainingCall start = growing_call();
  TrainingCall call(capacity, 3);
  call.data = start.data;
  call.n_rows = start.n_rows;
  for (int j = 0; j < start.n_nodes; ++j) {
    call.add_node(start.pos_x(j), start.pos_y(j),
                  {start.weight(j, 0), start.weight(j, 1), start.weight(j, 2)});
  }
  call.topology = start.topology;
  call.epochs = start.epochs;
  call.radius = start.radius;
  call.grow_threshold = start.grow_threshold;
  call.rate_decay = start.rate_decay;
  return call;
}

// The growing run with a missing cell in every seventh row, in its second
// or third column (the tests take a response from the first), for the runs
// with the front end's options, which train such rows on their observed
// columns.
inline TrainingCall growing_call_with_missing_cells() {
  TrainingCall call = growing_call();
  for (int r = 3; r < call.n_rows; r += 7) {
    call.data[r + static_cast<std::size_t>(1 + r % 2) * call.n_rows] = training_fixture::nan;
  }
  return call;
}

// The options the front end trains with on the settings block `s`:
// connected pruning, a final radius of 1, masked rows and, for a supervised
// run, winners weighted by the response.
inline void set_front_end_options(quillane::train::TrainingSettings& s) {
  s.pruning = quillane::train::Pruning::connected;
  s.final_radius = 1.0;
  s.masked_missing = true;
  if (s.response.cols > 0) s.supervision_weight = 0.5;
}

// The growing run with room for 150 nodes: it outgrows them, and ends with
// the capacity error.
inline TrainingCall narrow_growing_call() { return growing_call_with_room(150); }

// A smoothing run on a filled 20 x 10 hexagonal map whose nodes come in
// pairs of equal weights, on rows of four levels: every sample ties.
inline TrainingCall tying_call() {
  TrainingCall call(200, 2);
  std::uint64_t x = 11;
  std::vector<std::vector<double>> rows(300);
  for (auto& row : rows) row = {level(x, 4), level(x, 4)};
  call.set_rows(rows);
  std::vector<double> w;
  for (int j = 0; j < 200; ++j) {
    if (j % 2 == 0) w = {level(x, 4), level(x, 4)};
    const int r = j / 20, c = j % 20;
    call.add_node(c + 0.5 * (r & 1), 0.75 * r, w);
  }
  call.topology = 1;
  call.phase = 2;
  call.epochs = 3;
  call.radius = 3.0;
  return call;
}

struct Trained {
  TrainingCall call;
  test_host::Outcome outcome;
  std::string error;
  std::size_t draws;
  long hook_runs;
  std::int64_t split_searches = 0;  // samples whose search was split
};

inline void expect_same(const Trained& a, const Trained& b) {
  using training_fixture::same_bits;
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(a.call.n_nodes, b.call.n_nodes);
  EXPECT_TRUE(same_bits(a.call.weights, b.call.weights));
  EXPECT_TRUE(same_bits(a.call.node_pos, b.call.node_pos));
  EXPECT_TRUE(same_bits(a.call.node_error, b.call.node_error));
  EXPECT_TRUE(same_bits(a.call.hits, b.call.hits));
  EXPECT_TRUE(same_bits(a.call.progress, b.call.progress));
  EXPECT_EQ(a.draws, b.draws);
}

// Tests run once per distance kernel, skipped for one this CPU lacks.
class EachKernel : public ::testing::TestWithParam<quillane::map::DistanceKernel> {
 protected:
  void SetUp() override {
    if (!quillane::map::kernel_available(GetParam())) {
      GTEST_SKIP() << "the " << quillane::map::kernel_name(GetParam())
                   << " kernel is not available on this CPU";
    }
  }
};

// Tests run once per distance kernel and case, so that ctest spreads the
// heavy runs over its jobs; skipped for a kernel this CPU lacks. A case has
// a `name` of letters, digits and underscores.
template <typename Case>
class EachKernelAndCase
    : public ::testing::TestWithParam<std::tuple<quillane::map::DistanceKernel, Case>> {
 protected:
  void SetUp() override {
    if (!quillane::map::kernel_available(kernel())) {
      GTEST_SKIP() << "the " << quillane::map::kernel_name(kernel())
                   << " kernel is not available on this CPU";
    }
  }
  quillane::map::DistanceKernel kernel() const { return std::get<0>(this->GetParam()); }
  const Case& test_case() const { return std::get<1>(this->GetParam()); }
};

// The test name of a kernel and case: kernel_case.
template <typename Case>
std::string kernel_and_case_name(
    const ::testing::TestParamInfo<std::tuple<quillane::map::DistanceKernel, Case>>& info) {
  return std::string(quillane::map::kernel_name(std::get<0>(info.param))) + "_" +
         std::get<1>(info.param).name;
}

}  // namespace threaded_training_cases

#endif
