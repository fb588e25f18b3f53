// Calls that do not run to their end: the trainer's errors with their exact
// messages, allocation failures, user interrupts, and what each leaves in the
// host's vectors.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/grid/neighbours.h"
#include "training_fixture.h"

namespace {

using training_fixture::HostTest;
using training_fixture::nan;
using training_fixture::same_bits;
using training_fixture::toward;
using training_fixture::decayed;
using training_fixture::TrainingCall;
using test_host::Outcome;

const std::string no_winner = "Critical: No best matching node found. This should not happen.";
const std::string capacity =
    "Number of nodes exceeded maximum capacity. Consider adjusting max gridsize or reducing "
    "Spreading Factor.";
const std::string out_of_memory = "Out of memory: a node list entry could not be allocated.";

// A run that builds rings, spreads error and spawns nodes: a filled hexagonal
// patch of seven, radius 2, every error above the threshold, rows away from
// every node. Ties among spawned nodes draw from a generous stream.
TrainingCall busy_run() {
  TrainingCall call(60);
  call.topology = 1;
  call.epochs = 2;
  call.radius = 2.0;
  call.grow_threshold = 0.0;
  call.rate_decay = 0.9;
  call.set_rows({{-3.0}, {0.4}, {9.0}});
  for (int k = 0; k < 7; ++k) {
    const auto& p = training_fixture::hexagonal_patch[k];
    call.add_node(p.x, p.y, {static_cast<double>(k)});
  }
  return call;
}
const std::vector<double> busy_draws = [] {
  std::vector<double> draws;
  for (int k = 0; k < 400; ++k) draws.push_back((k % 10) / 10.0 + 0.05);
  return draws;
}();

class Robustness : public HostTest {};

TEST_F(Robustness, NoLiveNodeRaisesAfterThePollTheDrawAndTheRate) {
  TrainingCall call;
  call.set_rows({{1.0}});
  call.node_error[0] = 4.0;
  test_host::script_uniform({0.5});
  ASSERT_EQ(call.run(), Outcome::error);
  EXPECT_EQ(test_host::error_message(), no_winner);
  EXPECT_EQ(test_host::random_ends(), 1);  // the state is stored before the error
  EXPECT_EQ(test_host::polls(), 1);
  EXPECT_EQ(test_host::draws_made(), 1u);
  EXPECT_EQ(test_host::console(), "");
  EXPECT_EQ(call.n_nodes, 0);
  EXPECT_EQ(call.node_error[0], 4.0);  // not a live slot: never cleared
  EXPECT_TRUE(std::isnan(call.progress_at(0, 1)));
}

TEST_F(Robustness, ANaNInTheDrawnRowRaisesOnceNoNodeQualifies) {
  TrainingCall call(4, 2);
  call.n_rows = 2;
  call.data = {1.0, 2.0, 3.0, nan};  // row 1 holds the NaN
  call.add_node(0, 0, {1.0, 3.0});
  call.add_node(1, 0, {1.0, 3.0});
  call.hits[0] = 5.0;
  // Row 0 makes node 1 tie with node 0 and take over with its draw (0.5);
  // the second sample draws row 1.
  test_host::script_uniform({0.2, 0.5, 0.7});
  const Outcome outcome = call.run();
  ASSERT_EQ(outcome, Outcome::error);
  EXPECT_EQ(test_host::error_message(), no_winner);
  EXPECT_EQ(test_host::random_ends(), 1);
  EXPECT_EQ(test_host::draws_made(), 3u);
  EXPECT_EQ(call.hits[0], 0.0);  // cleared at the epoch start
  EXPECT_EQ(call.hits[1], 1.0);  // the first sample's winner
  EXPECT_EQ(call.n_nodes, 2);
}

// Nodes 0 and 1 side by side and two more far away, radius 1: the
// neighbourhood list holds nodes 0 and 1 when the growth step finds no room
// for another ring.
TEST_F(Robustness, TheCapacityErrorLeavesThisSamplesUpdateInPlace) {
  TrainingCall call(9);
  call.radius = 1.0;
  call.rate_decay = 10.0;
  call.grow_threshold = 0.0;
  call.set_rows({{2.0}});
  call.add_node(0, 0, {1.0});
  call.add_node(1, 0, {5.0});
  call.add_node(10, 0, {100.0});
  call.add_node(20, 0, {200.0});
  test_host::script_uniform({0.5});
  ASSERT_EQ(call.run(), Outcome::error);
  EXPECT_EQ(test_host::error_message(), capacity);
  EXPECT_EQ(test_host::random_ends(), 1);
  const double rate = decayed(0.5, 4, 10.0);
  ASSERT_GT(rate, 0.0);
  EXPECT_EQ(call.weights[0], toward(2.0, 1.0, rate, 1.0));
  EXPECT_EQ(call.weights[1], toward(2.0, 5.0, rate, 1.0 / (1.0 + 1.0)));
  EXPECT_EQ(call.weights[2], 100.0);
  EXPECT_EQ(call.node_error[0], std::sqrt(1.0 / 1.0));
  EXPECT_EQ(call.hits[0], 1.0);
  EXPECT_EQ(call.n_nodes, 4);
  EXPECT_EQ(test_host::console(), "");
}

// One node with room for one spawning step: the first sample adds four nodes,
// the second passes the threshold again and finds no room.
TEST_F(Robustness, AnAbandonedCallKeepsTheGrownNodesButNotTheirCount) {
  TrainingCall call(10);
  call.grow_threshold = 0.0;
  call.set_rows({{1.0}, {1.0}});
  call.add_node(0, 0, {0.0});
  test_host::script_uniform({0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
  ASSERT_EQ(call.run(), Outcome::error);
  EXPECT_EQ(test_host::error_message(), capacity);
  EXPECT_EQ(test_host::draws_made(), 6u);  // a row each, and four ties
  EXPECT_EQ(call.n_nodes, 1);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(call.pos_x(k), ax[k - 1]) << k;
    EXPECT_EQ(call.pos_y(k), ay[k - 1]) << k;
  }
  EXPECT_TRUE(std::isnan(call.pos_x(5)));
  EXPECT_TRUE(std::isnan(call.progress_at(0, 1)));
}

TEST_F(Robustness, AnInterruptAtAnyPollKeepsTheCountAndWritesOnlyClosedEpochs) {
  const TrainingCall start = busy_run();
  test_host::script_uniform(busy_draws);
  TrainingCall whole = start;
  ASSERT_EQ(whole.run(), Outcome::returned);
  const long polls = test_host::polls();
  ASSERT_EQ(polls, 6);

  for (long k = 1; k <= polls; ++k) {
    SCOPED_TRACE(testing::Message() << "interrupt at poll " << k);
    test_host::reset();
    test_host::script_uniform(busy_draws);
    test_host::arm_interrupt(k);
    TrainingCall call = start;
    ASSERT_EQ(call.run(), Outcome::interrupt);
    EXPECT_EQ(test_host::polls(), k);
    EXPECT_EQ(call.n_nodes, start.n_nodes);
    const int closed = k <= 3 ? 0 : 1;
    EXPECT_EQ(test_host::console(), std::string(closed, '.'));
    EXPECT_EQ(std::isnan(call.progress_at(0, 1)), closed == 0);
    EXPECT_TRUE(std::isnan(call.progress_at(1, 1)));
  }
}

TEST_F(Robustness, AnInterruptAtTheFirstPollFollowsOnlyTheEpochStart) {
  TrainingCall start = busy_run();
  for (int k = 0; k < 7; ++k) {
    start.hits[k] = 2.0;
    start.node_error[k] = 3.0;
  }
  TrainingCall call = start;
  test_host::arm_interrupt(1);
  ASSERT_EQ(call.run(), Outcome::interrupt);
  EXPECT_EQ(test_host::draws_made(), 0u);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(call.hits[k], 0.0);
    EXPECT_EQ(call.node_error[k], 0.0);
  }
  EXPECT_TRUE(same_bits(call.weights, start.weights));
  EXPECT_TRUE(same_bits(call.node_pos, start.node_pos));
}

// Every allocation of the run is made to fail in turn: each failure ends the
// call with an error and the node count as it was, until the run needs no
// more allocations than are allowed and returns. The trainer's lists and
// its other working memory come from the host's transient memory, whose
// refusal is the host's own error (R_alloc's in R).
TEST_F(Robustness, AllocationFailureAnywhereEndsTheCallWithTheHostsError) {
  const TrainingCall start = busy_run();
  long allowed = 0;
  for (;; ++allowed) {
    SCOPED_TRACE(testing::Message() << allowed << " allocations allowed");
    test_host::reset();
    test_host::script_uniform(busy_draws);
    test_host::fail_allocations_after(allowed);
    TrainingCall call = start;
    const Outcome outcome = call.run();
    if (outcome == Outcome::returned) break;
    ASSERT_EQ(outcome, Outcome::error);
    ASSERT_EQ(test_host::error_message(), test_host::transient_refused);
    ASSERT_EQ(call.n_nodes, start.n_nodes);
    ASSERT_LT(allowed, 100000);
  }
  // The index, the neighbour search and the list pool each take blocks.
  EXPECT_GT(allowed, 5);
}

TEST_F(Robustness, TheExportedSearchRaisesOnAllocationFailure) {
  TrainingCall grid(8);
  for (int k = 0; k < 7; ++k) {
    const auto& p = training_fixture::hexagonal_patch[k];
    grid.add_node(p.x, p.y, {0.0});
  }
  quillane::grid::set_topology(quillane::grid::topology_from_code(1));
  ll_node origin{0, 1.0, nullptr};
  double* pos = grid.node_pos.data();
  const int max_nodes = grid.max_nodes;
  for (auto search : {&get_neighbours, &get_neighbours_xy}) {
    test_host::reset();
    test_host::fail_allocations_after(3);
    ll_node* found = nullptr;
    ASSERT_EQ(test_host::run([&] { found = search(pos, 7, max_nodes, &origin, 0.5, 6); }),
              Outcome::error);
    EXPECT_EQ(test_host::error_message(), out_of_memory);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(test_host::live_blocks(), 0);
  }
}

}  // namespace
