/*
 * Hands the core self-check's message to R as an R value.
 */
#include "r/arithmetic_check.h"

#include "core/self_check/arithmetic_check.h"

namespace quillane::r {

SEXP quillane_arithmetic_check() {
  const char* refused = self_check::check_build_arithmetic();
  if (refused == nullptr) return R_NilValue;
  // Nothing allocates after this, so no PROTECT is needed.
  return Rf_mkString(refused);
}

}  // namespace quillane::r
