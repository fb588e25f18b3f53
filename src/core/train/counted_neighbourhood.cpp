#include "core/strict_fp.h"
#include "core/train/counted_neighbourhood.h"

#include <algorithm>
#include <limits>

#include "core/host_services.h"

namespace quillane::train {
namespace {

template <class T>
T* transient_array(std::size_t count) {
  return static_cast<T*>(host::transient_allocate(count * sizeof(T)));
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return a > most - b ? most : a + b;
}

// Entries per chunk of kept neighbourhoods when the map is small.
constexpr int smallest_chunk = 4096;

}  // namespace

void NeighbourhoodCache::build(const grid::PositionIndex* positions,
                               grid::IndexedNeighbours* search, int max_nodes,
                               std::size_t budget_bytes) {
  positions_ = positions;
  search_ = search;
  max_nodes_ = max_nodes;
  budget_bytes_ = budget_bytes;
  allocated_ = false;
}

void NeighbourhoodCache::allocate_slots(int nodes) {
  const std::size_t slots = max_nodes_ > 0 ? static_cast<std::size_t>(max_nodes_) : 0;
  reached_ = transient_array<unsigned>(slots);
  ring_of_ = transient_array<int>(slots);
  entry_of_ = transient_array<int>(slots);
  scratch_ = transient_array<PathCount>(slots);
  kept_ = transient_array<const PathCount*>(slots);
  kept_count_ = transient_array<int>(slots);
  kept_generation_ = transient_array<unsigned>(slots);
  for (std::size_t j = 0; j < slots; ++j) {
    reached_[j] = 0;
    kept_generation_[j] = 0;
  }
  stamp_ = 0;
  generation_ = 0;  // no slot is kept before the first drop starts generation 1

  // A neighbourhood names each live node at most once, so a chunk as large
  // as the map holds any of them (the smoothing phase keeps the node count);
  // within the budget.
  const std::size_t budget_entries = budget_bytes_ / sizeof(PathCount);
  const std::size_t wanted = static_cast<std::size_t>(std::max(nodes, smallest_chunk));
  chunk_entries_ = static_cast<int>(std::min(wanted, budget_entries));
  chunks_allowed_ = chunk_entries_ > 0 ? budget_entries / chunk_entries_ : 0;
  chunks_made_ = 0;
  first_chunk_ = nullptr;
  chunk_ = nullptr;
  chunk_used_ = 0;
  rings_ = -1;  // matches no ring count, so the first request starts afresh
  allocated_ = true;
}

void NeighbourhoodCache::drop() {
  generation_ += 1;
  if (generation_ == 0) {  // wrapped: forget every old neighbourhood
    for (int j = 0; j < max_nodes_; ++j) kept_generation_[j] = 0;
    generation_ = 1;
  }
  chunk_ = first_chunk_;
  chunk_used_ = 0;
}

PathCount* NeighbourhoodCache::keep(int count) {
  if (count > chunk_entries_) return nullptr;
  if (chunk_ != nullptr && chunk_used_ + count <= chunk_entries_) {
    PathCount* room = chunk_->entries + chunk_used_;
    chunk_used_ += count;
    return room;
  }
  Chunk* next = chunk_ != nullptr ? chunk_->next : first_chunk_;
  if (next == nullptr) {
    if (chunks_made_ >= chunks_allowed_) return nullptr;
    next = transient_array<Chunk>(1);
    next->next = nullptr;
    next->entries = transient_array<PathCount>(static_cast<std::size_t>(chunk_entries_));
    if (chunk_ != nullptr) {
      chunk_->next = next;
    } else {
      first_chunk_ = next;
    }
    chunks_made_ += 1;
  }
  chunk_ = next;
  chunk_used_ = count;
  return chunk_->entries;
}

int NeighbourhoodCache::count_paths(int bmu, int rings) {
  stamp_ += 1;
  if (stamp_ == 0) {  // wrapped: forget every old mark
    for (int j = 0; j < max_nodes_; ++j) reached_[j] = 0;
    stamp_ = 1;
  }
  scratch_[0] = PathCount{bmu, 0, 1};
  reached_[bmu] = stamp_;
  ring_of_[bmu] = 0;
  int ring_begin = 0;
  int ring_end = 1;
  // Ring k: every node next to a node of ring k - 1 that no earlier ring
  // reached, with the sum of the path counts of its neighbours in ring k - 1.
  for (int k = 1; k <= rings; ++k) {
    int total = ring_end;
    for (int e = ring_begin; e < ring_end; ++e) {
      const int from = scratch_[e].node;
      const std::uint64_t paths = scratch_[e].paths;
      const int* next = nullptr;
      const int found = search_->all_neighbours(from, next);
      for (int n = 0; n < found; ++n) {
        const int node = next[n];
        if (reached_[node] != stamp_) {
          reached_[node] = stamp_;
          ring_of_[node] = k;
          entry_of_[node] = total;
          scratch_[total++] = PathCount{node, k, paths};
        } else if (ring_of_[node] == k) {
          PathCount& entry = scratch_[entry_of_[node]];
          entry.paths = saturating_sum(entry.paths, paths);
        }
      }
    }
    if (total == ring_end) break;  // an empty ring: every further one is empty
    ring_begin = ring_end;
    ring_end = total;
  }
  return ring_end;
}

CountedNeighbourhood NeighbourhoodCache::neighbourhood(int bmu, int rings, int nodes) {
  if (!allocated_) allocate_slots(nodes);
  if (rings != rings_ || nodes != nodes_ || positions_->version() != version_) {
    drop();
    rings_ = rings;
    nodes_ = nodes;
    version_ = positions_->version();
  }
  if (kept_generation_[bmu] == generation_) return {kept_[bmu], kept_count_[bmu]};
  const int count = count_paths(bmu, rings);
  PathCount* kept = keep(count);
  if (kept == nullptr) return {scratch_, count};
  std::copy(scratch_, scratch_ + count, kept);
  kept_[bmu] = kept;
  kept_count_[bmu] = count;
  kept_generation_[bmu] = generation_;
  return {kept, count};
}

}  // namespace quillane::train
