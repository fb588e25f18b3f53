#include "core/strict_fp.h"
#include "core/train/parallel_scan.h"

#include <cstddef>

#include "core/map/distance_kernel.h"
#include "core/map/nearest_node.h"
#include "core/parallel/worker_pool.h"
#include "core/transient_memory.h"

namespace quillane::train {

struct ScanPool {
  parallel::WorkerPool* workers;  // started when a search first splits
  int threads;                    // wanted before the start; then the pool's
  int min_nodes_to_split;
  std::int64_t* split_searches;  // the settings' counter, or null
  int max_nodes;
  // Room for `room` nodes, taken with the first split and again when the
  // map outgrows it, for twice the nodes at least.
  int room;
  double* sums;    // one per node, each block on its own cache lines
  double* kept;    // the same for a pass that keeps a second set; null until one asks
  double* bounds;  // one per block of map::block_nodes nodes, bound_stride apart
  // The pass of the current sample.
  BlockPass pass;
  const void* context;
  bool keeps;
  int nodes;
};

namespace {

// Each block's bound on a cache line of its own: the parts write their
// blocks' bounds at the same time, and neighbours on one line would make
// the line travel from core to core.
constexpr int bound_stride = static_cast<int>(host::cache_line_bytes / sizeof(double));

// The pass over part `part` of `parts`: an even share of the blocks.
void pass_part(void* context, int part, int parts) {
  const ScanPool& p = *static_cast<const ScanPool*>(context);
  const int blocks = (p.nodes + map::block_nodes - 1) / map::block_nodes;
  const int first = static_cast<int>(static_cast<long long>(blocks) * part / parts);
  const int last = static_cast<int>(static_cast<long long>(blocks) * (part + 1) / parts);
  for (int b = first; b < last; ++b) {
    const int j = b * map::block_nodes;
    const int width = p.nodes - j < map::block_nodes ? p.nodes - j : map::block_nodes;
    p.bounds[b * bound_stride] =
        p.pass(p.context, j, width, p.sums + j, p.keeps ? p.kept + j : nullptr);
  }
}

// Whether a map of `nodes` nodes splits its searches over `threads`.
bool splits(int nodes, int threads, int min_nodes_to_split) {
  return threads > 1 && static_cast<long long>(nodes) * (threads - 1) >=
                            static_cast<long long>(min_nodes_to_split) * threads;
}

// The plain search's pass: the kernel's distances of one data row.
struct RowDistances {
  const double* row;
  int row_step;
  const double* weights;
  int column_step;
  int n_cols;
  double scale;
  map::BlockKernel block;
};

double row_distances(const void* context, int first, int width, double* sums, double* /*kept*/) {
  const RowDistances& r = *static_cast<const RowDistances*>(context);
  return r.block(r.row, r.row_step, r.weights + first, r.column_step, width, r.n_cols, r.scale,
                 sums);
}

}  // namespace

ScanPool* start_scan_pool(const TrainingSettings& settings) {
  if (!splits(settings.max_nodes, settings.threads, settings.min_nodes_to_split)) return nullptr;
  ScanPool* p = host::transient_array<ScanPool>(1);
  *p = ScanPool{};
  p->threads = settings.threads;
  p->min_nodes_to_split = settings.min_nodes_to_split;
  p->split_searches = settings.split_searches;
  p->max_nodes = settings.max_nodes;
  return p;
}

namespace {

// Room for the sums of `nodes` nodes, and for the second set where the
// pass keeps one.
void make_room(ScanPool& p, int nodes, bool keeps) {
  const bool grows = p.sums == nullptr || nodes > p.room;
  if (grows) {
    p.room = host::grown_slot_count(nodes, p.room, p.max_nodes);
    p.kept = nullptr;
  }
  const std::size_t blocks =
      static_cast<std::size_t>((p.room + map::block_nodes - 1) / map::block_nodes);
  if (grows) {
    p.sums = host::transient_cache_aligned_array<double>(blocks * map::block_nodes);
    p.bounds = host::transient_cache_aligned_array<double>(blocks * bound_stride);
  }
  if (keeps && p.kept == nullptr) {
    p.kept = host::transient_cache_aligned_array<double>(blocks * map::block_nodes);
  }
}

}  // namespace

bool split_block_pass(ScanPool* p, int n_nodes, BlockPass pass, const void* context, bool keeps,
                      SplitSums& sums) {
  if (p == nullptr || !splits(n_nodes, p->threads, p->min_nodes_to_split)) return false;
  // A growing map starts small: its threads start with the first search
  // that splits (fewer, if the system refuses some).
  if (p->workers == nullptr) {
    p->workers = parallel::start_pool(p->threads);
    p->threads = parallel::pool_threads(p->workers);
  }
  if (p->threads < 2) return false;
  make_room(*p, n_nodes, keeps);
  p->pass = pass;
  p->context = context;
  p->keeps = keeps;
  p->nodes = n_nodes;
  parallel::run_parts(p->workers, &pass_part, p, p->threads);
  if (p->split_searches != nullptr) *p->split_searches += 1;
  sums = SplitSums{p->sums, keeps ? p->kept : nullptr, p->bounds, bound_stride};
  return true;
}

map::NearestNode sample_nearest_node(ScanPool* p, map::MatrixRows data, int row,
                                     map::MatrixRows weights, int n_nodes, int n_cols,
                                     double scale, map::DistanceKernel kernel) {
  // (x - w) x 1.0 is x - w to the bit, so the unit scale skips the product.
  const RowDistances distances{data.values + row, data.ld, weights.values, weights.ld,
                               n_cols, scale, map::block_kernel(kernel, scale != 1.0)};
  SplitSums split;
  if (!split_block_pass(p, n_nodes, &row_distances, &distances, false, split)) {
    return map::find_nearest_node(data, row, weights, n_nodes, n_cols, scale, kernel);
  }
  map::TieBandScan scan;
  map::DrawAtTies draws;
  for (int j = 0, b = 0; j < n_nodes; j += map::block_nodes, ++b) {
    const int width = n_nodes - j < map::block_nodes ? n_nodes - j : map::block_nodes;
    map::scan_block(scan, split.sums + j, width, j, split.bounds[b * split.bound_step], draws);
  }
  return map::NearestNode{scan.node, scan.reference};
}

void stop_scan_pool(ScanPool* p) {
  if (p != nullptr && p->workers != nullptr) parallel::stop_pool(p->workers);
}

}  // namespace quillane::train
