#include "core/strict_fp.h"
#include "core/grid/neighbours.h"

#include "core/grid/directions.h"
#include "core/host_services.h"

namespace quillane::grid {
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
      if (in_list(origins, i)) continue;
      ll_node* entry = new_entry(i, adrate, found);
      if (entry == nullptr) {
        release_list(found);
        *result = nullptr;
        return false;
      }
      found = entry;
    }
  }
  *result = found;
  return true;
}

}  // namespace quillane::grid

namespace {

ll_node* search_or_raise(double* node_pos, int n_nodes, int max_nodes, ll_node* origins,
                         double adrate, int n_offsets) {
  using namespace quillane;
  if (origins == nullptr) {
    host::raise_error("Linked list which should contain at least one origin is empty.");
  }
  ll_node* result = nullptr;
  if (!grid::find_neighbours(node_pos, n_nodes, max_nodes, origins, adrate, n_offsets, &result)) {
    host::raise_error(grid::out_of_memory_message);
  }
  return result;
}

}  // namespace

extern "C" {

ll_node* get_neighbours(double* node_pos, int n_nodes, int max_nodes, ll_node* origins,
                        double adrate, int n_offsets) {
  return search_or_raise(node_pos, n_nodes, max_nodes, origins, adrate, n_offsets);
}

ll_node* get_neighbours_xy(double* node_pos, int n_nodes, int max_nodes, ll_node* origins,
                           double adrate, int n_offsets) {
  return search_or_raise(node_pos, n_nodes, max_nodes, origins, adrate, n_offsets);
}
}
