#include "core/strict_fp.h"
#include "core/train/neighbourhood.h"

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

}  // namespace quillane::train
