/*
 * Finds the grid neighbours of origin nodes and adds them to a linked list, leaving out nodes that
 * are origins themselves. The exported C functions compare every node with every origin;
 * IndexedNeighbours asks a position index instead and remembers short results per origin until the
 * index version changes. Both read the shared ax and ay, so these must already hold the wanted
 * topology, with n_offsets to match. The class needs build first, then clear_origins before each
 * new set of origins.
 */
#include "core/strict_fp.h"
#include "core/grid/neighbours.h"

#include <algorithm>
#include <cstddef>

#include "core/host_services.h"
#include "core/transient_memory.h"

namespace quillane::grid {
namespace {

bool in_list(const ll_node* list, int node_id) {
  for (; list != nullptr; list = list->next) {
    if (list->node_id == node_id) return true;
  }
  return false;
}

// True when node i stands next to node o in one of the first n_offsets
// directions.
bool adjacent(const double* node_pos, int max_nodes, int o, int i, int n_offsets) {
  const double ox = node_pos[o];
  const double oy = node_pos[o + max_nodes];
  const double ix = node_pos[i];
  const double iy = node_pos[i + max_nodes];
  for (int j = 0; j < n_offsets; ++j) {
    // The comparison is exact, so a NaN coordinate on either side matches nothing.
    if (ox + ax[j] == ix && oy + ay[j] == iy) return true;
  }
  return false;
}

// The search behind both exported names. Returns false, with *result null and
// nothing allocated, when memory runs short; origins must not be null.
bool find_neighbours(const double* node_pos, int n_nodes, int max_nodes, const ll_node* origins,
                     double adrate, int n_offsets, ll_node** result) {
  ll_node* found = nullptr;
  for (const ll_node* o = origins; o != nullptr; o = o->next) {
    for (int i = 0; i < n_nodes; ++i) {
      // A node next to two origins passes here once for each and so gets two entries. Adjacency
      // goes first because it costs at most n_offsets comparisons, while the origin test walks the
      // list.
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

}  // namespace

void IndexedNeighbours::build(const PositionIndex* positions, const double* node_pos,
                              int max_nodes, int n_offsets) {
  positions_ = positions;
  node_pos_ = node_pos;
  max_nodes_ = max_nodes;
  n_offsets_ = n_offsets;
  // With zero slots recorded, follow_index allocates every array anew. The positions and
  // coordinates are held by pointer, so both must outlive the use of this object.
  slots_ = 0;
  origin_mark_ = nullptr;
  finds_ = nullptr;
  known_version_ = nullptr;
  known_count_ = nullptr;
  known_ = nullptr;
  stamp_ = 0;
  follow_index();
}

void IndexedNeighbours::follow_index() {
  const int slots = positions_->slots();
  if (slots <= slots_) return;
  const std::size_t had = static_cast<std::size_t>(slots_);
  const std::size_t room = static_cast<std::size_t>(slots);
  origin_mark_ = host::regrown_transient_array(origin_mark_, had, room, 0u);
  // No old contents are carried over here, since finds_ holds the result of a single look-up.
  finds_ = host::regrown_transient_array(finds_, 0, room);
  // The index starts at version 1, so version 0 marks nothing remembered.
  known_version_ = host::regrown_transient_array(known_version_, had, room, std::uint64_t{0});
  known_count_ = host::regrown_transient_array(known_count_, had, room);
  // Each slot owns a row of `remembered` entries, so a row keeps its offset when the array grows.
  known_ = host::regrown_transient_array(known_, had * remembered, room * remembered);
  slots_ = slots;
}

void IndexedNeighbours::clear_origins() {
  follow_index();
  // Raising the stamp outdates all earlier marks without touching the array. Zero is never a
  // current stamp, because new slots are filled with it.
  stamp_ += 1;
  if (stamp_ == 0) {  // the stamp wrapped: forget every old mark
    for (int j = 0; j < slots_; ++j) origin_mark_[j] = 0;
    stamp_ = 1;
  }
}

int IndexedNeighbours::look_up(int origin) {
  const double ox = node_pos_[origin];
  const double oy = node_pos_[origin + max_nodes_];
  double tx[max_directions];
  double ty[max_directions];
  int count = 0;
  for (int j = 0; j < n_offsets_; ++j) {
    tx[j] = ox + ax[j];
    ty[j] = oy + ay[j];
    // Off the lattice two directions can reach one position; the
    // straightforward search lists a node there once for the origin.
    bool repeated = false;
    for (int k = 0; k < j; ++k) repeated = repeated || (tx[k] == tx[j] && ty[k] == ty[j]);
    if (repeated) continue;
    // Nodes at distinct positions are distinct slots, so all the finds of
    // one origin fit in the slot count.
    count += positions_->nodes_at(tx[j], ty[j], finds_ + count, slots_ - count);
  }
  // Ascending order is the order in which find_neighbours scans the nodes, so both searches add
  // the neighbours of an origin in the same sequence.
  if (count > 1) std::sort(finds_, finds_ + count);
  return count;
}

// Points `found` at the remembered row or, for a result too long to remember, at finds_. The next
// look_up overwrites finds_, so the caller must use the result before asking again.
int IndexedNeighbours::all_neighbours(int origin, const int*& found) {
  const std::uint64_t version = positions_->version();
  int* known = known_ + static_cast<std::size_t>(origin) * remembered;
  if (known_version_[origin] != version) {
    const int count = look_up(origin);
    // A count of remembered + 1 is stored as -1: later calls under the same version then skip the
    // row, which holds only part of the result, and search again.
    known_count_[origin] = count <= remembered ? count : -1;
    for (int k = 0; k < count && k < remembered; ++k) known[k] = finds_[k];
    known_version_[origin] = version;
    if (count > remembered) {
      found = finds_;
      return count;
    }
  }
  const int count = known_count_[origin];
  if (count < 0) {
    found = finds_;
    return look_up(origin);
  }
  found = known;
  return count;
}

ll_node* IndexedNeighbours::prepend_neighbours(int origin, double adrate, NodePool& pool,
                                               ll_node* found) {
  const int* neighbours = nullptr;
  const int all = all_neighbours(origin, neighbours);
  for (int k = 0; k < all; ++k) {
    const int i = neighbours[k];
    // Origins are filtered here and not in the remembered rows, which stay valid when the set of
    // origins changes but the index does not.
    if (!is_origin(i)) found = pool.entry(i, adrate, found);
  }
  return found;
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
  // Success is told by the returned bool, not by the list: a null result after true means that no
  // origin has a neighbour outside the origins.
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
