// The settings of the entries that record rows' ties in one process and
// replay their draws in another: the map's weights on the columns the
// distances use, the centre and scale of the data, and the threads.
#ifndef QUILLANE_R_RECORD_SETTINGS_H
#define QUILLANE_R_RECORD_SETTINGS_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "core/map/threaded_mapping.h"
#include "r/settings_list.h"

namespace quillane::r {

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

}  // namespace quillane::r

#endif
