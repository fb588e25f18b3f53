// Training with each sample's search split over threads against training on
// one thread: the same map, progress and draws, on a growing run whose map
// passes the size at which the search splits, on a supervised run, and on a
// smoothing run that ties at every sample; and an error or an interrupt in
// the middle of a run stops every thread before the call is left.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "core/host_services.h"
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

// Runs the call through the settings block with `threads` threads, the
// search split once it hands `to_split` nodes to other threads; with a response of
// one column (the first data column doubled) when `supervised`, its winners
// weighted with `supervision_weight`.
Trained train(TrainingCall call, int threads, int to_split, DistanceKernel kernel,
              bool supervised = false, long interrupt_at = 0,
              double supervision_weight = 1.0, bool front_end = false) {
  std::vector<double> y(static_cast<std::size_t>(call.n_rows));
  std::vector<double> y_weights(static_cast<std::size_t>(call.max_nodes), 0.0);
  for (int r = 0; r < call.n_rows; ++r) y[r] = 2.0 * call.data[r];
  quillane::train::TrainingSettings s = call.args();
  s.kernel = kernel;
  s.threads = threads;
  s.min_nodes_to_split = to_split;
  std::int64_t split_searches = 0;
  s.split_searches = &split_searches;
  if (supervised) {
    s.response = quillane::train::ResponseBlock{y.data(), 1, y_weights.data()};
    s.distance_scale = quillane::train::supervised_distance_scale;
    s.supervision_weight = supervision_weight;
  }
  if (front_end) set_front_end_options(s);
  test_host::reset();
  test_host::script_uniform(draws());
  test_host::arm_interrupt(interrupt_at);
  const test_host::Outcome outcome = test_host::run([&] {
    quillane::host::begin_random();
    quillane::train::run_training(s);
    quillane::host::end_random();
  });
  if (supervised) call.weights.insert(call.weights.end(), y_weights.begin(), y_weights.end());
  return Trained{call, outcome, test_host::error_message(), test_host::draws_made(),
                 test_host::leave_hook_runs(), split_searches};
}

struct SplitCase {
  const char* name;
  TrainingCall (*call)();
  bool supervised;
  double supervision_weight;
  bool front_end = false;  // with the front end's options (set_front_end_options)
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

const SplitCase split_cases[] = {{"growing", &growing_call, false, 1.0},
                                 {"growing_supervised", &growing_call, true, 1.0},
                                 {"growing_weighted_winners", &growing_call, true, 0.5},
                                 {"smoothing_with_ties", &tying_call, false, 1.0},
                                 {"growing_front_end_options", &growing_call_with_missing_cells,
                                  true, 0.5, true}};

using ParallelTraining = EachKernelAndCase<SplitCase>;

TEST_P(ParallelTraining, SplitSearchesTrainTheSameMap) {
  const SplitCase& c = test_case();
  const TrainingCall call = c.call();
  const Trained single =
      train(call, 1, 16, kernel(), c.supervised, 0, c.supervision_weight, c.front_end);
  ASSERT_EQ(single.outcome, test_host::Outcome::returned) << single.error;
  ASSERT_GT(single.call.n_nodes, 100);
  EXPECT_EQ(single.split_searches, 0);
  for (int threads : {2, 3, 5}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    // The growing map splits its searches once it has grown past a few
    // dozen nodes (shares of less than a block) or past a hundred.
    for (int to_split : {16, 100}) {
      const Trained split =
          train(call, threads, to_split, kernel(), c.supervised, 0, c.supervision_weight,
                c.front_end);
      expect_same(split, single);
      // Some searches split, and never more than one per sample.
      EXPECT_GT(split.split_searches, 0);
      EXPECT_LE(split.split_searches, static_cast<std::int64_t>(call.epochs) * call.n_rows);
      EXPECT_EQ(split.hook_runs, 0);
      EXPECT_FALSE(test_host::leave_hook_set());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ParallelTraining,
                         ::testing::Combine(::testing::ValuesIn(kernel_entry_points::all_kernels),
                                            ::testing::ValuesIn(split_cases)),
                         kernel_and_case_name<SplitCase>);

// The capacity error and interrupts at several polls end a run with threads
// where they end it without, and no thread outlives the call.
TEST(ParallelTrainingEnd, ErrorsAndInterruptsStopEveryThreadFirst) {
  const TrainingCall narrow = narrow_growing_call();

  train(narrow, 3, 16, DistanceKernel::portable);
  const int before = settled_threads();
  const Trained single = train(narrow, 1, 16, DistanceKernel::portable);
  ASSERT_EQ(single.outcome, test_host::Outcome::error);
  const Trained split = train(narrow, 3, 16, DistanceKernel::portable);
  expect_same(split, single);
  EXPECT_EQ(split.hook_runs, 1);
  EXPECT_FALSE(test_host::leave_hook_set());
  EXPECT_EQ(threads_once_settled(before), before);

  const TrainingCall grows = growing_call();
  for (long at : {1L, 700L, 2500L}) {
    SCOPED_TRACE(testing::Message() << "interrupt at poll " << at);
    const Trained a = train(grows, 1, 16, DistanceKernel::portable, false, at);
    const Trained b = train(grows, 4, 16, DistanceKernel::portable, false, at);
    ASSERT_EQ(a.outcome, test_host::Outcome::interrupt);
    expect_same(b, a);
    // At the first poll the map has four nodes, and no thread has started.
    EXPECT_EQ(b.hook_runs, at == 1 ? 0 : 1);
    EXPECT_EQ(threads_once_settled(before), before);
  }
}

}  // namespace
