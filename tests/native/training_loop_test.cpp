// The training loop: start-up, epochs, the row draw, the rate and radius
// schedules, the tie-band search, the neighbourhood rings and the weight
// update, observed through whole runs of the unsupervised trainer.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/train/schedules.h"
#include "training_fixture.h"

namespace {

using training_fixture::after_samples;
using training_fixture::decayed;
using training_fixture::HostTest;
using training_fixture::inf;
using training_fixture::nan;
using training_fixture::smoothing;
using training_fixture::toward;
using training_fixture::TrainingCall;
using test_host::Outcome;

class TrainingLoop : public HostTest {};

TEST_F(TrainingLoop, NoEpochsGoStraightToTheFinish) {
  for (int epochs : {0, -3}) {
    SCOPED_TRACE(epochs);
    test_host::reset();
    TrainingCall call(6);
    call.epochs = epochs;
    call.set_rows({{1.0}, {2.0}});
    for (int k = 0; k < 3; ++k) call.add_node(k, 0, {k * 1.0});
    call.node_error = {6.0, 5.0, 4.0, 8.0, 0.0, 0.0};
    call.hits = {2.0, 0.0, nan, 2.0, 0.0, 0.0};
    const std::vector<double> weights_before = call.weights;

    ASSERT_EQ(call.run(), Outcome::returned);
    EXPECT_EQ(test_host::polls(), 0);
    EXPECT_EQ(test_host::draws_made(), 0u);
    EXPECT_EQ(test_host::console(), "\n");
    EXPECT_EQ(call.n_nodes, 3);
    EXPECT_EQ(call.node_error[0], 3.0);
    EXPECT_EQ(call.node_error[1], 5.0);       // no hits: left as it was
    EXPECT_TRUE(std::isnan(call.node_error[2]));  // NaN hits divide
    EXPECT_EQ(call.node_error[3], 8.0);       // beyond the live nodes
    EXPECT_TRUE(training_fixture::same_bits(call.weights, weights_before));
    for (double p : call.progress) EXPECT_TRUE(std::isnan(p));
  }
}

TEST_F(TrainingLoop, EpochsWithoutRowsCloseWithoutDrawing) {
  for (int n_rows : {0, -2}) {
    SCOPED_TRACE(n_rows);
    test_host::reset();
    TrainingCall call(6);
    call.epochs = 2;
    for (int k = 0; k < 3; ++k) call.add_node(k, 0, {k * 1.0});
    call.n_rows = n_rows;

    ASSERT_EQ(call.run(), Outcome::returned);
    EXPECT_EQ(test_host::polls(), 0);
    EXPECT_EQ(test_host::draws_made(), 0u);
    EXPECT_EQ(test_host::console(), "..\n");
    // No node won anything in the first growing epoch: all are pruned.
    EXPECT_EQ(call.n_nodes, 0);
    EXPECT_EQ(call.progress_at(0, 1), 1.0);
    EXPECT_EQ(call.progress_at(0, 2), 1.0);
    EXPECT_EQ(call.progress_at(0, 4), 3.0);
    EXPECT_EQ(call.progress_at(0, 5), 0.0);
    EXPECT_EQ(call.progress_at(1, 1), 2.0);
    EXPECT_EQ(call.progress_at(1, 2), 1.0);
    EXPECT_EQ(call.progress_at(1, 4), 0.0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(std::isnan(call.pos_x(k)));
      EXPECT_TRUE(std::isnan(call.weight(k, 0)));
      EXPECT_EQ(call.hits[k], 0.0);
    }
    if (n_rows == 0) {
      EXPECT_TRUE(std::isnan(call.progress_at(0, 3)));  // 0.0 / 0.0
    } else {
      EXPECT_EQ(call.progress_at(0, 3), 0.0);
      EXPECT_TRUE(std::signbit(call.progress_at(0, 3)));  // 0.0 / -2
    }
  }
}

// A single node at weight 0 in the smoothing phase: the first sample moves it
// by 0.05 x (x - 0) towards the drawn row, so the row shows in the weight.
TEST_F(TrainingLoop, TheRowDrawScalesByTheRowCount) {
  struct Case {
    int n_rows;
    double u;
    int row;
  };
  const Case cases[] = {
      {2, 0.6, 1}, {2, 0.49, 0}, {5, 0.2, 1}, {3, 0.9999999999999999, 2}, {1, 0.99, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n_rows << " rows, u = " << c.u);
    TrainingCall start;
    start.epochs = 2;
    start.phase = 2;
    std::vector<std::vector<double>> rows;
    for (int r = 0; r < c.n_rows; ++r) rows.push_back({10.0 * (r + 1)});
    start.set_rows(rows);
    start.add_node(0, 0, {0.0});
    const TrainingCall after = after_samples(start, 1, {c.u});
    EXPECT_EQ(test_host::draws_made(), 1u);
    EXPECT_EQ(after.weights[0], toward(10.0 * (c.row + 1), 0.0, 0.05, 1.0));
  }
}

TEST_F(TrainingLoop, OneRowStillDrawsOncePerSample) {
  TrainingCall call;
  call.epochs = 3;
  call.phase = 2;
  call.set_rows({{1.0}});
  call.add_node(0, 0, {0.0});
  test_host::script_uniform({0.99, 0.0, 0.5});
  ASSERT_EQ(call.run(), Outcome::returned);
  EXPECT_EQ(test_host::draws_made(), 3u);
  EXPECT_EQ(test_host::polls(), 3);
  EXPECT_EQ(test_host::console(), "...\n");
}

// One sample of the smoothing phase against nodes at the given weights (one
// column, data row 0, no rings): which node wins, and which distance the
// search ends with, shown by the winner's error and progress column 3.
TEST_F(TrainingLoop, TheTieBandBreaksTiesWithScriptedDraws) {
  struct Case {
    const char* what;
    std::vector<double> weights;
    std::vector<double> tie_draws;
    int bmu;
    int last_candidate;  // node whose distance is the final reference
  };
  const Case cases[] = {
      {"equal pair: the later node takes over", {1.0, -1.0}, {0.9999999999999999}, 1, 1},
      {"second tie loses its draw (2u = 1)", {1.0, 1.00001, 1.00002}, {0.99, 0.5}, 1, 2},
      {"second tie wins its draw (2u < 1)", {1.0, 1.00001, 1.00002}, {0.99, 0.49}, 2, 2},
      {"a strict improvement resets the tie count", {1.0, 1.0, 0.5, 0.5}, {0.99, 0.99}, 3, 3},
      {"the band follows the last candidate", {1.0, 1.00004, 1.00008}, {0.99, 0.3}, 2, 2},
      {"outside the band: passed over, no draw", {1.0, 2.0}, {}, 0, 0},
      {"a NaN distance is passed over", {nan, 1.0}, {}, 1, 1},
      {"an infinite distance ties while the reference is infinite", {inf, 1.0}, {0.7}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_host::reset();
    TrainingCall call;
    call.phase = 2;
    call.set_rows({{0.0}});
    for (std::size_t k = 0; k < c.weights.size(); ++k) {
      call.add_node(3.0 * static_cast<double>(k), 0, {c.weights[k]});
    }
    test_host::script_uniform({0.3});
    test_host::script_uniform(c.tie_draws);

    ASSERT_EQ(call.run(), Outcome::returned);
    EXPECT_EQ(test_host::draws_made(), 1 + c.tie_draws.size());
    EXPECT_EQ(test_host::draws_left(), 0u);
    for (int k = 0; k < call.n_nodes; ++k) EXPECT_EQ(call.hits[k], k == c.bmu ? 1.0 : 0.0) << k;
    const double difference = 0.0 - c.weights[c.last_candidate];
    const double reference = 0.0 + difference * difference;
    EXPECT_EQ(call.node_error[c.bmu], std::sqrt(reference / 1.0));
    EXPECT_EQ(call.progress_at(0, 3), std::sqrt(reference / 1.0) / 1.0);
  }
}

// Growing epochs: the rate starts each epoch at learn_rate and decays from
// sample to sample by (1 - 3.8 / n) x rate_decay. Four nodes far apart, each
// winning the one row next to it, so that none is pruned and both epochs
// decay with n = 4; sample k of an epoch moves node k.
TEST_F(TrainingLoop, GrowingRateDecaysWithinAnEpochAndRestartsEachEpoch) {
  TrainingCall start;
  start.epochs = 2;
  start.learn_rate = 0.5;
  start.rate_decay = 10.0;
  const double rows[4] = {1.0, 101.0, 201.0, 301.0};
  start.set_rows({{rows[0]}, {rows[1]}, {rows[2]}, {rows[3]}});
  for (int k = 0; k < 4; ++k) start.add_node(10.0 * k, 0, {100.0 * k});
  TrainingCall call = start;
  const std::vector<double> draws = {0.1, 0.3, 0.6, 0.9};
  test_host::script_uniform(draws);
  test_host::script_uniform(draws);
  ASSERT_EQ(call.run(), Outcome::returned);

  double w[4] = {0.0, 100.0, 200.0, 300.0};
  for (int epoch = 0; epoch < 2; ++epoch) {
    double rate = 0.5;
    for (int k = 0; k < 4; ++k) {
      rate = decayed(rate, 4, 10.0);
      w[k] = toward(rows[k], w[k], rate, 1.0);
    }
  }
  EXPECT_EQ(call.n_nodes, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(call.weights[k], w[k]) << k;
  EXPECT_EQ(call.progress_at(1, 2), 1.0);  // both epochs grew
  // Four nodes leave 1 - 3.8 / 4 just above zero: the first sample moves.
  EXPECT_GT(decayed(0.5, 4, 10.0), 0.0);
}

// With three nodes or fewer, 1 - 3.8 / n is negative and is taken as 0: the
// growing-phase rate is zero and the winner stays where it is, whatever the
// sign of rate_decay. A negative rate would push it away from the row and,
// on one node, let the rate grow by |1 - 3.8| x rate_decay per sample until
// the weights overflow.
TEST_F(TrainingLoop, GrowingRateIsZeroOnThreeNodesOrFewer) {
  for (int nodes : {1, 2, 3}) {
    for (double rate_decay : {0.5, 1.0, -0.25}) {
      SCOPED_TRACE(std::to_string(nodes) + " nodes, rate_decay " + std::to_string(rate_decay));
      test_host::reset();
      TrainingCall call;
      call.rate_decay = rate_decay;
      // One epoch of 200 samples on rows alternating 0 and 1, all won by
      // node 0; the other nodes are pruned at its close.
      std::vector<std::vector<double>> rows;
      std::vector<double> draws;
      for (int t = 0; t < 200; ++t) {
        rows.push_back({t % 2 == 0 ? 0.0 : 1.0});
        draws.push_back((t + 0.5) / 200.0);
      }
      call.set_rows(rows);
      for (int k = 0; k < nodes; ++k) call.add_node(10.0 * k, 0, {k == 0 ? 0.5 : 100.0 * k});
      test_host::script_uniform(draws);
      ASSERT_EQ(call.run(), Outcome::returned);
      EXPECT_EQ(call.n_nodes, 1);
      EXPECT_EQ(call.hits[0], 200.0);
      EXPECT_EQ(call.weights[0], 0.5);
      EXPECT_EQ(decayed(0.5, nodes, rate_decay), 0.0);
    }
  }
}

TEST_F(TrainingLoop, SmoothingRateFallsWithTheSamplesOfTheWholeRun) {
  for (int phase : {2, 0, 7}) {
    SCOPED_TRACE(phase);
    test_host::reset();
    TrainingCall call;
    call.epochs = 2;
    call.phase = phase;
    call.learn_rate = 0.9;  // not used when smoothing
    call.set_rows({{1.0}, {1.0}});
    call.add_node(0, 0, {0.0});
    test_host::script_uniform({0.1, 0.6, 0.1, 0.6});
    ASSERT_EQ(call.run(), Outcome::returned);
    double w = 0.0;
    for (int t = 0; t < 4; ++t) w = toward(1.0, w, smoothing(t, 4), 1.0);
    EXPECT_EQ(call.weights[0], w);
    EXPECT_EQ(smoothing(0, 4), 0.05);
  }
}

TEST_F(TrainingLoop, SmoothingRateCountsTheGrowingEpochsBeforeIt) {
  // Three epochs from the growing phase: epochs 0 and 1 grow, epoch 2 smooths
  // with two samples drawn before it.
  TrainingCall call;
  call.epochs = 3;
  call.rate_decay = 0.1;
  call.set_rows({{1.0}});
  call.add_node(0, 0, {0.0});
  test_host::script_uniform({0.5, 0.5, 0.5});
  ASSERT_EQ(call.run(), Outcome::returned);
  double w = 0.0;
  w = toward(1.0, w, decayed(0.5, 1, 0.1), 1.0);
  w = toward(1.0, w, decayed(0.5, 1, 0.1), 1.0);
  w = toward(1.0, w, smoothing(2, 3), 1.0);
  EXPECT_EQ(call.weights[0], w);
  EXPECT_EQ(call.progress_at(2, 2), 2.0);
}

// Far beyond the 32-bit range, epochs x n_rows must still be the sample
// count: a wrapped product would turn the smoothing rate of the second
// sample the wrong way.
TEST_F(TrainingLoop, TotalSampleCountBeyondThe32BitRange) {
  TrainingCall start;
  start.epochs = 50000;
  start.phase = 2;
  start.data.assign(50000, 1.0);
  start.n_rows = 50000;
  start.add_node(0, 0, {0.0});
  const TrainingCall after = after_samples(start, 2, {0.25, 0.75});
  const long long total = 2500000000LL;
  const double w1 = toward(1.0, 0.0, smoothing(0, total), 1.0);
  const double w2 = toward(1.0, w1, smoothing(1, total), 1.0);
  EXPECT_EQ(after.weights[0], w2);
  EXPECT_EQ(quillane::train::smoothing_rate(3000000000LL, 4000000000LL),
            0.05 - (3000000000.0 * 0.04) / 4000000000.0);
}

TEST_F(TrainingLoop, SmoothingRadiusAndRingCountPerEpoch) {
  const double radius[10] = {3, 2.7, 2.4, 2.1, 1.8, 1.5, 1.2, 0.9, 0.6, 0.3};
  const int rings[10] = {3, 2, 2, 2, 1, 1, 1, 0, 0, 0};
  for (int epoch = 0; epoch < 10; ++epoch) {
    const double r = quillane::train::smoothing_radius(10, epoch, 3.0);
    EXPECT_EQ(r, radius[epoch]) << epoch;
    EXPECT_EQ(quillane::train::ring_count(r), rings[epoch]) << epoch;
  }
}

TEST_F(TrainingLoop, RingCountSaturates) {
  using quillane::train::ring_count;
  EXPECT_EQ(ring_count(nan), 0);
  EXPECT_EQ(ring_count(-inf), 0);
  EXPECT_EQ(ring_count(-3.0), 0);
  EXPECT_EQ(ring_count(0.9999999999999999), 0);
  EXPECT_EQ(ring_count(1.0), 1);
  EXPECT_EQ(ring_count(2.9999999999999996), 2);
  EXPECT_EQ(ring_count(2147483646.5), 2147483646);
  EXPECT_EQ(ring_count(1e300), 2147483647);
  EXPECT_EQ(ring_count(inf), 2147483647);
}

// Nodes 0 - 1 - 2 - 3 in a row; node 0 sits on the only data row and wins
// every sample without moving, so each epoch's move of nodes 1 to 3 shows
// the radius and the ring factors of that epoch.
TEST_F(TrainingLoop, SmoothingRadiusShrinksTheRingsFromEpochToEpoch) {
  TrainingCall start;
  start.epochs = 10;
  start.phase = 2;
  start.radius = 3.0;
  start.set_rows({{0.0}});
  for (int k = 0; k < 4; ++k) start.add_node(k, 0, {10.0 * k});
  struct Case {
    int epoch;
    double adrate[4];  // per node; 0 for a node outside every ring
  };
  const Case cases[] = {
      {0, {1.0, 3.0 / 4.0, 2.0 / 4.0, 1.0 / 4.0}},
      {4, {1.0, 1.0 / (1.8 + 1.0), 0.0, 0.0}},
      {7, {1.0, 0.0, 0.0, 0.0}},
      {8, {1.0, 0.0, 0.0, 0.0}},
  };
  const std::vector<double> draws(10, 0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epoch);
    const TrainingCall before = after_samples(start, c.epoch, draws);
    const TrainingCall after = after_samples(start, c.epoch + 1, draws);
    const double rate = smoothing(c.epoch, 10);
    for (int k = 0; k < 4; ++k) {
      const double w = before.weights[k];
      EXPECT_EQ(after.weights[k], c.adrate[k] == 0.0 ? w : toward(0.0, w, rate, c.adrate[k]))
          << "node " << k;
    }
  }
}

// Radius 2 on a filled hexagonal patch around the winner: the first ring
// moves once by 2/3, the second ring by 1/3 once per first-ring node it
// touches, so its six sides move twice. (Node 5 at 29 also shows the order of
// the update: (x - w) x (rate x adrate) would round differently.)
TEST_F(TrainingLoop, SecondRingNodesMoveOncePerFirstRingNeighbour) {
  struct Case {
    double radius;
    double ring1;
    double ring2;
  };
  const Case cases[] = {{2.0, 2.0 / 3.0, 1.0 / 3.0}, {2.5, 2.0 / 3.5, 1.0 / 3.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    test_host::reset();
    TrainingCall call(24);
    call.phase = 2;
    call.topology = 1;
    call.radius = c.radius;
    call.set_rows({{0.0}});
    for (const auto& p : training_fixture::hexagonal_patch) {
      call.add_node(p.x, p.y, {call.n_nodes == 0 ? 0.0 : 9.0 + 4.0 * call.n_nodes});
    }
    test_host::script_uniform({0.5});
    ASSERT_EQ(call.run(), Outcome::returned);
    for (int k = 1; k < 19; ++k) {
      const double w = 9.0 + 4.0 * k;
      double expected = w;
      if (k <= 6) {
        expected = toward(0.0, w, 0.05, c.ring1);
      } else {
        expected = toward(0.0, w, 0.05, c.ring2);
        if (k >= 13) expected = toward(0.0, expected, 0.05, c.ring2);
      }
      EXPECT_EQ(call.weights[k], expected) << "node " << k;
    }
  }
}

// Two neighbours and radius r: the one ring that exists is built first, with
// the largest factor n_rings / (r + 1); every further ring is empty. Huge or
// infinite radii end as quickly, and a radius without a ring moves only the
// winner.
TEST_F(TrainingLoop, RingsStopAtTheFirstEmptyOneAndOddRadiiAreSafe) {
  struct Case {
    double radius;
    double adrate;  // of node 1; 0 when it does not move
  };
  const Case cases[] = {
      {5.0, 5.0 / 6.0}, {1.0, 0.5}, {0.9999, 0.0}, {-2.0, 0.0},
      {nan, 0.0},       {inf, 0.0}, {1e300, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    test_host::reset();
    TrainingCall call;
    call.phase = 2;
    call.radius = c.radius;
    call.set_rows({{1.0}});
    call.add_node(0, 0, {0.0});
    call.add_node(1, 0, {5.0});
    test_host::script_uniform({0.5});
    ASSERT_EQ(call.run(), Outcome::returned);
    EXPECT_EQ(call.weights[0], toward(1.0, 0.0, 0.05, 1.0));
    EXPECT_EQ(call.weights[1], c.adrate == 0.0 ? 5.0 : toward(1.0, 5.0, 0.05, c.adrate));
  }
}

TEST_F(TrainingLoop, AHugeRadiusOnALargerGridEndsOnceTheGridIsCovered) {
  TrainingCall call(24);
  call.phase = 2;
  call.topology = 1;
  call.radius = 1e9;
  call.set_rows({{0.0}});
  for (const auto& p : training_fixture::hexagonal_patch) {
    call.add_node(p.x, p.y, {call.n_nodes == 0 ? 0.0 : 1.0});
  }
  test_host::script_uniform({0.5});
  ASSERT_EQ(call.run(), Outcome::returned);
  // Ring 1 has factor floor(1e9) / (1e9 + 1), the outer ring one step less.
  const double ring1 = 1e9 / (1e9 + 1.0);
  EXPECT_EQ(call.weights[1], toward(0.0, 1.0, 0.05, ring1));
  EXPECT_EQ(call.weights[7], toward(0.0, 1.0, 0.05, (1e9 - 1.0) / (1e9 + 1.0)));
}

TEST_F(TrainingLoop, ErrorGrowsByTheRootOfTheMeanSquaredDifference) {
  TrainingCall call(4, 3);
  call.phase = 2;
  call.set_rows({{1.0, 2.0, 4.0}});
  call.add_node(0, 0, {0.0, 0.0, 0.0});
  test_host::script_uniform({0.5});
  ASSERT_EQ(call.run(), Outcome::returned);
  const double d = ((0.0 + 1.0 * 1.0) + 2.0 * 2.0) + 4.0 * 4.0;
  EXPECT_EQ(call.node_error[0], std::sqrt(d / 3.0));
  EXPECT_EQ(call.hits[0], 1.0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(call.weight(0, c), toward(call.data[c], 0.0, 0.05, 1.0));
  }
}

}  // namespace
