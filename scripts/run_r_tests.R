# Runs the testthat suite against the package installed in .lib.
.libPaths(c(normalizePath(".lib"), .libPaths()))
library(testthat)
library(Quillane)
results <- as.data.frame(test_dir("tests/testthat", reporter = "summary",
                                  stop_on_failure = FALSE, package = "Quillane",
                                  load_package = "installed"))
failed <- sum(results$failed) + sum(results$error)
passed <- sum(results$nb) - sum(results$failed) - sum(results$skipped)
cat(sprintf("R: %d passed, %d failed\n", passed, failed))
if (failed > 0) quit(status = 1)
