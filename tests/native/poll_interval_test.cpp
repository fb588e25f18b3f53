// Sparse interrupt polls: with a poll interval of k the trainer polls before
// samples 0, k, 2k, ... of the call and nowhere else, and the run is the one
// that polls before every sample, draw for draw.
#include <gtest/gtest.h>

#include "settings_case.h"
#include "test_host.h"

namespace {

using settings_case::Case;
using settings_case::Options;
using settings_case::Result;
using settings_case::Trainer;

Case poll_case(std::uint64_t seed) {
  Case c = settings_case::make_case(seed, 1 + static_cast<int>(seed % 4));
  c.interrupt_at = 0;
  return c;
}

long samples_of(const Case& c) { return static_cast<long>(c.epochs) * c.n_rows; }

// Intervals below 1 count as 1; one beyond the run's samples polls once.
TEST(PollInterval, PollsOncePerIntervalWithTheSameBits) {
  const int intervals[] = {-3, 0, 1, 2, 3, 5, 16, 256, 100000};
  int returned = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const Case c = poll_case(seed);
    SCOPED_TRACE(c.description);
    Options every;
    every.counted_paths = seed % 2 == 0;
    const Result each = settings_case::run(c, Trainer::library, every);
    for (int k : intervals) {
      SCOPED_TRACE("poll interval " + std::to_string(k));
      Options sparse = every;
      sparse.poll_interval = k;
      const Result r = settings_case::run(c, Trainer::library, sparse);
      settings_case::expect_same_run(r, each);
      if (r.outcome == test_host::Outcome::returned) {
        const long step = k > 1 ? k : 1;
        EXPECT_EQ(r.polls, (samples_of(c) + step - 1) / step);
      }
    }
    returned += each.outcome == test_host::Outcome::returned;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(returned, 30);
}

// An interrupt at the j-th poll of an interval-k run leaves everything as an
// every-sample run interrupted before sample (j - 1) k: the polls fall on
// exactly those samples.
TEST(PollInterval, AnInterruptLeavesTheRunBeforeThePolledSample) {
  int interrupts = 0;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    const Case c = poll_case(seed);
    SCOPED_TRACE(c.description);
    for (int k : {2, 3, 7, 16}) {
      Options sparse;
      sparse.counted_paths = seed % 2 == 1;
      sparse.poll_interval = k;
      Options every = sparse;
      every.poll_interval = 1;
      const long polls = (samples_of(c) + k - 1) / k;
      for (long j = 1; j <= polls; ++j) {
        SCOPED_TRACE("interval " + std::to_string(k) + ", poll " + std::to_string(j));
        const Result r = settings_case::run(c, Trainer::library, sparse, j);
        const Result expected = settings_case::run(c, Trainer::library, every, (j - 1) * k + 1);
        settings_case::expect_same_run(r, expected);
        if (expected.outcome == test_host::Outcome::interrupt) {
          EXPECT_EQ(r.polls, j);
        }
        interrupts += r.outcome == test_host::Outcome::interrupt;
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  EXPECT_GT(interrupts, 200);
}

}  // namespace
