// Registers the .C entry points with R, with their argument counts and types,
// so that R finds them by name and checks every call.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "r/c_entry_points.h"

namespace {

R_NativePrimitiveArgType train_types[] = {
    REALSXP, REALSXP, REALSXP, INTSXP,  INTSXP,  INTSXP,  REALSXP, REALSXP, REALSXP, REALSXP,
    INTSXP,  REALSXP, REALSXP, REALSXP, INTSXP,  INTSXP,  REALSXP, INTSXP,  INTSXP,  INTSXP};

R_NativePrimitiveArgType train_xy_types[] = {
    REALSXP, REALSXP, REALSXP, INTSXP,  INTSXP,  INTSXP,  REALSXP, REALSXP,
    REALSXP, REALSXP, INTSXP,  REALSXP, REALSXP, REALSXP, INTSXP,  INTSXP,
    REALSXP, INTSXP,  INTSXP,  INTSXP,  REALSXP, INTSXP,  INTSXP,  REALSXP};

R_NativePrimitiveArgType map_types[] = {INTSXP,  INTSXP,  INTSXP,  REALSXP,
                                        REALSXP, REALSXP, REALSXP, REALSXP};

const R_CMethodDef c_methods[] = {
    {"som_train_loop", reinterpret_cast<DL_FUNC>(&som_train_loop), 20, train_types},
    {"som_train_loop_xy", reinterpret_cast<DL_FUNC>(&som_train_loop_xy), 24, train_xy_types},
    {"map_data", reinterpret_cast<DL_FUNC>(&map_data), 8, map_types},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

extern "C" void R_init_Quillane(DllInfo* dll) {
  R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
