# The package refuses to load when its native code was built without strict
# IEEE double arithmetic (for instance with compiler flags from ~/.R/Makevars
# that let the compiler fuse multiply-adds): such a build would give results
# that differ from every other build.
.onLoad <- function(libname, pkgname) {
  refused <- .Call(C_quillane_arithmetic_check)
  if (!is.null(refused)) stop(refused, call. = FALSE)
}
