// Singly linked node lists: neighbourhoods of the trainers and the short
// neighbour lists of the growth step. A list is a pointer to its first entry;
// null is the empty list. A list may name a node more than once. Entries come
// one by one from the host's heap, or from a training call's pool.
#ifndef QUILLANE_CORE_GRID_NODE_LIST_H
#define QUILLANE_CORE_GRID_NODE_LIST_H

extern "C" {

struct ll_node {
  int node_id;     // 0-based node index
  double adrate;   // factor that scales the node's weight update
  ll_node* next;
};

// Releases every entry of a list; a null list is accepted. clear_ll_xy is
// its twin for the supervised trainer in the library's exported interface:
// kept, exported and identical for the callers of that interface, though
// nothing in the library calls it any more (the trainers release their
// lists through their pool).
void clear_ll(ll_node* list);
void clear_ll_xy(ll_node* list);

// Prints "NodeId = %d, Adrate=%f" per entry, then one "\n".
void print_ll(ll_node* list);
}

namespace quillane::grid {

// A new entry in front of next, or null when memory is short.
ll_node* new_entry(int node_id, double adrate, ll_node* next);

void release_list(ll_node* list);

inline constexpr const char* out_of_memory_message =
    "Out of memory: a node list entry could not be allocated.";

// List entries of one training call, carved from transient memory and
// recycled through a free list: a trainer's lists cost no heap call per
// entry, and whatever is live when a call is abandoned goes with the call's
// transient memory.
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
