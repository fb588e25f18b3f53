// Tie records of many rows made on a worker pool: the rows go in blocks,
// each block with its own room for candidate nodes, handed out to whichever
// thread is free.
#ifndef QUILLANE_CORE_MAP_PARALLEL_RECORDS_H
#define QUILLANE_CORE_MAP_PARALLEL_RECORDS_H

#include "core/map/tie_records.h"
#include "core/parallel/worker_pool.h"

namespace quillane::map {

// Blocks of block_rows rows; block b's candidates go to candidate_nodes +
// b x candidate_room.
struct RecordLayout {
  int block_rows;
  int candidate_room;
};

// About four million squared differences per block (a millisecond or so),
// from 16 to 4096 rows, with room for two candidates per row: far more than
// rows tie with continuous data. A row that does not fit is searched again
// in the replay, so rows that tie too often fall back to the sequential
// search, and the memory stays bounded.
RecordLayout record_layout(int n_nodes, int n_cols);

// Blocks of the layout in `rows` rows.
int layout_blocks(const RecordLayout& layout, int rows);

// Records rows first_row .. first_row + rows - 1 of the search into entries
// 0 .. rows - 1 of `records`, across the pool. Returns false when the
// calling thread found an interrupt pending (see run_blocks), with some
// blocks not recorded.
bool record_blocks(parallel::WorkerPool* pool, const RowSearch& search, int first_row, int rows,
                   const TieRecords& records, int* candidate_nodes, const RecordLayout& layout);

}  // namespace quillane::map

#endif
