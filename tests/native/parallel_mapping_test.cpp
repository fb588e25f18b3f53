// Mapping on several threads against the sequential mapping: the same
// outputs, the same draws and the same next draw, on rows that tie often
// (small integer data), with rows that tie so often that their candidates
// do not fit, with a row no node qualifies for, and with an interrupt that
// must stop every worker before the call is left.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/host_services.h"
#include "core/map/map_quality.h"
#include "core/map/mapping.h"
#include "core/map/threaded_mapping.h"
#include "kernel_entry_points.h"
#include "live_threads.h"
#include "test_host.h"
#include "threaded_training_cases.h"

namespace {

using quillane::map::DistanceKernel;

constexpr double unset = -7.5;

// A stream of draws for the scripted host, from a fixed generator.
std::vector<double> draws(std::size_t n, std::uint64_t seed) {
  return threaded_training_cases::stream(n, seed);
}

// Rows and nodes of small integers (0 to 3 in every column), so that many
// rows have several nodes at exactly the same distance. With
// `identical_nodes`, the first nodes share one weight vector, so rows near
// it tie with every one of them.
struct MappingCase {
  int rows, nodes, cols;
  std::vector<double> data, weights;
};

MappingCase integer_case(int rows, int nodes, int cols, std::uint64_t seed,
                         int identical_nodes = 0) {
  MappingCase c{rows, nodes, cols, {}, {}};
  std::uint64_t x = seed;
  auto next = [&] {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>((x >> 33) % 4);
  };
  c.data.resize(static_cast<std::size_t>(rows) * cols);
  for (double& v : c.data) v = next();
  c.weights.resize(static_cast<std::size_t>(nodes) * cols);
  for (double& v : c.weights) v = next();
  for (int j = 1; j < identical_nodes; ++j) {
    for (int k = 0; k < cols; ++k) {
      c.weights[j + static_cast<std::size_t>(k) * nodes] = c.weights[static_cast<std::size_t>(k) * nodes];
    }
  }
  return c;
}

// Draws enough for any of the cases: a row draws once per tie.
const std::vector<double>& stream(const MappingCase& c) {
  static const std::vector<double> values = draws(2000000, 99);
  EXPECT_LE(static_cast<std::size_t>(c.rows) * (c.nodes < 16 ? c.nodes : 16), values.size());
  return values;
}

struct Mapped {
  std::vector<double> node, distance, hits;
  test_host::Outcome outcome;
  std::size_t draws;
  std::size_t left;
  std::string error;
};

// Maps the case with `threads` threads (0: the sequential map_rows) on a
// fresh host with a long stream of draws.
Mapped map_case(const MappingCase& c, int threads, DistanceKernel kernel, long interrupt_at = 0) {
  Mapped m{std::vector<double>(c.rows, unset), std::vector<double>(c.rows, unset),
           std::vector<double>(c.nodes, 0.0), test_host::Outcome::returned, 0, 0, ""};
  test_host::reset();
  test_host::script_uniform(stream(c));
  test_host::arm_interrupt(interrupt_at);
  m.outcome = test_host::run([&] {
    quillane::host::begin_random();
    if (threads == 0) {
      quillane::map::map_rows(c.rows, c.nodes, c.cols, c.data.data(), c.weights.data(),
                              m.node.data(), m.distance.data(), m.hits.data(), kernel, 0);
    } else {
      quillane::map::map_rows_threaded(c.rows, c.nodes, c.cols, c.data.data(), c.weights.data(),
                                       m.node.data(), m.distance.data(), m.hits.data(), kernel,
                                       0, threads);
    }
    quillane::host::end_random();
  });
  m.draws = test_host::draws_made();
  m.left = test_host::draws_left();
  m.error = test_host::error_message();
  return m;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void expect_same(const Mapped& a, const Mapped& b) {
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.error, b.error);
  EXPECT_TRUE(same_bits(a.node, b.node));
  EXPECT_TRUE(same_bits(a.distance, b.distance));
  EXPECT_TRUE(same_bits(a.hits, b.hits));
  EXPECT_EQ(a.draws, b.draws);
  EXPECT_EQ(a.left, b.left);  // and so the same next draw
}

class ParallelMapping : public ::testing::TestWithParam<DistanceKernel> {
 protected:
  void SetUp() override {
    if (!quillane::map::kernel_available(GetParam())) {
      GTEST_SKIP() << "the " << quillane::map::kernel_name(GetParam())
                   << " kernel is not available on this CPU";
    }
  }
};

TEST_P(ParallelMapping, MatchesTheSequentialMappingBitForBit) {
  struct Shape {
    int rows, nodes, cols, identical;
  };
  // Enough work for the threads to start; a node count off the kernel's
  // blocks; a map whose first 150 nodes are one node, so that many rows'
  // candidates overflow their block's room and are searched again.
  const Shape shapes[] = {{6000, 200, 8, 0}, {3001, 257, 7, 0}, {4000, 300, 6, 150}};
  for (const Shape& s : shapes) {
    const MappingCase c = integer_case(s.rows, s.nodes, s.cols, 5 + s.rows, s.identical);
    ASSERT_GE(static_cast<double>(s.rows) * s.nodes * s.cols, quillane::map::least_threaded_work);
    const Mapped sequential = map_case(c, 0, GetParam());
    ASSERT_EQ(sequential.outcome, test_host::Outcome::returned);
    ASSERT_GT(sequential.draws, static_cast<std::size_t>(s.rows) / 4) << "the case should tie often";
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE(testing::Message() << s.rows << " x " << s.nodes << ", " << threads
                                      << " threads");
      expect_same(map_case(c, threads, GetParam()), sequential);
    }
  }
}

TEST_P(ParallelMapping, ARowNoNodeQualifiesForEndsTheCallAsSequentially) {
  MappingCase c = integer_case(5000, 200, 8, 17);
  c.data[3777 + 2 * 5000] = std::numeric_limits<double>::quiet_NaN();
  const Mapped sequential = map_case(c, 0, GetParam());
  ASSERT_EQ(sequential.outcome, test_host::Outcome::error);
  ASSERT_EQ(sequential.node[3777], 0.0);
  ASSERT_EQ(sequential.node[3778], unset);
  // A first threaded call before the count is taken: a sanitizer's runtime
  // may start a thread of its own with the first thread of the process.
  map_case(c, 4, GetParam());
  const int before = settled_threads();
  expect_same(map_case(c, 4, GetParam()), sequential);
  EXPECT_EQ(threads_once_settled(before), before);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ParallelMapping,
                         ::testing::ValuesIn(kernel_entry_points::all_kernels));

TEST(ParallelMappingInterrupt, StopsEveryWorkerBeforeLeavingAndKeepsTheRowsReplayed) {
  // Thirty blocks of 4096 rows: the calling thread polls after every block
  // it replays but the last, and before every block it records.
  const MappingCase c = integer_case(120000, 64, 4, 23);
  const Mapped sequential = map_case(c, 0, DistanceKernel::portable);
  map_case(c, 2, DistanceKernel::portable);
  // Counted after a run with threads: a sanitizer's runtime may start a
  // thread of its own with the first one.
  const int before = settled_threads();
  // How many blocks the calling thread takes, and so how often it polls,
  // depends on the timing: interrupts at every poll until one comes too late.
  long interrupted = 0;
  for (long at = 1; at <= 64; ++at) {
    const Mapped m = map_case(c, 2, DistanceKernel::portable, at);
    EXPECT_EQ(threads_once_settled(before), before);
    EXPECT_FALSE(test_host::leave_hook_set());
    if (m.outcome == test_host::Outcome::returned) break;
    ASSERT_EQ(m.outcome, test_host::Outcome::interrupt) << "poll " << at;
    ++interrupted;
    // The rows before the first untouched one are those of the sequential
    // mapping, and every row after it is untouched.
    int first_untouched = 0;
    while (first_untouched < c.rows && m.node[first_untouched] != unset) ++first_untouched;
    EXPECT_LT(first_untouched, c.rows);
    for (int r = 0; r < c.rows; ++r) {
      if (r < first_untouched) {
        ASSERT_EQ(m.node[r], sequential.node[r]) << "row " << r;
        ASSERT_EQ(m.distance[r], sequential.distance[r]) << "row " << r;
      } else {
        ASSERT_EQ(m.node[r], unset) << "row " << r;
      }
    }
  }
  EXPECT_GE(interrupted, 2);
}

// The records alone: a buffer without room marks every row with a tie after
// its last improvement for a new search, and the replay still gives the
// sequential mapping.
TEST(TieRecords, RowsWhoseCandidatesDoNotFitAreSearchedAgain) {
  const MappingCase c = integer_case(300, 40, 5, 31);
  const Mapped sequential = map_case(c, 0, DistanceKernel::portable);
  for (int room : {0, 3, 1000}) {
    SCOPED_TRACE(testing::Message() << "room for " << room << " candidates");
    std::vector<int> improvement(c.rows), ties(c.rows), candidates(c.rows), nodes(room + 1);
    std::vector<double> reference(c.rows);
    const quillane::map::TieRecords records{improvement.data(), ties.data(), candidates.data(),
                                            reference.data()};
    const quillane::map::RowSearch search{{c.data.data(), c.rows}, {c.weights.data(), c.nodes},
                                          c.nodes, c.cols, 1.0, DistanceKernel::portable};
    quillane::map::CandidateBuffer buffer{nodes.data(), room, 0};
    test_host::reset();
    quillane::map::record_rows(search, 0, c.rows, records, buffer);
    EXPECT_EQ(test_host::draws_made(), 0u);
    int searched_again = 0;
    for (int r = 0; r < c.rows; ++r) searched_again += candidates[r] == quillane::map::search_again;
    if (room == 0) {
      for (int r = 0; r < c.rows; ++r) {
        EXPECT_TRUE(candidates[r] == 0 || candidates[r] == quillane::map::search_again);
      }
    }
    EXPECT_EQ(searched_again > 0, room < 1000);

    // Polls draw nothing: a replay that polls every few rows and draws
    // makes the same draws.
    for (int poll_every : {0, 7}) {
      SCOPED_TRACE(testing::Message() << "poll every " << poll_every);
      Mapped replayed{std::vector<double>(c.rows, unset), std::vector<double>(c.rows, unset),
                      std::vector<double>(c.nodes, 0.0), test_host::Outcome::returned, 0, 0,
                      ""};
      test_host::reset();
      test_host::script_uniform(stream(c));
      int failed = 0;
      replayed.outcome = test_host::run([&] {
        quillane::host::begin_random();
        failed = quillane::map::replay_rows(
            search, 0, c.rows, records, nodes.data(),
            {replayed.node.data(), replayed.distance.data(), replayed.hits.data()}, poll_every);
        quillane::host::end_random();
      });
      EXPECT_EQ(failed, -1);
      EXPECT_EQ(test_host::polls() > 0, poll_every > 0);
      replayed.draws = test_host::draws_made();
      replayed.left = test_host::draws_left();
      expect_same(replayed, sequential);
    }
  }
}

// A replay counts a row's draws towards its poll interval: rows that each
// tie with thousands of nodes poll at every row, and an interrupt stops the
// replay there.
TEST(TieRecords, ReplayOfManyTiesPollsRowByRow) {
  // 3000 nodes at the same place: every row ties with all but the first.
  const int nodes = 3000, rows = 40;
  const std::vector<double> weights(nodes, 1.0);
  const std::vector<double> data(rows, 1.0);
  std::vector<int> improvement(rows), ties(rows), candidates(rows), candidate_nodes(rows * nodes);
  std::vector<double> reference(rows);
  const quillane::map::TieRecords records{improvement.data(), ties.data(), candidates.data(),
                                          reference.data()};
  const quillane::map::RowSearch search{{data.data(), rows}, {weights.data(), nodes}, nodes, 1,
                                        1.0, DistanceKernel::portable};
  quillane::map::CandidateBuffer buffer{candidate_nodes.data(), rows * nodes, 0};
  quillane::map::record_rows(search, 0, rows, records, buffer);
  ASSERT_EQ(ties[0], nodes - 1);  // the first node improves on +Inf
  std::vector<double> node(rows, unset), distance(rows, unset), hits(nodes, 0.0);
  test_host::reset();
  test_host::continue_with_generator();
  test_host::arm_interrupt(3);
  EXPECT_EQ(test_host::run([&] {
              quillane::host::begin_random();
              quillane::map::replay_rows(search, 0, rows, records, candidate_nodes.data(),
                                         {node.data(), distance.data(), hits.data()}, 1000);
            }),
            test_host::Outcome::interrupt);
  // The third poll, before row 2, stops it after the draws of rows 0 and 1.
  EXPECT_NE(node[1], unset);
  EXPECT_EQ(node[2], unset);
  EXPECT_EQ(test_host::draws_made(), 2u * (nodes - 1));
}

}  // namespace

namespace {

// The quality measures on several threads against map_quality: every row's
// terms summed in row order give the same bits; an interrupt stops the
// workers first.
TEST(ParallelQuality, MatchesTheSequentialMeasuresBitForBit) {
  const MappingCase c = integer_case(6000, 200, 8, 41);
  // A grid of 20 x 10 nodes, and the mapping's distances of the rows.
  std::vector<double> grid(2 * c.nodes);
  for (int j = 0; j < c.nodes; ++j) {
    grid[j] = j % 20 + 0.5 * ((j / 20) & 1);
    grid[j + c.nodes] = 0.75 * (j / 20);
  }
  const Mapped mapped = map_case(c, 0, DistanceKernel::portable);
  std::vector<double> scratch(c.nodes);
  for (DistanceKernel kernel : kernel_entry_points::all_kernels) {
    if (!quillane::map::kernel_available(kernel)) continue;
    const quillane::map::QualityInput input{c.data.data(),   c.rows,  c.cols,
                                            c.weights.data(), grid.data(), c.nodes,
                                            quillane::grid::Topology::hexagonal,
                                            mapped.distance.data(), kernel, scratch.data()};
    test_host::reset();
    const quillane::map::MapQuality one = quillane::map::map_quality(input);
    for (int threads : {2, 7}) {
      quillane::map::MapQuality many{};
      test_host::reset();
      ASSERT_EQ(test_host::run([&] { many = quillane::map::map_quality_threaded(input, threads); }),
                test_host::Outcome::returned);
      EXPECT_EQ(std::memcmp(&many, &one, sizeof one), 0) << threads << " threads";
    }
    const int before = settled_threads();
    test_host::reset();
    test_host::arm_interrupt(2);
    EXPECT_EQ(test_host::run([&] { quillane::map::map_quality_threaded(input, 3); }),
              test_host::Outcome::interrupt);
    EXPECT_EQ(threads_once_settled(before), before);
  }
}

}  // namespace
