#include "core/strict_fp.h"
#include "core/train/neighbourhood.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/column_major.h"
#include "core/host_services.h"
#include "core/ieee_bits.h"
#include "core/train/schedules.h"
#include "core/transient_memory.h"

namespace quillane::train {
namespace {

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return a > most - b ? most : a + b;
}

// Entries per chunk of kept neighbourhoods when the map is small.
constexpr int smallest_chunk = 4096;

// Moves `cols` columns of node `node` in `weights` towards row `row` of
// `values`.
void move_row(double* weights, int max_nodes, int node, const double* values, int n_rows,
              int row, int cols, double rate, double adrate) {
  for (int c = 0; c < cols; ++c) {
    double& w = weights[cell_index(node, c, max_nodes)];
    const double x = values[cell_index(row, c, n_rows)];
    w = moved_weight(x, w, rate, adrate);
  }
}

// Updates between two checks for a fixed point.
constexpr std::uint64_t unchecked_updates = 64;

// `times` updates of `width` consecutive columns, whose weights stay in
// registers throughout. The columns are independent, so each update is
// `width` chains side by side, and the fixed-width loops let the compiler
// use vector instructions; lanes never meet, so no bit depends on it.
template <int width>
void repeat_columns(double* column, std::ptrdiff_t column_step, const double* row, double rate,
                    double adrate, std::uint64_t times) {
  double w[width];
  double x[width];
  for (int j = 0; j < width; ++j) {
    w[j] = column[j * column_step];
    x[j] = row[j];
  }
  std::uint64_t left = times;
  for (;;) {
    const std::uint64_t run = left < unchecked_updates ? left : unchecked_updates;
    for (std::uint64_t k = 0; k < run; ++k) {
#pragma GCC unroll 16
      for (int j = 0; j < width; ++j) w[j] = moved_weight(x[j], w[j], rate, adrate);
    }
    left -= run;
    if (left == 0) break;
    // One more update, noting whether it changes any bit: if not, the
    // weights are a fixed point and every further update is one too.
    bool changed = false;
    for (int j = 0; j < width; ++j) {
      const double next = moved_weight(x[j], w[j], rate, adrate);
      changed = changed || std::memcmp(&next, &w[j], sizeof next) != 0;
      w[j] = next;
    }
    left -= 1;
    if (!changed || left == 0) break;
  }
  for (int j = 0; j < width; ++j) column[j * column_step] = w[j];
}

// The weight update of one node applied `times` times in a row, as a node
// that a neighbourhood names several times is moved: each update starts
// from the weights the previous one left. For every column c:
// w = moved_weight(x, w, rate, adrate), with w = weights[node + c * column_step]
// and x = row[c]. The result is that of `times` single updates to the bit;
// once an update changes no bit of any column, the rest are skipped, since
// each would give the same weights again.
void move_node_repeatedly(double* weights, std::ptrdiff_t column_step, int node,
                          const double* row, int cols, double rate, double adrate,
                          std::uint64_t times) {
  if (times == 0) return;
  double* column = weights + node;
  if (times == 1) {
    for (int c = 0; c < cols; ++c) {
      double& w = column[c * column_step];
      w = moved_weight(row[c], w, rate, adrate);
    }
    return;
  }
  int c = 0;
  for (; cols - c >= 16; c += 16) {
    repeat_columns<16>(column + c * column_step, column_step, row + c, rate, adrate, times);
  }
  if (cols - c >= 8) {
    repeat_columns<8>(column + c * column_step, column_step, row + c, rate, adrate, times);
    c += 8;
  }
  if (cols - c >= 4) {
    repeat_columns<4>(column + c * column_step, column_step, row + c, rate, adrate, times);
    c += 4;
  }
  for (; c < cols; ++c) {
    repeat_columns<1>(column + c * column_step, column_step, row + c, rate, adrate, times);
  }
}

}  // namespace

void prepare_working_memory(WorkingMemory& memory, const TrainingSettings& settings, int nodes,
                            int n_offsets) {
  memory.positions.build(settings.node_pos, nodes, settings.max_nodes);
  memory.neighbours.build(&memory.positions, settings.node_pos, settings.max_nodes, n_offsets);
  memory.pool.build();
  memory.counted.build(&memory.positions, &memory.neighbours, settings.max_nodes,
                       settings.counted_paths_cache_bytes);
  memory.row_buffer = nullptr;
  if (settings.counted_paths) {
    const std::size_t cols = settings.n_cols > 0 ? static_cast<std::size_t>(settings.n_cols) : 0;
    const std::size_t y_cols =
        settings.response.cols > 0 ? static_cast<std::size_t>(settings.response.cols) : 0;
    memory.row_buffer = host::transient_array<double>(cols + y_cols);
  }
  memory.components = grid::ComponentSearch{};
  if (settings.pruning == Pruning::connected) {
    grid::prepare_component_search(memory.components, memory.positions);
  }
}

ll_node* neighbours_of_node(WorkingMemory& memory, int origin) {
  memory.neighbours.clear_origins();
  memory.neighbours.add_origin(origin);
  return memory.neighbours.prepend_neighbours(origin, 0.0, memory.pool, nullptr);
}

ll_node* build_neighbourhood(const TrainerState& state) {
  WorkingMemory& memory = *state.memory;
  grid::IndexedNeighbours& search = memory.neighbours;
  ll_node* head = memory.pool.entry(state.bmu, 1.0, nullptr);
  search.clear_origins();
  search.add_origin(state.bmu);
  // Every neighbour of an entry of an earlier ring is in the list by now, so
  // only the entries of the last ring can find new nodes; taken in list
  // order they give the whole list's finds in the same order.
  const ll_node* last_ring = head;
  ll_node* tail = head;
  std::size_t listed = 1;
  const int rings = ring_count(state.cur_radius);
  for (int k = 1; k <= rings; ++k) {
    const double adrate = ring_adrate(rings, k, state.cur_radius);
    ll_node* ring = nullptr;
    for (const ll_node* origin = last_ring; origin != nullptr; origin = origin->next) {
      ll_node* before = ring;
      ring = search.prepend_neighbours(origin->node_id, adrate, memory.pool, ring);
      for (const ll_node* found = ring; found != before; found = found->next) ++listed;
      if (listed > state.settings->list_entry_limit) {
        memory.pool.release(ring);
        memory.pool.release(head);
        host::raise_error_after_draws(list_limit_message);
      }
    }
    if (ring == nullptr) break;
    tail->next = ring;
    for (; tail->next != nullptr; tail = tail->next) search.add_origin(tail->next->node_id);
    last_ring = ring;
  }
  return head;
}

void update_weights(const TrainerState& state, const ll_node* list) {
  const TrainingSettings& settings = *state.settings;
  for (const ll_node* entry = list; entry != nullptr; entry = entry->next) {
    move_row(settings.weights, settings.max_nodes, entry->node_id, settings.data, settings.n_rows,
             state.sample_row, settings.n_cols, state.rate, entry->adrate);
    move_row(settings.response.weights, settings.max_nodes, entry->node_id, settings.response.data,
             settings.n_rows, state.sample_row, settings.response.cols, state.rate, entry->adrate);
  }
}

// Why the bits are those of the listed neighbourhood: an update of node v
// reads and writes only v's own weights, and its result depends only on
// those weights, the drawn row, rate and the entry's adrate. Updates of
// different nodes therefore commute exactly, and only the order of each
// node's own updates matters. All entries of a node lie in one ring (no ring
// repeats a node of an earlier ring), so they share one adrate, and the
// listed update applies them one after the other from the weight the
// previous one left: exactly the repeated update here.
void update_weights(const TrainerState& state, CountedNeighbourhood neighbourhood) {
  update_weights_of_nodes(state, neighbourhood, 0, state.settings->max_nodes,
                          state.memory->row_buffer);
}

void update_weights_of_nodes(const TrainerState& state, CountedNeighbourhood neighbourhood,
                             int first, int end, double* row_buffer) {
  const TrainingSettings& settings = *state.settings;
  // The drawn row, data columns then response columns, side by side.
  double* x = row_buffer;
  double* y = x + (settings.n_cols > 0 ? settings.n_cols : 0);
  for (int c = 0; c < settings.n_cols; ++c)
    x[c] = settings.data[cell_index(state.sample_row, c, settings.n_rows)];
  for (int c = 0; c < settings.response.cols; ++c) {
    y[c] = settings.response.data[cell_index(state.sample_row, c, settings.n_rows)];
  }
  // Missing cells (NaN, which only masked training lets reach here) leave
  // their columns unmoved; each column's updates are its own, so moving the
  // observed columns one at a time gives the bits of moving them together.
  bool complete = true;
  for (int c = 0; c < settings.n_cols; ++c) complete = complete && !numeric::is_nan(x[c]);
  const int rings = ring_count(state.cur_radius);
  int ring = 0;
  double adrate = 1.0;
  for (int e = 0; e < neighbourhood.count; ++e) {
    const PathCount& entry = neighbourhood.entries[e];
    if (entry.ring != ring) {
      ring = entry.ring;
      adrate = ring_adrate(rings, ring, state.cur_radius);
    }
    if (entry.node < first || entry.node >= end) continue;
    if (complete) {
      move_node_repeatedly(settings.weights, settings.max_nodes, entry.node, x, settings.n_cols,
                           state.rate, adrate, entry.paths);
    } else {
      for (int c = 0; c < settings.n_cols; ++c) {
        if (numeric::is_nan(x[c])) continue;
        move_node_repeatedly(settings.weights + static_cast<std::ptrdiff_t>(c) * settings.max_nodes,
                             settings.max_nodes, entry.node, x + c, 1, state.rate, adrate,
                             entry.paths);
      }
    }
    move_node_repeatedly(settings.response.weights, settings.max_nodes, entry.node, y,
                         settings.response.cols, state.rate, adrate, entry.paths);
  }
}

void NeighbourhoodCache::build(const grid::PositionIndex* positions,
                               grid::IndexedNeighbours* search, int max_nodes,
                               std::size_t budget_bytes) {
  positions_ = positions;
  search_ = search;
  max_nodes_ = max_nodes;
  budget_bytes_ = budget_bytes;
  allocated_ = false;
}

void NeighbourhoodCache::follow_index() {
  const int slots = positions_->slots();
  if (slots <= slots_) return;
  const std::size_t had = static_cast<std::size_t>(slots_);
  const std::size_t room = static_cast<std::size_t>(slots);
  reached_ = host::regrown_transient_array(reached_, had, room, 0u);
  ring_of_ = host::regrown_transient_array(ring_of_, had, room);
  entry_of_ = host::regrown_transient_array(entry_of_, had, room);
  scratch_ = host::regrown_transient_array(scratch_, 0, room);
  kept_ = host::regrown_transient_array(kept_, had, room);
  kept_count_ = host::regrown_transient_array(kept_count_, had, room);
  kept_generation_ = host::regrown_transient_array(kept_generation_, had, room, 0u);
  // The search the counting asks grows with the tables, once per growth
  // rather than once per neighbour query.
  search_->follow_index();
  slots_ = slots;
}

void NeighbourhoodCache::allocate_slots(int nodes) {
  slots_ = 0;
  reached_ = nullptr;
  ring_of_ = nullptr;
  entry_of_ = nullptr;
  scratch_ = nullptr;
  kept_ = nullptr;
  kept_count_ = nullptr;
  kept_generation_ = nullptr;
  follow_index();
  stamp_ = 0;
  generation_ = 0;  // no slot is kept before the first drop starts generation 1

  // A neighbourhood names each live node at most once, so a chunk as large
  // as the map holds any of them (the smoothing phase keeps the node count);
  // within the budget.
  const std::size_t budget_entries = budget_bytes_ / sizeof(PathCount);
  const std::size_t wanted = static_cast<std::size_t>(std::max(nodes, smallest_chunk));
  chunk_entries_ = static_cast<int>(std::min(wanted, budget_entries));
  chunks_allowed_ = chunk_entries_ > 0 ? budget_entries / chunk_entries_ : 0;
  chunks_made_ = 0;
  first_chunk_ = nullptr;
  chunk_ = nullptr;
  chunk_used_ = 0;
  rings_ = -1;  // matches no ring count, so the first request starts afresh
  allocated_ = true;
}

void NeighbourhoodCache::drop() {
  generation_ += 1;
  if (generation_ == 0) {  // wrapped: forget every old neighbourhood
    for (int j = 0; j < slots_; ++j) kept_generation_[j] = 0;
    generation_ = 1;
  }
  chunk_ = first_chunk_;
  chunk_used_ = 0;
}

PathCount* NeighbourhoodCache::keep(int count) {
  if (count > chunk_entries_) return nullptr;
  if (chunk_ != nullptr && chunk_used_ + count <= chunk_entries_) {
    PathCount* room = chunk_->entries + chunk_used_;
    chunk_used_ += count;
    return room;
  }
  Chunk* next = chunk_ != nullptr ? chunk_->next : first_chunk_;
  if (next == nullptr) {
    if (chunks_made_ >= chunks_allowed_) return nullptr;
    next = host::transient_array<Chunk>(1);
    next->next = nullptr;
    next->entries = host::transient_array<PathCount>(static_cast<std::size_t>(chunk_entries_));
    if (chunk_ != nullptr) {
      chunk_->next = next;
    } else {
      first_chunk_ = next;
    }
    chunks_made_ += 1;
  }
  chunk_ = next;
  chunk_used_ = count;
  return chunk_->entries;
}

int NeighbourhoodCache::count_paths(int bmu, int rings) {
  stamp_ += 1;
  if (stamp_ == 0) {  // wrapped: forget every old mark
    for (int j = 0; j < slots_; ++j) reached_[j] = 0;
    stamp_ = 1;
  }
  scratch_[0] = PathCount{bmu, 0, 1};
  reached_[bmu] = stamp_;
  ring_of_[bmu] = 0;
  int ring_begin = 0;
  int ring_end = 1;
  // Ring k: every node next to a node of ring k - 1 that no earlier ring
  // reached, with the sum of the path counts of its neighbours in ring k - 1.
  for (int k = 1; k <= rings; ++k) {
    int total = ring_end;
    for (int e = ring_begin; e < ring_end; ++e) {
      const int from = scratch_[e].node;
      const std::uint64_t paths = scratch_[e].paths;
      const int* next = nullptr;
      const int found = search_->all_neighbours(from, next);
      for (int n = 0; n < found; ++n) {
        const int node = next[n];
        if (reached_[node] != stamp_) {
          reached_[node] = stamp_;
          ring_of_[node] = k;
          entry_of_[node] = total;
          scratch_[total++] = PathCount{node, k, paths};
        } else if (ring_of_[node] == k) {
          PathCount& entry = scratch_[entry_of_[node]];
          entry.paths = saturating_sum(entry.paths, paths);
        }
      }
    }
    if (total == ring_end) break;  // an empty ring: every further one is empty
    ring_begin = ring_end;
    ring_end = total;
  }
  return ring_end;
}

CountedNeighbourhood NeighbourhoodCache::neighbourhood(int bmu, int rings, int nodes) {
  if (!allocated_) allocate_slots(nodes);
  follow_index();
  if (rings != rings_ || nodes != nodes_ || positions_->version() != version_) {
    drop();
    rings_ = rings;
    nodes_ = nodes;
    version_ = positions_->version();
  }
  if (kept_generation_[bmu] == generation_) return {kept_[bmu], kept_count_[bmu]};
  const int count = count_paths(bmu, rings);
  PathCount* kept = keep(count);
  if (kept == nullptr) return {scratch_, count};
  std::copy(scratch_, scratch_ + count, kept);
  kept_[bmu] = kept;
  kept_count_[bmu] = count;
  kept_generation_[bmu] = generation_;
  return {kept, count};
}

}  // namespace quillane::train
