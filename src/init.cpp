// Registers the entry points with R: the by-pointer .C routines, with their
// argument counts and types, and the front end's .Call routines, among them
// the arithmetic check the package runs when it loads. R finds them only
// through this table.
#define R_NO_REMAP
#include <cstddef>

#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "core/contract/c_entry_points.h"
#include "core/self_check/arithmetic_check.h"
#include "r/call_entries.h"

namespace quillane::r {

// NULL when the build's arithmetic is strict binary64, else a character
// string that says what differs and the likely cause.
SEXP quillane_arithmetic_check() {
  // The check answers with a null pointer when it passes and with a C string otherwise.
  // Rf_mkString copies that text into a new R character vector, so a failed check is reported as a
  // value here, not raised as an error.
  const char* refused = self_check::check_build_arithmetic();
  if (refused == nullptr) return R_NilValue;
  return Rf_mkString(refused);
}

}  // namespace quillane::r

namespace {

// The 20 argument types of som_train_loop, in the order of its parameters. R compares them with
// what .C is given and then passes bare pointers, so an entry out of place would let the routine
// read integers as doubles.
R_NativePrimitiveArgType train_types[] = {
    REALSXP, REALSXP, REALSXP, INTSXP,  INTSXP,  INTSXP,  REALSXP, REALSXP, REALSXP, REALSXP,
    INTSXP,  REALSXP, REALSXP, REALSXP, INTSXP,  INTSXP,  REALSXP, INTSXP,  INTSXP,  INTSXP};

// The first 20 entries repeat train_types; the last four are a double, two integers and a double.
R_NativePrimitiveArgType train_xy_types[] = {
    REALSXP, REALSXP, REALSXP, INTSXP,  INTSXP,  INTSXP,  REALSXP, REALSXP,
    REALSXP, REALSXP, INTSXP,  REALSXP, REALSXP, REALSXP, INTSXP,  INTSXP,
    REALSXP, INTSXP,  INTSXP,  INTSXP,  REALSXP, INTSXP,  INTSXP,  REALSXP};

// Three integer arguments, then five double ones.
R_NativePrimitiveArgType map_types[] = {INTSXP,  INTSXP,  INTSXP,  REALSXP,
                                        REALSXP, REALSXP, REALSXP, REALSXP};

// Takes the array by reference, so its length is deduced from the table itself and the registered
// argument count follows when a type is added or removed.
template <std::size_t n>
constexpr int count(const R_NativePrimitiveArgType (&)[n]) {
  return static_cast<int>(n);
}

// The casts to DL_FUNC drop the signatures, so the compiler cannot notice a count or type table
// that disagrees with its routine. R_registerRoutines is given no length and stops at the null
// row, which has to stay last.
const R_CMethodDef c_methods[] = {
    {"som_train_loop", reinterpret_cast<DL_FUNC>(&som_train_loop), count(train_types),
     train_types},
    {"som_train_loop_xy", reinterpret_cast<DL_FUNC>(&som_train_loop_xy), count(train_xy_types),
     train_xy_types},
    {"map_data", reinterpret_cast<DL_FUNC>(&map_data), count(map_types), map_types},
    {nullptr, nullptr, 0, nullptr}};

// The number is how many SEXP arguments the routine takes, and .Call refuses any other count:
// quillane_batch_step has 3, for settings, state and parts. It must change together with the
// routine's signature.
const R_CallMethodDef call_methods[] = {
    {"quillane_train", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_train), 3},
    {"quillane_train_batch", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_train_batch), 3},
    {"quillane_batch_column_pass", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_batch_column_pass), 2},
    {"quillane_batch_wide_values", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_batch_wide_values), 2},
    {"quillane_batch_source_sums", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_batch_source_sums), 2},
    {"quillane_batch_step", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_batch_step), 3},
    {"quillane_map", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_map), 2},
    {"quillane_source_records", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_source_records),
     2},
    {"quillane_replay_draws", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_replay_draws), 1},
    {"quillane_column_scaling", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_column_scaling),
     1},
    {"quillane_profile_data", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_profile_data), 1},
    {"quillane_grid_neighbours",
     reinterpret_cast<DL_FUNC>(&quillane::r::quillane_grid_neighbours), 1},
    {"quillane_grid_distances", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_grid_distances),
     1},
    {"quillane_map_structure", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_map_structure),
     2},
    {"quillane_arithmetic_check", reinterpret_cast<DL_FUNC>(&quillane::r::quillane_arithmetic_check),
     0},
    {nullptr, nullptr, 0}};

}  // namespace

// R looks this function up by name when it loads the library, hence the C linkage and the fixed
// R_init_ prefix. The two null tables stand for .Fortran and .External routines.
extern "C" void R_init_Quillane(DllInfo* dll) {
  R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
  // Turns off the lookup of plain exported symbols, so a new routine without a row above is not
  // found by name.
  R_useDynamicSymbols(dll, FALSE);
}
