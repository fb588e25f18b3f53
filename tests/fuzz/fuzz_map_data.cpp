// Fuzz driver of map_data: arbitrary data and weights (NaN, infinities,
// signed zeros, subnormals, huge values, ties), checked against the stated
// invariants, against a plain replay of the nearest-node rule on the draws
// the call consumed, and against the same call with the fastest distance
// kernel of this CPU.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kernel_entry_points.h"
#include "r/c_entry_points.h"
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

struct Expected {
  Buffer row_node, row_dist, hits;
  int completed = 0;     // rows mapped before the first row no node qualifies for
  std::size_t draws = 0;
};

// The nearest-node rule replayed on the given draws.
Expected replay(const MappingBlock& b, const std::vector<double>& draws) {
  Expected e{b.row_node, b.row_dist, b.hits};
  for (int r = 0; r < b.n_rows; ++r) {
    int best = -1;
    int ties = 0;
    double reference = std::numeric_limits<double>::infinity();
    for (int j = 0; j < b.n_nodes; ++j) {
      double d = 0.0;
      for (int c = 0; c < b.n_cols; ++c) {
        const double diff = b.data[r + static_cast<std::size_t>(c) * b.n_rows] -
                            b.weights[j + static_cast<std::size_t>(c) * b.n_nodes];
        d += diff * diff;
      }
      if (!(d <= reference * 1.0001)) continue;
      if (d < reference * 0.9999) {
        best = j;
        ties = 0;
      } else {
        ties += 1;
        FUZZ_CHECK(e.draws < draws.size());
        if (ties * draws[e.draws++] < 1.0) best = j;
      }
      reference = d;
    }
    e.row_dist[r] = std::sqrt(reference / b.n_cols);
    e.row_node[r] = best + 1;
    if (best < 0) return e;
    e.hits[best] += 1.0;
    e.completed = r + 1;
  }
  return e;
}


// The same call with another kernel ends alike in everything it writes and
// draws.
void check_other_kernel(const MappingBlock& start, const MappingBlock& end,
                        test_host::Outcome outcome, const fuzz_input::HostScript& script,
                        quillane::map::DistanceKernel kernel) {
  const std::vector<double> draws = test_host::draws();
  const std::string message = test_host::error_message();
  MappingBlock b = start;
  const auto map = kernel_entry_points::for_kernel(kernel).map;
  fuzz_input::start_call(script);
  const test_host::Outcome other = test_host::run([&] {
    map(&b.n_rows, &b.n_nodes, &b.n_cols, b.data.get(), b.weights.get(), b.row_node.get(),
        b.row_dist.get(), b.hits.get());
  });
  FUZZ_CHECK(other == outcome && test_host::draws() == draws);
  FUZZ_CHECK(test_host::error_message() == message);
  for (std::size_t r = 0; r < b.row_node.size(); ++r) {
    FUZZ_CHECK(same_bits(b.row_node[r], end.row_node[r]));
    FUZZ_CHECK(same_bits(b.row_dist[r], end.row_dist[r]));
  }
  for (std::size_t k = 0; k < b.hits.size(); ++k) FUZZ_CHECK(same_bits(b.hits[k], end.hits[k]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  ByteReader in(bytes, size);
  const MappingBlock start = decode(in);
  const fuzz_input::HostScript script = fuzz_input::script(in);
  MappingBlock b = start;

  fuzz_input::start_call(script);
  const test_host::Outcome outcome = test_host::run([&] {
    map_data(&b.n_rows, &b.n_nodes, &b.n_cols, b.data.get(), b.weights.get(), b.row_node.get(),
             b.row_dist.get(), b.hits.get());
  });

  // It reads its inputs only, allocates nothing, polls nothing, prints nothing.
  FUZZ_CHECK(b.n_rows == start.n_rows && b.n_nodes == start.n_nodes && b.n_cols == start.n_cols);
  FUZZ_CHECK(same_values(b.data, start.data) && same_values(b.weights, start.weights));
  FUZZ_CHECK(test_host::heap_allocations() == 0 && test_host::transient_blocks() == 0);
  FUZZ_CHECK(!test_host::allocation_refused());
  FUZZ_CHECK(test_host::live_blocks() == 0 && test_host::polls() == 0);
  FUZZ_CHECK(test_host::console().empty());
  FUZZ_CHECK(test_host::random_begins() == 1);

  const Expected expected = replay(start, test_host::draws());
  const int rows = std::max(start.n_rows, 0);
  FUZZ_CHECK(expected.draws == test_host::draws().size());
  if (expected.completed == rows) {
    FUZZ_CHECK(outcome == test_host::Outcome::returned && test_host::random_ends() == 1);
  } else {
    FUZZ_CHECK(outcome == test_host::Outcome::error);
    FUZZ_CHECK(test_host::error_message() == "No nearest unit found.");
    const int failed = expected.completed;
    FUZZ_CHECK(b.row_node[failed] == 0.0);
    FUZZ_CHECK(same_bits(b.row_dist[failed],
                         std::sqrt(std::numeric_limits<double>::infinity() / start.n_cols)));
  }
  for (int r = 0; r < rows; ++r) {
    FUZZ_CHECK(same_bits(b.row_node[r], expected.row_node[r]));
    FUZZ_CHECK(same_bits(b.row_dist[r], expected.row_dist[r]));
    if (r < expected.completed) {
      const double node = b.row_node[r];
      FUZZ_CHECK(node == std::floor(node) && node >= 1.0 && node <= start.n_nodes);
    }
  }
  FUZZ_CHECK(same_values(b.hits, expected.hits));
  if (start.whole_hits) {
    double before = 0.0, after = 0.0;
    for (std::size_t k = 0; k < b.hits.size(); ++k) {
      before += start.hits[k];
      after += b.hits[k];
    }
    FUZZ_CHECK(after == before + expected.completed);
  }
  const quillane::map::DistanceKernel fastest = kernel_entry_points::fastest_kernel();
  if (fastest != quillane::map::DistanceKernel::portable) {
    check_other_kernel(start, b, outcome, script, fastest);
  }
  return 0;
}
