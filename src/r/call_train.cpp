// The front end's training entry: quillane_train(settings, data, response).
//
// `data` is on the data's own scale; with a centre and a scale in the
// settings it is scaled into transient memory, else read in place, as is
// `response`. The node matrices live in R's
// transient memory at their full capacity for the call, and the results come
// back as freshly allocated vectors sized to the live nodes, with every error
// on the plain (unscaled-distance) scale, together with the mapping of the
// training rows onto the trained map and its quality on them.
//
// Besides the run's parameters, the settings carry the trainer's options as
// the front end sets them: the growth cap (`growth_cap`, six nodes below the
// `capacity`, so that the capacity error cannot arise), rows with missing
// cells trained on their observed columns (`allow_missing`), the pruning
// (`prune`), the floor under the smoothing radius (`final_radius`), the
// weight of the data against the response in the choice of a supervised
// winner (`supervision_weight`), and the progress report (`report`). On up
// to `threads` threads, training splits its nearest-node searches once the
// map is large enough (`min_nodes_to_split`, NULL for the library's own
// threshold) and computes the searches of the next `lookahead` samples in
// batches from `min_nodes_to_look_ahead` nodes on; the mapping and its
// quality run on as many threads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/host_services.h"
#include "core/transient_memory.h"
#include "core/map/distance_kernel.h"
#include "core/train/training_run.h"
#include "r/call_entries.h"
#include "r/mapping_result.h"
#include "r/progress_function.h"
#include "r/settings_list.h"
#include "r/scaled_data.h"
#include "r/training_call.h"

namespace quillane::r {
namespace {

const Field training_fields[] = {
    {"epochs", INTSXP, 1, false},
    {"learning_rate", REALSXP, 1, false},
    {"rate_decay", REALSXP, 1, false},
    {"radius", REALSXP, 1, false},
    {"distribution_factor", REALSXP, 1, false},
    {"growth_threshold", REALSXP, 1, false},
    {"capacity", INTSXP, 1, false},
    {"growth_cap", INTSXP, 1, false},
    {"topology", STRSXP, 1, false},
    {"report", STRSXP, 1, false},
    {"progress_function", CLOSXP, any_length, true},
    {"allow_missing", LGLSXP, 1, false},
    {"start_grid", REALSXP, any_length, false},
    {"start_weights", REALSXP, any_length, false},
    {"start_response_weights", REALSXP, any_length, true},
    {"center", REALSXP, any_length, true},
    {"scale", REALSXP, any_length, true},
    {"threads", INTSXP, 1, false},
    {"min_nodes_to_split", INTSXP, 1, true},
    {"prune", STRSXP, 1, false},
    {"final_radius", REALSXP, 1, false},
    {"supervision_weight", REALSXP, 1, false},
    {"fill_bays", LGLSXP, 1, false},
    {"smoothing_start", REALSXP, 1, false},
    {"lookahead", INTSXP, 1, false},
    {"min_nodes_to_look_ahead", INTSXP, 1, false},
    {"owned_slices", LGLSXP, 1, false},
    {"min_nodes_per_owner", INTSXP, 1, false},
};

// The least nodes a split search hands to the other threads: the field, or
// the library's own default for NULL.
int min_nodes_to_split_field(SEXP settings) {
  SEXP value = field(settings, "min_nodes_to_split");
  if (value == R_NilValue) return train::default_min_nodes_to_split;
  const int nodes = INTEGER(value)[0];
  if (nodes == NA_INTEGER || nodes < 1) {
    internal_error("field `min_nodes_to_split` must be NULL or 1 or more");
  }
  return nodes;
}

train::EpochReport report_field(SEXP settings) {
  const char* name = CHAR(STRING_ELT(field(settings, "report"), 0));
  if (std::strcmp(name, "silent") == 0) return train::EpochReport::silent;
  if (std::strcmp(name, "dots") == 0) return train::EpochReport::dots;
  if (std::strcmp(name, "status_line") == 0) return train::EpochReport::status_line;
  if (std::strcmp(name, "epoch_lines") == 0) return train::EpochReport::epoch_lines;
  if (std::strcmp(name, "host") == 0) return train::EpochReport::host;
  internal_error(
      "field `report` must be \"silent\", \"dots\", \"status_line\", \"epoch_lines\" or "
      "\"host\", not \"%s\"",
      name);
}

// A capacity x cols matrix in transient memory: the first rows are the
// start rows (`start`, start_rows deep), every free slot NaN.
double* node_matrix(int capacity, int cols, const double* start, int start_rows) {
  const std::size_t size = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(cols);
  // Each column on whole cache lines: threads that own runs of nodes share
  // no line.
  double* matrix = host::transient_cache_aligned_array<double>(size);
  const double free_slot = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < size; ++i) matrix[i] = free_slot;
  for (int c = 0; c < cols; ++c) {
    std::memcpy(matrix + static_cast<std::size_t>(c) * capacity,
                start + static_cast<std::size_t>(c) * start_rows, sizeof(double) * start_rows);
  }
  return matrix;
}

double* zeros(std::size_t count) {
  double* values = host::transient_array<double>(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = 0.0;
  return values;
}

// The live rows of a capacity-deep node matrix as a fresh R matrix.
SEXP live_rows(const double* matrix, int capacity, int live, int cols) {
  SEXP out = Rf_allocMatrix(REALSXP, live, cols);
  double* to = REAL(out);
  for (int c = 0; c < cols; ++c) {
    std::memcpy(to + static_cast<std::size_t>(c) * live,
                matrix + static_cast<std::size_t>(c) * capacity, sizeof(double) * live);
  }
  return out;
}

SEXP live_vector(const double* values, int live) {
  SEXP out = Rf_allocVector(REALSXP, live);
  std::memcpy(REAL(out), values, sizeof(double) * live);
  return out;
}

}  // namespace

namespace {

void train_online(const train::TrainingSettings& settings, const void* /*context*/) {
  train::run_training(settings);
}

}  // namespace

SEXP quillane_train(SEXP settings, SEXP data, SEXP response) {
  return training_call(settings, data, response, &train_online, nullptr);
}

SEXP training_call(SEXP settings, SEXP data, SEXP response, Trainer trainer,
                   const void* context) {
  check_fields(settings, "the training settings", training_fields,
               sizeof training_fields / sizeof training_fields[0]);
  const MatrixShape x = matrix_shape(data, "the training data");
  const bool supervised = response != R_NilValue;
  const MatrixShape y = supervised ? matrix_shape(response, "the response") : MatrixShape{x.rows, 0};
  if (y.rows != x.rows) internal_error("the response has %d rows, the data %d", y.rows, x.rows);
  const MatrixShape start = matrix_shape(field(settings, "start_grid"), "field `start_grid`");
  const MatrixShape start_w = matrix_shape(field(settings, "start_weights"), "field `start_weights`");
  const int asked_capacity = int_field(settings, "capacity");
  const int growth_cap = int_field(settings, "growth_cap");
  const int epochs = int_field(settings, "epochs");
  const int threads = threads_field(settings);
  const int min_nodes_to_split = min_nodes_to_split_field(settings);
  if (start.cols != 2 || start_w.rows != start.rows || start_w.cols != x.cols ||
      start.rows > asked_capacity || epochs < 0) {
    internal_error("the start map does not fit the data and the capacity");
  }
  // Growth stops at the cap, so a capacity six nodes beyond it is never
  // exhausted.
  if (growth_cap == NA_INTEGER || growth_cap < start.rows || growth_cap > asked_capacity - 6) {
    internal_error("field `growth_cap` must lie from the start map's %d nodes to the capacity "
                   "less 6",
                   start.rows);
  }
  SEXP start_y = field(settings, "start_response_weights");
  if (supervised != (start_y != R_NilValue)) {
    internal_error("field `start_response_weights` must be given exactly for a response");
  }
  if (supervised) {
    const MatrixShape sy = matrix_shape(start_y, "field `start_response_weights`");
    if (sy.rows != start.rows || sy.cols != y.cols) {
      internal_error("field `start_response_weights` does not fit the response");
    }
  }

  // Growth stops at growth_cap, so the matrices may have more room than
  // asked, laid out as the searches run fastest.
  const int capacity = train::padded_node_slots(asked_capacity);
  int n_nodes = start.rows;
  const double distance_scale = supervised ? train::supervised_distance_scale : 1.0;
  const double rate_decay = real_field(settings, "rate_decay");
  const double grow_threshold = train::scaled_threshold(real_field(settings, "growth_threshold"),
                                                       distance_scale);
  // One statement each: the order of a call's arguments is unspecified, and
  // the data scaling and the topology field can raise.
  const double* scaled = scaled_data(settings, data, x);
  double* weights =
      node_matrix(capacity, x.cols, REAL_RO(field(settings, "start_weights")), start.rows);
  double* node_pos = node_matrix(capacity, 2, REAL_RO(field(settings, "start_grid")), start.rows);
  double* node_error = zeros(static_cast<std::size_t>(capacity));
  double* hits = zeros(static_cast<std::size_t>(capacity));
  const double learn_rate = real_field(settings, "learning_rate");
  const double distrib_factor = real_field(settings, "distribution_factor");
  const double radius = real_field(settings, "radius");
  double* progress = zeros(static_cast<std::size_t>(epochs) * 5);
  const grid::Topology topology = topology_field(settings);
  const train::ResponseBlock response_block{
      supervised ? REAL_RO(response) : nullptr, y.cols,
      supervised ? node_matrix(capacity, y.cols, REAL_RO(start_y), start.rows) : nullptr};
  train::TrainingSettings s = train::training_settings(
      scaled, weights, node_error, epochs, x.rows, &n_nodes, learn_rate, hits, &rate_decay,
      distrib_factor, x.cols, &grow_threshold, node_pos, radius, capacity, progress, epochs,
      topology, train::growing_phase, response_block, distance_scale);
  s.kernel = map::best_kernel();
  s.report = report_field(settings);
  // The host mode hands every epoch to the R function of the settings.
  SEXP progress_function = field(settings, "progress_function");
  if ((s.report == train::EpochReport::host) != (progress_function != R_NilValue)) {
    internal_error("field `progress_function` must be given exactly for the report \"host\"");
  }
  host::set_progress_function(progress_function);
  s.growth_cap = growth_cap;
  s.masked_missing = flag_field(settings, "allow_missing");
  s.counted_paths = true;
  s.poll_interval = 256;
  s.threads = threads;
  s.min_nodes_to_split = min_nodes_to_split;
  std::int64_t split_searches = 0;
  s.split_searches = &split_searches;
  s.pruning = prune_field(settings);
  s.final_radius = real_field(settings, "final_radius");
  s.supervision_weight = real_field(settings, "supervision_weight");
  s.fill_bays = flag_field(settings, "fill_bays");
  s.smoothing_start = real_field(settings, "smoothing_start");
  if (!(s.smoothing_start >= 0.0 && s.smoothing_start <= 1000.0)) {
    internal_error("field `smoothing_start` must lie from 0 to 1000");
  }
  if (!(s.final_radius >= 0.0 && s.final_radius <= 1000.0)) {
    internal_error("field `final_radius` must lie from 0 to 1000");
  }
  if (!(s.supervision_weight >= 0.0 && s.supervision_weight <= 1.0)) {
    internal_error("field `supervision_weight` must lie from 0 to 1");
  }
  // The threads compute the searches of the samples ahead in batches.
  s.lookahead = int_field(settings, "lookahead");
  // NA keeps the library's own threshold.
  const int look_ahead_from = int_field(settings, "min_nodes_to_look_ahead");
  if (look_ahead_from != NA_INTEGER) s.min_nodes_to_look_ahead = look_ahead_from;
  // Or the threads own slices of the nodes; NA keeps the library's least
  // nodes per thread.
  s.owned_slices = flag_field(settings, "owned_slices");
  const int per_owner = int_field(settings, "min_nodes_per_owner");
  if (per_owner != NA_INTEGER) s.min_nodes_per_owner = per_owner;

  host::begin_random();
  trainer(s, context);
  host::end_random();
  host::set_progress_function(R_NilValue);

  const int live = n_nodes;
  SEXP values[8];
  values[0] = PROTECT(live_rows(s.weights, capacity, live, x.cols));
  values[1] = PROTECT(supervised ? live_rows(s.response.weights, capacity, live, y.cols)
                                 : R_NilValue);
  values[2] = PROTECT(live_rows(s.node_pos, capacity, live, 2));
  values[3] = PROTECT(live_vector(s.hits, live));
  values[4] = PROTECT(live_vector(s.node_error, live));
  for (int j = 0; j < live; ++j) {
    REAL(values[4])[j] = train::plain_error(REAL(values[4])[j], distance_scale);
  }
  values[5] = PROTECT(live_rows(s.progress, epochs, epochs, 5));
  // The training rows mapped onto the trained map, with its quality on them,
  // from the rows this call has already scaled.
  const MapView trained{REAL(values[0]), REAL(values[2]), live, s.topology};
  values[6] = PROTECT(mapping_result(s.data, x.rows, x.cols, trained, live > 0 && x.rows > 0,
                                     s.masked_missing, threads));
  // Column 3 holds the epoch's error; the other columns are counts and codes.
  for (int e = 0; e < epochs; ++e) {
    double& error = REAL(values[5])[e + 2 * epochs];
    error = train::plain_error(error, distance_scale);
  }
  // The samples whose search ran split over threads: a count for the
  // front end's tests, which the maps never carry.
  values[7] = PROTECT(Rf_ScalarReal(static_cast<double>(split_searches)));
  const char* names[] = {"weights", "response_weights", "grid", "hits", "node_error",
                         "progress", "mapping", "split_searches"};
  SEXP result = named_list(names, values, 8);
  UNPROTECT(8);
  return result;
}

}  // namespace quillane::r
