/*
 * Serves list entries from a free list, taking another chunk of transient memory when it runs dry
 * and putting returned lists at its front for reuse.
 */
#include "core/grid/node_pool.h"

#include "core/host_services.h"

namespace quillane::grid {
namespace {

constexpr int first_chunk = 256;
constexpr int largest_chunk = 1 << 16;

}  // namespace

void NodePool::build() {
  free_ = nullptr;
  next_chunk_ = first_chunk;
}

void NodePool::refill() {
  auto* chunk =
      static_cast<ll_node*>(host::transient_allocate(sizeof(ll_node) * next_chunk_));
  for (int k = 0; k < next_chunk_; ++k) {
    chunk[k].next = k + 1 < next_chunk_ ? &chunk[k + 1] : nullptr;
  }
  free_ = chunk;
  // Chunks hold 256, 512, 1024 entries and so on; the ninth reaches 65536 and later ones stay at
  // that size.
  if (next_chunk_ < largest_chunk) next_chunk_ *= 2;
}

ll_node* NodePool::entry(int node_id, double adrate, ll_node* next) {
  if (free_ == nullptr) refill();
  ll_node* e = free_;
  free_ = e->next;
  e->node_id = node_id;
  e->adrate = adrate;
  e->next = next;
  return e;
}

void NodePool::release(ll_node* list) {
  if (list == nullptr) return;
  ll_node* last = list;
  while (last->next != nullptr) last = last->next;
  last->next = free_;
  free_ = list;
}

}  // namespace quillane::grid
