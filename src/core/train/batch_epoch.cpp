#include "core/strict_fp.h"
#include "core/train/batch_epoch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/grid/directions.h"
#include "core/host_services.h"
#include "core/map/nearest_node.h"
#include "core/map/threaded_mapping.h"
#include "core/parallel/ordered_blocks.h"
#include "core/parallel/worker_pool.h"
#include "core/train/epoch_close.h"
#include "core/train/growth_step.h"
#include "core/train/neighbourhood.h"
#include "core/train/schedules.h"
#include "core/transient_memory.h"

namespace quillane::train {

FixedGrid fixed_grid(double bound) {
  int exponent = 1;
  if (bound > 0.0 && bound <= std::numeric_limits<double>::max()) {
    std::frexp(bound, &exponent);  // bound < 2^exponent
  }
  if (exponent < -900) exponent = -900;
  const int q = exponent - fixed_bits;
  return FixedGrid{std::ldexp(1.0, -q), std::ldexp(1.0, q)};
}

void column_bounds(const double* data, int n_rows, int n_cols, double* bounds) {
  for (int c = 0; c < n_cols; ++c) {
    const double* column = data + static_cast<std::size_t>(c) * n_rows;
    double most = 0.0;
    for (int r = 0; r < n_rows; ++r) {
      const double a = std::fabs(column[r]);
      if (a > most) most = a;
    }
    bounds[c] = most;
  }
}

void batch_grids(const double* bounds, const double* weights, int nodes, int max_nodes,
                 int n_cols, BatchGrids& grids) {
  // A row's final reference distance is within the tie band's drift (below
  // 1.0001^nodes, far below 256 for any node count that trains) of its
  // distance to the nearest node, and so of its distance to any node, which
  // is at most the sum over the columns of (bound + largest weight)^2.
  double reach = 0.0;
  for (int c = 0; c < n_cols; ++c) {
    grids.columns[c] = fixed_grid(bounds[c]);
    const double* column = weights + static_cast<std::size_t>(c) * max_nodes;
    double most = 0.0;
    for (int j = 0; j < nodes; ++j) {
      const double a = std::fabs(column[j]);
      if (a > most) most = a;
    }
    const double span = bounds[c] + most;
    reach += span * span;
  }
  reach = reach * 256.0;
  grids.distance = fixed_grid(reach);
  grids.error = fixed_grid(std::sqrt(reach / static_cast<double>(n_cols > 0 ? n_cols : 1)));
}

NodeSums transient_node_sums(int room, int cols) {
  NodeSums sums{};
  sums.room = room;
  sums.cols = cols;
  sums.columns = host::transient_cache_aligned_array<WideSum>(static_cast<std::size_t>(room) *
                                                              (cols > 0 ? cols : 0));
  sums.counts = host::transient_cache_aligned_array<std::int64_t>(static_cast<std::size_t>(room));
  sums.errors = host::transient_cache_aligned_array<WideSum>(static_cast<std::size_t>(room));
  clear_node_sums(sums, room);
  return sums;
}

void clear_node_sums(NodeSums& sums, int nodes) {
  const std::size_t cells = static_cast<std::size_t>(nodes) * sums.cols;
  for (std::size_t i = 0; i < cells; ++i) sums.columns[i] = WideSum{0, 0};
  for (int j = 0; j < nodes; ++j) {
    sums.counts[j] = 0;
    sums.errors[j] = WideSum{0, 0};
  }
  sums.distance = WideSum{0, 0};
}

void merge_node_sums(NodeSums& sums, const NodeSums& more, int nodes) {
  const std::size_t cells = static_cast<std::size_t>(nodes) * sums.cols;
  for (std::size_t i = 0; i < cells; ++i) add_sum(sums.columns[i], more.columns[i]);
  for (int j = 0; j < nodes; ++j) {
    sums.counts[j] += more.counts[j];
    add_sum(sums.errors[j], more.errors[j]);
  }
  add_sum(sums.distance, more.distance);
}

void add_row_terms(NodeSums& sums, int node, const std::int64_t* terms, std::int64_t error,
                   std::int64_t distance) {
  WideSum* at = sums.columns + static_cast<std::size_t>(node) * sums.cols;
  for (int c = 0; c < sums.cols; ++c) add_term(at[c], terms[c]);
  sums.counts[node] += 1;
  add_term(sums.errors[node], error);
  add_term(sums.distance, distance);
}

void move_row_terms(NodeSums& sums, int from, int to, const std::int64_t* terms,
                    std::int64_t error) {
  WideSum* out = sums.columns + static_cast<std::size_t>(from) * sums.cols;
  WideSum* in = sums.columns + static_cast<std::size_t>(to) * sums.cols;
  for (int c = 0; c < sums.cols; ++c) {
    add_term(out[c], -terms[c]);
    add_term(in[c], terms[c]);
  }
  sums.counts[from] -= 1;
  sums.counts[to] += 1;
  add_term(sums.errors[from], -error);
  add_term(sums.errors[to], error);
}

void row_terms(const double* data, int ld, int row, int cols, const BatchGrids& grids,
               double reference, std::int64_t* terms, std::int64_t* error,
               std::int64_t* distance) {
  for (int c = 0; c < cols; ++c) {
    terms[c] = fixed_term(data[row + static_cast<std::size_t>(c) * ld], grids.columns[c]);
  }
  *error = fixed_term(std::sqrt(reference / static_cast<double>(cols)), grids.error);
  *distance = fixed_term(reference, grids.distance);
}

namespace {

// Rows whose distances one call of the several-row kernel computes, each
// node block's weights read once for all of them.
constexpr int rows_per_load = 8;
// Candidate nodes a row's record holds; a row with more ties after its last
// improvement is searched again, with its draws, on the calling thread.
constexpr int candidate_room = 4;
// The most rows of a block.
constexpr int most_block_rows = 4096;

// The records of one block of rows.
struct BlockRecords {
  int* node;            // winner before any draw, -1 for none
  int* ties;
  int* candidates;      // or map::search_again
  double* reference;
  int* candidate_nodes; // candidate_room per row
};

// At a tie: counts it and notes its node in the row's room; an improvement
// drops the notes. The winner stays the last improvement: the draws come
// later.
struct RowNotes {
  int* nodes;
  int count = 0;
  int ties = 0;
  bool overflow = false;

  void on_improvement(int /*node*/) {
    count = 0;
    overflow = false;
  }
  bool on_tie(int node, int /*ties*/) {
    ties += 1;
    if (count < candidate_room) {
      nodes[count++] = node;
    } else {
      overflow = true;
    }
    return false;
  }
};

// The room of one thread's row terms: whole cache lines, so that no line
// is written by two threads.
std::size_t terms_stride(int cols) {
  const std::size_t per_line = host::cache_line_bytes / sizeof(std::int64_t);
  const std::size_t n = static_cast<std::size_t>(cols > 0 ? cols : 1);
  return (n + per_line - 1) / per_line * per_line;
}

// One pass of an epoch over rows 0 .. rows - 1, in blocks.
struct Pass {
  RowPass rows_pass;
  map::RowsBlockKernel rows_block;
  int rows;
  int block_rows;
  BlockRecords slots;   // block_rows entries per slot
  NodeSums* parts;      // one per thread
  std::int64_t* terms;  // cols per thread
  int failed_row;       // the first row without a winner, -1 for none
};

int block_end(const Pass& p, int begin) {
  return p.rows - begin < p.block_rows ? p.rows : begin + p.block_rows;
}

BlockRecords slot_records(const Pass& p, int slot) {
  const std::size_t at = static_cast<std::size_t>(slot) * p.block_rows;
  return BlockRecords{p.slots.node + at, p.slots.ties + at, p.slots.candidates + at,
                      p.slots.reference + at, p.slots.candidate_nodes + at * candidate_room};
}

// Records rows begin .. end - 1 into `records` and sums every row whose
// record is complete under its winner before the draws.
void record_and_sum(const Pass& p, int begin, int end, const BlockRecords& records,
                    NodeSums& sums, std::int64_t* terms) {
  const RowPass& rp = p.rows_pass;
  int rows[rows_per_load];
  double distances[rows_per_load * map::block_nodes];
  double bounds[rows_per_load];
  for (int g = begin; g < end; g += rows_per_load) {
    const int count = end - g < rows_per_load ? end - g : rows_per_load;
    map::TieBandScan scans[rows_per_load];
    RowNotes notes[rows_per_load];
    for (int i = 0; i < count; ++i) {
      rows[i] = g + i;
      notes[i].nodes = records.candidate_nodes + static_cast<std::size_t>(g + i - begin) * candidate_room;
    }
    for (int j = 0; j < rp.nodes; j += map::block_nodes) {
      const int width = rp.nodes - j < map::block_nodes ? rp.nodes - j : map::block_nodes;
      p.rows_block(rp.data.values, rp.data.ld, rows, count, rp.weights.values + j, rp.weights.ld,
                   width, rp.cols, 1.0, distances, map::block_nodes, bounds, 1);
      for (int i = 0; i < count; ++i) {
        map::scan_block(scans[i], distances + i * map::block_nodes, width, j, bounds[i],
                        notes[i]);
      }
    }
    for (int i = 0; i < count; ++i) {
      const int entry = g + i - begin;
      records.node[entry] = scans[i].node;
      records.ties[entry] = notes[i].ties;
      records.reference[entry] = scans[i].reference;
      records.candidates[entry] = notes[i].overflow ? map::search_again : notes[i].count;
      if (notes[i].overflow || scans[i].node < 0) continue;
      std::int64_t error;
      std::int64_t distance;
      row_terms(rp.data.values, rp.data.ld, g + i, rp.cols, *rp.grids, scans[i].reference, terms,
                &error, &distance);
      add_row_terms(sums, scans[i].node, terms, error, distance);
    }
  }
}

void make_block(void* context, int block, int slot, int part) {
  const Pass& p = *static_cast<const Pass*>(context);
  const int begin = block * p.block_rows;
  record_and_sum(p, begin, block_end(p, begin), slot_records(p, slot), p.parts[part],
                 p.terms + static_cast<std::size_t>(part) * terms_stride(p.rows_pass.cols));
}

// Makes the block's draws in row order, on the calling thread: a row whose
// draw hands it to another node moves there, and a row marked to be
// searched again is searched with its draws and summed.
bool use_block(void* context, int block, int slot) {
  Pass& p = *static_cast<Pass*>(context);
  const RowPass& rp = p.rows_pass;
  const int begin = block * p.block_rows;
  const int end = block_end(p, begin);
  const BlockRecords records = slot_records(p, slot);
  NodeSums& sums = p.parts[0];
  std::int64_t* terms = p.terms;
  for (int r = begin; r < end; ++r) {
    const int entry = r - begin;
    const int candidates = records.candidates[entry];
    if (candidates == map::search_again) {
      const map::NearestNode nearest = map::find_nearest_node(
          rp.data, r, rp.weights, rp.nodes, rp.cols, 1.0, rp.kernel);
      if (nearest.node < 0) {
        p.failed_row = r;
        return false;
      }
      std::int64_t error;
      std::int64_t distance;
      row_terms(rp.data.values, rp.data.ld, r, rp.cols, *rp.grids, nearest.reference, terms,
                &error, &distance);
      add_row_terms(sums, nearest.node, terms, error, distance);
      continue;
    }
    const int before = records.node[entry];
    if (before < 0) {
      p.failed_row = r;
      return false;
    }
    if (records.ties[entry] == 0) continue;
    const int node =
        map::replay_ties(before, records.ties[entry], candidates,
                         records.candidate_nodes + static_cast<std::size_t>(entry) * candidate_room);
    if (node == before) continue;
    std::int64_t error;
    std::int64_t distance;
    row_terms(rp.data.values, rp.data.ld, r, rp.cols, *rp.grids, records.reference[entry], terms,
              &error, &distance);
    move_row_terms(sums, before, node, terms, error);
  }
  return true;
}

// Rows per block: about four million squared differences, a multiple of
// the rows per weight load. Any size gives the same sums.
int batch_block_rows(int nodes, int cols) {
  const double per_row = static_cast<double>(nodes) * static_cast<double>(cols > 0 ? cols : 1);
  const double rows = static_cast<double>(1 << 22) / per_row;
  int block = rows < 64.0 ? 64 : rows > most_block_rows ? most_block_rows : static_cast<int>(rows);
  return block - block % rows_per_load;
}

// The working memory of a batch run, grown with the map.
struct BatchMemory {
  parallel::WorkerPool* pool;
  int parts;
  int slots;             // blocks in flight at most
  int ring_rows;         // rows the records hold
  BlockRecords records;  // ring_rows entries
  NodeSums* parts_sums;
  std::int64_t* terms;
  BatchGrids grids;
  double* bounds;
};

void ensure_sum_room(BatchMemory& m, int nodes, int max_nodes, int cols) {
  if (m.parts_sums[0].room >= nodes) return;
  const int room = host::grown_slot_count(nodes, m.parts_sums[0].room, max_nodes);
  for (int k = 0; k < m.parts; ++k) m.parts_sums[k] = transient_node_sums(room, cols);
}

// The epoch's pass over all rows: the sums of every node, merged into
// parts_sums[0].
void sum_epoch_rows(BatchMemory& m, const TrainerState& state, int first_row, int rows) {
  const TrainingSettings& settings = *state.settings;
  ensure_sum_room(m, state.nodes, settings.max_nodes, settings.n_cols);
  for (int k = 0; k < m.parts; ++k) clear_node_sums(m.parts_sums[k], state.nodes);
  Pass p{};
  p.rows_pass = RowPass{{settings.data + first_row, settings.n_rows},
                        {settings.weights, settings.max_nodes},
                        state.nodes,
                        settings.n_cols,
                        state.kernel,
                        &m.grids};
  p.rows_block = map::rows_block_kernel(state.kernel, false);
  p.rows = rows;
  p.block_rows = batch_block_rows(state.nodes, settings.n_cols);
  p.slots = m.records;
  p.parts = m.parts_sums;
  p.terms = m.terms;
  p.failed_row = -1;
  const int blocks = (rows + p.block_rows - 1) / p.block_rows;
  // As many blocks in flight as the ring's rows hold, up to the most: with
  // sixteen per thread the others run on while the system holds one back.
  int slots = m.ring_rows / p.block_rows;
  if (slots > m.slots) slots = m.slots;
  if (slots > blocks) slots = blocks;
  const parallel::OrderedEnding ending = parallel::run_ordered_blocks(
      m.pool, parallel::OrderedBlocks{blocks, slots > 0 ? slots : 1, &make_block, &use_block, &p});
  if (ending == parallel::OrderedEnding::interrupted) {
    parallel::stop_pool(m.pool);
    host::check_interrupt();
  }
  if (ending == parallel::OrderedEnding::stopped) {
    parallel::stop_pool(m.pool);
    host::raise_error_after_draws(no_winner_message);
  }
  for (int k = 1; k < m.parts; ++k) merge_node_sums(m.parts_sums[0], m.parts_sums[k], state.nodes);
}

// Moves every live node to the kernel-weighted mean of the rows in reach,
// the nodes in reach taken in node order. `row_sums` receives each node's
// column sums as doubles (node-major), converted once for all the nodes
// that reach it.
void move_nodes(TrainerState& state, const NodeSums& sums, const BatchGrids& grids,
                double* mean_row, PathCount* reach, double* row_sums) {
  const TrainingSettings& settings = *state.settings;
  const int cols = settings.n_cols;
  const int rings = ring_count(state.cur_radius);
  for (int k = 0; k < state.nodes; ++k) {
    const WideSum* at = sums.columns + static_cast<std::size_t>(k) * sums.cols;
    double* to = row_sums + static_cast<std::size_t>(k) * cols;
    for (int c = 0; c < cols; ++c) to[c] = sum_value(at[c], grids.columns[c]);
  }
  for (int j = 0; j < state.nodes; ++j) {
    const CountedNeighbourhood around =
        state.memory->counted.neighbourhood(j, rings, state.nodes);
    int count = 0;
    for (int e = 0; e < around.count; ++e) {
      if (sums.counts[around.entries[e].node] != 0) reach[count++] = around.entries[e];
    }
    std::sort(reach, reach + count,
              [](const PathCount& a, const PathCount& b) { return a.node < b.node; });
    double weight_sum = 0.0;
    for (int c = 0; c < cols; ++c) mean_row[c] = 0.0;
    for (int e = 0; e < count; ++e) {
      const int k = reach[e].node;
      const double h = ring_adrate(rings, reach[e].ring, state.cur_radius);
      weight_sum += h * static_cast<double>(sums.counts[k]);
      const double* at = row_sums + static_cast<std::size_t>(k) * cols;
      for (int c = 0; c < cols; ++c) mean_row[c] += h * at[c];
    }
    if (!(weight_sum > 0.0)) continue;
    for (int c = 0; c < cols; ++c) {
      settings.weights[j + static_cast<std::size_t>(c) * settings.max_nodes] =
          mean_row[c] / weight_sum;
    }
  }
}

// Runs the growth step for every node that was live at the epoch's close
// and whose error passes the threshold, in node order.
void grow_nodes(TrainerState& state) {
  const TrainingSettings& settings = *state.settings;
  state.cur_radius = settings.radius;
  const int rings = ring_count(state.cur_radius);
  // Nodes spawned here won no row of the epoch: they are not examined
  // until the next one.
  const int examined = state.nodes;
  for (int j = 0; j < examined; ++j) {
    if (!(settings.node_error[j] > *settings.grow_threshold)) continue;
    state.bmu = j;
    const CountedNeighbourhood around = state.memory->counted.neighbourhood(j, rings, state.nodes);
    if (grow(state, around) == StepStatus::capacity_exceeded) {
      host::raise_error_after_draws(capacity_message);
    }
  }
  settings.progress[state.epoch + 4 * static_cast<std::size_t>(settings.progress_rows)] =
      static_cast<double>(state.grow_events);
}

}  // namespace

void start_batch_state(TrainerState& state, WorkingMemory& memory,
                       const TrainingSettings& settings, int epoch, int phase) {
  state = TrainerState{};
  state.settings = &settings;
  state.n_offsets = grid::set_topology(settings.topology);
  state.kernel = map::usable_kernel(settings.kernel);
  state.nodes = *settings.n_nodes;
  state.phase = phase;
  state.epoch = epoch;
  state.total_samples = static_cast<std::int64_t>(settings.epochs) * settings.n_rows;
  prepare_working_memory(memory, settings, state.nodes, state.n_offsets);
  state.memory = &memory;
  state.rate = settings.learn_rate;
  start_report(state);
}

void apply_batch_sums(TrainerState& state, const NodeSums& sums, const BatchGrids& grids,
                      MoveRoom& room) {
  const TrainingSettings& settings = *state.settings;
  state.growing = state.phase == growing_phase;
  state.grow_events = 0;
  for (int j = 0; j < state.nodes; ++j) {
    settings.hits[j] = static_cast<double>(sums.counts[j]);
    settings.node_error[j] = sum_value(sums.errors[j], grids.error);
  }
  state.epoch_dist_sum = sum_value(sums.distance, grids.distance);
  state.cur_radius =
      state.growing ? settings.radius
                    : at_least(smoothing_radius(settings.epochs, state.epoch, settings.radius),
                               settings.final_radius);
  if (room.nodes < state.nodes) {
    room.nodes = host::grown_slot_count(state.nodes, room.nodes, settings.max_nodes);
    const std::size_t cols = static_cast<std::size_t>(settings.n_cols > 0 ? settings.n_cols : 1);
    room.mean_row = host::transient_array<double>(cols);
    room.reach = host::transient_array<PathCount>(static_cast<std::size_t>(room.nodes));
    room.row_sums = host::transient_array<double>(static_cast<std::size_t>(room.nodes) * cols);
  }
  move_nodes(state, sums, grids, room.mean_row, room.reach, room.row_sums);
  const bool growing = state.growing;
  close_epoch(state);
  if (growing) grow_nodes(state);
}

namespace {

// Blocks of rows recorded and summed across a pool, each block into its own
// records and its thread's sums.
struct UnorderedPass {
  const Pass* pass;
  BlockRecords records;  // n_rows entries
};

void sum_block(void* context, int block, int part) {
  const UnorderedPass& u = *static_cast<const UnorderedPass*>(context);
  const Pass& p = *u.pass;
  const int begin = block * p.block_rows;
  const std::size_t at = static_cast<std::size_t>(begin);
  const BlockRecords records{u.records.node + at, u.records.ties + at, u.records.candidates + at,
                             u.records.reference + at,
                             u.records.candidate_nodes + at * candidate_room};
  record_and_sum(p, begin, block_end(p, begin), records, p.parts[part],
                 p.terms + static_cast<std::size_t>(part) * terms_stride(p.rows_pass.cols));
}

// Every tie of a row after its last improvement, with room for all of them.
struct AllTies {
  int* nodes;
  int count = 0;
  int ties = 0;
  void on_improvement(int /*node*/) { count = 0; }
  bool on_tie(int node, int /*ties*/) {
    ties += 1;
    nodes[count++] = node;
    return false;
  }
};

}  // namespace

DrawingRows sum_rows_without_draws(const RowPass& pass, int n_rows, int threads,
                                   NodeSums& sums) {
  const int cols = pass.cols > 0 ? pass.cols : 1;
  parallel::WorkerPool* pool = parallel::start_pool(threads > 1 ? threads : 1);
  const int parts = parallel::pool_threads(pool);
  NodeSums* part_sums = host::transient_array<NodeSums>(static_cast<std::size_t>(parts));
  part_sums[0] = sums;
  for (int k = 1; k < parts; ++k) part_sums[k] = transient_node_sums(pass.nodes, pass.cols);
  const std::size_t entries = static_cast<std::size_t>(n_rows);
  BlockRecords records{host::transient_array<int>(entries), host::transient_array<int>(entries),
                       host::transient_array<int>(entries),
                       host::transient_array<double>(entries),
                       host::transient_array<int>(entries * candidate_room)};
  Pass p{};
  p.rows_pass = pass;
  p.rows_block = map::rows_block_kernel(pass.kernel, false);
  p.rows = n_rows;
  p.block_rows = batch_block_rows(pass.nodes, pass.cols);
  p.parts = part_sums;
  p.terms = host::transient_cache_aligned_array<std::int64_t>(static_cast<std::size_t>(parts) *
                                                               terms_stride(pass.cols));
  UnorderedPass u{&p, records};
  const bool complete =
      parallel::run_blocks(pool, (n_rows + p.block_rows - 1) / p.block_rows, &sum_block, &u);
  parallel::stop_pool(pool);
  if (!complete) host::check_interrupt();
  for (int k = 1; k < parts; ++k) merge_node_sums(part_sums[0], part_sums[k], pass.nodes);
  sums = part_sums[0];

  // The rows whose candidates did not fit their room, recorded again with
  // room for all of them, and summed (a negative tie count marks them);
  // then the rows that draw, counted and copied out.
  std::int64_t* terms = p.terms;
  int* all_nodes = host::transient_array<int>(static_cast<std::size_t>(pass.nodes) + 1);
  double* distances = host::transient_array<double>(static_cast<std::size_t>(pass.nodes) + 1);
  DrawingRows out{};
  out.failed_row = -1;
  std::size_t candidate_total = 0;
  int with_candidates = 0;
  for (int r = 0; r < n_rows; ++r) {
    if (records.candidates[r] == map::search_again) {
      map::node_distances(pass.kernel, pass.data, r, pass.weights, pass.nodes, pass.cols, 1.0,
                          distances);
      map::TieBandScan scan;
      AllTies notes{all_nodes};
      map::scan_nodes(scan, distances, pass.nodes, 0, notes);
      records.node[r] = scan.node;
      records.ties[r] = notes.ties;
      records.reference[r] = scan.reference;
      records.candidates[r] = notes.count;
      if (scan.node >= 0) {
        std::int64_t error;
        std::int64_t distance;
        row_terms(pass.data.values, pass.data.ld, r, pass.cols, *pass.grids, scan.reference,
                  terms, &error, &distance);
        add_row_terms(sums, scan.node, terms, error, distance);
      }
      records.ties[r] = -1 - records.ties[r];  // marks a row recorded again
    }
    if (records.node[r] < 0) {
      out.failed_row = r;
      break;
    }
    const int ties = records.ties[r] < 0 ? -1 - records.ties[r] : records.ties[r];
    if (ties == 0) continue;
    out.count += 1;
    candidate_total += static_cast<std::size_t>(records.candidates[r]);
    if (records.candidates[r] > 0) with_candidates += 1;
  }
  const std::size_t count = static_cast<std::size_t>(out.count);
  out.rows = host::transient_array<int>(count);
  out.node = host::transient_array<int>(count);
  out.ties = host::transient_array<int>(count);
  out.candidates = host::transient_array<int>(count);
  out.candidate_nodes = host::transient_array<int>(candidate_total);
  out.terms = host::transient_array<std::int64_t>(static_cast<std::size_t>(with_candidates) * cols);
  out.error_terms = host::transient_array<std::int64_t>(static_cast<std::size_t>(with_candidates));
  const int last = out.failed_row >= 0 ? out.failed_row : n_rows;
  int i = 0;
  std::size_t c_at = 0;
  int t_at = 0;
  for (int r = 0; r < last; ++r) {
    const bool again = records.ties[r] < 0;
    const int ties = again ? -1 - records.ties[r] : records.ties[r];
    if (ties == 0) continue;
    out.rows[i] = r;
    out.node[i] = records.node[r];
    out.ties[i] = ties;
    const int candidates = records.candidates[r];
    out.candidates[i] = candidates;
    if (again) {
      // A row whose candidates did not fit its room: searched once more
      // for them, straight into the output.
      map::node_distances(pass.kernel, pass.data, r, pass.weights, pass.nodes, pass.cols, 1.0,
                          distances);
      map::TieBandScan scan;
      AllTies notes{out.candidate_nodes + c_at};
      map::scan_nodes(scan, distances, pass.nodes, 0, notes);
      c_at += static_cast<std::size_t>(notes.count);
    } else {
      const int* from = records.candidate_nodes + static_cast<std::size_t>(r) * candidate_room;
      for (int k = 0; k < candidates; ++k) out.candidate_nodes[c_at++] = from[k];
    }
    if (candidates > 0) {
      std::int64_t distance;
      row_terms(pass.data.values, pass.data.ld, r, pass.cols, *pass.grids, records.reference[r],
                out.terms + static_cast<std::size_t>(t_at) * cols, out.error_terms + t_at,
                &distance);
      t_at += 1;
    }
    i += 1;
  }
  return out;
}

void replay_drawing_rows(const DrawingRows& rows, int cols, NodeSums& sums) {
  const int* candidate_nodes = rows.candidate_nodes;
  const std::int64_t* terms = rows.terms;
  const std::int64_t* error_terms = rows.error_terms;
  for (int i = 0; i < rows.count; ++i) {
    const int candidates = rows.candidates[i];
    const int node = map::replay_ties(rows.node[i], rows.ties[i], candidates, candidate_nodes);
    candidate_nodes += candidates;
    if (candidates == 0) continue;
    if (node != rows.node[i]) move_row_terms(sums, rows.node[i], node, terms, *error_terms);
    terms += cols > 0 ? cols : 1;
    error_terms += 1;
  }
}

void run_batch_training(const TrainingSettings& settings, const BatchOptions& options) {
  TrainerState state{};
  WorkingMemory memory;
  start_batch_state(state, memory, settings, 0, settings.phase);

  BatchMemory m{};
  m.pool = parallel::start_pool(settings.threads > 1 ? settings.threads : 1);
  m.parts = parallel::pool_threads(m.pool);
  m.slots = 16 * m.parts;
  m.ring_rows = 1024 * m.slots > most_block_rows ? 1024 * m.slots : most_block_rows;
  const std::size_t entries = static_cast<std::size_t>(m.ring_rows);
  m.records = BlockRecords{host::transient_array<int>(entries), host::transient_array<int>(entries),
                           host::transient_array<int>(entries),
                           host::transient_array<double>(entries),
                           host::transient_array<int>(entries * candidate_room)};
  m.parts_sums = host::transient_array<NodeSums>(static_cast<std::size_t>(m.parts));
  for (int k = 0; k < m.parts; ++k) m.parts_sums[k] = NodeSums{};
  const int cols = settings.n_cols > 0 ? settings.n_cols : 1;
  m.terms = host::transient_cache_aligned_array<std::int64_t>(static_cast<std::size_t>(m.parts) *
                                                               terms_stride(settings.n_cols));
  m.grids.columns = host::transient_array<FixedGrid>(static_cast<std::size_t>(cols));
  m.bounds = host::transient_array<double>(static_cast<std::size_t>(cols));
  if (options.column_bounds != nullptr) {
    for (int c = 0; c < settings.n_cols; ++c) m.bounds[c] = options.column_bounds[c];
  } else {
    column_bounds(settings.data, settings.n_rows, settings.n_cols, m.bounds);
  }

  MoveRoom room{};
  for (state.epoch = 0; state.epoch < settings.epochs; ++state.epoch) {
    if (state.nodes <= 0) host::raise_error_after_draws(no_winner_message);
    batch_grids(m.bounds, settings.weights, state.nodes, settings.max_nodes, settings.n_cols,
                m.grids);
    sum_epoch_rows(m, state, 0, settings.n_rows);
    apply_batch_sums(state, m.parts_sums[0], m.grids, room);
  }
  parallel::stop_pool(m.pool);
  finish(state);
}

}  // namespace quillane::train
