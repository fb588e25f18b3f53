#include "core/strict_fp.h"
#include "core/train/neighbourhood.h"

#include "core/train/repeated_update.h"
#include "core/train/schedules.h"
#include "core/train/working_memory.h"

namespace quillane::train {
namespace {

// Moves `cols` columns of node `node` in `weights` towards row `row` of
// `values`.
void move_row(double* weights, int max_nodes, int node, const double* values, int n_rows,
              int row, int cols, double rate, double adrate) {
  for (int c = 0; c < cols; ++c) {
    double& w = weights[node + c * max_nodes];
    const double x = values[row + c * n_rows];
    w = ((x - w) * rate) * adrate + w;
  }
}

}  // namespace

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
  for (int m = ring_count(state.cur_radius); m >= 1; --m) {
    const double adrate = static_cast<double>(m) / (state.cur_radius + 1.0);
    ll_node* ring = nullptr;
    for (const ll_node* origin = last_ring; origin != nullptr; origin = origin->next) {
      ring = search.prepend_neighbours(origin->node_id, adrate, memory.pool, ring);
    }
    if (ring == nullptr) break;
    tail->next = ring;
    for (; tail->next != nullptr; tail = tail->next) search.add_origin(tail->next->node_id);
    last_ring = ring;
  }
  return head;
}

void update_weights(const TrainerState& state, const ll_node* list) {
  const TrainingSettings& a = *state.args;
  for (const ll_node* entry = list; entry != nullptr; entry = entry->next) {
    move_row(a.weights, a.max_nodes, entry->node_id, a.data, a.n_rows, state.sample_row,
             a.n_cols, state.rate, entry->adrate);
    move_row(a.response.weights, a.max_nodes, entry->node_id, a.response.data, a.n_rows,
             state.sample_row, a.response.cols, state.rate, entry->adrate);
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
  const TrainingSettings& a = *state.args;
  WorkingMemory& memory = *state.memory;
  // The drawn row, data columns then response columns, side by side.
  double* x = memory.row_buffer;
  double* y = x + (a.n_cols > 0 ? a.n_cols : 0);
  for (int c = 0; c < a.n_cols; ++c) x[c] = a.data[state.sample_row + c * a.n_rows];
  for (int c = 0; c < a.response.cols; ++c) {
    y[c] = a.response.data[state.sample_row + c * a.n_rows];
  }
  const int rings = ring_count(state.cur_radius);
  int ring = 0;
  double adrate = 1.0;
  for (int e = 0; e < neighbourhood.count; ++e) {
    const PathCount& entry = neighbourhood.entries[e];
    if (entry.ring != ring) {
      ring = entry.ring;
      // The listed neighbourhood gives ring k the factor m / (cur_radius + 1)
      // with m = rings - k + 1.
      adrate = static_cast<double>(rings - ring + 1) / (state.cur_radius + 1.0);
    }
    move_node_repeatedly(a.weights, a.max_nodes, entry.node, x, a.n_cols, state.rate, adrate,
                         entry.paths);
    move_node_repeatedly(a.response.weights, a.max_nodes, entry.node, y, a.response.cols,
                         state.rate, adrate, entry.paths);
  }
}

}  // namespace quillane::train
