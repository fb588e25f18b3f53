/*
 * Builds, frees, counts and prints lists whose entries come singly from the host's heap, and runs
 * a pool that threads unused entries through their own next links. Pool entries lie inside
 * transient chunks, so they return through NodePool::release and must not reach release_list. A
 * pool needs build before its first entry call.
 */
#include "core/grid/node_list.h"

#include "core/host_services.h"

namespace quillane::grid {
namespace {

constexpr int first_chunk = 256;
constexpr int largest_chunk = 1 << 16;

}  // namespace


ll_node* new_entry(int node_id, double adrate, ll_node* next) {
  auto* entry = static_cast<ll_node*>(host::allocate(sizeof(ll_node)));
  // When allocation fails, next is untouched and still the caller's to release, so keep a pointer
  // to it.
  if (entry != nullptr) {
    entry->node_id = node_id;
    entry->adrate = adrate;
    entry->next = next;
  }
  return entry;
}

void release_list(ll_node* list) {
  while (list != nullptr) {
    // The link is read first because the entry's memory is gone after the release.
    ll_node* next = list->next;
    host::release(list);
    list = next;
  }
}

int list_length(const ll_node* list) {
  int length = 0;
  for (; list != nullptr; list = list->next) ++length;
  return length;
}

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
  // Only the tail's link changes, so the list's former order is the order of reuse.
  last->next = free_;
  free_ = list;
}

}  // namespace quillane::grid

extern "C" {

void clear_ll(ll_node* list) { quillane::grid::release_list(list); }

void clear_ll_xy(ll_node* list) { quillane::grid::release_list(list); }

void print_ll(ll_node* list) {
  for (const ll_node* entry = list; entry != nullptr; entry = entry->next) {
    quillane::host::print("NodeId = %d, Adrate=%f", entry->node_id, entry->adrate);
  }
  quillane::host::print("\n");
}
}
