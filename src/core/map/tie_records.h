// Tie records: what a row's nearest-node search takes from the distances,
// kept so that its draws can be made later and elsewhere. Which nodes are
// candidates, and how many ties a row has, depend only on the distances; a
// draw only picks the winner among the ties after the last strict
// improvement. So a pass that records, per row, its tie count, the node of
// its last strict improvement, the nodes that tie after it and the final
// reference distance can run on any thread (or in another process), and a
// replay on the calling thread then makes every draw in order, row by row,
// with the same winners, distances, draws and next random number as the
// search itself.
#ifndef QUILLANE_CORE_MAP_TIE_RECORDS_H
#define QUILLANE_CORE_MAP_TIE_RECORDS_H

#include "core/map/distance_kernel.h"
#include "core/map/matrix_rows.h"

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

}  // namespace quillane::map

#endif
