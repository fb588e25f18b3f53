#include "core/strict_fp.h"
#include "core/train/parallel_scan.h"

#include <cstddef>
#include <cstdint>

#include "core/host_services.h"
#include "core/map/distance_kernel.h"
#include "core/map/nearest_node.h"
#include "core/parallel/worker_pool.h"

namespace quillane::train {

struct ScanPool {
  parallel::WorkerPool* workers;  // started when a search first splits
  int threads;                    // wanted before the start; then the pool's
  int min_nodes_to_split;
  double* sums;    // one per node of the capacity, each block on its own cache lines
  double* bounds;  // one per block of map::block_nodes nodes, bound_stride apart
  // The search of the current sample.
  const double* row;
  int row_step;
  const double* weights;
  int column_step;
  int nodes;
  int n_cols;
  double scale;
  map::BlockKernel block;
};

namespace {

// Each block's bound on a cache line of its own: the parts write their
// blocks' bounds at the same time, and neighbours on one line would make
// the line travel from core to core.
constexpr int bound_stride = 8;

// The distances of part `part` of `parts`: an even share of the blocks.
void distance_part(void* context, int part, int parts) {
  const ScanPool& p = *static_cast<const ScanPool*>(context);
  const int blocks = (p.nodes + map::block_nodes - 1) / map::block_nodes;
  const int first = static_cast<int>(static_cast<long long>(blocks) * part / parts);
  const int last = static_cast<int>(static_cast<long long>(blocks) * (part + 1) / parts);
  for (int b = first; b < last; ++b) {
    const int j = b * map::block_nodes;
    const int width = p.nodes - j < map::block_nodes ? p.nodes - j : map::block_nodes;
    p.bounds[b * bound_stride] = p.block(p.row, p.row_step, p.weights + j, p.column_step, width,
                                         p.n_cols, p.scale, p.sums + j);
  }
}

double* aligned_doubles(std::size_t count) {
  constexpr std::size_t line = 64;
  auto* raw = static_cast<unsigned char*>(
      host::transient_allocate(count * sizeof(double) + line));
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
  return reinterpret_cast<double*>(raw + ((line - at % line) % line));
}

// Whether a map of `nodes` nodes splits its searches over `threads`.
bool splits(int nodes, int threads, int min_nodes_to_split) {
  return threads > 1 && static_cast<long long>(nodes) * (threads - 1) >=
                            static_cast<long long>(min_nodes_to_split) * threads;
}

}  // namespace

ScanPool* start_scan_pool(const TrainingSettings& settings) {
  if (!splits(settings.max_nodes, settings.threads, settings.min_nodes_to_split)) return nullptr;
  auto* p = static_cast<ScanPool*>(host::transient_allocate(sizeof(ScanPool)));
  *p = ScanPool{};
  p->threads = settings.threads;
  p->min_nodes_to_split = settings.min_nodes_to_split;
  const int blocks = (settings.max_nodes + map::block_nodes - 1) / map::block_nodes;
  p->sums = aligned_doubles(static_cast<std::size_t>(blocks) * map::block_nodes);
  p->bounds = aligned_doubles(static_cast<std::size_t>(blocks) * bound_stride);
  return p;
}

map::NearestNode sample_nearest_node(ScanPool* p, map::MatrixRows data, int row,
                                     map::MatrixRows weights, int n_nodes, int n_cols,
                                     double scale, map::DistanceKernel kernel) {
  if (p == nullptr || !splits(n_nodes, p->threads, p->min_nodes_to_split)) {
    return map::find_nearest_node(data, row, weights, n_nodes, n_cols, scale, kernel);
  }
  // A growing map starts small: its threads start with the first search
  // that splits (fewer, if the system refuses some).
  if (p->workers == nullptr) {
    p->workers = parallel::start_pool(p->threads);
    p->threads = parallel::pool_threads(p->workers);
    if (p->threads < 2) {
      return map::find_nearest_node(data, row, weights, n_nodes, n_cols, scale, kernel);
    }
  }
  const int parts = p->threads;
  // (x - w) x 1.0 is x - w to the bit, so the unit scale skips the product.
  p->block = map::block_kernel(kernel, scale != 1.0);
  p->row = data.values + row;
  p->row_step = data.ld;
  p->weights = weights.values;
  p->column_step = weights.ld;
  p->nodes = n_nodes;
  p->n_cols = n_cols;
  p->scale = scale;
  parallel::run_parts(p->workers, &distance_part, p, parts);

  map::TieBandScan scan;
  map::DrawAtTies draws;
  for (int j = 0, b = 0; j < n_nodes; j += map::block_nodes, ++b) {
    const int width = n_nodes - j < map::block_nodes ? n_nodes - j : map::block_nodes;
    map::scan_block(scan, p->sums + j, width, j, p->bounds[b * bound_stride], draws);
  }
  return map::NearestNode{scan.node, scan.reference};
}

void stop_scan_pool(ScanPool* p) {
  if (p != nullptr && p->workers != nullptr) parallel::stop_pool(p->workers);
}

}  // namespace quillane::train
