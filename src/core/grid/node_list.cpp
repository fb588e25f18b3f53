#include "core/grid/node_list.h"

#include "core/host_services.h"

namespace quillane::grid {

ll_node* new_entry(int node_id, double adrate, ll_node* next) {
  auto* entry = static_cast<ll_node*>(host::allocate(sizeof(ll_node)));
  if (entry != nullptr) {
    entry->node_id = node_id;
    entry->adrate = adrate;
    entry->next = next;
  }
  return entry;
}

void release_list(ll_node* list) {
  while (list != nullptr) {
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
