#include "core/strict_fp.h"
#include "core/train/lookahead_search.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/host_services.h"
#include "core/map/block_kernels.h"
#include "core/map/distance_kernel.h"
#include "core/parallel/worker_pool.h"
#include "core/transient_memory.h"

namespace quillane::train {

struct Lookahead {
  parallel::WorkerPool* workers;  // started with the first batch on several threads
  int threads;
  int most_rows;
  int least_nodes;
  int max_nodes;
  int n_cols;
  int n_rows;
  double scale;
  const double* data;
  const double* weights;
  map::RowsBlockKernel rows_block;

  // The rows drawn ahead: draws [0, drawn), of which [next, drawn) are
  // unused; computed tells whether the batch's distances are theirs.
  double* draws;
  int* rows;
  int next;
  int drawn;
  bool computed;
  int current;  // the current sample's index among the draws, -1 for a plain draw

  // The batch: per drawn row its distances to every node (sum_stride apart)
  // and its block bounds (bound_stride apart), the weights as the batch saw
  // them for the nodes moved since (room deep) and the live nodes then. The
  // tables hold `room` nodes, which grows with the map.
  int room;
  double* sums;
  std::size_t sum_stride;
  double* bounds;
  std::size_t bound_stride;
  double* snapshot;
  int batch_nodes;

  // Nodes moved since the batch: moved_in[j] equals batch for them, and
  // shift[j] bounds the distance of their weights from the snapshot, on the
  // scale of the distances; per block of nodes likewise, with the largest
  // shift of its moved nodes.
  unsigned batch;
  unsigned* moved_in;
  double* shift;
  unsigned* block_moved_in;
  double* block_shift;
  // Per block, its moved nodes in the order they first moved:
  // block_moved_count[b] of them from block_moved_nodes + b * block_nodes.
  int* block_moved_count;
  int* block_moved_nodes;
  // Nodes already noted for the current update.
  unsigned* noted_in;
  unsigned note;
};

namespace {

// The most rows a batch takes, whatever the settings ask: far beyond the
// point where the patching costs more than the batch saves.
constexpr int most_rows_ahead = 256;

// The relative margin of the lower bounds: far above the rounding of any
// sum of squares of fewer than a hundred million columns, far below the tie
// band, so that it costs no scan that matters.
constexpr double bound_margin = 1e-6;
// Bounds below this are taken as 0: near the underflow threshold rounding
// is no longer relative.
constexpr double smallest_bound = 1e-280;
// Covers displacements too small to show in a sum of squares.
constexpr double least_shift = 1e-150;

int block_count(int nodes) { return (nodes + map::block_nodes - 1) / map::block_nodes; }

// Whether a node whose distance from the batch is `batch_distance` and
// whose weights have since moved by at most `moved` may now lie within
// `limit`: whether (sqrt(batch_distance) - moved)^2, shrunk by the margin,
// is at most `limit`, without a square root per node (`root_of_limit` is
// root_limit(limit)). Any value that is not finite gives true. It errs
// towards true, so a false is safe.
double root_limit(double limit) {
  return std::sqrt(limit) * (1.0 + 2.0 * bound_margin);
}
bool may_reach(double batch_distance, double moved, double root_of_limit) {
  if (!(batch_distance < std::numeric_limits<double>::infinity()) ||
      !(moved < std::numeric_limits<double>::infinity()) ||
      !(root_of_limit < std::numeric_limits<double>::infinity()) ||
      !(batch_distance > smallest_bound)) {
    return true;
  }
  const double reach = root_of_limit + (moved * (1.0 + bound_margin) + least_shift);
  return !(batch_distance * (1.0 - 3.0 * bound_margin) > reach * reach);
}

// The distance of data row `row` to node `node` now, as every kernel
// computes it.
double node_distance(const Lookahead& la, int row, int node) {
  double d;
  if (la.scale != 1.0) {
    map::portable_group_distances<1, true>(la.data + row, la.n_rows, la.weights + node,
                                           la.max_nodes, la.n_cols, la.scale, &d);
  } else {
    map::portable_group_distances<1, false>(la.data + row, la.n_rows, la.weights + node,
                                            la.max_nodes, la.n_cols, la.scale, &d);
  }
  return d;
}

// The batch pass of part `part` of `parts`: an even share of the (block,
// row) pairs, block by block, so that a block's weights stay in cache for
// its rows.
void batch_part(void* context, int part, int parts) {
  Lookahead& la = *static_cast<Lookahead*>(context);
  const int rows = la.drawn - la.next;
  const long long items = static_cast<long long>(block_count(la.batch_nodes)) * rows;
  const long long first = items * part / parts;
  const long long last = items * (part + 1) / parts;
  long long item = first;
  while (item < last) {
    const int b = static_cast<int>(item / rows);
    const int r0 = static_cast<int>(item % rows);
    const long long block_end = static_cast<long long>(b + 1) * rows;
    const int r1 = static_cast<int>((last < block_end ? last : block_end) - static_cast<long long>(b) * rows);
    const int j = b * map::block_nodes;
    const int width =
        la.batch_nodes - j < map::block_nodes ? la.batch_nodes - j : map::block_nodes;
    la.rows_block(la.data, la.n_rows, la.rows + la.next + r0, r1 - r0, la.weights + j,
                  la.max_nodes, width, la.n_cols, la.scale, la.sums + (la.next + r0) * la.sum_stride + j,
                  la.sum_stride, la.bounds + (la.next + r0) * la.bound_stride + b,
                  la.bound_stride);
    item = block_end;
  }
}

// Tells the host how many drawn rows are unused.
void declare_unused(const Lookahead& la) {
  host::set_unused_draws(static_cast<std::size_t>(la.drawn - la.next));
}

// The memory of the batches, taken with the first batch and again when the
// map outgrows it, for twice the nodes at least: a map that never grows to
// the batches' size costs none of it, and a batch's distances take rows x
// live nodes doubles, not rows x the node limit.
void allocate_batch_memory(Lookahead& la, int nodes) {
  la.room = host::grown_slot_count(nodes, la.room, la.max_nodes);
  const std::size_t most = static_cast<std::size_t>(la.most_rows);
  const std::size_t room = static_cast<std::size_t>(la.room);
  const std::size_t blocks = static_cast<std::size_t>(block_count(la.room));
  // Each row's distances on cache lines of their own: parts write them side
  // by side.
  la.sum_stride = blocks * map::block_nodes;
  la.sums = host::transient_cache_aligned_array<double>(most * la.sum_stride);
  la.bound_stride = blocks + host::cache_line_bytes / sizeof(double);
  la.bounds = host::transient_cache_aligned_array<double>(most * la.bound_stride);
  la.snapshot = host::transient_array<double>(room * static_cast<std::size_t>(la.n_cols));
  la.moved_in = host::transient_array<unsigned>(room);
  la.shift = host::transient_array<double>(room);
  la.noted_in = host::transient_array<unsigned>(room);
  la.block_moved_in = host::transient_array<unsigned>(blocks);
  la.block_shift = host::transient_array<double>(blocks);
  la.block_moved_count = host::transient_array<int>(blocks);
  la.block_moved_nodes = host::transient_array<int>(blocks * map::block_nodes);
  for (std::size_t j = 0; j < room; ++j) la.moved_in[j] = la.noted_in[j] = 0;
  for (std::size_t b = 0; b < blocks; ++b) la.block_moved_in[b] = 0;
}

// Draws up to `wanted` rows ahead (the unused ones first, moved to the
// front) and computes their distances to the live nodes.
void run_batch(Lookahead& la, int wanted, int nodes) {
  if (la.sums == nullptr || nodes > la.room) allocate_batch_memory(la, nodes);
  int kept = 0;
  for (int k = la.next; k < la.drawn; ++k, ++kept) {
    la.draws[kept] = la.draws[k];
    la.rows[kept] = la.rows[k];
  }
  la.next = 0;
  la.drawn = kept;
  for (; la.drawn < wanted; ++la.drawn) {
    la.draws[la.drawn] = host::uniform();
    la.rows[la.drawn] = drawn_row(la.draws[la.drawn], la.n_rows);
    declare_unused(la);
  }
  la.batch_nodes = nodes;
  la.batch += 1;
  if (la.batch == 0) {  // wrapped: forget every old stamp
    for (int j = 0; j < la.room; ++j) la.moved_in[j] = 0;
    for (int b = 0; b < block_count(la.room); ++b) la.block_moved_in[b] = 0;
    la.batch = 1;
  }
  if (la.workers == nullptr && la.threads > 1) {
    la.workers = parallel::start_pool(la.threads);
    la.threads = parallel::pool_threads(la.workers);
  }
  const long long items = static_cast<long long>(block_count(nodes)) * la.drawn;
  int parts = la.threads;
  if (items < parts) parts = static_cast<int>(items);
  if (la.workers != nullptr && parts > 1) {
    parallel::run_parts(la.workers, &batch_part, &la, parts);
  } else {
    batch_part(&la, 0, 1);
  }
  la.computed = true;
}

// The next drawn row as a tie's draw, or a fresh draw when none is left.
struct DrawAheadAtTies {
  Lookahead* la;
  void on_improvement(int /*node*/) {}
  bool on_tie(int /*node*/, int ties) {
    double u;
    if (la->next < la->drawn) {
      u = la->draws[la->next++];
      declare_unused(*la);
    } else {
      u = host::uniform();
    }
    return map::tie_takes_over(ties, u);
  }
};

// The limit of a scan rises only at a candidate, by the tie band at most,
// so over the nodes of one block it stays below its value at the block's
// start times this.
constexpr double block_limit_growth = 1.01;
static_assert(block_limit_growth > 1.0 + 64 * (map::tie_band_upper - 1.0) * 1.01,
              "a block's candidates cannot raise the limit beyond the growth");

// The tie-band scan of a block that holds nodes moved or added since the
// batch. A moved node whose bound lies beyond any limit the scan can reach
// in the block is no candidate, now or by its batch distance if that lies
// beyond too: then the batch's distances serve as they are. Otherwise each
// moved node within reach gets its distance now and every other one
// +infinity (no candidate either way), and each node added since the batch
// its distance now, in the row's own sums, which no other sample reads; a
// block added whole since the batch, beyond the row's sums, in a buffer.
void scan_patched_block(const Lookahead& la, map::TieBandScan& scan, double* row_sums,
                        double bound, int block, int width, int row, DrawAheadAtTies& draws) {
  const int first = block * map::block_nodes;
  if (first >= la.batch_nodes) {
    double added[map::block_nodes];
    for (int j = first; j < first + width; ++j) added[j - first] = node_distance(la, row, j);
    map::scan_nodes(scan, added, width, first, draws);
    return;
  }
  double* sums = row_sums + first;
  const double reach = scan.reference * map::tie_band_upper * block_limit_growth;
  // The block starts within the batch; its nodes from batch_nodes on, if
  // any, were added since.
  const int added_from = la.batch_nodes;
  const int* moved = la.block_moved_nodes + block * map::block_nodes;
  const int moved_count = la.block_moved_in[block] == la.batch ? la.block_moved_count[block] : 0;
  const double root_reach = root_limit(reach);
  int m = 0;
  while (m < moved_count && !(sums[moved[m] - first] <= reach) &&
         !may_reach(sums[moved[m] - first], la.shift[moved[m]], root_reach)) {
    ++m;
  }
  if (m == moved_count && added_from >= first + width) {
    map::scan_block(scan, sums, width, first, bound, draws);
    return;
  }
  for (; m < moved_count; ++m) {
    const int j = moved[m];
    sums[j - first] = may_reach(sums[j - first], la.shift[j], root_reach)
                          ? node_distance(la, row, j)
                          : std::numeric_limits<double>::infinity();
  }
  for (int j = added_from; j < first + width; ++j) sums[j - first] = node_distance(la, row, j);
  map::scan_nodes(scan, sums, width, first, draws);
}

// Before node `node` first moves after the batch: keeps its weights as the
// batch saw them.
void keep_batch_weights(Lookahead& la, int node) {
  if (node >= la.batch_nodes || la.moved_in[node] == la.batch) return;
  for (int c = 0; c < la.n_cols; ++c) {
    la.snapshot[static_cast<std::size_t>(c) * la.room + node] =
        la.weights[static_cast<std::size_t>(c) * la.max_nodes + node];
  }
}

// Notes that node `node` has moved: its displacement from the weights the
// batch saw, once per update.
void note_node(Lookahead& la, int node) {
  if (node >= la.batch_nodes || la.noted_in[node] == la.note) return;
  la.noted_in[node] = la.note;
  // Four partial sums side by side: no bit of the displacement reaches a
  // result, and the bounds' margin covers any order of the sum.
  double partial[4] = {0.0, 0.0, 0.0, 0.0};
  const std::size_t step = static_cast<std::size_t>(la.max_nodes);
  const std::size_t kept_step = static_cast<std::size_t>(la.room);
  const double* now = la.weights + node;
  const double* then = la.snapshot + node;
  int c = 0;
  for (; la.n_cols - c >= 4; c += 4) {
    for (int k = 0; k < 4; ++k) {
      partial[k] += map::squared_term<true>(now[(c + k) * step], then[(c + k) * kept_step], la.scale);
    }
  }
  for (; c < la.n_cols; ++c) {
    partial[0] += map::squared_term<true>(now[c * step], then[c * kept_step], la.scale);
  }
  const double moved = std::sqrt((partial[0] + partial[1]) + (partial[2] + partial[3]));
  const int b = node / map::block_nodes;
  if (la.block_moved_in[b] != la.batch) {
    la.block_moved_in[b] = la.batch;
    la.block_shift[b] = moved;
    la.block_moved_count[b] = 0;
  } else if (!(moved <= la.block_shift[b])) {
    la.block_shift[b] = moved;
  }
  if (la.moved_in[node] != la.batch) {
    la.moved_in[node] = la.batch;
    la.block_moved_nodes[b * map::block_nodes + la.block_moved_count[b]++] = node;
  }
  la.shift[node] = moved;
}

// Whether the moves of this update matter: distances computed ahead wait
// for their samples.
bool start_note(Lookahead* la) {
  if (la == nullptr || !la->computed || la->next >= la->drawn) return false;
  la->note += 1;
  if (la->note == 0) {
    for (int j = 0; j < la->room; ++j) la->noted_in[j] = 0;
    la->note = 1;
  }
  return true;
}

}  // namespace

int lookahead_rows(int most_rows, int nodes, int least_nodes, std::int64_t remaining) {
  if (nodes < least_nodes) return 1;
  return remaining < most_rows ? static_cast<int>(remaining) : most_rows;
}

Lookahead* start_lookahead(const TrainingSettings& settings, const int* observed) {
  if (settings.lookahead < 2 || settings.n_rows <= 0 || settings.max_nodes <= 0) return nullptr;
  if (observed != nullptr) {
    for (int r = 0; r < settings.n_rows; ++r) {
      if (observed[r] != settings.n_cols) return nullptr;
    }
  }
  if (!host::mark_random()) return nullptr;
  Lookahead* la = host::transient_array<Lookahead>(1);
  *la = Lookahead{};
  la->threads = settings.threads;
  la->most_rows = settings.lookahead < most_rows_ahead ? settings.lookahead : most_rows_ahead;
  la->least_nodes = settings.min_nodes_to_look_ahead;
  la->max_nodes = settings.max_nodes;
  la->n_cols = settings.n_cols;
  la->n_rows = settings.n_rows;
  la->scale = settings.distance_scale;
  la->data = settings.data;
  la->weights = settings.weights;
  const map::DistanceKernel kernel = map::usable_kernel(settings.kernel);
  la->rows_block = map::rows_block_kernel(kernel, la->scale != 1.0);
  const std::size_t most = static_cast<std::size_t>(la->most_rows);
  la->draws = host::transient_array<double>(most);
  la->rows = host::transient_array<int>(most);
  la->current = -1;
  return la;
}

int lookahead_row(Lookahead& la, const TrainerState& state) {
  if (!(la.computed && la.next < la.drawn)) {
    const TrainingSettings& settings = *state.settings;
    const std::int64_t done =
        static_cast<std::int64_t>(state.epoch) * settings.n_rows + state.sample;
    int wanted = lookahead_rows(la.most_rows, state.nodes, la.least_nodes, state.total_samples - done);
    if (wanted < la.drawn - la.next) wanted = la.drawn - la.next;
    if (wanted <= 1 && la.next == la.drawn) {
      la.current = -1;
      return drawn_row(host::uniform(), settings.n_rows);
    }
    run_batch(la, wanted, state.nodes);
  }
  la.current = la.next++;
  declare_unused(la);
  return la.rows[la.current];
}

bool computed_ahead(const Lookahead* la) { return la != nullptr && la->current >= 0; }

map::NearestNode lookahead_nearest_node(Lookahead& la, const TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  if (la.current < 0) {
    const map::DistanceKernel kernel = state.kernel;
    return map::find_nearest_node({settings.data, settings.n_rows}, state.sample_row,
                                  {settings.weights, settings.max_nodes}, state.nodes,
                                  settings.n_cols, settings.distance_scale, kernel);
  }
  double* sums = la.sums + la.current * la.sum_stride;
  const double* bounds = la.bounds + la.current * la.bound_stride;
  map::TieBandScan scan;
  DrawAheadAtTies draws{&la};
  // The square root of the limit for the bounds of blocks with moved
  // nodes, taken again only when the limit has moved.
  double limit_of_root = -1.0;
  double root_of_limit = 0.0;
  for (int j = 0, b = 0; j < state.nodes; j += map::block_nodes, ++b) {
    const int width = state.nodes - j < map::block_nodes ? state.nodes - j : map::block_nodes;
    const bool added = j + width > la.batch_nodes;
    if (!added && la.block_moved_in[b] != la.batch) {
      map::scan_block(scan, sums + j, width, j, bounds[b], draws);
      continue;
    }
    if (!added) {
      const double limit = scan.reference * map::tie_band_upper;
      if (!(bounds[b] <= limit)) {
        if (limit != limit_of_root) {
          limit_of_root = limit;
          root_of_limit = root_limit(limit);
        }
        if (!may_reach(bounds[b], la.block_shift[b], root_of_limit)) continue;
      }
    }
    scan_patched_block(la, scan, sums, added ? 0.0 : bounds[b], b, width, state.sample_row,
                       draws);
  }
  return map::NearestNode{scan.node, scan.reference};
}

void note_moving_nodes(Lookahead* la, const ll_node* list) {
  if (la == nullptr || !la->computed || la->next >= la->drawn) return;
  for (const ll_node* entry = list; entry != nullptr; entry = entry->next) {
    keep_batch_weights(*la, entry->node_id);
  }
}

void note_moving_nodes(Lookahead* la, CountedNeighbourhood neighbourhood) {
  if (la == nullptr || !la->computed || la->next >= la->drawn) return;
  for (int e = 0; e < neighbourhood.count; ++e) keep_batch_weights(*la, neighbourhood.entries[e].node);
}

void note_moved_nodes(Lookahead* la, const ll_node* list) {
  if (!start_note(la)) return;
  for (const ll_node* entry = list; entry != nullptr; entry = entry->next) {
    note_node(*la, entry->node_id);
  }
}

void note_moved_nodes(Lookahead* la, CountedNeighbourhood neighbourhood) {
  if (!start_note(la)) return;
  for (int e = 0; e < neighbourhood.count; ++e) note_node(*la, neighbourhood.entries[e].node);
}

void lookahead_epoch_closed(Lookahead* la) {
  if (la != nullptr) la->computed = false;
}

void stop_lookahead(Lookahead* la) {
  if (la != nullptr && la->workers != nullptr) parallel::stop_pool(la->workers);
}

}  // namespace quillane::train
