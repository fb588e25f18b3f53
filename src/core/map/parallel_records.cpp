/*
 * Splits a range of rows into blocks and has a pool record their ties, each block writing to its
 * own record entries and candidate room. Because no two blocks share output, they can run in any
 * order without locks. The layout passed in must be the one the arrays were sized with.
 */
#include "core/strict_fp.h"
#include "core/map/parallel_records.h"

#include <cstddef>

#include "core/parallel/block_dispatch.h"

namespace quillane::map {
namespace {

struct Blocks {
  const RowSearch* search;
  int first_row;
  int rows;
  TieRecords records;
  int* candidate_nodes;
  RecordLayout layout;
};

void record_block(void* context, int block, int /*part*/) {
  const Blocks& b = *static_cast<const Blocks*>(context);
  const int offset = block * b.layout.block_rows;
  const int end = b.rows - offset < b.layout.block_rows ? b.rows : offset + b.layout.block_rows;
  CandidateBuffer buffer{
      b.candidate_nodes + static_cast<std::size_t>(block) * b.layout.candidate_room,
      b.layout.candidate_room, 0};
  record_rows(*b.search, b.first_row + offset, b.first_row + end, b.records.from(offset), buffer);
}

}  // namespace

RecordLayout record_layout(int n_nodes, int n_cols) {
  const double per_row = static_cast<double>(n_nodes) * static_cast<double>(n_cols) + 1.0;
  // For 400 nodes and 50 columns, 4194304 / 20001 gives 209 rows and room for 482 candidates. The
  // 1.0 added above keeps the divisor nonzero when there are no nodes or columns.
  const double rows = static_cast<double>(1 << 22) / per_row;
  const int block_rows = rows < 16.0 ? 16 : rows > 4096.0 ? 4096 : static_cast<int>(rows);
  return RecordLayout{block_rows, 2 * block_rows + 64};
}

int layout_blocks(const RecordLayout& layout, int rows) {
  return (rows + layout.block_rows - 1) / layout.block_rows;
}

bool record_blocks(parallel::WorkerPool* pool, const RowSearch& search, int first_row, int rows,
                   const TieRecords& records, int* candidate_nodes, const RecordLayout& layout) {
  Blocks blocks{&search, first_row, rows, records, candidate_nodes, layout};
  return parallel::run_blocks(pool, layout_blocks(layout, rows), &record_block, &blocks);
}

}  // namespace quillane::map
