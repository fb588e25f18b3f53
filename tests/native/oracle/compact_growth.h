// The front end's rules of compact growth, written out plainly: the free
// positions around a growing node that get new nodes when bays fill first,
// and the smoothing radius with its own start.
#ifndef QUILLANE_ORACLE_COMPACT_GROWTH_H
#define QUILLANE_ORACLE_COMPACT_GROWTH_H

#include <vector>

namespace oracle {

// One flag per grid direction of the node `bmu` (of `n_nodes` live nodes at
// `node_pos`, max_nodes x 2): whether that free position gets a node. All
// free positions; with `fill_bays`, those with a live node next to them
// besides `bmu`, when there are any.
std::vector<bool> spawn_directions(const double* node_pos, int n_nodes, int max_nodes, int bmu,
                                   int n_offsets, bool fill_bays);

// The grid positions (x then y, one pair per node, in slot order) left by
// border pruning of the nodes at `positions` of which those flagged in `won`
// won samples: pass after pass in slot order, an unwon node goes where at
// most half of its grid positions are taken and its removal leaves its
// piece of the grid connected, the highest live node taking its slot; until
// a pass removes none. `n_offsets` directions of the tables ax and ay.
std::vector<double> border_pruned(std::vector<double> positions, std::vector<bool> won,
                                  int n_offsets);

// The smoothing radius of epoch `epoch` of `epochs`: falling linearly from
// `start` (the growing radius when 0), never below `floor`.
double compact_smoothing_radius(int epochs, int epoch, double radius, double start, double floor);

}  // namespace oracle

#endif
