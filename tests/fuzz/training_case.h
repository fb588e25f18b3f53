// One call of a trainer, as the fuzz drivers build it from their input, and
// the invariants that every call must keep. The unsupervised and the
// supervised driver share all of it; the response fields are unused (empty)
// for the unsupervised one.
#ifndef QUILLANE_FUZZ_TRAINING_CASE_H
#define QUILLANE_FUZZ_TRAINING_CASE_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/map/distance_kernel.h"
#include "fuzz_input.h"
#include "test_host.h"

namespace fuzz_training {

using fuzz_input::Buffer;

// What a free slot (at or above the live count) holds on entry. The core
// never reads such a slot as a node, so its contents must not matter.
enum class StaleKind {
  nan,           // NaN everywhere
  live_copies,   // copies of live rows: positions that duplicate live nodes
  next_to_live,  // lattice positions next to live nodes, positive hits, big errors
  odd,           // huge values, negative hits, signed zeros
};

// The argument block of a training call, within the caller's limits:
// 0 <= n_nodes <= max_nodes, progress_rows >= epochs, every matrix of its
// stated size, small sizes and a radius of at most 4.
struct TrainingBlock {
  int epochs = 0;
  int n_rows = 0;
  int n_nodes = 0;
  int n_cols = 0;
  int max_nodes = 0;
  int progress_rows = 0;
  int topology = 0;
  int phase = 0;
  double learn_rate = 0.0;
  double rate_decay = 0.0;
  double distrib_factor = 0.0;
  double grow_threshold = 0.0;
  double radius = 0.0;
  int y_rows = 0;  // supervised only
  int y_cols = 0;
  StaleKind stale = StaleKind::nan;
  Buffer data, weights, node_error, hits, node_pos, progress, y_data, y_weights;
  Buffer unused;  // the argument that is never read: empty, so any read is reported
};

TrainingBlock decode_block(fuzz_input::ByteReader& in, bool supervised);

// A copy of the block whose free slots hold the next kind of stale values.
TrainingBlock with_other_stale_slots(const TrainingBlock& block);

// What a call did, besides what it wrote into the block.
struct CallRecord {
  test_host::Outcome outcome;
  std::string message;
  std::vector<double> draws;
  long polls;
  long prints;
  std::string console;
  int random_begins;
  int random_ends;
  long heap_allocations;
  long live_blocks;
  bool allocation_refused;
};

// A call of the entry point, or with another distance kernel the same call
// through the settings block with that kernel.
CallRecord call_som_train_loop(
    TrainingBlock& block, const fuzz_input::HostScript& script,
    quillane::map::DistanceKernel kernel = quillane::map::DistanceKernel::portable);
CallRecord call_som_train_loop_xy(
    TrainingBlock& block, const fuzz_input::HostScript& script,
    quillane::map::DistanceKernel kernel = quillane::map::DistanceKernel::portable);

// The same call through the settings block with the options the front end
// trains with: connected pruning, a final radius of 1, a supervision weight
// of 0.5 (with the response block), rows with missing cells masked, and
// growth capped six nodes below the capacity.
CallRecord call_with_front_end_options(
    TrainingBlock& block, const fuzz_input::HostScript& script, bool supervised,
    quillane::map::DistanceKernel kernel = quillane::map::DistanceKernel::portable);

// The rules a call trained by: the by-pointer entry points' own, or the
// front end's options.
enum class Rules { library, front_end };

// The invariants of a trainer call that got past the row-count test: `start`
// is the block before the call, `end` after it. Under the front end's
// options a node without hits may outlive a growing epoch (connected pruning
// keeps it as a bridge), the capacity error cannot arise from a start within
// the growth cap, and the no-winner error is not traced to node 0's data
// distance (a masked row or the response can cause it).
void check_training_call(const TrainingBlock& start, const TrainingBlock& end,
                         const CallRecord& call, const fuzz_input::HostScript& script,
                         Rules rules = Rules::library);

// Two calls that differ only in what the free slots held on entry must end
// alike in everything the live nodes and the host can see.
void check_same_live_state(const TrainingBlock& a, const CallRecord& call_a,
                           const TrainingBlock& b, const CallRecord& call_b);

// Bit patterns, so that NaNs compare and -0.0 differs from 0.0.
bool same_bits(double a, double b);
bool same_values(const Buffer& a, const Buffer& b);

// The progress entries not yet written hold this pattern.
double unwritten();

}  // namespace fuzz_training

#endif
