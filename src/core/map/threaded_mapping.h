// Mapping data rows onto a trained map on several threads, with the results
// of map_rows to the bit: the same nodes, distances and hits, the same
// draws in the same order, and so the same next random number.
//
// It rests on tie records: what a row's nearest-node search takes from the
// distances, kept so that its draws can be made later and elsewhere. Which
// nodes are candidates, and how many ties a row has, depend only on the
// distances; a draw only picks the winner among the ties after the last
// strict improvement. So a pass that records, per row, its tie count, the
// node of its last strict improvement, the nodes that tie after it and the
// final reference distance can run on any thread (or in another process),
// and a replay on the calling thread then makes every draw in order, row by
// row, with the same winners, distances, draws and next random number as
// the search itself. The threads record the rows block by block, and the
// calling thread replays the blocks in row order as they come
// (ordered_blocks.h). Only the calling thread calls the host.
#ifndef QUILLANE_CORE_MAP_THREADED_MAPPING_H
#define QUILLANE_CORE_MAP_THREADED_MAPPING_H

#include "core/map/distance_kernel.h"
#include "core/parallel/worker_pool.h"

namespace quillane::map {

// The searches of the rows of `data`: nodes 0 .. n_nodes - 1 of `weights`,
// differences times `scale`, the distances by `kernel` (which must be
// available on this CPU).
struct RowSearch {
  MatrixRows data;
  MatrixRows weights;
  int n_nodes;
  int n_cols;
  double scale;
  DistanceKernel kernel;
};

// A record's candidate count for a row whose candidate nodes did not fit:
// the replay searches that row again.
inline constexpr int search_again = -1;

// The records of consecutive rows, one entry of each array per row.
struct TieRecords {
  int* last_improvement;  // the node of the last strict improvement, -1 for none
  int* ties;              // all the row's ties: the draws it makes
  int* candidates;        // ties after the last improvement, or search_again
  double* reference;      // the final reference distance

  TieRecords from(int offset) const {
    return TieRecords{last_improvement + offset, ties + offset, candidates + offset,
                      reference + offset};
  }
};

// Room for the nodes of the ties after each row's last improvement, row
// after row: `used` of `capacity` entries are taken.
struct CandidateBuffer {
  int* nodes;
  int capacity;
  int used;
};

// Records rows begin .. end - 1 of the search into entries 0 .. end - begin
// - 1 of `records`, and their candidate nodes into `buffer` in row order. A
// row whose candidates do not fit in what is left is marked search_again and
// takes none. Draws nothing and calls no host service, so any thread may run
// it.
void record_rows(const RowSearch& search, int begin, int end, const TieRecords& records,
                 CandidateBuffer& buffer);

// record_rows for rows that may have missing (NaN) cells: a row with missing
// cells is recorded on its observed columns, with the candidates and ties
// that map_rows_with_missing() finds for it, and a row without any observed
// cell gets no node (last_improvement -1), no ties and an infinite reference.
void record_rows_with_missing(const RowSearch& search, int begin, int end,
                              const TieRecords& records, CandidateBuffer& buffer);

// The node a recorded row ends on: makes the row's draws from the host's
// stream in order (one per tie, those before the last improvement first) and
// returns the last of its `candidates` candidate nodes that takes over, or
// `last_improvement` when it has none.
int replay_ties(int last_improvement, int ties, int candidates, const int* candidate_nodes);

// What the mapping writes for row r: row_node[r] (the 1-based node, 0 for
// none), row_dist[r] = sqrt(reference / n_cols), and one more hit of the
// node.
struct RowOutputs {
  double* row_node;
  double* row_dist;
  double* hits;
};

// Replays rows begin .. end - 1 from entries 0 .. end - begin - 1 of
// `records`, whose candidate nodes follow each other from `candidate_nodes`:
// makes each row's draws from the host's stream in order, searches a row
// marked search_again anew (drawing as the search draws), and writes the
// outputs. Returns the first row that no node qualified for, once its node
// and distance are written (and before its hit and any later row), or -1.
// With poll_every above 0 it polls the host for an interrupt each time the
// rows and draws since the last poll reach poll_every (polls draw nothing);
// a record's tie count is at most n_nodes, as the search makes it.
int replay_rows(const RowSearch& search, int begin, int end, const TieRecords& records,
                const int* candidate_nodes, const RowOutputs& out, int poll_every);

// Tie records of many rows made on a worker pool: the rows go in blocks of
// block_rows rows, each block with its own room for candidate nodes, handed
// out to whichever thread is free; block b's candidates go to candidate_nodes +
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

// record_blocks with record_rows_with_missing.
bool record_blocks_with_missing(parallel::WorkerPool* pool, const RowSearch& search,
                                int first_row, int rows, const TieRecords& records,
                                int* candidate_nodes, const RecordLayout& layout);

// map_rows(n_rows, n_nodes, n_cols, data, weights, row_node, row_dist, hits,
// kernel, poll_every) on up to `threads` threads. With one thread, or too
// little work for more to pay, it is map_rows itself. Otherwise the calling
// thread polls for an interrupt between the blocks it records, and on one
// stops the workers before it leaves; the rows replayed by then are
// complete, later ones untouched. A row that no node qualifies for
// raises as in map_rows, once the workers have stopped.
void map_rows_threaded(int n_rows, int n_nodes, int n_cols, const double* data,
                       const double* weights, double* row_node, double* row_dist, double* hits,
                       DistanceKernel kernel, int poll_every, int threads);

// Squared differences (rows x nodes x columns) below which the threaded
// mapping stays on the calling thread: starting threads would cost more than
// they could save.
inline constexpr double least_threaded_work = 1 << 22;

}  // namespace quillane::map

#endif
