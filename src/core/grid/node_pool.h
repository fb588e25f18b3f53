// List entries of one training call, carved from transient memory and
// recycled through a free list: a trainer's lists cost no heap call per
// entry, and whatever is live when a call is abandoned goes with the call's
// transient memory.
#ifndef QUILLANE_CORE_GRID_NODE_POOL_H
#define QUILLANE_CORE_GRID_NODE_POOL_H

#include "core/grid/node_list.h"

namespace quillane::grid {

class NodePool {
 public:
  void build();

  // A new entry in front of next.
  ll_node* entry(int node_id, double adrate, ll_node* next);

  // Hands every entry of a list back; a null list is accepted.
  void release(ll_node* list);

 private:
  void refill();

  ll_node* free_;
  int next_chunk_;  // entries in the next chunk taken from the host
};

}  // namespace quillane::grid

#endif
