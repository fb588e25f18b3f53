// The by-pointer entry points as the host calls them. som_train_loop,
// som_train_loop_xy and map_data read every argument from its place in the
// list and write their results back through the pointers, bracket their
// draws with the host's random state, and write the node count back only at
// the finish; the supervised one checks its row counts before any other
// work. Every other test runs the trainers through the settings block that
// these entry points fill, and the mapping as map_data runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/grid/directions.h"
#include "core/host_services.h"
#include "core/map/mapping.h"
#include "core/train/growth_step.h"
#include "core/contract/c_entry_points.h"
#include "supervised_fixture.h"
#include "test_host.h"

namespace {

using supervised::expect_same;
using supervised::Training;
using test_host::Outcome;

// The three argument lists, each spelled out once.

Outcome call_som_train_loop(Training& t) {
  Training* s = &t;
  return test_host::run([s] {
    som_train_loop(s->data.data(), s->weights.data(), s->node_error.data(), &s->epochs,
                   &s->n_rows, &s->n_nodes, &s->learn_rate, s->hits.data(), &s->rate_decay,
                   &s->distrib_factor, &s->n_cols, &s->grow_threshold, s->node_pos.data(),
                   &s->radius, &s->max_nodes, nullptr, s->progress.data(), &s->progress_rows,
                   &s->topology, &s->phase);
  });
}

Outcome call_som_train_loop_xy(Training& t) {
  Training* s = &t;
  return test_host::run([s] {
    som_train_loop_xy(s->data.data(), s->weights.data(), s->node_error.data(), &s->epochs,
                      &s->n_rows, &s->n_nodes, &s->learn_rate, s->hits.data(), &s->rate_decay,
                      &s->distrib_factor, &s->n_cols, &s->grow_threshold, s->node_pos.data(),
                      &s->radius, &s->max_nodes, nullptr, s->progress.data(),
                      &s->progress_rows, &s->topology, &s->phase, s->y_data.data(), &s->y_rows,
                      &s->y_cols, s->y_weights.data());
  });
}

struct Mapping {
  int n_rows, n_nodes, n_cols;
  std::vector<double> data, weights, row_node, row_dist, hits;
};

Outcome call_map_data(Mapping& m) {
  Mapping* s = &m;
  return test_host::run([s] {
    map_data(&s->n_rows, &s->n_nodes, &s->n_cols, s->data.data(), s->weights.data(),
             s->row_node.data(), s->row_dist.data(), s->hits.data());
  });
}

Outcome call_trainer(Training& t, bool supervised_run) {
  return supervised_run ? call_som_train_loop_xy(t) : call_som_train_loop(t);
}

// A growing run in which every scalar argument has a value of its own that
// shapes the result: a filled 3 x 3 rectangular patch, radius 2, a threshold
// that the errors pass so that nodes spawn and others are pruned, progress
// rows beyond the epochs, and a response of two columns.
Training busy_training(int max_nodes = 200) {
  Training t;
  t.epochs = 3;
  t.n_rows = 11;
  t.n_nodes = 9;
  t.n_cols = 3;
  t.max_nodes = max_nodes;
  t.progress_rows = 5;
  t.topology = 0;
  t.phase = 1;
  t.learn_rate = 0.45;
  t.rate_decay = 0.93;
  t.distrib_factor = 0.35;
  t.grow_threshold = 0.02;
  t.radius = 2.0;
  t.y_cols = 2;
  t.allocate();
  for (int j = 0; j < t.n_nodes; ++j) {
    t.place(j, j % 3, j / 3);
    for (int c = 0; c < t.n_cols; ++c) t.w(j, c) = std::sin(1.0 + j + 3.0 * c);
    for (int k = 0; k < t.y_cols; ++k) t.v(j, k) = std::cos(2.0 + j + k);
  }
  for (int r = 0; r < t.n_rows; ++r) {
    for (int c = 0; c < t.n_cols; ++c) t.x(r, c) = std::sin(0.7 * r + 1.3 * c);
    for (int k = 0; k < t.y_cols; ++k) t.y(r, k) = std::cos(0.4 * r - k);
  }
  return t;
}

std::vector<double> busy_draws() {
  std::mt19937_64 rng(5);
  return supervised::uniform_stream(rng, 4000);
}

struct Observed {
  Outcome outcome;
  std::vector<double> draws;
  long polls;
  std::string console;
};

template <class Call>
Observed observe(Call call, long interrupt_at = 0) {
  test_host::reset();
  test_host::script_uniform(busy_draws());
  test_host::arm_interrupt(interrupt_at);
  const Outcome outcome = call();
  return {outcome, test_host::draws(), test_host::polls(), test_host::console()};
}

// A swapped argument or a result written elsewhere than through its own
// pointer would make the entry point's run differ from its settings block's.
TEST(EntryPoints, TrainersReadEachArgumentFromItsPlaceAndWriteThroughThePointers) {
  for (bool supervised_run : {false, true}) {
    SCOPED_TRACE(supervised_run ? "som_train_loop_xy" : "som_train_loop");
    const Training start = busy_training();
    Training by_pointer = start;
    const Observed a = observe([&] { return call_trainer(by_pointer, supervised_run); });
    Training through_settings = start;
    const Observed b = observe([&] {
      return supervised_run ? supervised::train_xy(through_settings)
                            : supervised::train_plain(through_settings);
    });
    ASSERT_EQ(a.outcome, Outcome::returned) << test_host::error_message();
    ASSERT_EQ(b.outcome, Outcome::returned);
    EXPECT_EQ(a.draws, b.draws);
    EXPECT_EQ(a.polls, b.polls);
    EXPECT_EQ(a.console, b.console);
    EXPECT_EQ(by_pointer.n_nodes, through_settings.n_nodes);
    expect_same(by_pointer.weights, through_settings.weights, "weights");
    expect_same(by_pointer.node_error, through_settings.node_error, "node_error");
    expect_same(by_pointer.hits, through_settings.hits, "hits");
    expect_same(by_pointer.node_pos, through_settings.node_pos, "node_pos");
    expect_same(by_pointer.progress, through_settings.progress, "progress");
    expect_same(by_pointer.y_weights, through_settings.y_weights, "y_weights");
    // The run is as busy as it is meant to be.
    double spawns = 0;
    for (int r = 0; r < start.epochs; ++r) spawns += by_pointer.progress_at(r, 5);
    EXPECT_GT(spawns, 0);
    EXPECT_NE(by_pointer.n_nodes, start.n_nodes);
  }
}

TEST(EntryPoints, MapDataReadsEachArgumentFromItsPlaceAndAddsToTheHits) {
  // Four rows, three nodes and two columns; nodes 0 and 2 are equal, so the
  // rows nearest to them tie, draw and go to the later one.
  Mapping start{4, 3, 2,
                {0.1, 2.9, 0.2, 2.2, 0.0, 3.1, -0.1, 2.0},
                {0.0, 3.0, 0.0, 0.0, 3.0, 0.0},
                std::vector<double>(4, -1.0),
                std::vector<double>(4, -1.0),
                {1.0, 0.0, 2.0}};
  Mapping by_pointer = start;
  test_host::reset();
  test_host::script_uniform({0.7, 0.2});
  ASSERT_EQ(call_map_data(by_pointer), Outcome::returned) << test_host::error_message();
  EXPECT_EQ(test_host::draws_made(), 2u);
  EXPECT_EQ(test_host::random_begins(), 1);
  EXPECT_EQ(test_host::random_ends(), 1);

  Mapping direct = start;
  test_host::reset();
  test_host::script_uniform({0.7, 0.2});
  ASSERT_EQ(test_host::run([&] {
              quillane::host::begin_random();
              quillane::map::map_rows(direct.n_rows, direct.n_nodes, direct.n_cols,
                                      direct.data.data(), direct.weights.data(),
                                      direct.row_node.data(), direct.row_dist.data(),
                                      direct.hits.data(), quillane::map::DistanceKernel::portable,
                                      /*poll_every=*/0);
              quillane::host::end_random();
            }),
            Outcome::returned);
  EXPECT_EQ(test_host::polls(), 0);
  expect_same(by_pointer.row_node, direct.row_node, "row_node");
  expect_same(by_pointer.row_dist, direct.row_dist, "row_dist");
  expect_same(by_pointer.hits, direct.hits, "hits");
  EXPECT_EQ(by_pointer.row_node, (std::vector<double>{3, 2, 3, 2}));
  EXPECT_EQ(by_pointer.hits, (std::vector<double>{1.0, 2.0, 4.0}));
}

TEST(EntryPoints, TheTrainersBracketTheirDrawsWithTheHostsRandomState) {
  for (bool supervised_run : {false, true}) {
    for (int epochs : {3, 0}) {
      SCOPED_TRACE(std::string(supervised_run ? "som_train_loop_xy" : "som_train_loop") +
                   ", epochs " + std::to_string(epochs));
      Training t = busy_training();
      t.epochs = epochs;
      test_host::reset();
      test_host::script_uniform(busy_draws());
      ASSERT_EQ(call_trainer(t, supervised_run), Outcome::returned);
      EXPECT_EQ(test_host::random_begins(), 1);
      EXPECT_EQ(test_host::random_ends(), 1);
    }
  }
}

// The trainers grow and prune the map in place, but the live count reaches
// the caller only when the run finishes: an abandoned call leaves it as it
// was, with the grown nodes beyond it.
TEST(EntryPoints, TheNodeCountIsWrittenBackOnlyAtTheFinish) {
  for (bool supervised_run : {false, true}) {
    SCOPED_TRACE(supervised_run ? "som_train_loop_xy" : "som_train_loop");
    const Training start = busy_training();
    const long last_sample = static_cast<long>(start.epochs) * start.n_rows;

    Training interrupted = start;
    ASSERT_EQ(observe([&] { return call_trainer(interrupted, supervised_run); }, last_sample)
                  .outcome,
              Outcome::interrupt);
    EXPECT_EQ(interrupted.n_nodes, start.n_nodes);
    EXPECT_NE(interrupted.progress_at(0, 4), start.n_nodes) << "the map grew in epoch 1";

    Training full = start;
    ASSERT_EQ(observe([&] { return call_trainer(full, supervised_run); }).outcome,
              Outcome::returned);
    EXPECT_NE(full.n_nodes, start.n_nodes);

    Training cramped = busy_training(12);
    ASSERT_EQ(observe([&] { return call_trainer(cramped, supervised_run); }).outcome,
              Outcome::error);
    EXPECT_EQ(test_host::error_message(), quillane::train::capacity_message);
    EXPECT_EQ(cramped.n_nodes, start.n_nodes);
  }
}

struct RowCountCase {
  int y_rows;
  int n_rows;
  const char* message;
};

void PrintTo(const RowCountCase& c, std::ostream* out) { *out << c.message; }

class RowCount : public ::testing::TestWithParam<RowCountCase> {};

TEST_P(RowCount, FailsBeforeAnyOtherWork) {
  const RowCountCase& c = GetParam();
  Training t;
  t.topology = 1;
  t.epochs = 2;
  t.n_rows = c.n_rows;
  t.n_nodes = 2;
  t.max_nodes = 8;
  t.n_cols = 2;
  t.y_cols = 1;
  t.allocate();
  t.y_rows = c.y_rows;
  for (int j = 0; j < 2; ++j) t.place(j, j, 0);
  const Training before = t;

  double saved_ax[6], saved_ay[6];
  std::memcpy(saved_ax, ax, sizeof saved_ax);
  std::memcpy(saved_ay, ay, sizeof saved_ay);
  const double marks[6] = {7.0, 8.0, 9.0, 10.0, 11.0, 12.0};
  std::memcpy(ax, marks, sizeof marks);
  std::memcpy(ay, marks, sizeof marks);

  test_host::reset();
  const Outcome outcome = call_som_train_loop_xy(t);
  const bool tables_kept =
      std::memcmp(ax, marks, sizeof marks) == 0 && std::memcmp(ay, marks, sizeof marks) == 0;
  std::memcpy(ax, saved_ax, sizeof saved_ax);
  std::memcpy(ay, saved_ay, sizeof saved_ay);

  ASSERT_EQ(outcome, Outcome::error);
  EXPECT_EQ(test_host::error_message(), c.message);
  EXPECT_TRUE(tables_kept) << "the direction tables were rewritten";
  EXPECT_EQ(test_host::draws_made(), 0u);
  EXPECT_EQ(test_host::random_begins(), 0);
  EXPECT_EQ(test_host::polls(), 0);
  EXPECT_EQ(test_host::console(), "");
  EXPECT_EQ(t.n_nodes, before.n_nodes);
  expect_same(t.data, before.data, "data");
  expect_same(t.weights, before.weights, "weights");
  expect_same(t.node_error, before.node_error, "node_error");
  expect_same(t.hits, before.hits, "hits");
  expect_same(t.node_pos, before.node_pos, "node_pos");
  expect_same(t.progress, before.progress, "progress");
  expect_same(t.y_data, before.y_data, "y_data");
  expect_same(t.y_weights, before.y_weights, "y_weights");
}

INSTANTIATE_TEST_SUITE_P(
    SomTrainLoopXy, RowCount,
    ::testing::Values(RowCountCase{7, 8, "7, 8, matrixes must have the same number of rows"},
                      RowCountCase{8, 7, "8, 7, matrixes must have the same number of rows"},
                      RowCountCase{0, 3, "0, 3, matrixes must have the same number of rows"}),
    [](const ::testing::TestParamInfo<RowCountCase>& info) {
      return "y_rows" + std::to_string(info.param.y_rows) + "_n_rows" +
             std::to_string(info.param.n_rows);
    });

}  // namespace
