// The entries of batch training on rows that other processes read
// themselves (grow_map(sources =), R/grow_map_sources.R):
//
// quillane_batch_column_pass(settings, data): a worker's pass over its rows
//   for the column scaling: their count, range and any missing cell
//   ("range"), or the order-free sum of the values ("sum") or of the squared
//   differences from settings$center ("squares") on the grids of
//   settings$bounds.
// quillane_batch_wide_values(parts, bounds): the order-free sums of `parts`
//   merged, as doubles.
// quillane_batch_source_sums(settings, data): a worker's epoch: its rows,
//   scaled by settings$center and settings$scale, summed under their winners
//   among settings$weights before any draw, with the records of its rows
//   that draw.
// quillane_batch_step(settings, state, parts): the session's epoch: the
//   parts merged in order, their draws made in order, the nodes moved, the
//   epoch closed and the map grown; returns the next state.
//
// An order-free sum travels as four doubles, each holding 32 bits of its
// 128-bit integer, from the lowest.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/host_services.h"
#include "core/map/distance_kernel.h"
#include "core/train/batch_epoch.h"
#include "core/train/epoch_close.h"
#include "core/train/neighbourhood.h"
#include "core/transient_memory.h"
#include "r/call_entries.h"
#include "r/mapping_result.h"
#include "r/scaled_data.h"
#include "r/settings_list.h"

namespace quillane::r {
namespace {

// 2^32, which a double holds exactly; the first value too large for one part of a travelling sum.
constexpr double two_32 = 4294967296.0;

// Each part is below 2^32 and so converts to a double without rounding. The high half is made
// unsigned first, so a negative sum travels as its bit pattern: a high half of -1 becomes
// 4294967295 in both out[2] and out[3].
void put_wide(const train::WideSum& sum, double* out) {
  const auto high = static_cast<std::uint64_t>(sum.high);
  out[0] = static_cast<double>(sum.low & 0xffffffffu);
  out[1] = static_cast<double>(sum.low >> 32);
  out[2] = static_cast<double>(high & 0xffffffffu);
  out[3] = static_cast<double>(high >> 32);
}

// The inverse of put_wide. The parts come in from R, so each is tested before it is turned back
// into bits.
train::WideSum get_wide(const double* in) {
  const auto part = [](double v) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. It has
    // to come before the cast below, which is undefined for a value outside the integer's range;
    // 1.5 fails the floor test and 4294967296 the range.
    if (!(v >= 0.0 && v < two_32) || v != std::floor(v)) {
      internal_error("an order-free sum must travel as four whole numbers below 2^32");
    }
    return static_cast<std::uint64_t>(v);
  };
  // The parts occupy separate bits, so OR puts them together without a carry: parts 5 and 1 give 5
  // + 2^32 = 4294967301.
  const std::uint64_t low = part(in[0]) | (part(in[1]) << 32);
  const std::uint64_t high = part(in[2]) | (part(in[3]) << 32);
  return train::WideSum{low, static_cast<std::int64_t>(high)};
}

// Returns an unprotected vector, which the caller must protect before it allocates again. Nothing
// in the loop allocates, so `out` needs no protection while it is filled.
SEXP wide_vector(const train::WideSum* sums, std::size_t count) {
  SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(count * 4));
  for (std::size_t i = 0; i < count; ++i) put_wide(sums[i], REAL(out) + 4 * i);
  return out;
}

// Type and length are tested before the first read, since REAL_RO itself checks no bounds. `what`
// names the vector in the error message.
void read_wide(SEXP vector, std::size_t count, train::WideSum* sums, const char* what) {
  if (TYPEOF(vector) != REALSXP || static_cast<std::size_t>(Rf_xlength(vector)) != count * 4) {
    internal_error("%s must hold four doubles per sum", what);
  }
  for (std::size_t i = 0; i < count; ++i) sums[i] = get_wide(REAL_RO(vector) + 4 * i);
}

// `plus` is added to each value, to shift an index base if wanted. The calls in this file pass 0,
// so node indices travel counted from zero, as quillane_batch_step expects them.
SEXP int_vector(const int* values, int n, int plus) {
  SEXP out = Rf_allocVector(INTSXP, n);
  for (int i = 0; i < n; ++i) INTEGER(out)[i] = values[i] + plus;
  return out;
}

// R has no 64-bit integer vector, so the terms travel as doubles, which are exact for whole
// numbers up to 2^53 in magnitude. quillane_batch_step casts them back.
SEXP term_vector(const std::int64_t* values, std::size_t n) {
  SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n));
  for (std::size_t i = 0; i < n; ++i) REAL(out)[i] = static_cast<double>(values[i]);
  return out;
}

// The two fields flagged true are those the routine compares with NULL: a range pass uses neither,
// a sum needs the bounds, and squares need both.
const Field column_pass_fields[] = {
    {"pass", STRSXP, 1, false},
    {"center", REALSXP, any_length, true},
    {"bounds", REALSXP, any_length, true},
};

// Here `bounds` is flagged false, as the grids cannot be set up without it.
const Field source_fields[] = {
    {"weights", REALSXP, any_length, false},
    {"center", REALSXP, any_length, true},
    {"scale", REALSXP, any_length, true},
    {"bounds", REALSXP, any_length, false},
    {"threads", INTSXP, 1, false},
};

// The settings for a single epoch of a longer run: `epochs` is the length of the whole run and
// sizes the progress matrix, while `last` tells the step to finish the training after this epoch.
const Field step_fields[] = {
    {"epochs", INTSXP, 1, false},
    {"radius", REALSXP, 1, false},
    {"distribution_factor", REALSXP, 1, false},
    {"growth_threshold", REALSXP, 1, false},
    {"capacity", INTSXP, 1, false},
    {"growth_cap", INTSXP, 1, false},
    {"topology", STRSXP, 1, false},
    {"prune", STRSXP, 1, false},
    {"final_radius", REALSXP, 1, false},
    {"fill_bays", LGLSXP, 1, false},
    {"bounds", REALSXP, any_length, false},
    {"last", LGLSXP, 1, false},
};

// These five names also lead the list that quillane_batch_step returns. The hits and node errors
// returned with them are not among the fields read back.
const Field state_fields[] = {
    {"weights", REALSXP, any_length, false},
    {"grid", REALSXP, any_length, false},
    {"phase", INTSXP, 1, false},
    {"epoch", INTSXP, 1, false},
    {"progress", REALSXP, any_length, false},
};

// The grids of an epoch from the column bounds and the live weights
// (leading dimension ld).
train::BatchGrids grids_for(const double* bounds, const double* weights, int nodes, int ld,
                            int cols) {
  // A worker's terms are whole numbers that mean something only on the grids they were made for.
  // The worker and the step each build the grids here, so both must be given the same bounds and
  // the same weights for an epoch.
  train::BatchGrids grids{};
  grids.columns = host::transient_array<train::FixedGrid>(static_cast<std::size_t>(cols) + 1);
  train::batch_grids(bounds, weights, nodes, ld, cols, grids);
  return grids;
}

}  // namespace

// The pass name picks the work. "range" returns early and reads neither bounds nor centre; the
// other two share one loop and return wide sums, which quillane_batch_wide_values can merge across
// workers that were given equal bounds.
SEXP quillane_batch_column_pass(SEXP settings, SEXP data) {
  check_fields(settings, "the column pass settings", column_pass_fields,
               sizeof column_pass_fields / sizeof column_pass_fields[0]);
  const MatrixShape x = matrix_shape(data, "the rows");
  const char* pass = CHAR(STRING_ELT(field(settings, "pass"), 0));
  const double* values = REAL_RO(data);
  if (std::strcmp(pass, "range") == 0) {
    // Both vectors stay protected while the allocations further down can trigger a garbage
    // collection.
    SEXP low = PROTECT(Rf_allocVector(REALSXP, x.cols));
    SEXP high = PROTECT(Rf_allocVector(REALSXP, x.cols));
    int missing = 0;
    for (int c = 0; c < x.cols; ++c) {
      // The empty range: a column without a finite value, or without rows, keeps Inf and -Inf,
      // which change nothing when ranges are combined by minimum and maximum.
      double lo = std::numeric_limits<double>::infinity();
      double hi = -lo;
      const double* column = values + static_cast<std::size_t>(c) * x.rows;
      for (int r = 0; r < x.rows; ++r) {
        const double v = column[r];
        // NA, NaN and infinite cells are counted over all columns together and kept out of the
        // range: a column of 3, NA, 5 gives 3 and 5 and adds one to the count.
        if (!std::isfinite(v)) {
          ++missing;
          continue;
        }
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
      REAL(low)[c] = lo;
      REAL(high)[c] = hi;
    }
    SEXP rows = PROTECT(Rf_ScalarInteger(x.rows));
    SEXP bad = PROTECT(Rf_ScalarInteger(missing));
    // Names and parts are paired by position, so the two arrays must keep the same order.
    const char* names[] = {"rows", "min", "max", "not_finite"};
    SEXP parts[] = {rows, low, high, bad};
    SEXP out = named_list(names, parts, 4);
    UNPROTECT(4);
    return out;
  }
  const bool squares = std::strcmp(pass, "squares") == 0;
  if (!squares && std::strcmp(pass, "sum") != 0) internal_error("unknown column pass \"%s\"", pass);
  SEXP bounds = field(settings, "bounds");
  SEXP center = field(settings, "center");
  // The loop below indexes the bounds, and for squares the centre, by column without further
  // tests, so their lengths are settled here.
  if (bounds == R_NilValue || Rf_xlength(bounds) != x.cols ||
      (squares && (center == R_NilValue || Rf_xlength(center) != x.cols))) {
    internal_error("a sum pass needs a bound (and for squares a centre) per column");
  }
  train::WideSum* sums = host::transient_array<train::WideSum>(static_cast<std::size_t>(x.cols) + 1);
  for (int c = 0; c < x.cols; ++c) {
    // One grid holds for the whole column and depends on the bound alone. The terms are then added
    // as integers, so neither the order of the rows nor their split among workers changes the sum.
    const train::FixedGrid grid = train::fixed_grid(REAL_RO(bounds)[c]);
    const double* column = values + static_cast<std::size_t>(c) * x.rows;
    train::WideSum sum{0, 0};
    for (int r = 0; r < x.rows; ++r) {
      double v = column[r];
      // The grid is applied to the squared difference, not to the value: 5 with a centre of 3
      // contributes 4.
      if (squares) {
        const double d = v - REAL_RO(center)[c];
        v = d * d;
      }
      train::add_term(sum, train::fixed_term(v, grid));
    }
    sums[c] = sum;
  }
  return wide_vector(sums, static_cast<std::size_t>(x.cols));
}

// Merges the workers' sums as integers and converts once at the end. The bounds must be those the
// parts were summed with, because the grid that turns a total back into a double is rebuilt from
// them.
SEXP quillane_batch_wide_values(SEXP parts, SEXP bounds) {
  if (TYPEOF(parts) != VECSXP || TYPEOF(bounds) != REALSXP) {
    internal_error("the parts must be a list and the bounds doubles");
  }
  const std::size_t n = static_cast<std::size_t>(Rf_xlength(bounds));
  train::WideSum* total = host::transient_array<train::WideSum>(n + 1);
  train::WideSum* part = host::transient_array<train::WideSum>(n + 1);
  // The start of the merge, and what gets converted when `parts` is empty.
  for (std::size_t i = 0; i < n; ++i) total[i] = train::WideSum{0, 0};
  for (R_xlen_t p = 0; p < Rf_xlength(parts); ++p) {
    // `part` is scratch room that read_wide overwrites in full for each list element; an element
    // of the wrong length raises an error before it is added.
    read_wide(VECTOR_ELT(parts, p), n, part, "a part");
    for (std::size_t i = 0; i < n; ++i) train::add_sum(total[i], part[i]);
  }
  SEXP out = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
  for (std::size_t i = 0; i < n; ++i) {
    // Rounding to a double happens here, after the merge, so it does not depend on how many parts
    // there were.
    REAL(out)[i] = train::sum_value(total[i], train::fixed_grid(REAL_RO(bounds)[i]));
  }
  UNPROTECT(1);
  return out;
}

// Runs one worker's share of an epoch without touching the random stream. Rows that need a draw
// come back as records, which quillane_batch_step replays from the session's stream; the other
// rows are already in the sums.
SEXP quillane_batch_source_sums(SEXP settings, SEXP data) {
  check_fields(settings, "the source settings", source_fields,
               sizeof source_fields / sizeof source_fields[0]);
  const MatrixShape x = matrix_shape(data, "the rows");
  const MatrixShape w = matrix_shape(field(settings, "weights"), "field `weights`");
  if (w.cols != x.cols || w.rows < 1 || Rf_xlength(field(settings, "bounds")) != x.cols) {
    internal_error("the weights and bounds do not fit the rows");
  }
  const double* scaled = scaled_data(settings, data, x);
  const double* weights = REAL_RO(field(settings, "weights"));
  // The weight matrix holds live nodes and nothing else, so its row count serves both as node
  // count and as leading dimension.
  const train::BatchGrids grids =
      grids_for(REAL_RO(field(settings, "bounds")), weights, w.rows, w.rows, x.cols);
  train::NodeSums sums = train::transient_node_sums(w.rows, x.cols);
  const train::RowPass pass{{scaled, x.rows},  {weights, w.rows}, w.rows,
                            x.cols,            map::usable_kernel(map::best_kernel()),
                            &grids};
  const train::DrawingRows drawing =
      train::sum_rows_without_draws(pass, x.rows, threads_field(settings), sums);
  // The records are flattened, and these totals give the lengths: candidate counts of 2, 0 and 3
  // with 4 columns make 5 candidate nodes, 2 rows with candidates, 8 terms and 2 error terms.
  std::size_t candidate_total = 0;
  int with_candidates = 0;
  for (int i = 0; i < drawing.count; ++i) {
    candidate_total += static_cast<std::size_t>(drawing.candidates[i]);
    if (drawing.candidates[i] > 0) ++with_candidates;
  }
  const std::size_t nodes = static_cast<std::size_t>(w.rows);
  // quillane_batch_step reads these eleven elements by position, not by name, so their order and
  // number are part of the exchange between the two routines.
  SEXP values[11];
  values[0] = PROTECT(wide_vector(sums.columns, nodes * static_cast<std::size_t>(x.cols)));
  values[1] = PROTECT(Rf_allocVector(REALSXP, w.rows));
  // Counts are sent as doubles for want of a 64-bit integer type in R.
  for (int j = 0; j < w.rows; ++j) REAL(values[1])[j] = static_cast<double>(sums.counts[j]);
  values[2] = PROTECT(wide_vector(sums.errors, nodes));
  values[3] = PROTECT(wide_vector(&sums.distance, 1));
  values[4] = PROTECT(int_vector(drawing.rows, drawing.count, 0));
  values[5] = PROTECT(int_vector(drawing.node, drawing.count, 0));
  values[6] = PROTECT(int_vector(drawing.ties, drawing.count, 0));
  values[7] = PROTECT(int_vector(drawing.candidates, drawing.count, 0));
  values[8] = PROTECT(int_vector(drawing.candidate_nodes, static_cast<int>(candidate_total), 0));
  values[9] = PROTECT(term_vector(drawing.terms, static_cast<std::size_t>(with_candidates) * x.cols));
  values[10] = PROTECT(term_vector(drawing.error_terms, static_cast<std::size_t>(with_candidates)));
  const char* names[] = {"columns", "counts", "errors", "distance", "drawing_rows", "node",
                         "ties", "candidates", "candidate_nodes", "terms", "error_terms"};
  SEXP out = PROTECT(named_list(names, values, 11));
  // Sent as an attribute, so that the list keeps the length of 11 the step insists on.
  SEXP failed = PROTECT(Rf_ScalarInteger(drawing.failed_row));
  Rf_setAttrib(out, Rf_install("failed_row"), failed);
  UNPROTECT(13);
  return out;
}

// Runs the session's half of an epoch in a fixed order: check and merge the parts, replay their
// draws, rebuild a trainer from the state, apply the sums, and copy the live nodes out. All that
// carries over to the next epoch is in the returned list.
SEXP quillane_batch_step(SEXP settings, SEXP state, SEXP parts) {
  check_fields(settings, "the step settings", step_fields,
               sizeof step_fields / sizeof step_fields[0]);
  check_fields(state, "the batch state", state_fields,
               sizeof state_fields / sizeof state_fields[0]);
  const MatrixShape w = matrix_shape(field(state, "weights"), "field `weights`");
  const MatrixShape g = matrix_shape(field(state, "grid"), "field `grid`");
  const int capacity = int_field(settings, "capacity");
  const int epochs = int_field(settings, "epochs");
  const int epoch = int_field(state, "epoch");
  const int cols = w.cols;
  // Epochs count from zero, and progress holds five doubles per epoch, so 10 epochs need 50. The
  // map must leave at least six slots free: a capacity of 100 admits up to 94 nodes.
  if (g.rows != w.rows || g.cols != 2 || w.rows < 1 || w.rows > capacity - 6 || epoch < 0 ||
      epoch >= epochs || Rf_xlength(field(state, "progress")) != static_cast<R_xlen_t>(epochs) * 5 ||
      Rf_xlength(field(settings, "bounds")) != cols || TYPEOF(parts) != VECSXP) {
    internal_error("the batch state does not fit its settings");
  }
  const std::size_t nodes = static_cast<std::size_t>(w.rows);
  const double* bounds = REAL_RO(field(settings, "bounds"));
  // Built from the weights the epoch started with, the ones the workers compared their rows
  // against. The same grids are handed to apply_batch_sums after the merge, so they have to be
  // taken before any node moves.
  const train::BatchGrids grids = grids_for(bounds, REAL_RO(field(state, "weights")), w.rows,
                                            w.rows, cols);
  // The parts read and merged in source order (which raises nothing once
  // the stream is open), then the draws of their rows made in that order.
  train::NodeSums sums = train::transient_node_sums(w.rows, cols);
  // Scratch room for one part at a time, refilled on each turn of the loop and then merged into
  // `sums`.
  train::NodeSums part = train::transient_node_sums(w.rows, cols);
  const R_xlen_t n_parts = Rf_xlength(parts);
  // The records of all parts are kept, because no draw is made until the last part has been read
  // and merged.
  train::DrawingRows* drawing =
      host::transient_array<train::DrawingRows>(static_cast<std::size_t>(n_parts) + 1);
  for (R_xlen_t p = 0; p < n_parts; ++p) {
    SEXP one = VECTOR_ELT(parts, p);
    if (TYPEOF(one) != VECSXP || Rf_xlength(one) != 11) internal_error("a part must be a list of 11");
    read_wide(VECTOR_ELT(one, 0), nodes * cols, part.columns, "the column sums");
    SEXP counts = VECTOR_ELT(one, 1);
    if (TYPEOF(counts) != REALSXP || Rf_xlength(counts) != w.rows) {
      internal_error("a part has the wrong node count");
    }
    for (int j = 0; j < w.rows; ++j) part.counts[j] = static_cast<std::int64_t>(REAL_RO(counts)[j]);
    read_wide(VECTOR_ELT(one, 2), nodes, part.errors, "the error sums");
    read_wide(VECTOR_ELT(one, 3), 1, &part.distance, "the distance sum");
    train::merge_node_sums(sums, part, w.rows);
    // Elements 4 to 8 are the drawing rows, nodes, ties, candidate counts and candidate nodes.
    // Their type is checked before INTEGER is applied to them below.
    for (int k = 4; k <= 8; ++k) {
      if (TYPEOF(VECTOR_ELT(one, k)) != INTSXP) internal_error("a part's records must be integers");
    }
    for (int k = 9; k <= 10; ++k) {
      if (TYPEOF(VECTOR_ELT(one, k)) != REALSXP) internal_error("a part's terms must be doubles");
    }
    train::DrawingRows& d = drawing[p];
    // Transient memory runs no constructor, so the record is given its defaults here before some
    // of its fields are set.
    d = train::DrawingRows{};
    d.count = static_cast<int>(Rf_xlength(VECTOR_ELT(one, 4)));
    // These pointers lead straight into the R vectors inside `parts`. R keeps the arguments of a
    // .Call alive until it returns, so the records stay valid for the replay.
    d.node = INTEGER(VECTOR_ELT(one, 5));
    d.ties = INTEGER(VECTOR_ELT(one, 6));
    d.candidates = INTEGER(VECTOR_ELT(one, 7));
    d.candidate_nodes = INTEGER(VECTOR_ELT(one, 8));
    const R_xlen_t term_count = Rf_xlength(VECTOR_ELT(one, 9));
    const R_xlen_t error_count = Rf_xlength(VECTOR_ELT(one, 10));
    // Unlike the integer records, the terms arrive as doubles and need room of their own to be
    // converted into.
    std::int64_t* terms =
        host::transient_array<std::int64_t>(static_cast<std::size_t>(term_count) + 1);
    std::int64_t* error_terms =
        host::transient_array<std::int64_t>(static_cast<std::size_t>(error_count) + 1);
    for (R_xlen_t i = 0; i < term_count; ++i) {
      terms[i] = static_cast<std::int64_t>(REAL_RO(VECTOR_ELT(one, 9))[i]);
    }
    for (R_xlen_t i = 0; i < error_count; ++i) {
      error_terms[i] = static_cast<std::int64_t>(REAL_RO(VECTOR_ELT(one, 10))[i]);
    }
    d.terms = terms;
    d.error_terms = error_terms;
    R_xlen_t candidate_total = 0;
    R_xlen_t with_candidates = 0;
    for (int i = 0; i < d.count; ++i) {
      if (d.node[i] < 0 || d.node[i] >= w.rows || d.ties[i] < 1 || d.candidates[i] < 0 ||
          d.candidates[i] > d.ties[i]) {
        internal_error("a part's drawing rows do not fit the map");
      }
      candidate_total += d.candidates[i];
      if (d.candidates[i] > 0) ++with_candidates;
    }
    if (Rf_xlength(VECTOR_ELT(one, 6)) != d.count || Rf_xlength(VECTOR_ELT(one, 7)) != d.count ||
        Rf_xlength(VECTOR_ELT(one, 5)) != d.count ||
        Rf_xlength(VECTOR_ELT(one, 8)) != candidate_total ||
        term_count != with_candidates * cols || error_count != with_candidates) {
      internal_error("a part's records do not fit together");
    }
    // The loop can run to candidate_total because the test above has matched that number with the
    // vector's length.
    for (R_xlen_t i = 0; i < candidate_total; ++i) {
      if (d.candidate_nodes[i] < 0 || d.candidate_nodes[i] >= w.rows) {
        internal_error("a part's candidate nodes do not fit the map");
      }
    }
  }
  // Opened after the parts have been checked, so a part that is refused leaves the random state as
  // it was. end_random below closes it.
  host::begin_random();
  // The parts are replayed in list order, so the same parts given in another order would meet
  // different random numbers.
  for (R_xlen_t p = 0; p < n_parts; ++p) train::replay_drawing_rows(drawing[p], cols, sums);

  // The node matrices at full capacity, the live nodes first.
  const std::size_t room = static_cast<std::size_t>(capacity);
  // NaN marks a slot without a node; zero would not do, being a possible weight or coordinate.
  const double free_slot = std::numeric_limits<double>::quiet_NaN();
  double* weights = host::transient_array<double>(room * cols);
  double* node_pos = host::transient_array<double>(room * 2);
  for (std::size_t i = 0; i < room * cols; ++i) weights[i] = free_slot;
  for (std::size_t i = 0; i < room * 2; ++i) node_pos[i] = free_slot;
  // Copied column by column because the leading dimension grows from the node count to the
  // capacity: with 10 nodes and a capacity of 100, column 2 moves from offset 20 to offset 200.
  for (int c = 0; c < cols; ++c) {
    std::memcpy(weights + c * room, REAL_RO(field(state, "weights")) + c * nodes,
                sizeof(double) * nodes);
  }
  for (int c = 0; c < 2; ++c) {
    std::memcpy(node_pos + c * room, REAL_RO(field(state, "grid")) + c * nodes,
                sizeof(double) * nodes);
  }
  double* node_error = host::transient_array<double>(room);
  double* hits = host::transient_array<double>(room);
  // Cleared over the full capacity, so slots that nodes grow into during this step start from zero
  // as well.
  for (std::size_t i = 0; i < room; ++i) node_error[i] = hits[i] = 0.0;
  double* progress = host::transient_array<double>(static_cast<std::size_t>(epochs) * 5);
  // The rows of earlier epochs come along. Working on a copy leaves the caller's state object
  // unchanged, as R expects of an argument.
  std::memcpy(progress, REAL_RO(field(state, "progress")), sizeof(double) * epochs * 5);
  int n_nodes = w.rows;
  const double rate_decay = 0.5;
  const double threshold = real_field(settings, "growth_threshold");
  const grid::Topology topology = topology_field(settings);
  // No data rows are at hand in the session, so the first argument is null. The weights,
  // positions, errors, hits and progress are passed as pointers to the arrays above, from which
  // the result is copied once the epoch is closed.
  train::TrainingSettings s = train::training_settings(
      nullptr, weights, node_error, epochs, 0, &n_nodes, 0.5, hits, &rate_decay,
      real_field(settings, "distribution_factor"), cols, &threshold, node_pos,
      real_field(settings, "radius"), capacity, progress, epochs, topology,
      train::growing_phase, train::no_response, 1.0);
  s.report = train::EpochReport::silent;
  s.counted_paths = true;
  s.growth_cap = int_field(settings, "growth_cap");
  s.pruning = prune_field(settings);
  s.final_radius = real_field(settings, "final_radius");
  s.fill_bays = flag_field(settings, "fill_bays");
  // The epoch's rows: the sum of the counts.
  std::int64_t rows = 0;
  // Summed after the replay and over all parts, since the session has no other record of how many
  // rows the sources hold.
  for (int j = 0; j < w.rows; ++j) rows += sums.counts[j];
  s.n_rows = static_cast<int>(rows);
  train::TrainerState st{};
  train::WorkingMemory memory;
  // No trainer outlives a call, so the epoch and phase reached so far are put back from the state.
  train::start_batch_state(st, memory, s, epoch, int_field(state, "phase"));
  train::MoveRoom move_room{};
  // Moves the nodes, closes the epoch and lets the map grow, so st.nodes may differ from w.rows
  // from here on.
  train::apply_batch_sums(st, sums, grids, move_room);
  const bool last = flag_field(settings, "last");
  if (last) train::finish(st);
  // Closed before the result is allocated, so an R error in one of those allocations cannot keep
  // the advanced random state from being written back.
  host::end_random();

  // Read after growth and any finishing step, as it sizes the matrices returned.
  const int live = st.nodes;
  SEXP values[7];
  values[0] = PROTECT(Rf_allocMatrix(REALSXP, live, cols));
  // The reverse of the copy above: the columns are packed from a leading dimension of `capacity`
  // down to `live`, which leaves the free slots behind.
  for (int c = 0; c < cols; ++c) {
    std::memcpy(REAL(values[0]) + static_cast<std::size_t>(c) * live, weights + c * room,
                sizeof(double) * live);
  }
  values[1] = PROTECT(Rf_allocMatrix(REALSXP, live, 2));
  for (int c = 0; c < 2; ++c) {
    std::memcpy(REAL(values[1]) + static_cast<std::size_t>(c) * live, node_pos + c * room,
                sizeof(double) * live);
  }
  values[2] = PROTECT(Rf_ScalarInteger(st.phase));
  // The epoch the next call will run. After the last of 10 epochs, number 9, the state carries 10,
  // which the check at the top refuses.
  values[3] = PROTECT(Rf_ScalarInteger(epoch + 1));
  values[4] = PROTECT(Rf_allocMatrix(REALSXP, epochs, 5));
  std::memcpy(REAL(values[4]), progress, sizeof(double) * epochs * 5);
  values[5] = PROTECT(Rf_allocVector(REALSXP, live));
  std::memcpy(REAL(values[5]), hits, sizeof(double) * live);
  values[6] = PROTECT(Rf_allocVector(REALSXP, live));
  std::memcpy(REAL(values[6]), node_error, sizeof(double) * live);
  const char* names[] = {"weights", "grid", "phase", "epoch", "progress", "hits", "node_error"};
  SEXP out = named_list(names, values, 7);
  UNPROTECT(7);
  return out;
}

}  // namespace quillane::r
