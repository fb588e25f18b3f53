// A trainer's working memory (position index, neighbour marks, list pool)
// comes from the host's transient memory, which the host reclaims when the
// call ends; however the call ends, the trainers take no heap memory, which
// an error or interrupt, leaving by longjmp, would leak. Its per-node tables
// follow the map as it grows, not the node limit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "supervised_fixture.h"
#include "test_host.h"

namespace {

struct Ending {
  const char* name;
  int max_nodes;  // room for growth, or too little of it
  long interrupt_at;
  test_host::Outcome outcome;
};

// Six growing epochs on twelve rows from four nodes of a hexagonal patch,
// with a one-column response for the supervised run.
supervised::Training growing_run(int max_nodes) {
  supervised::Training t;
  t.epochs = 6;
  t.n_rows = 12;
  t.n_nodes = 4;
  t.n_cols = 2;
  t.max_nodes = max_nodes;
  t.progress_rows = 6;
  t.topology = 1;
  t.rate_decay = 0.9;
  t.grow_threshold = 0.01;
  t.radius = 2.0;
  t.y_cols = 1;
  t.allocate();
  for (int r = 0; r < t.n_rows; ++r) {
    for (int c = 0; c < t.n_cols; ++c) t.x(r, c) = std::sin(1.0 + r + c * t.n_rows);
    t.y(r, 0) = r;
  }
  const double x[] = {0.0, 1.0, 0.5, 1.5}, y[] = {0.0, 0.0, 0.75, 0.75};
  for (int j = 0; j < 4; ++j) {
    t.place(j, x[j], y[j]);
    for (int c = 0; c < t.n_cols; ++c) t.w(j, c) = t.x(j, c);
    t.v(j, 0) = t.y(j, 0);
  }
  return t;
}

TEST(WorkingMemory, IsTransientHoweverTheCallEnds) {
  const Ending endings[] = {
      {"returns", 200, 0, test_host::Outcome::returned},
      {"interrupted", 200, 37, test_host::Outcome::interrupt},
      {"capacity error", 9, 0, test_host::Outcome::error},
  };
  for (bool supervised : {false, true}) {
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(ending.name) + (supervised ? ", supervised" : ""));
      supervised::Training t = growing_run(ending.max_nodes);
      std::vector<double> draws(static_cast<std::size_t>(t.epochs) * t.n_rows *
                                (1 + ending.max_nodes));
      for (std::size_t i = 0; i < draws.size(); ++i) draws[i] = std::fmod(0.618034 * (i + 1), 1.0);

      test_host::reset();
      test_host::script_uniform(draws);
      test_host::arm_interrupt(ending.interrupt_at);
      const test_host::Outcome outcome =
          supervised ? supervised::train_xy(t) : supervised::train_plain(t);
      EXPECT_EQ(outcome, ending.outcome) << test_host::error_message();
      EXPECT_EQ(test_host::heap_allocations(), 0);
      EXPECT_GT(test_host::transient_bytes(), 0u);
    }
  }
}

TEST(WorkingMemory, FollowsTheMapNotTheNodeLimit) {
  std::vector<double> draws(6 * 12 * 201);
  for (std::size_t i = 0; i < draws.size(); ++i) draws[i] = std::fmod(0.618034 * (i + 1), 1.0);
  struct Run {
    supervised::Training t;
    std::size_t transient;
  };
  auto run = [&](int max_nodes) {
    Run r{growing_run(max_nodes), 0};
    test_host::reset();
    test_host::script_uniform(draws);
    EXPECT_EQ(supervised::train_plain(r.t), test_host::Outcome::returned)
        << test_host::error_message();
    r.transient = test_host::transient_bytes();
    return r;
  };
  const Run tight = run(200);
  const Run roomy = run(200000);
  ASSERT_EQ(roomy.t.n_nodes, tight.t.n_nodes);
  ASSERT_GT(tight.t.n_nodes, 4);
  for (int j = 0; j < tight.t.n_nodes; ++j) {
    for (int c = 0; c < tight.t.n_cols; ++c) ASSERT_EQ(roomy.t.w(j, c), tight.t.w(j, c));
  }
  // Tables for 200,000 slots would take several megabytes.
  EXPECT_LT(roomy.transient, tight.transient + 100000u);
}

}  // namespace
