// Canaries for fused multiply-add: inputs whose results differ when a
// compiler contracts a multiplication and the following addition into one
// FMA. The expected values are written out one operation at a time; each
// test first checks that the fused result would indeed differ, so a build
// that contracts the library's arithmetic fails here.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/host_services.h"
#include "core/map/distance_kernel.h"
#include "core/map/mapping.h"
#include "training_fixture.h"

namespace {

using training_fixture::after_samples;
using training_fixture::decayed;
using training_fixture::HostTest;
using training_fixture::TrainingCall;
using test_host::Outcome;

// Squared distance of (a, b) from the origin: 0.0 + a a, then + b b.
constexpr double a = 0.16500000000000004;
constexpr double b = 0.73549999999999993;

double unfused_distance() {
  const double aa = a * a;
  const double bb = b * b;
  const double first = 0.0 + aa;
  return first + bb;
}

class FpCanary : public HostTest {};

TEST_F(FpCanary, DistanceOfMapData) {
  const double d = unfused_distance();
  ASSERT_EQ(d, 0.56818524999999998);
  ASSERT_NE(std::fma(b, b, a * a), d);

  const double data[2] = {a, b};
  const double weights[2] = {0.0, 0.0};
  double row_node = 0.0, row_dist = 0.0, hits = 0.0;
  ASSERT_EQ(test_host::run([&] {
              quillane::host::begin_random();
              quillane::map::map_rows(1, 1, 2, data, weights, &row_node, &row_dist, &hits,
                                      quillane::map::DistanceKernel::portable, 0);
              quillane::host::end_random();
            }),
            Outcome::returned);
  EXPECT_EQ(row_dist, std::sqrt(d / 2.0));
  EXPECT_EQ(row_node, 1.0);
  EXPECT_EQ(hits, 1.0);
}

TEST_F(FpCanary, DistanceOfTheTrainersSearch) {
  const double d = unfused_distance();
  TrainingCall call(4, 2);
  call.phase = 2;
  call.set_rows({{a, b}});
  call.add_node(0, 0, {0.0, 0.0});
  test_host::script_uniform({0.5});
  ASSERT_EQ(call.run(), Outcome::returned);
  EXPECT_EQ(call.node_error[0], std::sqrt(d / 2.0) / 1.0);
  EXPECT_EQ(call.progress_at(0, 3), std::sqrt(d / 2.0) / 1.0);
}

// Seventeen nodes reach every lane of every kernel: the groups of sixteen
// and of eight, and the single node after them; scaled and unscaled.
TEST_F(FpCanary, DistanceOfEveryKernel) {
  const double d = unfused_distance();
  const double scaled_d = 0.0 + (a * 0.25) * (a * 0.25) + (b * 0.25) * (b * 0.25);
  ASSERT_NE(std::fma(b * 0.25, b * 0.25, (a * 0.25) * (a * 0.25)), scaled_d);
  constexpr int nodes = 17;
  const double row[2] = {a, b};
  const std::vector<double> weights(2 * nodes, 0.0);
  for (quillane::map::DistanceKernel kernel : quillane::map::available_kernels()) {
    SCOPED_TRACE(quillane::map::kernel_name(kernel));
    for (double scale : {1.0, 0.25}) {
      std::vector<double> distances(nodes, -1.0);
      quillane::map::node_distances(kernel, {row, 1}, 0, {weights.data(), nodes}, nodes, 2,
                                    scale, distances.data());
      for (int j = 0; j < nodes; ++j) EXPECT_EQ(distances[j], scale == 1.0 ? d : scaled_d) << j;
    }
  }
}

// Radius 2 in a growing epoch: node 1, next to the winner, moves with
// adrate 2/3 at rate 0.3 (learn_rate 0.625, five nodes, rate_decay 2).
TEST_F(FpCanary, WeightUpdateOfTheFirstRing) {
  const double x = 1.0644000000000005;
  const double w = 0.086799999999999961;
  const double rate = decayed(0.625, 5, 2.0);
  const double adrate = 2.0 / 3.0;
  ASSERT_EQ(rate, 0.3);
  const double step = (x - w) * rate;
  const double scaled = step * adrate;
  const double expected = scaled + w;
  ASSERT_EQ(expected, 0.28232000000000002);
  ASSERT_NE(std::fma(step, adrate, w), expected);

  TrainingCall start;
  start.radius = 2.0;
  start.learn_rate = 0.625;
  start.rate_decay = 2.0;
  start.set_rows({{x}, {x}});
  start.add_node(0, 0, {x});
  start.add_node(1, 0, {w});
  for (int k = 2; k < 5; ++k) start.add_node(10.0 * k, 0, {100.0 * k});
  const TrainingCall after = after_samples(start, 1, {0.5});
  EXPECT_EQ(after.weights[0], x);
  EXPECT_EQ(after.weights[1], expected);
}

}  // namespace
