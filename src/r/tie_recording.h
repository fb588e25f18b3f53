// What the entry that records rows' ties in one process, and the one that
// replays their draws in another, share: their settings (the map's weights on the columns
// the distances use, the centre and scale of the data, and the threads),
// the recording of the data's rows on a pool of threads, the check of the
// candidate nodes that come back from another process, and how often a
// replay polls for an interrupt.
#ifndef QUILLANE_R_TIE_RECORDING_H
#define QUILLANE_R_TIE_RECORDING_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "core/map/threaded_mapping.h"
#include "r/settings_list.h"

namespace quillane::r {

// Rows and draws between two interrupt polls of a replay: about a
// millisecond of draws.
inline constexpr int replay_work_per_poll = 1 << 16;

// The settings checked, and the map's weights against the data.
struct RecordSettings {
  MatrixShape x;
  MatrixShape w;
  SEXP weights;
};

// Checks the settings list (fields `weights`, `center`, `scale`, `threads`)
// and that the data have the map's columns.
RecordSettings check_record_settings(SEXP settings, SEXP data);

// The searches of `rows` (the data on the map's scale) on the map.
map::RowSearch row_search(const double* rows, const RecordSettings& c);

// The rows of a data matrix recorded without draws: their search, the
// layout of the blocks, the records of every row and the candidate nodes of
// each block, all in transient memory.
struct RecordedRows {
  int n_rows;
  map::RowSearch search;
  map::RecordLayout layout;
  map::TieRecords records;
  int* candidate_nodes;
};

// Checks the settings, scales `data` and records every row on the
// settings' threads, rows with missing cells on their observed columns
// (record_blocks_with_missing). An interrupt leaves the call once the
// threads have stopped.
RecordedRows record_data(SEXP settings, SEXP data);

// Checks that `nodes`, candidate nodes from another process, are `total`
// nodes of a map of `n_nodes`; `what` names their list in errors.
void check_candidate_nodes(SEXP nodes, R_xlen_t total, int n_nodes, const char* what);

}  // namespace quillane::r

#endif
