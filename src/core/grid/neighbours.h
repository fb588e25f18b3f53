// Neighbour search: the live nodes next to any entry of an origin list.
// Adjacency is exact equality of a node's coordinates with an origin's
// coordinates plus a direction offset; there is no tolerance and a NaN
// coordinate never matches.
#ifndef QUILLANE_CORE_GRID_NEIGHBOURS_H
#define QUILLANE_CORE_GRID_NEIGHBOURS_H

#include "core/grid/node_list.h"

extern "C" {

// The neighbours of origins among nodes 0 .. n_nodes - 1, each with the given
// adrate, as a new list owned by the caller (null when none was found).
// Members of origins are left out; a node next to k origins is listed k
// times. The finds of the last origin come first, each origin's finds in
// descending node index.
ll_node* get_neighbours(double* node_pos, int n_nodes, int max_nodes, ll_node* origins,
                        double adrate, int n_offsets);
ll_node* get_neighbours_xy(double* node_pos, int n_nodes, int max_nodes, ll_node* origins,
                           double adrate, int n_offsets);
}

namespace quillane::grid {

// The search behind both exported names. Returns false, with *result null and
// nothing allocated, when memory runs short; origins must not be null.
bool find_neighbours(const double* node_pos, int n_nodes, int max_nodes, const ll_node* origins,
                     double adrate, int n_offsets, ll_node** result);

// True when node i stands next to node o in one of the first n_offsets
// directions.
bool adjacent(const double* node_pos, int max_nodes, int o, int i, int n_offsets);

}  // namespace quillane::grid

#endif
