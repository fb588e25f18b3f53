// Records made where the rows are, replayed where they are not: rows split
// into parts, each part recorded on its own (as a worker records a source),
// and the draws of all parts replayed in row order give the sequential
// mapping of all the rows with missing cells allowed: the same nodes,
// distances, draws and next draw. The rows tie often (small integers), some
// tie so often that their candidates overflow their block's room, some have
// missing cells or none observed, and a row no node qualifies for ends the
// replay after the draws of the rows before it.
#include "core/strict_fp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/host_services.h"
#include "core/map/mapping.h"
#include "core/map/rowless_records.h"
#include "core/map/threaded_mapping.h"
#include "core/parallel/worker_pool.h"
#include "kernel_entry_points.h"
#include "test_host.h"

namespace {

namespace map = quillane::map;

constexpr double missing = std::numeric_limits<double>::quiet_NaN();

// Rows and nodes of small integers (0 to 3); the first `identical` nodes
// share one weight vector, so that rows near it tie with all of them.
struct Case {
  int rows, nodes, cols;
  std::vector<double> data, weights;

  double& cell(int r, int c) { return data[r + static_cast<std::size_t>(c) * rows]; }
};

Case integer_case(int rows, int nodes, int cols, int identical, std::uint64_t seed) {
  Case c{rows, nodes, cols, std::vector<double>(static_cast<std::size_t>(rows) * cols),
         std::vector<double>(static_cast<std::size_t>(nodes) * cols)};
  std::uint64_t state = seed;
  for (double& v : c.data) v = std::floor(4.0 * test_host::splitmix_uniform(state));
  for (double& v : c.weights) v = std::floor(4.0 * test_host::splitmix_uniform(state));
  for (int j = 1; j < identical; ++j) {
    for (int k = 0; k < cols; ++k) {
      c.weights[j + static_cast<std::size_t>(k) * nodes] =
          c.weights[static_cast<std::size_t>(k) * nodes];
    }
  }
  return c;
}

struct Mapped {
  std::vector<double> node, distance;
  test_host::Outcome outcome;
  std::size_t draws;
  std::string error;
};

// The sequential mapping with missing cells allowed, on a long stream.
Mapped map_sequentially(const Case& c) {
  Mapped m{std::vector<double>(c.rows, -1.0), std::vector<double>(c.rows, -1.0),
           test_host::Outcome::returned, 0, ""};
  test_host::reset();
  test_host::continue_with_generator(7);
  m.outcome = test_host::run([&] {
    quillane::host::begin_random();
    map::map_rows_with_missing(c.rows, c.nodes, c.cols, c.data.data(), c.weights.data(),
                               m.node.data(), m.distance.data(), map::DistanceKernel::portable,
                               0);
    quillane::host::end_random();
  });
  m.draws = test_host::draws_made();
  m.error = test_host::error_message();
  return m;
}

// What a part's recording sends back, copied out of transient memory.
struct Part {
  std::vector<int> node;
  std::vector<double> distance;
  std::vector<int> rows, ties, candidates, candidate_nodes;
  int failed;
};

// Records rows begin .. end - 1 of the case on their own, as a worker that
// read only them, on `threads` threads with the given kernel.
Part record_part(const Case& c, int begin, int end, int threads, map::DistanceKernel kernel) {
  const int n = end - begin;
  std::vector<double> rows(static_cast<std::size_t>(n) * c.cols);
  for (int k = 0; k < c.cols; ++k) {
    for (int r = 0; r < n; ++r) {
      rows[r + static_cast<std::size_t>(k) * n] =
          c.data[begin + r + static_cast<std::size_t>(k) * c.rows];
    }
  }
  const map::RowSearch search{{rows.data(), n}, {c.weights.data(), c.nodes}, c.nodes, c.cols,
                              1.0, kernel};
  const map::RecordLayout layout = map::record_layout(c.nodes, c.cols);
  std::vector<int> improvement(n), ties(n), candidates(n);
  std::vector<double> reference(n);
  std::vector<int> block_candidates(static_cast<std::size_t>(map::layout_blocks(layout, n)) *
                                    layout.candidate_room);
  const map::TieRecords records{improvement.data(), ties.data(), candidates.data(),
                                reference.data()};
  Part part{std::vector<int>(n), std::vector<double>(n), {}, {}, {}, {}, -1};
  test_host::reset();
  const test_host::Outcome outcome = test_host::run([&] {
    quillane::parallel::WorkerPool* pool = quillane::parallel::start_pool(threads);
    const bool complete = map::record_blocks_with_missing(pool, search, 0, n, records,
                                                          block_candidates.data(), layout);
    quillane::parallel::stop_pool(pool);
    EXPECT_TRUE(complete);
    const map::Overflows overflows = map::record_overflows(search, n, records);
    const map::DrawingCounts counts = map::count_drawing_rows(records, n);
    part.rows.resize(counts.rows);
    part.ties.resize(counts.rows);
    part.candidates.resize(counts.rows);
    part.candidate_nodes.resize(counts.candidate_nodes);
    part.failed = map::write_rowless_records(
        search, n, records, block_candidates.data(), layout, overflows,
        {part.node.data(), part.distance.data(), part.rows.data(), part.ties.data(),
         part.candidates.data(), part.candidate_nodes.data()});
  });
  EXPECT_EQ(outcome, test_host::Outcome::returned);
  EXPECT_EQ(test_host::draws_made(), 0u);
  return part;
}

// The parts' draws replayed in row order, on the stream of map_sequentially,
// up to the first row that no node qualified for; polling for an interrupt
// as often as `poll_every` says, the `interrupt_at`-th poll (0: none)
// reporting one.
Mapped replay_parts(const std::vector<Part>& parts, int poll_every = 0, long interrupt_at = 0) {
  Mapped m{{}, {}, test_host::Outcome::returned, 0, ""};
  std::vector<int> rows, nodes, ties, candidates, candidate_nodes;
  int offset = 0;
  int failed = -1;
  for (const Part& part : parts) {
    for (std::size_t i = 0; i < part.rows.size(); ++i) rows.push_back(offset + part.rows[i]);
    ties.insert(ties.end(), part.ties.begin(), part.ties.end());
    candidates.insert(candidates.end(), part.candidates.begin(), part.candidates.end());
    candidate_nodes.insert(candidate_nodes.end(), part.candidate_nodes.begin(),
                           part.candidate_nodes.end());
    for (int node : part.node) m.node.push_back(node);
    m.distance.insert(m.distance.end(), part.distance.begin(), part.distance.end());
    if (failed < 0 && part.failed >= 0) failed = offset + part.failed;
    offset += static_cast<int>(part.node.size());
  }
  int drawing = static_cast<int>(rows.size());
  while (failed >= 0 && drawing > 0 && rows[drawing - 1] >= failed) --drawing;
  for (int i = 0; i < drawing; ++i) nodes.push_back(static_cast<int>(m.node[rows[i]]));
  test_host::reset();
  test_host::continue_with_generator(7);
  test_host::arm_interrupt(interrupt_at);
  m.outcome = test_host::run([&] {
    quillane::host::begin_random();
    map::replay_drawing_rows(drawing, nodes.data(), ties.data(), candidates.data(),
                             candidate_nodes.data(), poll_every);
    if (failed >= 0) quillane::host::raise_error_after_draws(map::no_nearest_unit_message);
    quillane::host::end_random();
  });
  for (int i = 0; i < drawing; ++i) m.node[rows[i]] = nodes[i];
  m.draws = test_host::draws_made();
  m.error = test_host::error_message();
  return m;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every row up to `last` (all rows for -1) has the sequential node and
// distance.
void expect_rows_match(const Mapped& replayed, const Mapped& sequential, int last) {
  const int end = last < 0 ? static_cast<int>(sequential.node.size()) : last;
  for (int r = 0; r < end; ++r) {
    ASSERT_EQ(replayed.node[r], sequential.node[r]) << "row " << r;
    ASSERT_TRUE(same_bits(replayed.distance[r], sequential.distance[r])) << "row " << r;
  }
}

// Rows with missing cells here and there, one with none observed, and a
// map whose first 150 nodes are one node.
Case case_with_holes() {
  Case c = integer_case(5000, 300, 6, 150, 11);
  std::uint64_t state = 12;
  for (int i = 0; i < 400; ++i) {
    const int r = static_cast<int>(c.rows * test_host::splitmix_uniform(state));
    c.cell(r, static_cast<int>(c.cols * test_host::splitmix_uniform(state))) = missing;
  }
  for (int k = 0; k < c.cols; ++k) c.cell(2345, k) = missing;
  return c;
}

class RowlessRecords : public ::testing::TestWithParam<map::DistanceKernel> {
 protected:
  void SetUp() override {
    if (!map::kernel_available(GetParam())) {
      GTEST_SKIP() << "the " << map::kernel_name(GetParam())
                   << " kernel is not available on this CPU";
    }
  }
};

TEST_P(RowlessRecords, PartsReplayAsTheSequentialMappingOfAllRows) {
  const Case c = case_with_holes();
  const Mapped sequential = map_sequentially(c);
  ASSERT_EQ(sequential.outcome, test_host::Outcome::returned);
  ASSERT_GT(sequential.draws, static_cast<std::size_t>(c.rows) / 4) << "the case should tie often";
  ASSERT_TRUE(std::isnan(sequential.distance[2345]));
  // The case reaches the rows recorded again: the rows of the first block
  // have more candidates than the block has room for.
  const Part whole = record_part(c, 0, c.rows, 1, GetParam());
  const map::RecordLayout layout = map::record_layout(c.nodes, c.cols);
  long first_block = 0;
  for (std::size_t i = 0; i < whole.rows.size(); ++i) {
    if (whole.rows[i] < layout.block_rows) first_block += whole.candidates[i];
  }
  ASSERT_GT(first_block, layout.candidate_room);

  struct Split {
    std::vector<int> ends;
    int threads;
  };
  const Split splits[] = {{{5000}, 1}, {{5000}, 3}, {{1, 2345, 2346, 4000, 5000}, 2}};
  for (const Split& split : splits) {
    SCOPED_TRACE(testing::Message() << split.ends.size() << " parts, " << split.threads
                                    << " threads");
    std::vector<Part> parts;
    int begin = 0;
    for (int end : split.ends) {
      parts.push_back(record_part(c, begin, end, split.threads, GetParam()));
      begin = end;
    }
    const Mapped replayed = replay_parts(parts);
    EXPECT_EQ(replayed.outcome, test_host::Outcome::returned);
    EXPECT_EQ(replayed.draws, sequential.draws);  // and so the same next draw
    expect_rows_match(replayed, sequential, -1);
  }
}

TEST_P(RowlessRecords, ARowNoNodeQualifiesForEndsTheReplayAfterTheDrawsBeforeIt) {
  Case c = case_with_holes();
  // No node qualifies for a row with its first column observed.
  for (int j = 0; j < c.nodes; ++j) c.weights[j] = missing;
  for (int r = 0; r < 3000; ++r) c.cell(r, 0) = missing;
  int failing = 3000;
  while (std::isnan(c.cell(failing, 0))) ++failing;
  const Mapped sequential = map_sequentially(c);
  ASSERT_EQ(sequential.outcome, test_host::Outcome::error);
  ASSERT_EQ(sequential.node[failing], 0.0);
  ASSERT_EQ(sequential.node[failing + 1], -1.0);
  ASSERT_GT(sequential.draws, 0u);
  const std::vector<Part> parts = {record_part(c, 0, 2000, 2, GetParam()),
                                   record_part(c, 2000, 5000, 2, GetParam())};
  EXPECT_EQ(parts[0].failed, -1);
  EXPECT_EQ(parts[1].failed, failing - 2000);
  const Mapped replayed = replay_parts(parts);
  EXPECT_EQ(replayed.outcome, sequential.outcome);
  EXPECT_EQ(replayed.error, sequential.error);
  EXPECT_EQ(replayed.draws, sequential.draws);
  expect_rows_match(replayed, sequential, failing);
}

TEST(RowlessReplay, PollsForAnInterruptAsOftenAsItsRowsAndDrawsSay) {
  const Case c = case_with_holes();
  const Mapped sequential = map_sequentially(c);
  const std::vector<Part> parts = {record_part(c, 0, c.rows, 1, map::DistanceKernel::portable)};
  // Polls that find nothing change nothing.
  const Mapped polled = replay_parts(parts, 64);
  EXPECT_EQ(polled.outcome, test_host::Outcome::returned);
  // A poll covers at least 64 rows and draws and at most 64 plus a row of
  // ties (no more than the nodes), and no row polls twice.
  const long polls = test_host::polls();
  EXPECT_GE(polls * (64 + c.nodes), static_cast<long>(sequential.draws + parts[0].rows.size()));
  EXPECT_LE(polls, static_cast<long>(parts[0].rows.size()));
  EXPECT_EQ(polled.draws, sequential.draws);
  expect_rows_match(polled, sequential, -1);
  const Mapped interrupted = replay_parts(parts, 64, 3);
  EXPECT_EQ(interrupted.outcome, test_host::Outcome::interrupt);
  EXPECT_LT(interrupted.draws, sequential.draws);
  EXPECT_EQ(replay_parts(parts, 0, 1).outcome, test_host::Outcome::returned);
}

INSTANTIATE_TEST_SUITE_P(Kernels, RowlessRecords,
                         ::testing::ValuesIn(kernel_entry_points::all_kernels));

}  // namespace
