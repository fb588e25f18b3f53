/*
 * Finds the nodes one grid step away from a list of origin nodes by testing every origin against
 * every node. The origins themselves are left out, which lets a caller grow a neighbourhood
 * outwards by passing all it has so far.
 */
#include "core/strict_fp.h"
#include "oracle/oracle.h"

namespace oracle {
namespace {

bool in_list(const ll_node* list, int node_id) {
  for (; list != nullptr; list = list->next) {
    if (list->node_id == node_id) return true;
  }
  return false;
}

}  // namespace

bool adjacent(const double* node_pos, int max_nodes, int o, int i, int n_offsets) {
  const double ox = node_pos[o];
  const double oy = node_pos[o + max_nodes];
  const double ix = node_pos[i];
  const double iy = node_pos[i + max_nodes];
  for (int j = 0; j < n_offsets; ++j) {
    if (ox + ax[j] == ix && oy + ay[j] == iy) return true;
  }
  return false;
}

bool find_neighbours(const double* node_pos, int n_nodes, int max_nodes, const ll_node* origins,
                     double adrate, int n_offsets, ll_node** result) {
  ll_node* found = nullptr;
  for (const ll_node* o = origins; o != nullptr; o = o->next) {
    for (int i = 0; i < n_nodes; ++i) {
      if (!adjacent(node_pos, max_nodes, o->node_id, i, n_offsets)) continue;
      // Only the origins are checked, not the entries found: a node next to two origins is entered
      // twice, and a weight update then moves it twice.
      if (in_list(origins, i)) continue;
      // New entries go in front, so the result runs in reverse order of finding.
      ll_node* entry = grid::new_entry(i, adrate, found);
      if (entry == nullptr) {
        grid::release_list(found);
        *result = nullptr;
        return false;
      }
      found = entry;
    }
  }
  *result = found;
  return true;
}

}  // namespace oracle
