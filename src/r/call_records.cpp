// The front end's entries for mapping in chunks across processes:
// quillane_tie_records(settings, data) records the rows' ties without
// drawing, and quillane_replay_records(settings, data, records) makes the
// draws of records in row order and gives what quillane_map gives. Records
// of consecutive chunks, concatenated field by field, replay as the records
// of the whole; the result is that of one quillane_map call on all rows.
//
// The records list: `last_improvement`, `ties` and `candidates` (integer,
// one per row; candidates -1 for a row to search again), `candidate_nodes`
// (integer, the candidates of the rows one after the other) and `reference`
// (double, one per row). Nodes are 0-based.
#include <cstddef>
#include <cstring>

#include "core/host_services.h"
#include "core/map/mapping.h"
#include "core/map/threaded_mapping.h"
#include "core/transient_memory.h"
#include "r/call_entries.h"
#include "r/mapping_result.h"
#include "r/settings_list.h"
#include "r/scaled_data.h"
#include "r/tie_recording.h"

namespace quillane::r {
namespace {

const Field records_list_fields[] = {
    {"last_improvement", INTSXP, any_length, false},
    {"ties", INTSXP, any_length, false},
    {"candidates", INTSXP, any_length, false},
    {"candidate_nodes", INTSXP, any_length, false},
    {"reference", REALSXP, any_length, false},
};

SEXP integer_vector(const int* values, std::size_t n) {
  SEXP out = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n));
  if (n > 0) std::memcpy(INTEGER(out), values, n * sizeof(int));
  return out;
}

// The records of the rows, with each block's candidates moved together.
SEXP records_list(const map::TieRecords& records, int n_rows, const int* candidate_nodes,
                  const map::RecordLayout& layout) {
  std::size_t total = 0;
  for (int r = 0; r < n_rows; ++r) {
    if (records.candidates[r] > 0) total += static_cast<std::size_t>(records.candidates[r]);
  }
  const std::size_t rows = static_cast<std::size_t>(n_rows);
  SEXP items[5];
  items[0] = PROTECT(integer_vector(records.last_improvement, rows));
  items[1] = PROTECT(integer_vector(records.ties, rows));
  items[2] = PROTECT(integer_vector(records.candidates, rows));
  items[3] = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(total)));
  int* to = INTEGER(items[3]);
  for (int b = 0; b < map::layout_blocks(layout, n_rows); ++b) {
    const int* from = candidate_nodes + static_cast<std::size_t>(b) * layout.candidate_room;
    const int end = n_rows - b * layout.block_rows < layout.block_rows
                        ? n_rows
                        : (b + 1) * layout.block_rows;
    for (int r = b * layout.block_rows; r < end; ++r) {
      for (int k = 0; k < records.candidates[r]; ++k) *to++ = *from++;
    }
  }
  items[4] = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(rows)));
  if (rows > 0) std::memcpy(REAL(items[4]), records.reference, rows * sizeof(double));
  const char* names[] = {"last_improvement", "ties", "candidates", "candidate_nodes",
                         "reference"};
  SEXP list = named_list(names, items, 5);
  UNPROTECT(5);
  return list;
}

// Checks records from another process against the rows and the map, so
// that the replay reads only what is there; returns whether any row is to
// be searched again.
bool check_records(SEXP records, int n_rows, int n_nodes) {
  check_fields(records, "the tie records", records_list_fields,
               sizeof records_list_fields / sizeof records_list_fields[0]);
  const char* per_row[] = {"last_improvement", "ties", "candidates", "reference"};
  for (const char* name : per_row) {
    if (Rf_xlength(field(records, name)) != n_rows) {
      internal_error("field `%s` of the tie records must have one value per row", name);
    }
  }
  const int* improvement = INTEGER_RO(field(records, "last_improvement"));
  const int* ties = INTEGER_RO(field(records, "ties"));
  const int* candidates = INTEGER_RO(field(records, "candidates"));
  SEXP nodes = field(records, "candidate_nodes");
  R_xlen_t total = 0;
  bool search_again = false;
  for (int r = 0; r < n_rows; ++r) {
    search_again = search_again || candidates[r] == map::search_again;
    // A search meets each node once, so no row has more ties than nodes.
    const bool fits = improvement[r] >= -1 && improvement[r] < n_nodes && ties[r] >= 0 &&
                      ties[r] <= n_nodes && candidates[r] >= map::search_again &&
                      candidates[r] <= ties[r];
    if (!fits) internal_error("the tie records of row %d do not fit the map", r + 1);
    if (candidates[r] > 0) total += candidates[r];
  }
  check_candidate_nodes(nodes, total, n_nodes, "the tie records");
  return search_again;
}

}  // namespace

SEXP quillane_tie_records(SEXP settings, SEXP data) {
  const RecordedRows recorded = record_data(settings, data, false);
  return records_list(recorded.records, recorded.n_rows, recorded.candidate_nodes,
                      recorded.layout);
}

SEXP quillane_replay_records(SEXP settings, SEXP data, SEXP records) {
  const RecordSettings c = check_record_settings(settings, data);
  const bool search_again = check_records(records, c.x.rows, c.w.rows);
  // Only rows to search again read the data, and only then is it scaled.
  const double* rows = search_again ? scaled_data(settings, data, c.x) : REAL_RO(data);
  const map::RowSearch search = row_search(rows, c);
  // The replay only reads the records.
  const map::TieRecords view{const_cast<int*>(INTEGER_RO(field(records, "last_improvement"))),
                             const_cast<int*>(INTEGER_RO(field(records, "ties"))),
                             const_cast<int*>(INTEGER_RO(field(records, "candidates"))),
                             const_cast<double*>(REAL_RO(field(records, "reference")))};
  const int* candidate_nodes = INTEGER_RO(field(records, "candidate_nodes"));

  SEXP node = PROTECT(Rf_allocVector(REALSXP, c.x.rows));
  SEXP distance = PROTECT(Rf_allocVector(REALSXP, c.x.rows));
  auto* hits = host::transient_array<double>(static_cast<std::size_t>(c.w.rows));
  for (int j = 0; j < c.w.rows; ++j) hits[j] = 0.0;
  host::begin_random();
  const int failed = map::replay_rows(search, 0, c.x.rows, view, candidate_nodes,
                                      map::RowOutputs{REAL(node), REAL(distance), hits},
                                      replay_work_per_poll);
  if (failed >= 0) host::raise_error_after_draws(map::no_nearest_unit_message);
  host::end_random();

  SEXP items[3];
  items[0] = PROTECT(Rf_coerceVector(node, INTSXP));
  items[1] = distance;
  items[2] = R_NilValue;
  const char* names[] = {"node", "distance", "quality"};
  SEXP result = named_list(names, items, 3);
  UNPROTECT(3);
  return result;
}

}  // namespace quillane::r
