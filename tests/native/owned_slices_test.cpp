// Training on threads that own slices of the nodes against training on one
// thread: the same map, progress and draws for 2, 3, 4 and 8 threads, with
// every kernel, on a growing run that prunes (also with rows that miss a
// cell), a supervised one and a
// smoothing run that ties at every sample, with polls at every sample and
// further apart, listed and counted neighbourhoods; and the capacity error
// and interrupts end the run where they end it on one thread, with the
// stream where it leaves it and no thread left running.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cstdint>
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

struct Options {
  bool supervised = false;
  int poll_interval = 1;
  bool counted_paths = false;
  long interrupt_at = 0;
  int min_nodes_per_owner = 1;
  bool overlap = true;
  bool missing_cells = false;  // a few rows lose a cell, trained on their observed columns
};

// Runs the call on `threads` threads that own slices of the nodes (one
// thread: the plain run); with a response of one column (the first data
// column doubled) when supervised.
Trained train(TrainingCall call, int threads, DistanceKernel kernel, const Options& o) {
  std::vector<double> y(static_cast<std::size_t>(call.n_rows));
  std::vector<double> y_weights(static_cast<std::size_t>(call.max_nodes), 0.0);
  for (int r = 0; r < call.n_rows; ++r) y[r] = 2.0 * call.data[r];
  if (o.missing_cells) {
    for (int r : {5, 77, 300, 451, 599}) {
      call.data[static_cast<std::size_t>(r) + static_cast<std::size_t>(r % call.n_cols) * call.n_rows] =
          training_fixture::nan;
    }
  }
  quillane::train::TrainingSettings s = call.args();
  s.masked_missing = o.missing_cells;
  s.kernel = kernel;
  s.threads = threads;
  s.owned_slices = true;
  s.min_nodes_per_owner = o.min_nodes_per_owner;
  s.owned_overlap = o.overlap;
  s.poll_interval = o.poll_interval;
  s.counted_paths = o.counted_paths;
  std::int64_t shared_samples = 0;
  s.split_searches = &shared_samples;
  if (o.supervised) {
    s.response = quillane::train::ResponseBlock{y.data(), 1, y_weights.data()};
    s.distance_scale = quillane::train::supervised_distance_scale;
  }
  test_host::reset();
  test_host::script_uniform(draws());
  test_host::arm_interrupt(o.interrupt_at);
  const test_host::Outcome outcome = test_host::run([&] {
    quillane::host::begin_random();
    quillane::train::run_training(s);
    quillane::host::end_random();
  });
  if (o.supervised) call.weights.insert(call.weights.end(), y_weights.begin(), y_weights.end());
  return Trained{call, outcome, test_host::error_message(), test_host::draws_made(),
                 test_host::leave_hook_runs(), shared_samples};
}

using OwnedSlices = EachKernel;

TEST_P(OwnedSlices, EveryThreadCountTrainsTheMapOfOneThread) {
  struct Case {
    const char* name;
    TrainingCall call;
    Options options;
  };
  Options supervised;
  supervised.supervised = true;
  Options sparse_polls;
  sparse_polls.poll_interval = 64;
  Options counted = sparse_polls;
  counted.counted_paths = true;
  Options no_overlap = sparse_polls;
  no_overlap.overlap = false;
  Options missing = sparse_polls;
  missing.missing_cells = true;
  Options missing_counted = counted;
  missing_counted.missing_cells = true;
  Options few_owners = sparse_polls;
  few_owners.min_nodes_per_owner = 60;
  const Case cases[] = {{"growing", growing_call(), {}},
                        {"growing, polls 64 apart", growing_call(), sparse_polls},
                        {"growing, counted paths", growing_call(), counted},
                        {"growing, no scan during the exchange", growing_call(), no_overlap},
                        {"growing, rows with missing cells", growing_call(), missing},
                        {"growing, missing cells, counted paths", growing_call(), missing_counted},
                        {"growing, threads join as the map grows", growing_call(), few_owners},
                        {"growing supervised", growing_call(), supervised},
                        {"smoothing with ties", tying_call(), {}},
                        {"smoothing with ties, polls 64 apart", tying_call(), sparse_polls}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Trained single = train(c.call, 1, GetParam(), c.options);
    ASSERT_EQ(single.outcome, test_host::Outcome::returned) << single.error;
    ASSERT_GT(single.call.n_nodes, 100);
    EXPECT_EQ(single.split_searches, 0);
    // A poll at every sample makes every sample a meeting of all the
    // threads: two and three of them show that.
    const std::vector<int> counts =
        c.options.poll_interval == 1 ? std::vector<int>{2, 3} : std::vector<int>{2, 3, 4, 8};
    for (int threads : counts) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const Trained owned = train(c.call, threads, GetParam(), c.options);
      expect_same(owned, single);
      // Many samples find their winner on the threads (growth steps and
      // the samples run alone after short stretches take the rest).
      EXPECT_GT(owned.split_searches,
                static_cast<std::int64_t>(c.call.epochs) * c.call.n_rows / 8);
      EXPECT_EQ(owned.hook_runs, 0);
      EXPECT_FALSE(test_host::leave_hook_set());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, OwnedSlices,
                         ::testing::ValuesIn(kernel_entry_points::all_kernels));

// The capacity error and interrupts at several polls end a run on owned
// slices where they end it on one thread, with the same draws taken, and no
// thread outlives the call.
TEST(OwnedSlicesEnd, ErrorsAndInterruptsEndTheRunOfOneThread) {
  const TrainingCall narrow = narrow_growing_call();
  train(narrow, 3, DistanceKernel::portable, {});
  const int before = settled_threads();
  const Trained single = train(narrow, 1, DistanceKernel::portable, {});
  ASSERT_EQ(single.outcome, test_host::Outcome::error);
  for (int threads : {2, 4}) {
    const Trained owned = train(narrow, threads, DistanceKernel::portable, {});
    expect_same(owned, single);
    EXPECT_EQ(owned.hook_runs, 1);
    EXPECT_FALSE(test_host::leave_hook_set());
    EXPECT_EQ(threads_once_settled(before), before);
  }

  const TrainingCall grows = growing_call();
  for (int interval : {1, 16}) {
    for (long at : {1L, 40L, 180L}) {
      SCOPED_TRACE(testing::Message() << "interrupt at poll " << at << ", polls " << interval
                                      << " apart");
      Options o;
      o.poll_interval = interval;
      o.interrupt_at = at;
      const Trained a = train(grows, 1, DistanceKernel::portable, o);
      const Trained b = train(grows, 4, DistanceKernel::portable, o);
      ASSERT_EQ(a.outcome, test_host::Outcome::interrupt);
      expect_same(b, a);
      EXPECT_EQ(threads_once_settled(before), before);
    }
  }
}

}  // namespace
