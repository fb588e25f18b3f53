// The epoch close (progress row, pruning, phase switch, progress dot) and the
// finish (newline, node count, mean error per hit).
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/train/epoch_close.h"
#include "training_fixture.h"

namespace {

using quillane::train::TrainerState;
using quillane::train::TrainingSettings;
using training_fixture::decayed;
using training_fixture::HostTest;
using training_fixture::nan;
using training_fixture::toward;
using training_fixture::TrainingCall;
using test_host::Outcome;

// Node k sits at (k, 2k) with weights 10 k + 0.5 and 10 k + 1.5 and error
// k + 0.5, so every slot shows which node it holds.
TrainingCall numbered_nodes(int count, int epochs = 10) {
  // Eight slots of two weight columns, so count must not pass eight. Tests that assign hits as a
  // whole spell out all eight for that reason.
  TrainingCall call(8, 2);
  call.epochs = epochs;
  // One row by default keeps the mean distance a plain division by one; a test that checks that
  // mean sets its own row count.
  call.n_rows = 1;
  for (int k = 0; k < count; ++k) {
    call.add_node(k, 2.0 * k, {10.0 * k + 0.5, 10.0 * k + 1.5});
    call.node_error[k] = k + 0.5;
  }
  return call;
}

// Closes epoch `epoch` of the call with the given trainer values.
struct Close {
  // The state works on the call's own vectors, which is how the tests read the results back from
  // the call. Assign or resize those vectors before building a Close; afterwards write single
  // elements in place only, as the phase cases do with progress. block is declared ahead of state
  // because state is built from it.
  explicit Close(TrainingCall& call, int epoch = 0, bool growing = true)
      : block(call.args()), state(call.state(block, 0)) {
    state.epoch = epoch;
    state.growing = growing;
  }
  void run() { quillane::train::close_epoch(state); }
  TrainingSettings block;
  TrainerState state;
};

class EpochClose : public HostTest {};

TEST_F(EpochClose, PruningMovesTheHighestNodeIntoEachHoleWithItsError) {
  TrainingCall call = numbered_nodes(5);
  // Nodes 1, 3 and 4 have no hits and go. Slot 1 is the one hole below the final count of 2, and
  // node 2, the highest survivor, ends up in it: x = 2, y = 4, weights 20.5 and 21.5, error 2.5.
  call.hits = {3, 0, 2, 0, 0, 0, 0, 0};
  Close close(call);
  close.run();

  EXPECT_EQ(close.state.nodes, 2);
  EXPECT_EQ(call.progress_at(0, 4), 5.0);  // counted before pruning
  const int holds[] = {0, 2};
  for (int slot = 0; slot < 2; ++slot) {
    const int k = holds[slot];
    EXPECT_EQ(call.pos_x(slot), k);
    EXPECT_EQ(call.pos_y(slot), 2.0 * k);
    EXPECT_EQ(call.weight(slot, 0), 10.0 * k + 0.5);
    EXPECT_EQ(call.weight(slot, 1), 10.0 * k + 1.5);
  }
  EXPECT_EQ(call.hits[0], 3.0);
  EXPECT_EQ(call.hits[1], 2.0);
  // A vacated slot gets NaN in position and weights but zero hits. NaN compares unequal even to
  // itself, so these checks need isnan.
  for (int slot = 2; slot < 5; ++slot) {
    EXPECT_TRUE(std::isnan(call.pos_x(slot))) << slot;
    EXPECT_TRUE(std::isnan(call.pos_y(slot))) << slot;
    EXPECT_TRUE(std::isnan(call.weight(slot, 0))) << slot;
    EXPECT_TRUE(std::isnan(call.weight(slot, 1))) << slot;
    EXPECT_EQ(call.hits[slot], 0.0) << slot;
  }
  // The error travels with its node; the slots it leaves keep theirs.
  EXPECT_EQ(call.node_error, std::vector<double>({0.5, 2.5, 2.5, 3.5, 4.5, 0, 0, 0}));
  EXPECT_EQ(test_host::console(), ".");
}

TEST_F(EpochClose, PruningRemovesEveryNodeWithoutAPositiveHitCount) {
  struct Case {
    const char* what;
    std::vector<double> hits;
    std::vector<int> holds;  // the old node in each surviving slot
  };
  // A node survives only if its count is greater than zero. The NaN case tells that test apart
  // from one for counts of zero or less, which is false for NaN too and would keep node 1. The
  // lone node shows that pruning may empty the map altogether.
  const Case cases[] = {
      {"negative and NaN hits", {-1, nan, 2}, {2}},
      {"the last node is removed in its own slot", {1, 0}, {0}},
      {"a lone node without hits", {0}, {}},
      {"every node won", {1, 2, 1}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrainingCall call = numbered_nodes(static_cast<int>(c.hits.size()));
    for (std::size_t k = 0; k < c.hits.size(); ++k) call.hits[k] = c.hits[k];
    Close close(call);
    close.run();
    // The count has to be right before the slots are read, so a wrong one ends the test here.
    ASSERT_EQ(close.state.nodes, static_cast<int>(c.holds.size()));
    for (std::size_t slot = 0; slot < c.holds.size(); ++slot) {
      EXPECT_EQ(call.pos_x(static_cast<int>(slot)), c.holds[slot]);
      EXPECT_EQ(call.node_error[slot], c.holds[slot] + 0.5);
    }
    for (std::size_t slot = c.holds.size(); slot < c.hits.size(); ++slot) {
      EXPECT_TRUE(std::isnan(call.pos_x(static_cast<int>(slot))));
      EXPECT_EQ(call.hits[slot], 0.0);
    }
  }
}

TEST_F(EpochClose, SmoothingEpochsKeepNodesWithoutHits) {
  TrainingCall call = numbered_nodes(3);
  // With growing off the close skips pruning, so slot 1 still holds node 1 rather than a node
  // moved down from above.
  Close close(call, 0, false);
  close.run();
  EXPECT_EQ(close.state.nodes, 3);
  EXPECT_EQ(call.pos_x(1), 1.0);
}

TEST_F(EpochClose, TheProgressRowRecordsTheEpoch) {
  TrainingCall call = numbered_nodes(3);
  call.n_rows = 2;
  call.hits = {1, 1, 1, 0, 0, 0, 0, 0};
  Close close(call, 3);
  // Epoch 3 of 10 is too early for either switch rule, and 7 is no phase that a switch sets, so
  // column 2 can only have come from the state.
  close.state.phase = 7;
  close.state.epoch_dist_sum = 8.0;
  close.state.grow_events = 4;
  close.run();
  EXPECT_EQ(call.progress_at(3, 1), 4.0);
  EXPECT_EQ(call.progress_at(3, 2), 7.0);
  // The sum of 8 gives sqrt(8 / 2) / 2 = 1. The comparison is exact, so the expected value repeats
  // the divisions and the root rather than stating the result.
  EXPECT_EQ(call.progress_at(3, 3), std::sqrt(8.0 / 2.0) / 2.0);
  EXPECT_EQ(call.progress_at(3, 4), 3.0);
  EXPECT_EQ(call.progress_at(3, 5), 4.0);
  // The rows on either side stay NaN, which catches a row index that is off by one.
  EXPECT_TRUE(std::isnan(call.progress_at(2, 1)));
  EXPECT_TRUE(std::isnan(call.progress_at(4, 1)));
}

// In epoch e the look-back compares the counts in rows e - 1 and e - 5 and switches to phase 2
// unless there was a gain; epoch epochs / 2, rounded down, switches regardless. In the third case
// e is 6, so row 5 (12) meets row 1 (12) and the 99 in row 0 is out of reach. Runs of 40 put the
// middle at epoch 20, which leaves the look-back alone to decide.
TEST_F(EpochClose, PhaseSwitchLooksBackFiveEpochsOrFiresFromTheMiddle) {
  struct Case {
    const char* what;
    int epochs;
    std::vector<double> counts;  // column 4 of rows 0 .. epoch - 1
    int phase;
    int expected;
  };
  const Case cases[] = {
      {"no gain over four epochs", 40, {12, 12, 13, 12, 12}, 1, 2},
      {"a gain over four epochs", 40, {12, 12, 13, 12, 13}, 1, 1},
      {"only the rows five and one back count", 40, {99, 12, 1, 30, 1, 12}, 1, 2},
      {"a loss counts as no gain", 40, {0, 14, 13, 13, 13, 13}, 1, 2},
      {"too early to look back", 40, {12, 12, 12, 12}, 1, 1},
      {"from the middle of the run", 10, {1, 2, 3, 4, 5}, 1, 2},
      {"just before the middle", 10, {1, 2, 3, 4}, 1, 1},
      {"one epoch: its own middle", 1, {}, 1, 2},
      {"another starting phase is kept until then", 40, {1, 2, 3}, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrainingCall call = numbered_nodes(1, c.epochs);
    // The hit keeps the only node through the pruning of a growing epoch.
    call.hits[0] = 1.0;
    const int epoch = static_cast<int>(c.counts.size());
    Close close(call, epoch);
    close.state.phase = c.phase;
    // Columns are stored one after another, so column 4, counting from one, starts at 3 *
    // progress_rows.
    for (int e = 0; e < epoch; ++e) call.progress[e + 3 * call.progress_rows] = c.counts[e];
    close.run();
    EXPECT_EQ(close.state.phase, c.expected);
  }
}

// Column 2 of the progress matrix over whole runs of one node that wins every
// sample, so that the node count never changes.
TEST_F(EpochClose, PhaseTimelineOfWholeRuns) {
  // The phase goes into the row before the switch is made, so a switch shows one row later. With 3
  // epochs the middle is 3 / 2 = 1: rows 0 and 1 hold the old phase and row 2 holds 2. With 2
  // epochs the switch comes in the last epoch and no row shows it.
  struct Case {
    int epochs;
    int phase;
    std::vector<double> phases;
  };
  const Case cases[] = {
      {1, 1, {1}},
      {2, 1, {1, 1}},
      {3, 1, {1, 1, 2}},
      {3, 3, {3, 3, 2}},
      {10, 1, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2}},
      {40, 1, {1, 1, 1, 1, 1, 1, 2, 2}},  // first rows: look-back fires at epoch 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.epochs << " epochs from phase " << c.phase);
    test_host::reset();
    TrainingCall call;
    call.epochs = c.epochs;
    call.phase = c.phase;
    call.rate_decay = 0.1;
    call.set_rows({{1.0}});
    call.add_node(0, 0, {0.0});
    // One row per epoch takes one draw per epoch; a run that drew more would run the stream dry
    // and fail.
    test_host::script_uniform(std::vector<double>(c.epochs, 0.5));
    ASSERT_EQ(call.run(), Outcome::returned);
    for (std::size_t e = 0; e < c.phases.size(); ++e) {
      EXPECT_EQ(call.progress_at(static_cast<int>(e), 2), c.phases[e]) << "epoch " << e;
      EXPECT_EQ(call.progress_at(static_cast<int>(e), 1), e + 1.0);
    }
    EXPECT_EQ(test_host::console(), std::string(c.epochs, '.') + "\n");
  }
}

// Two nodes; node 1 wins both samples of the only, growing, epoch, so pruning
// moves it into slot 0, and the finish must divide its own error sum.
TEST_F(EpochClose, AMovedNodeKeepsItsOwnMeanError) {
  TrainingCall call(4);
  call.set_rows({{9.0}, {9.0}});
  call.add_node(0, 0, {0.0});
  call.add_node(5, 5, {10.0});
  test_host::script_uniform({0.2, 0.7});
  ASSERT_EQ(call.run(), Outcome::returned);

  // The first sample lies 1 away from weight 10 and pulls the node to w1, so the second distance
  // is measured from w1. The sum is built in the order of the samples because the comparison is
  // exact and rounding depends on that order.
  const double rate1 = decayed(0.5, 2, 1.0);
  const double w1 = toward(9.0, 10.0, rate1, 1.0);
  const double difference = 9.0 - w1;
  const double e1 = std::sqrt(1.0 / 1.0);
  const double e2 = std::sqrt((0.0 + difference * difference) / 1.0);
  const double sum = (0.0 + e1) + e2;
  EXPECT_EQ(call.n_nodes, 1);
  EXPECT_EQ(call.pos_x(0), 5.0);
  EXPECT_EQ(call.hits[0], 2.0);
  // The mean is taken after the move: slot 0 holds the sum over node 1's two hits, while the slot
  // it left was not divided.
  EXPECT_EQ(call.node_error[0], sum / 2.0);
  EXPECT_EQ(call.node_error[1], sum);  // the slot it left keeps the sum
  EXPECT_EQ(call.weights[0], toward(9.0, w1, decayed(rate1, 2, 1.0), 1.0));
}

TEST_F(EpochClose, ANodeWithoutHitsInASmoothingLastEpochKeepsZeroError) {
  TrainingCall call(4);
  call.phase = 2;
  call.set_rows({{0.0}});
  call.add_node(0, 0, {0.5});
  call.add_node(5, 5, {10.0});
  call.node_error[1] = 7.0;  // cleared at the start of the last epoch
  // Node 0 wins the only sample at distance 0.5. Node 1 ends with zero hits and a cleared error,
  // and dividing those would give NaN, so the finish has to leave it at zero.
  test_host::script_uniform({0.5});
  ASSERT_EQ(call.run(), Outcome::returned);
  EXPECT_EQ(call.n_nodes, 2);
  EXPECT_EQ(call.hits[1], 0.0);
  EXPECT_EQ(call.node_error[1], 0.0);
  EXPECT_EQ(call.node_error[0], std::sqrt(0.25 / 1.0) / 1.0);
  EXPECT_EQ(call.weights[1], 10.0);
}

}  // namespace
