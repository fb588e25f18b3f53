// One training run, unsupervised or supervised, and the settings block it
// runs by: the matrices and parameters of the run and every option of the
// trainer. The by-pointer entry points fill the first part from their
// arguments and leave every option at its default, which is the behaviour
// those entry points promise; the front end's own interface sets the options
// it needs. The run: start-up, the epochs of samples with their growth steps
// and epoch closes, and the finish.
#ifndef QUILLANE_CORE_TRAIN_TRAINING_RUN_H
#define QUILLANE_CORE_TRAIN_TRAINING_RUN_H

#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/grid/topology.h"
#include "core/map/distance_kernel.h"

namespace quillane::train {

// The phases of a training run. The working phase is an int: a run may
// start with any code, which is recorded as given until the switch to
// smoothing; only the growing code makes an epoch grow.
enum Phase : int { growing_phase = 1, smoothing_phase = 2 };

// Supervised training multiplies every difference of the nearest-node
// distance by this factor (a power of two, so comparisons are unchanged and
// errors are exactly a quarter of the plain ones).
inline constexpr double supervised_distance_scale = 0.25;

// The growth threshold that a run with this distance scale compares its
// node errors with, for a threshold meant on the plain scale.
constexpr double scaled_threshold(double plain_threshold, double distance_scale) {
  return plain_threshold * distance_scale;
}

// An error (node error or epoch error) of a run with this distance scale on
// the plain scale; exact, since the scale is a power of two.
constexpr double plain_error(double error, double distance_scale) {
  return error / distance_scale;
}

// Response matrix Y (rows paired with the data rows, leading dimension
// n_rows) and its node weights (leading dimension max_nodes). Unsupervised
// training has cols = 0, and then neither matrix is touched.
struct ResponseBlock {
  const double* data;
  int cols;
  double* weights;
};

// What the trainer prints at each epoch close and at the finish.
enum class EpochReport {
  dots,         // "." per epoch, "\n" at the finish
  silent,       // nothing
  status_line,  // one line for the run, rewritten in place after each epoch
  epoch_lines,  // one plain line per epoch
  host,         // each epoch's figures handed to host::report_progress
};

// Which nodes pruning removes at the close of a growing epoch.
enum class Pruning {
  unwon,      // every node that won no sample of the epoch
  connected,  // those of them whose removal leaves their grid component in one piece
  border,     // as connected, and only those with at most half their grid positions taken
};

// A growth cap that never binds: the capacity alone limits the map.
inline constexpr int no_growth_cap = std::numeric_limits<int>::max();

// The least nodes that a split search hands to the other threads, from
// which a split pays, as the benchmark finds it (bench/threads_bench.cpp):
// below, waking the threads and moving the winners' updated weights from
// core to core costs more than they save.
inline constexpr int default_min_nodes_to_split = 2000;

// The least live nodes from which batches computed ahead pay, as the
// benchmark finds it (bench/threads_bench.cpp): below, one thread is as
// fast, since the calling thread's own share of each sample (the scan, the
// update, the patching) and the moving of weights and distances between
// cores outweigh the distances the other threads take.
inline constexpr int default_min_nodes_to_look_ahead = 2000;

// The node slots to allocate for a call whose growth is capped below
// `slots`: whole cache lines of doubles, and never a multiple of 512 doubles
// (4 KiB), whose columns would all fall on the same cache sets and train
// 1.2-1.4x slower (bench/threads_bench.cpp measures it). The slots beyond
// `slots` are room only, never filled.
inline int padded_node_slots(int slots) {
  if (slots > 0x7fffffff - 16) return slots;
  const int lines = (slots + 7) / 8 * 8;
  return lines % 512 == 0 ? lines + 8 : lines;
}

// The least nodes per thread from which owning slices pays, as the
// benchmark finds it (bench/threads_bench.cpp): below, the exchange of the
// slices' answers at every sample costs more than the scan it shares out.
inline constexpr int default_min_nodes_per_owner = 1000;

struct TrainingSettings {
  const double* data;  // n_rows x n_cols
  double* weights;     // max_nodes x n_cols
  double* node_error;  // max_nodes
  int epochs;
  int n_rows;
  int* n_nodes;        // live nodes; written back at the finish
  double learn_rate;
  double* hits;                // max_nodes
  const double* rate_decay;    // read at every use
  double distrib_factor;
  int n_cols;
  const double* grow_threshold;  // read at every use
  double* node_pos;            // max_nodes x 2: x column, then y column
  double radius;
  int max_nodes;
  double* progress;            // progress_rows x 5
  int progress_rows;
  grid::Topology topology;
  int phase;                   // starting phase: growing_phase grows, any other smooths
  ResponseBlock response;
  // Factor on every difference of the nearest-node distance: 1.0 for
  // unsupervised training, supervised_distance_scale for supervised training.
  double distance_scale;

  // Options. The defaults are the behaviour of the by-pointer entry points.
  EpochReport report = EpochReport::dots;
  // Computes the nearest-node distances; every kernel gives the same bits. A
  // kernel this CPU lacks falls back to the portable one.
  map::DistanceKernel kernel = map::DistanceKernel::portable;
  // Every epoch moves each node of a neighbourhood once per shortest grid
  // path to it, one update after the other, and runs the growth step on the
  // counts, instead of walking a list with one entry per path (which doubles
  // with every ring); the results come out the same to the bit.
  bool counted_paths = false;
  // The most entries one sample's neighbourhood list may hold, when it is
  // listed. The list names a node once per shortest grid path to it and so
  // doubles with every ring: at this many entries (about 1.5 GB, reached
  // near radius 23 on a filled map) the call raises a clear error rather
  // than exhaust memory and time.
  std::size_t list_entry_limit = std::size_t{1} << 26;
  // Largest working memory, in bytes, for the counted neighbourhoods kept
  // from sample to sample; beyond it a neighbourhood is counted afresh for
  // each of its samples.
  std::size_t counted_paths_cache_bytes = std::size_t{64} << 20;
  // The trainer polls for a user interrupt before every poll_interval-th
  // sample of the call (samples 0, k, 2k, ...); values below 1 count as 1.
  int poll_interval = 1;
  // Node spawning adds a node only while the working node count is below
  // this. With a capacity of growth_cap + 6 the capacity error cannot arise.
  int growth_cap = no_growth_cap;
  // Node spawning fills bays first: when some free position around the
  // best-matching node touches another live node as well, new nodes go only
  // to such positions, so the grid fills its hollows before it grows
  // outwards; when none does, every free position gets a node, as without
  // this option.
  bool fill_bays = false;
  // The smoothing radius falls linearly from this over the run (held at
  // final_radius at least); 0 starts it from radius, the growing radius.
  double smoothing_start = 0.0;
  // A data row with NaN cells is compared and moved on its observed columns
  // only; complete rows train exactly as without this option. Off, a NaN
  // cell leaves its row without a winner, which ends the call.
  bool masked_missing = false;

  // Threads for the nearest-node searches. A sample's search is split over
  // all of them once the map is large enough for the nodes the other
  // threads take, nodes x (threads - 1) / threads, to number at least
  // min_nodes_to_split; below, it stays on the calling thread. Every thread
  // count gives the same bits.
  int threads = 1;
  int min_nodes_to_split = default_min_nodes_to_split;
  // When given, counts the samples whose search was split over threads (the
  // count is added to what it holds).
  std::int64_t* split_searches = nullptr;

  // With Pruning::connected, a node without hits stays where its removal
  // would split its grid component, and removals repeat until none can be
  // made: the map keeps its pieces joined.
  Pruning pruning = Pruning::unwon;
  // The smoothing radius never falls below this; 0 leaves the falling
  // schedule as it is, whose last epochs move the winner alone.
  double final_radius = 0.0;
  // Supervised training with a weight below 1 chooses each sample's winner
  // on w x d_x / E[d_x] + (1 - w) x d_y / E[d_y], the data and the response
  // distance each over its expected value between two training rows; with 1
  // the winner is chosen on the data alone.
  double supervision_weight = 1.0;

  // Samples whose rows a batch draws and whose distances it computes ahead
  // on the threads, at most (lookahead_search.h); 0 or 1 searches sample by
  // sample. While the map has fewer than min_nodes_to_look_ahead nodes the
  // samples are searched one by one all the same. Every value of both gives
  // the same bits, the same draws and the same stream afterwards.
  int lookahead = 0;
  int min_nodes_to_look_ahead = default_min_nodes_to_look_ahead;

  // With threads above 1, each thread owns a slice of the node slots and
  // moves only its own nodes, and the threads find every winner together
  // (owned_slices.h); where it runs, it replaces the split searches and the
  // batches.
  // While the map is too small to give every thread min_nodes_per_owner
  // nodes, fewer threads take part, down to the calling thread alone. Every
  // thread count gives the same bits, the same draws and the same stream
  // afterwards.
  bool owned_slices = false;
  int min_nodes_per_owner = default_min_nodes_per_owner;
  // Each thread computes its slice's distances of the next sample's row
  // while the answers of the current one travel, and patches those of its
  // own nodes that the current sample then moves.
  bool owned_overlap = true;
};

// The response block of unsupervised training: no columns, no matrices.
inline constexpr ResponseBlock no_response{nullptr, 0, nullptr};

// The settings block of a run from the matrices and parameters that the
// by-pointer entry points take, in their argument order, each assigned to
// its field by name; every option keeps its default. Every caller fills the
// first part of the block through this, and sets the options it needs
// after it.
TrainingSettings training_settings(const double* data, double* weights, double* node_error,
                                   int epochs, int n_rows, int* n_nodes, double learn_rate,
                                   double* hits, const double* rate_decay, double distrib_factor,
                                   int n_cols, const double* grow_threshold, double* node_pos,
                                   double radius, int max_nodes, double* progress,
                                   int progress_rows, grid::Topology topology, int phase,
                                   ResponseBlock response, double distance_scale);

inline constexpr const char* no_winner_message =
    "Critical: No best matching node found. This should not happen.";

// Raises unless the response has as many rows as the data; supervised
// training checks this before any other work.
void require_paired_rows(int y_rows, int n_rows);

// Trains the map of `settings` in place.
void run_training(const TrainingSettings& settings);

}  // namespace quillane::train

#endif
