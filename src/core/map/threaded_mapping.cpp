#include "core/strict_fp.h"
#include "core/map/threaded_mapping.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/host_services.h"
#include "core/map/mapping.h"
#include "core/map/nearest_node.h"
#include "core/parallel/ordered_blocks.h"
#include "core/transient_memory.h"

namespace quillane::map {
namespace {

// At a tie: counts it and notes its node; the best node stays the last
// strict improvement. At an improvement the row's notes so far are dropped.
struct RecordTies {
  CandidateBuffer& buffer;
  int row_start;
  int ties = 0;
  bool overflow = false;

  void on_improvement(int /*node*/) { buffer.used = row_start; }
  bool on_tie(int node, int /*ties*/) {
    ties += 1;
    if (buffer.used < buffer.capacity) {
      buffer.nodes[buffer.used++] = node;
    } else {
      overflow = true;
    }
    return false;
  }
};

// Records one row. With `allow_missing`, a row with missing cells is
// compared on its observed columns, as map_rows_with_missing() compares it,
// and a row without any observed cell gets no node and no ties.
void record_row(const RowSearch& search, BlockKernel block, bool allow_missing, int row,
                const TieRecords& records, int entry, CandidateBuffer& buffer) {
  const double* x = search.data.values + row;
  const int observed =
      allow_missing ? observed_columns(search.data, row, search.n_cols) : search.n_cols;
  TieBandScan scan;
  RecordTies notes{buffer, buffer.used};
  double sums[block_nodes];
  const bool comparable = observed > 0 || search.n_cols == 0;
  for (int j = 0; comparable && j < search.n_nodes; j += block_nodes) {
    const int width = search.n_nodes - j < block_nodes ? search.n_nodes - j : block_nodes;
    if (observed == search.n_cols) {
      const double bound = block(x, search.data.ld, search.weights.values + j, search.weights.ld,
                                 width, search.n_cols, search.scale, sums);
      scan_block(scan, sums, width, j, bound, notes);
    } else {
      for (int k = 0; k < width; ++k) {
        sums[k] = observed_squared_distance(search.data, row, search.weights, j + k,
                                            search.n_cols, search.scale);
      }
      scan_nodes(scan, sums, width, j, notes);
    }
  }
  records.last_improvement[entry] = scan.node;
  records.ties[entry] = notes.ties;
  records.reference[entry] = scan.reference;
  if (notes.overflow) {
    // An overflow drops every note of the row, and no later row of the
    // buffer can have notes before the row's own start.
    buffer.used = notes.row_start;
    records.candidates[entry] = search_again;
  } else {
    records.candidates[entry] = scan.ties;
  }
}

void record_rows_of(const RowSearch& search, bool allow_missing, int begin, int end,
                    const TieRecords& records, CandidateBuffer& buffer) {
  // (x - w) x 1.0 is x - w to the bit, so the unit scale skips the product.
  const BlockKernel block = block_kernel(search.kernel, search.scale != 1.0);
  for (int r = begin; r < end; ++r) {
    record_row(search, block, allow_missing, r, records, r - begin, buffer);
  }
}

// Rows recorded block by block across a pool, each block into its own
// entries and room for candidate nodes.
struct RecordPass {
  const RowSearch* search;
  bool allow_missing;
  int first_row;
  int rows;
  TieRecords records;
  int* candidate_nodes;
  RecordLayout layout;
};

void record_pass_block(void* context, int block, int /*part*/) {
  const RecordPass& b = *static_cast<const RecordPass*>(context);
  const int offset = block * b.layout.block_rows;
  const int end = b.rows - offset < b.layout.block_rows ? b.rows : offset + b.layout.block_rows;
  CandidateBuffer buffer{
      b.candidate_nodes + static_cast<std::size_t>(block) * b.layout.candidate_room,
      b.layout.candidate_room, 0};
  record_rows_of(*b.search, b.allow_missing, b.first_row + offset, b.first_row + end,
                 b.records.from(offset), buffer);
}

// Blocks of rows recorded into a ring of slots and replayed in row order.
struct Mapping {
  RowSearch search;
  RecordLayout layout;
  int n_rows;
  TieRecords records;    // block_rows entries per slot
  int* candidate_nodes;  // candidate_room per slot
  RowOutputs out;
};

int block_end(const Mapping& m, int begin) {
  return m.n_rows - begin < m.layout.block_rows ? m.n_rows : begin + m.layout.block_rows;
}

void record_block(void* context, int block, int slot, int /*part*/) {
  const Mapping& m = *static_cast<const Mapping*>(context);
  const int begin = block * m.layout.block_rows;
  CandidateBuffer buffer{
      m.candidate_nodes + static_cast<std::size_t>(slot) * m.layout.candidate_room,
      m.layout.candidate_room, 0};
  record_rows_of(m.search, false, begin, block_end(m, begin),
                 m.records.from(slot * m.layout.block_rows), buffer);
}

// False at a row that no node qualifies for, which ends the mapping.
bool replay_block(void* context, int block, int slot) {
  const Mapping& m = *static_cast<const Mapping*>(context);
  const int begin = block * m.layout.block_rows;
  return replay_rows(m.search, begin, block_end(m, begin),
                     m.records.from(slot * m.layout.block_rows),
                     m.candidate_nodes + static_cast<std::size_t>(slot) * m.layout.candidate_room,
                     m.out, /*poll_every=*/0) < 0;  // the blocks' own polls suffice
}

}  // namespace

void record_rows(const RowSearch& search, int begin, int end, const TieRecords& records,
                 CandidateBuffer& buffer) {
  record_rows_of(search, false, begin, end, records, buffer);
}

void record_rows_with_missing(const RowSearch& search, int begin, int end,
                              const TieRecords& records, CandidateBuffer& buffer) {
  record_rows_of(search, true, begin, end, records, buffer);
}

int replay_ties(int last_improvement, int ties, int candidates, const int* candidate_nodes) {
  // The ties before the last improvement draw and lose their effect at the
  // improvement; the ones after it draw with their tie counts.
  for (int k = candidates; k < ties; ++k) host::uniform();
  int node = last_improvement;
  for (int k = 1; k <= candidates; ++k) {
    if (tie_takes_over(k, host::uniform())) node = candidate_nodes[k - 1];
  }
  return node;
}

int replay_rows(const RowSearch& search, int begin, int end, const TieRecords& records,
                const int* candidate_nodes, const RowOutputs& out, int poll_every) {
  const double columns = static_cast<double>(search.n_cols);
  // Work since the last poll: one per row and one per draw, so that a long
  // run of tied rows polls as often as one of plain rows.
  std::int64_t work = 0;
  for (int r = begin; r < end; ++r) {
    const int entry = r - begin;
    int node;
    double reference;
    const int candidates = records.candidates[entry];
    if (poll_every > 0) {
      work += 1 + (candidates == search_again ? search.n_nodes : records.ties[entry]);
      if (work >= poll_every) {
        host::check_interrupt();
        work = 0;
      }
    }
    if (candidates == search_again) {
      const NearestNode nearest = find_nearest_node(search.data, r, search.weights,
                                                    search.n_nodes, search.n_cols, search.scale,
                                                    search.kernel);
      node = nearest.node;
      reference = nearest.reference;
    } else {
      node = replay_ties(records.last_improvement[entry], records.ties[entry], candidates,
                         candidate_nodes);
      candidate_nodes += candidates;
      reference = records.reference[entry];
    }
    out.row_dist[r] = std::sqrt(reference / columns);
    out.row_node[r] = static_cast<double>(node + 1);
    if (node < 0) return r;
    out.hits[node] += 1.0;
  }
  return -1;
}

RecordLayout record_layout(int n_nodes, int n_cols) {
  const double per_row = static_cast<double>(n_nodes) * static_cast<double>(n_cols) + 1.0;
  const double rows = static_cast<double>(1 << 22) / per_row;
  const int block_rows = rows < 16.0 ? 16 : rows > 4096.0 ? 4096 : static_cast<int>(rows);
  return RecordLayout{block_rows, 2 * block_rows + 64};
}

int layout_blocks(const RecordLayout& layout, int rows) {
  return (rows + layout.block_rows - 1) / layout.block_rows;
}

bool record_blocks(parallel::WorkerPool* pool, const RowSearch& search, int first_row, int rows,
                   const TieRecords& records, int* candidate_nodes, const RecordLayout& layout) {
  RecordPass pass{&search, false, first_row, rows, records, candidate_nodes, layout};
  return parallel::run_blocks(pool, layout_blocks(layout, rows), &record_pass_block, &pass);
}

bool record_blocks_with_missing(parallel::WorkerPool* pool, const RowSearch& search,
                                int first_row, int rows, const TieRecords& records,
                                int* candidate_nodes, const RecordLayout& layout) {
  RecordPass pass{&search, true, first_row, rows, records, candidate_nodes, layout};
  return parallel::run_blocks(pool, layout_blocks(layout, rows), &record_pass_block, &pass);
}

void map_rows_threaded(int n_rows, int n_nodes, int n_cols, const double* data,
                       const double* weights, double* row_node, double* row_dist, double* hits,
                       DistanceKernel kernel, int poll_every, int threads) {
  const double work = static_cast<double>(n_rows) * n_nodes * (n_cols > 0 ? n_cols : 1);
  if (threads <= 1 || work < least_threaded_work) {
    map_rows(n_rows, n_nodes, n_cols, data, weights, row_node, row_dist, hits, kernel,
             poll_every);
    return;
  }
  Mapping m{};
  m.search = RowSearch{{data, n_rows}, {weights, n_nodes}, n_nodes, n_cols, 1.0,
                       usable_kernel(kernel)};
  m.layout = record_layout(n_nodes, n_cols);
  m.n_rows = n_rows;
  m.out = RowOutputs{row_node, row_dist, hits};
  const int blocks = layout_blocks(m.layout, n_rows);
  // Sixteen blocks in flight per thread let the others run on while one is
  // held back.
  const long long wanted_slots = 16LL * threads;
  const int slots = wanted_slots < blocks ? static_cast<int>(wanted_slots) : blocks;
  const std::size_t entries = static_cast<std::size_t>(slots) * m.layout.block_rows;
  m.records =
      TieRecords{host::transient_array<int>(entries), host::transient_array<int>(entries),
                 host::transient_array<int>(entries), host::transient_array<double>(entries)};
  m.candidate_nodes =
      host::transient_array<int>(static_cast<std::size_t>(slots) * m.layout.candidate_room);

  parallel::WorkerPool* pool = parallel::start_pool(threads);
  const parallel::OrderedEnding ending = parallel::run_ordered_blocks(
      pool, parallel::OrderedBlocks{blocks, slots, &record_block, &replay_block, &m});
  parallel::stop_pool(pool);
  // Both leave the call.
  if (ending == parallel::OrderedEnding::interrupted) host::check_interrupt();
  if (ending == parallel::OrderedEnding::stopped) {
    host::raise_error_after_draws(no_nearest_unit_message);
  }
}

}  // namespace quillane::map
