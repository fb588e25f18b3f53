// Tie records that replay without the rows, for rows mapped in another
// process (which read them itself) while this one makes the draws.
//
// The process that holds the rows records them on its worker pool
// (record_blocks_with_missing), records again each row whose candidates did
// not fit its block's room, now with room for all of them
// (record_overflows), and writes what travels (write_rowless_records): for
// every row its node before any draw and its distance, and for the rows with
// ties, the only ones that draw, their ties and candidate nodes. The process
// that makes the draws replays those rows in row order
// (replay_drawing_rows). Nodes, distances, draws and the next random number
// are those of map_rows_with_missing() on the same rows, which for complete
// rows are those of map_rows().
#ifndef QUILLANE_CORE_MAP_ROWLESS_RECORDS_H
#define QUILLANE_CORE_MAP_ROWLESS_RECORDS_H

#include <cstddef>

#include "core/map/threaded_mapping.h"

namespace quillane::map {

// The rows that a recording marked search_again, recorded again: their
// count, their rows in order and their candidate nodes one row after the
// other. The arrays live in the host's transient memory.
struct Overflows {
  int count;
  const int* rows;
  const int* candidate_nodes;
};

// Records again, rows 0 .. n_rows - 1 of `records` being rows 0 .. n_rows -
// 1 of `search`, every row marked search_again, with room for its tie count
// of candidates (never fewer than its candidates), so that no row is left
// to search again. Draws nothing.
Overflows record_overflows(const RowSearch& search, int n_rows, const TieRecords& records);

// How much the rows that draw need: their number and their candidate nodes
// in all.
struct DrawingCounts {
  int rows;
  std::size_t candidate_nodes;
};

// The rows of records without search_again rows that have ties.
DrawingCounts count_drawing_rows(const TieRecords& records, int n_rows);

// What travels, per row: `node`, the 1-based node of its last strict
// improvement (0 for none) and `distance`, sqrt(reference / k) for its k
// observed cells (NaN for a row without any). Per row with ties, in row
// order: `rows` (0-based), `ties`, `candidates`, and `candidate_nodes`
// (0-based, one row after the other).
struct RowlessRecords {
  int* node;
  double* distance;
  int* rows;
  int* ties;
  int* candidates;
  int* candidate_nodes;
};

// Writes the records of rows 0 .. n_rows - 1 of `search`, made by
// record_blocks_with_missing() into `records` and `block_candidates` with
// `layout` and completed by record_overflows(). Returns the first row with
// observed cells that no node qualified for, or -1. Draws nothing.
int write_rowless_records(const RowSearch& search, int n_rows, const TieRecords& records,
                          const int* block_candidates, const RecordLayout& layout,
                          const Overflows& overflows, const RowlessRecords& out);

// Replays `n` rows with ties in row order: nodes[i] is row i's 1-based node
// before its draws and becomes the one it ends on (replay_ties()), with
// `ties[i]` draws and `candidates[i]` candidate nodes taken in turn from
// `candidate_nodes`. With poll_every above 0 it polls the host for an
// interrupt each time the rows and draws since the last poll reach
// poll_every (polls draw nothing).
void replay_drawing_rows(int n, int* nodes, const int* ties, const int* candidates,
                         const int* candidate_nodes, int poll_every);

}  // namespace quillane::map

#endif
