#include "core/strict_fp.h"
#include "core/grid/position_index.h"

#include <cstdint>
#include <limits>

#include "core/host_services.h"
#include "core/ieee_bits.h"
#include "core/transient_memory.h"

namespace quillane::grid {
namespace {

constexpr unsigned smallest_table = 64;

using numeric::is_nan;

std::uint64_t bits_of(double v) {
  if (v == 0.0) v = 0.0;  // -0.0 and +0.0 are one position, so they hash alike
  return numeric::bits_of(v);
}

// The index runs inside a training call, with draws made: the generator's
// state is stored before the call is left.
[[noreturn]] void broken_index() { host::raise_error_after_draws(broken_index_message); }

}  // namespace

void PositionIndex::build(const double* node_pos, int nodes, int max_nodes) {
  node_pos_ = node_pos;
  max_nodes_ = max_nodes;
  slots_ = 0;
  next_same_ = nullptr;
  filed_x_ = nullptr;
  filed_y_ = nullptr;
  if (nodes > 0) grow_slots(nodes);
  unsigned size = smallest_table;
  while (size < 2u * static_cast<unsigned>(nodes > 0 ? nodes : 0)) size *= 2;
  table_ = host::transient_array<Entry>(size);
  mask_ = size - 1;
  positions_ = 0;
  version_ = 1;
  for (unsigned at = 0; at < size; ++at) table_[at].node = -1;
  for (int j = 0; j < nodes; ++j) file(j);
}

// Lattice coordinates differ in their high bits only (the low mantissa bits
// are zero), so the two words are folded together and then mixed until
// every bit of the result depends on every input bit.
unsigned PositionIndex::home(double x, double y) const {
  const std::uint64_t by = bits_of(y);
  std::uint64_t h = bits_of(x) ^ ((by << 32) | (by >> 32));
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<unsigned>(h) & mask_;
}

// The table is never more than half full, so a probe run that passes every
// entry means the index is broken.
unsigned PositionIndex::find_entry(double x, double y) const {
  unsigned at = home(x, y);
  for (unsigned probes = 0; probes <= mask_; ++probes) {
    if (table_[at].node < 0 || (table_[at].x == x && table_[at].y == y)) return at;
    at = (at + 1) & mask_;
  }
  broken_index();
}

int PositionIndex::first_at(double x, double y) const {
  if (is_nan(x) || is_nan(y)) return -1;
  return table_[find_entry(x, y)].node;
}

int PositionIndex::nodes_at(double x, double y, int* out, int room) const {
  int count = 0;
  for (int node = first_at(x, y); node >= 0; node = next_same_[node]) {
    if (count >= room) broken_index();
    out[count++] = node;
  }
  return count;
}

void PositionIndex::grow_table() {
  const Entry* old = table_;
  const unsigned old_size = mask_ + 1;
  const unsigned size = old_size * 2;
  table_ = host::transient_array<Entry>(size);
  mask_ = size - 1;
  for (unsigned at = 0; at < size; ++at) table_[at].node = -1;
  for (unsigned at = 0; at < old_size; ++at) {
    if (old[at].node >= 0) table_[find_entry(old[at].x, old[at].y)] = old[at];
  }
}

void PositionIndex::grow_slots(int needed) {
  const int had = slots_;
  const int slots = host::grown_slot_count(needed, had, max_nodes_);
  const std::size_t kept = static_cast<std::size_t>(had);
  const std::size_t room = static_cast<std::size_t>(slots);
  const double none = std::numeric_limits<double>::quiet_NaN();
  next_same_ = host::regrown_transient_array(next_same_, kept, room, -1);
  filed_x_ = host::regrown_transient_array(filed_x_, kept, room, none);
  filed_y_ = host::regrown_transient_array(filed_y_, kept, room, none);
  slots_ = slots;
}

void PositionIndex::file(int node) {
  if (node >= slots_) grow_slots(node + 1);
  const double x = node_pos_[node];
  const double y = node_pos_[node + max_nodes_];
  if (is_nan(x) || is_nan(y)) return;
  if (2u * static_cast<unsigned>(positions_ + 1) > mask_ + 1) grow_table();
  Entry& entry = table_[find_entry(x, y)];
  if (entry.node < 0) {
    entry.x = x;
    entry.y = y;
    next_same_[node] = -1;
    positions_ += 1;
  } else {
    next_same_[node] = entry.node;
  }
  entry.node = node;
  filed_x_[node] = x;
  filed_y_[node] = y;
  version_ += 1;
}

// Backward-shift deletion: later entries of the probe run move up into the
// hole unless their home lies after it, so no run is ever broken.
void PositionIndex::erase_entry(unsigned at) {
  unsigned hole = at;
  unsigned steps = 0;
  for (unsigned j = (at + 1) & mask_; table_[j].node >= 0; j = (j + 1) & mask_) {
    if (++steps > mask_) broken_index();
    const unsigned h = home(table_[j].x, table_[j].y);
    if (((j - h) & mask_) >= ((j - hole) & mask_)) {
      table_[hole] = table_[j];
      hole = j;
    }
  }
  table_[hole].node = -1;
  positions_ -= 1;
}

void PositionIndex::unfile(int node) {
  if (node >= slots_) return;  // never filed
  const double x = filed_x_[node];
  if (is_nan(x)) return;
  const unsigned at = find_entry(x, filed_y_[node]);
  Entry& entry = table_[at];
  if (entry.node == node) {
    if (next_same_[node] < 0) {
      erase_entry(at);
    } else {
      entry.node = next_same_[node];
    }
  } else {
    // The node is filed here, so the chain reaches it within the slot count.
    int before = entry.node;
    for (int steps = 0; before >= 0 && next_same_[before] != node; ++steps) {
      if (steps >= slots_) broken_index();
      before = next_same_[before];
    }
    if (before < 0) broken_index();
    next_same_[before] = next_same_[node];
  }
  next_same_[node] = -1;
  filed_x_[node] = std::numeric_limits<double>::quiet_NaN();
  filed_y_[node] = std::numeric_limits<double>::quiet_NaN();
  version_ += 1;
}

void PositionIndex::node_moved(int from, int to) {
  unfile(to);
  unfile(from);
  file(to);
}

}  // namespace quillane::grid
