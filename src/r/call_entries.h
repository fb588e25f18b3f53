// The front end's .Call entry points. Each takes one named list of settings
// (every field required) and the data, reads R's vectors in place and returns
// a named list of freshly allocated results.
#ifndef QUILLANE_R_CALL_ENTRIES_H
#define QUILLANE_R_CALL_ENTRIES_H

#define R_NO_REMAP
#include <Rinternals.h>

namespace quillane::r {

// Trains a map from a start map (settings fields start_grid, start_weights,
// start_response_weights); `response` is NULL for unsupervised training.
SEXP quillane_train(SEXP settings, SEXP data, SEXP response);

// The same in batch epochs, for complete rows without a response; `batch`
// holds the batch's own settings.
SEXP quillane_train_batch(SEXP settings, SEXP data, SEXP batch);

// Batch training on rows that other processes read (call_batch_sources.cpp):
// a worker's column pass and epoch, the merge of order-free sums, and the
// session's epoch.
SEXP quillane_batch_column_pass(SEXP settings, SEXP data);
SEXP quillane_batch_wide_values(SEXP parts, SEXP bounds);
SEXP quillane_batch_source_sums(SEXP settings, SEXP data);
SEXP quillane_batch_step(SEXP settings, SEXP state, SEXP parts);

// Maps the rows of `data` onto the nodes whose weights are settings$weights,
// with the map's quality measures on them when asked for.
SEXP quillane_map(SEXP settings, SEXP data);

// Mapping rows in other processes (chunks of the session's rows, or
// sources that the workers read themselves): the records of the rows of
// `data`, complete enough that their draws replay without them; and the
// replay of the draws of such records, which gives the nodes of the rows
// with ties.
SEXP quillane_source_records(SEXP settings, SEXP data);
SEXP quillane_replay_draws(SEXP draws);

// The centre and scale of every column of a double matrix.
SEXP quillane_column_scaling(SEXP data);

// The finite range of every column and the missing and infinite cells of
// every row of a double matrix.
SEXP quillane_profile_data(SEXP data);

// The grid of settings$grid (positions, one row per node) on
// settings$topology: every node's neighbour in each direction of the
// topology (NA where no node stands), and the steps along the grid from the
// nodes settings$from to every node (Inf across a gap).
SEXP quillane_grid_neighbours(SEXP settings);
SEXP quillane_grid_distances(SEXP settings);

// NULL when every value in `map`, its attributes included, is plain data
// (code allowed only in the field named code_field) whose names, dimensions
// and dimnames fit it and whose values are stored; else the first value that
// is not, with where it is and what is wrong with it.
SEXP quillane_map_structure(SEXP map, SEXP code_field);

}  // namespace quillane::r

#endif
