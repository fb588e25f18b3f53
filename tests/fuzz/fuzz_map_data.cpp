// Fuzz driver of map_data: arbitrary data and weights (NaN, infinities,
// signed zeros, subnormals, huge values, ties), checked against the stated
// invariants, against the straightforward mapping of the native tests'
// oracle on the same host script, and against the same call with the
// fastest distance kernel of this CPU.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/host_services.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kernel_entry_points.h"
#include "oracle/oracle.h"
#include "core/contract/c_entry_points.h"
#include "test_host.h"
#include "training_case.h"

namespace {

using fuzz_input::Buffer;
using fuzz_input::ByteReader;
using fuzz_training::same_bits;
using fuzz_training::same_values;
using fuzz_training::unwritten;

struct MappingBlock {
  int n_rows = 0;
  int n_nodes = 0;
  int n_cols = 0;
  Buffer data, weights, row_node, row_dist, hits;
  bool whole_hits = false;  // hits start as small whole numbers
};

std::size_t count(int rows, int cols) {
  return static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(cols, 0));
}

MappingBlock decode(ByteReader& in) {
  MappingBlock b;
  b.n_rows = in.between(-1, 8);
  b.n_nodes = in.pick(4) == 0 ? in.between(0, 3) : in.between(0, 60);
  b.n_cols = in.between(0, 4);
  b.data = Buffer(count(b.n_rows, b.n_cols));
  b.weights = Buffer(count(b.n_nodes, b.n_cols));
  b.row_node = Buffer(count(b.n_rows, 1));
  b.row_dist = Buffer(count(b.n_rows, 1));
  b.hits = Buffer(count(b.n_nodes, 1));
  fuzz_input::fill(in, b.data, 0, b.data.size(), fuzz_input::value_kind(in));
  fuzz_input::fill(in, b.weights, 0, b.weights.size(), fuzz_input::value_kind(in));
  b.whole_hits = in.pick(4) != 0;
  for (std::size_t k = 0; k < b.hits.size(); ++k) {
    b.hits[k] = b.whole_hits ? in.pick(5) : fuzz_input::value(in, fuzz_input::ValueKind::any);
  }
  for (std::size_t r = 0; r < b.row_node.size(); ++r) b.row_node[r] = b.row_dist[r] = unwritten();
  return b;
}

// What a mapping call did, besides what it wrote into the block.
struct Record {
  test_host::Outcome outcome;
  std::string message;
  std::vector<double> draws;
  int random_ends;
};

Record record(test_host::Outcome outcome) {
  return {outcome, test_host::error_message(), test_host::draws(), test_host::random_ends()};
}

// The straightforward mapping, called as map_data calls the library's.
Record map_straightforwardly(MappingBlock& b, const fuzz_input::HostScript& script) {
  fuzz_input::start_call(script);
  return record(test_host::run([&] {
    quillane::host::begin_random();
    oracle::map_rows(b.n_rows, b.n_nodes, b.n_cols, b.data.get(), b.weights.get(),
                     b.row_node.get(), b.row_dist.get(), b.hits.get());
    quillane::host::end_random();
  }));
}

// Two calls ended alike in everything they wrote and drew.
void check_same_mapping(const MappingBlock& a, const Record& call_a, const MappingBlock& b,
                        const Record& call_b) {
  FUZZ_CHECK(call_a.outcome == call_b.outcome && call_a.message == call_b.message);
  FUZZ_CHECK(call_a.draws == call_b.draws);
  for (std::size_t r = 0; r < a.row_node.size(); ++r) {
    FUZZ_CHECK(same_bits(a.row_node[r], b.row_node[r]));
    FUZZ_CHECK(same_bits(a.row_dist[r], b.row_dist[r]));
  }
  FUZZ_CHECK(same_values(a.hits, b.hits));
}

// The same call with another kernel ends alike in everything it writes and
// draws.
void check_other_kernel(const MappingBlock& start, const MappingBlock& end, const Record& call,
                        const fuzz_input::HostScript& script,
                        quillane::map::DistanceKernel kernel) {
  MappingBlock b = start;
  const auto map = kernel_entry_points::for_kernel(kernel).map;
  fuzz_input::start_call(script);
  const test_host::Outcome other = test_host::run([&] {
    map(&b.n_rows, &b.n_nodes, &b.n_cols, b.data.get(), b.weights.get(), b.row_node.get(),
        b.row_dist.get(), b.hits.get());
  });
  check_same_mapping(b, record(other), end, call);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  ByteReader in(bytes, size);
  const MappingBlock start = decode(in);
  const fuzz_input::HostScript script = fuzz_input::script(in);
  MappingBlock b = start;

  fuzz_input::start_call(script);
  const Record call = record(test_host::run([&] {
    map_data(&b.n_rows, &b.n_nodes, &b.n_cols, b.data.get(), b.weights.get(), b.row_node.get(),
             b.row_dist.get(), b.hits.get());
  }));

  // It reads its inputs only, allocates nothing, polls nothing, prints nothing.
  FUZZ_CHECK(b.n_rows == start.n_rows && b.n_nodes == start.n_nodes && b.n_cols == start.n_cols);
  FUZZ_CHECK(same_values(b.data, start.data) && same_values(b.weights, start.weights));
  FUZZ_CHECK(test_host::heap_allocations() == 0 && test_host::transient_blocks() == 0);
  FUZZ_CHECK(!test_host::allocation_refused());
  FUZZ_CHECK(test_host::live_blocks() == 0 && test_host::polls() == 0);
  FUZZ_CHECK(test_host::console().empty());
  FUZZ_CHECK(test_host::random_begins() == 1);

  MappingBlock straightforward = start;
  const Record expected = map_straightforwardly(straightforward, script);
  check_same_mapping(b, call, straightforward, expected);

  // Every row before the first one that no node qualifies for is mapped to a
  // node; that row holds node 0 at an infinite distance.
  const int rows = std::max(start.n_rows, 0);
  int completed = rows;
  if (call.outcome == test_host::Outcome::returned) {
    FUZZ_CHECK(call.random_ends == 1);
  } else {
    FUZZ_CHECK(call.outcome == test_host::Outcome::error);
    FUZZ_CHECK(call.message == "No nearest unit found.");
    completed = 0;
    while (completed < rows && b.row_node[completed] != 0.0) ++completed;
    FUZZ_CHECK(completed < rows);
    FUZZ_CHECK(same_bits(b.row_dist[completed],
                         std::sqrt(std::numeric_limits<double>::infinity() / start.n_cols)));
    for (int r = completed + 1; r < rows; ++r) {
      FUZZ_CHECK(same_bits(b.row_node[r], unwritten()) && same_bits(b.row_dist[r], unwritten()));
    }
  }
  for (int r = 0; r < completed; ++r) {
    const double node = b.row_node[r];
    FUZZ_CHECK(node == std::floor(node) && node >= 1.0 && node <= start.n_nodes);
  }
  if (start.whole_hits) {
    double before = 0.0, after = 0.0;
    for (std::size_t k = 0; k < b.hits.size(); ++k) {
      before += start.hits[k];
      after += b.hits[k];
    }
    FUZZ_CHECK(after == before + completed);
  }
  const quillane::map::DistanceKernel fastest = kernel_entry_points::fastest_kernel();
  if (fastest != quillane::map::DistanceKernel::portable) {
    check_other_kernel(start, b, call, script, fastest);
  }
  return 0;
}
