# The program that run_bounded_test_file() runs in a child R process under
# a memory and time limit: it runs one file of tests with the helpers beside
# it and saves, per test, its counts and the messages of what did not pass.
# Arguments: the job file (an RDS of lib_paths and the file's path), the
# result file and a progress file (unused: the tests report themselves).
args <- commandArgs(trailingOnly = TRUE)
job <- readRDS(args[[1]])
.libPaths(job$lib_paths)
suppressPackageStartupMessages(library(testthat))
results <- testthat::test_file(job$path, reporter = "silent", package = "Quillane",
                               load_package = "installed", stop_on_failure = FALSE)
summary <- lapply(results, function(test) {
  outcomes <- test$results
  passed <- vapply(outcomes, inherits, logical(1), what = "expectation_success")
  skipped <- vapply(outcomes, inherits, logical(1), what = "expectation_skip")
  list(test = test$test, passed = sum(passed), skipped = sum(skipped),
       problems = vapply(outcomes[!passed & !skipped], conditionMessage, character(1)))
})
saveRDS(summary, args[[2]])
