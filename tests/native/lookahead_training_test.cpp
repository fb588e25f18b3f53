// Training with the searches of the next samples computed ahead in batches
// against training sample by sample: the same map, progress, draws and
// stream afterwards for several batch sizes and thread counts, through
// growth and pruning, supervised, with ties at every sample and with counted
// neighbourhoods; and an error or an interrupt in the middle of a run leaves
// the stream where the run sample by sample leaves it.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "core/host_services.h"
#include "core/train/lookahead_search.h"
#include "core/train/training_run.h"
#include "kernel_entry_points.h"
#include "live_threads.h"
#include "test_host.h"
#include "threaded_training_cases.h"
#include "training_fixture.h"

namespace {

using quillane::map::DistanceKernel;
using training_fixture::TrainingCall;
using namespace threaded_training_cases;

struct Options {
  int threads = 1;
  int lookahead = 0;
  int least_nodes = 0;
  bool supervised = false;
  bool counted_paths = false;
  long interrupt_at = 0;
  bool front_end = false;  // the front end's options (set_front_end_options)
  DistanceKernel kernel = DistanceKernel::portable;
};

struct Outcomes {
  Trained trained;
  double next_draw;  // the stream's next number after the call
};

// Runs the call through the settings block; with a response of one column
// (the first data column doubled) when supervised. The draws come from the
// script and then from the test host's generator, so that the number after
// the call shows where the stream stands.
Outcomes train(TrainingCall call, const Options& o) {
  std::vector<double> y(static_cast<std::size_t>(call.n_rows));
  std::vector<double> y_weights(static_cast<std::size_t>(call.max_nodes), 0.0);
  for (int r = 0; r < call.n_rows; ++r) y[r] = 2.0 * call.data[r];
  quillane::train::TrainingSettings s = call.args();
  s.kernel = o.kernel;
  s.threads = o.threads;
  s.lookahead = o.lookahead;
  s.min_nodes_to_look_ahead = o.least_nodes;
  s.counted_paths = o.counted_paths;
  if (o.supervised) {
    s.response = quillane::train::ResponseBlock{y.data(), 1, y_weights.data()};
    s.distance_scale = quillane::train::supervised_distance_scale;
  }
  if (o.front_end) set_front_end_options(s);
  test_host::reset();
  test_host::script_uniform(std::vector<double>(draws().begin(), draws().begin() + 2000));
  test_host::continue_with_generator();
  test_host::arm_interrupt(o.interrupt_at);
  const test_host::Outcome outcome = test_host::run([&] {
    quillane::host::begin_random();
    quillane::train::run_training(s);
    quillane::host::end_random();
  });
  if (o.supervised) call.weights.insert(call.weights.end(), y_weights.begin(), y_weights.end());
  Outcomes run{Trained{call, outcome, test_host::error_message(), test_host::draws_made(),
                  test_host::leave_hook_runs()},
          0.0};
  test_host::run([&] {
    quillane::host::begin_random();
    run.next_draw = quillane::host::uniform();
    quillane::host::end_random();
  });
  return run;
}

void expect_same_run(const Outcomes& a, const Outcomes& b) {
  expect_same(a.trained, b.trained);
  EXPECT_EQ(std::memcmp(&a.next_draw, &b.next_draw, sizeof(double)), 0);
}

// A smoothing run of the map the growing run grows: counted
// neighbourhoods, a falling radius.
TrainingCall smoothing_call() {
  TrainingCall call = train(growing_call(), Options{}).trained.call;
  call.progress.clear();
  call.phase = 2;
  call.epochs = 4;
  call.radius = 3.0;
  return call;
}

struct BatchCase {
  const char* name;
  TrainingCall (*call)();
  bool supervised;
  bool counted_paths;
  bool front_end = false;
};

void PrintTo(const BatchCase& c, std::ostream* out) { *out << c.name; }

const BatchCase batch_cases[] = {{"growing", &growing_call, false, false},
                                 {"growing_supervised", &growing_call, true, false},
                                 {"smoothing_with_ties", &tying_call, false, true},
                                 {"smoothing_counted", &smoothing_call, false, true},
                                 {"growing_front_end_options", &growing_call_with_missing_cells,
                                  false, false, true}};

using LookaheadTraining = EachKernelAndCase<BatchCase>;

TEST_P(LookaheadTraining, BatchesTrainTheSameMapAndLeaveTheSameStream) {
  const BatchCase& c = test_case();
  const TrainingCall call = c.call();
  Options plain;
  plain.supervised = c.supervised;
  plain.counted_paths = c.counted_paths;
  plain.front_end = c.front_end;
  plain.kernel = kernel();
  const Outcomes single = train(call, plain);
  ASSERT_EQ(single.trained.outcome, test_host::Outcome::returned) << single.trained.error;
  ASSERT_GT(single.trained.call.n_nodes, 100);
  for (int threads : {1, 3, 4}) {
    for (int rows : {2, 5, 16}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << rows << " rows ahead");
      Options o = plain;
      o.threads = threads;
      o.lookahead = rows;
      // Batches from the first sample on, and from a hundred nodes on.
      for (int least_nodes : {0, 100}) {
        o.least_nodes = least_nodes;
        const Outcomes batched = train(call, o);
        expect_same_run(batched, single);
        EXPECT_EQ(batched.trained.hook_runs, 0);
        EXPECT_FALSE(test_host::leave_hook_set());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, LookaheadTraining,
                         ::testing::Combine(::testing::ValuesIn(kernel_entry_points::all_kernels),
                                            ::testing::ValuesIn(batch_cases)),
                         kernel_and_case_name<BatchCase>);

// The scripted draws make every sample of the tying run tie, so that ties
// take rows drawn ahead; a script of exactly the draws the run makes shows
// that the batches draw none beyond them.
TEST(LookaheadDraws, BatchesDrawNoMoreThanTheRunUses) {
  const TrainingCall call = tying_call();
  Options o;
  o.counted_paths = true;
  const Outcomes single = train(call, o);
  ASSERT_EQ(single.trained.outcome, test_host::Outcome::returned);
  ASSERT_GT(single.trained.draws, static_cast<std::size_t>(call.epochs * call.n_rows));
  for (int rows : {3, 16, 64}) {
    SCOPED_TRACE(testing::Message() << rows << " rows ahead");
    TrainingCall exact = call;
    quillane::train::TrainingSettings s = exact.args();
    s.counted_paths = true;
    s.threads = 2;
    s.lookahead = rows;
    s.min_nodes_to_look_ahead = 0;
    test_host::reset();
    test_host::script_uniform(std::vector<double>(draws().begin(),
                                                  draws().begin() + single.trained.draws));
    const test_host::Outcome outcome = test_host::run([&] {
      quillane::host::begin_random();
      quillane::train::run_training(s);
      quillane::host::end_random();
    });
    EXPECT_EQ(outcome, test_host::Outcome::returned) << test_host::error_message();
    EXPECT_EQ(test_host::draws_left(), 0u);
    EXPECT_TRUE(training_fixture::same_bits(exact.weights, single.trained.call.weights));
  }
}

// The capacity error and interrupts at several polls leave the stream
// where the run sample by sample leaves it, and no thread outlives the
// call; a host that cannot put its stream back gets the plain searches.
TEST(LookaheadEnd, ErrorsAndInterruptsLeaveTheStreamInPlace) {
  const TrainingCall start = growing_call();
  const TrainingCall narrow = narrow_growing_call();

  Options batched;
  batched.threads = 3;
  batched.lookahead = 8;
  train(narrow, batched);
  const int before = settled_threads();
  const Outcomes single = train(narrow, Options{});
  ASSERT_EQ(single.trained.outcome, test_host::Outcome::error);
  const Outcomes ended = train(narrow, batched);
  expect_same_run(ended, single);
  EXPECT_EQ(ended.trained.hook_runs, 1);
  EXPECT_FALSE(test_host::leave_hook_set());
  EXPECT_EQ(threads_once_settled(before), before);

  for (long at : {1L, 700L, 2500L}) {
    SCOPED_TRACE(testing::Message() << "interrupt at poll " << at);
    Options plain;
    plain.interrupt_at = at;
    Options o = batched;
    o.interrupt_at = at;
    o.threads = 4;
    const Outcomes a = train(start, plain);
    const Outcomes b = train(start, o);
    ASSERT_EQ(a.trained.outcome, test_host::Outcome::interrupt);
    expect_same_run(b, a);
    EXPECT_EQ(threads_once_settled(before), before);
  }
}

// The batches' tables and the split search's follow the map, not the node
// limit: the same run under a limit some thirty times larger takes about
// the same transient memory (tables for the limit would take some 13 MB
// more).
TEST(LookaheadMemory, FollowsTheMapNotTheNodeLimit) {
  auto run = [](int capacity) {
    const TrainingCall call = growing_call_with_room(capacity);
    Options o;
    o.threads = 2;
    o.lookahead = 16;
    const Outcomes outcomes = train(call, o);
    EXPECT_EQ(outcomes.trained.outcome, test_host::Outcome::returned) << outcomes.trained.error;
    return std::make_pair(outcomes, test_host::transient_bytes());
  };
  const auto tight = run(3000);
  const auto roomy = run(100000 + 3000);
  ASSERT_GT(tight.first.trained.call.n_nodes, 100);
  EXPECT_EQ(roomy.first.trained.call.n_nodes, tight.first.trained.call.n_nodes);
  EXPECT_LT(roomy.second, tight.second + 100000u);
}

// Batches are left out, before any draw, for a host that cannot put its
// stream back, for data with a missing cell, and for fewer than two rows.
TEST(LookaheadStart, BatchesAreLeftOutWhereTheyCannotKeepTheBits) {
  const TrainingCall call = growing_call();
  std::vector<int> observed(static_cast<std::size_t>(call.n_rows), call.n_cols);
  std::vector<int> one_missing = observed;
  one_missing[17] = call.n_cols - 1;
  struct Case {
    const char* name;
    bool refuse_mark;
    const int* observed;
    int rows;
    bool batches;
  };
  const Case cases[] = {{"batches", false, observed.data(), 8, true},
                        {"host without a mark", true, nullptr, 8, false},
                        {"a missing cell", false, one_missing.data(), 8, false},
                        {"one row ahead", false, nullptr, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrainingCall copy = call;
    quillane::train::TrainingSettings s = copy.args();
    s.lookahead = c.rows;
    test_host::reset();
    if (c.refuse_mark) test_host::refuse_random_mark();
    bool started = false;
    const test_host::Outcome outcome = test_host::run([&] {
      quillane::host::begin_random();
      started = quillane::train::start_lookahead(s, c.observed) != nullptr;
      quillane::host::end_random();
    });
    EXPECT_EQ(outcome, test_host::Outcome::returned);
    EXPECT_EQ(started, c.batches);
    EXPECT_EQ(test_host::draws_made(), 0u);
  }
}

}  // namespace
