// The front end's entries for mapping rows in the workers of a future plan
// (chunks of the session's rows, or sources the workers read themselves):
// quillane_source_records(settings, data) runs where the rows are and
// records them completely, without drawing, and quillane_replay_draws(draws)
// runs in the session that makes the draws and needs no rows at all.
//
// The source records list: `node` (integer, per row: the node of its last
// strict improvement, NA for a row without any observed cell), `distance`
// (double, per row, NA without a node), `failed_row` (the first row with observed cells that
// no node qualified for, 0 for none), and for the rows with ties, in row
// order: `drawing_rows` (1-based), `ties`, `candidates` and
// `candidate_nodes` (0-based, the rows' candidates one after the other).
//
// The draws list: `nodes` (integer, 1-based: the nodes of the drawing rows
// before their draws), `ties`, `candidates`, `candidate_nodes` (as above,
// of the sources one after the other), `n_nodes` and `then_fail` (whether
// a row that no node qualified for follows them). Returns the nodes the rows
// end on; with `then_fail`, raises "No nearest unit found." once the draws
// are made, as the mapping of all the rows in one call would.
#include <climits>
#include <cstddef>

#include "core/host_services.h"
#include "core/map/mapping.h"
#include "core/map/rowless_records.h"
#include "r/call_entries.h"
#include "r/settings_list.h"
#include "r/tie_recording.h"

namespace quillane::r {
namespace {

const Field draws_fields[] = {
    {"nodes", INTSXP, any_length, false},
    {"ties", INTSXP, any_length, false},
    {"candidates", INTSXP, any_length, false},
    {"candidate_nodes", INTSXP, any_length, false},
    {"n_nodes", INTSXP, 1, false},
    {"then_fail", LGLSXP, 1, false},
};

// Checks draws from other processes against the map, so that the replay
// reads only what is there.
void check_draws(SEXP draws, int n_nodes) {
  const R_xlen_t n = Rf_xlength(field(draws, "nodes"));
  if (Rf_xlength(field(draws, "ties")) != n || Rf_xlength(field(draws, "candidates")) != n) {
    internal_error("the draws must have one tie count and candidate count per row");
  }
  const int* nodes = INTEGER_RO(field(draws, "nodes"));
  const int* ties = INTEGER_RO(field(draws, "ties"));
  const int* candidates = INTEGER_RO(field(draws, "candidates"));
  R_xlen_t total = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    // A row with ties has a node before them: the first candidate of a row
    // is a strict improvement.
    // A search meets each node once, so no row has more ties than nodes.
    const bool fits = nodes[i] >= 1 && nodes[i] <= n_nodes && ties[i] >= 1 &&
                      ties[i] <= n_nodes && candidates[i] >= 0 && candidates[i] <= ties[i];
    if (!fits) internal_error("the draws of row %lld do not fit the map", static_cast<long long>(i + 1));
    total += candidates[i];
  }
  check_candidate_nodes(field(draws, "candidate_nodes"), total, n_nodes, "the draws");
}

}  // namespace

SEXP quillane_source_records(SEXP settings, SEXP data) {
  const RecordedRows recorded = record_data(settings, data);
  const int n_rows = recorded.n_rows;
  const map::Overflows overflows =
      map::record_overflows(recorded.search, n_rows, recorded.records);
  const map::DrawingCounts counts = map::count_drawing_rows(recorded.records, n_rows);
  const std::size_t n = static_cast<std::size_t>(n_rows);

  SEXP items[7];
  items[0] = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n)));
  items[1] = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
  items[2] = PROTECT(Rf_allocVector(INTSXP, 1));
  items[3] = PROTECT(Rf_allocVector(INTSXP, counts.rows));
  items[4] = PROTECT(Rf_allocVector(INTSXP, counts.rows));
  items[5] = PROTECT(Rf_allocVector(INTSXP, counts.rows));
  items[6] = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(counts.candidate_nodes)));
  int* node = INTEGER(items[0]);
  int* drawing_rows = INTEGER(items[3]);
  const int failed = map::write_rowless_records(
      recorded.search, n_rows, recorded.records, recorded.candidate_nodes, recorded.layout,
      overflows,
      map::RowlessRecords{node, REAL(items[1]), drawing_rows, INTEGER(items[4]),
                          INTEGER(items[5]), INTEGER(items[6])});
  // A row without a node has neither node nor distance for R; rows count
  // from 1 there.
  double* distance = REAL(items[1]);
  for (std::size_t r = 0; r < n; ++r) {
    if (node[r] != 0) continue;
    node[r] = NA_INTEGER;
    distance[r] = NA_REAL;
  }
  for (int i = 0; i < counts.rows; ++i) drawing_rows[i] += 1;
  INTEGER(items[2])[0] = failed + 1;
  const char* names[] = {"node",     "distance",   "failed_row",     "drawing_rows",
                         "ties",     "candidates", "candidate_nodes"};
  SEXP list = named_list(names, items, 7);
  UNPROTECT(7);
  return list;
}

SEXP quillane_replay_draws(SEXP draws) {
  check_fields(draws, "the draws", draws_fields, sizeof draws_fields / sizeof draws_fields[0]);
  const int n_nodes = int_field(draws, "n_nodes");
  check_draws(draws, n_nodes);
  SEXP start = field(draws, "nodes");
  const R_xlen_t n = Rf_xlength(start);
  if (n > INT_MAX) internal_error("too many rows with ties to replay at once");
  SEXP nodes = PROTECT(Rf_duplicate(start));
  host::begin_random();
  map::replay_drawing_rows(static_cast<int>(n), INTEGER(nodes), INTEGER_RO(field(draws, "ties")),
                           INTEGER_RO(field(draws, "candidates")),
                           INTEGER_RO(field(draws, "candidate_nodes")),
                           replay_work_per_poll);
  if (flag_field(draws, "then_fail")) host::raise_error_after_draws(map::no_nearest_unit_message);
  host::end_random();
  UNPROTECT(1);
  return nodes;
}

}  // namespace quillane::r
