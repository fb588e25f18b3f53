/*
 * Builds the list of nodes around the best-matching node, ring by ring with falling strength, and
 * moves the weights of the listed nodes towards the current sample row. The list must be built
 * first, since the update walks it entry by entry and takes each strength from it.
 */
#include "core/strict_fp.h"
#include "oracle/oracle.h"

#include "core/train/schedules.h"

namespace oracle {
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

// The caller's list is set only on ok; when memory runs out, the entries made so far are released
// here.
StepStatus build_neighbourhood(const TrainerState& state, ll_node** list) {
  const TrainingSettings& a = *state.args;
  ll_node* head = grid::new_entry(state.bmu, 1.0, nullptr);
  if (head == nullptr) return StepStatus::out_of_memory;
  ll_node* tail = head;
  for (int m = ring_count(state.cur_radius); m >= 1; --m) {
    // With cur_radius 3.0, m = 3 gives 0.75 and m = 1 gives 0.25.
    const double adrate = static_cast<double>(m) / (state.cur_radius + 1.0);
    ll_node* ring = nullptr;
    if (!find_neighbours(a.node_pos, state.nodes, a.max_nodes, head, adrate,
                               state.n_offsets, &ring)) {
      grid::release_list(head);
      return StepStatus::out_of_memory;
    }
    // An empty ring leaves the origins unchanged, so further rings would be empty too.
    if (ring == nullptr) break;
    tail->next = ring;
    while (tail->next != nullptr) tail = tail->next;
  }
  *list = head;
  return StepStatus::ok;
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

}  // namespace oracle
