# Running a test's hostile work in a child R process under limits, so that a
# regression that crashes R or exhausts memory fails the test instead of
# the session or the machine.

# TRUE in the full run (scripts/test.sh without --quick sets
# QUILLANE_FULL_TESTS): tables that cross every case with every use run
# whole; otherwise each case meets one use, in turn (the diagonal).
full_test_run <- function() identical(Sys.getenv("QUILLANE_FULL_TESTS"), "true")

# Runs the program `script` (a file beside the tests) on `job` in a child
# Rscript whose address space is limited to `memory_mb` and whose run to
# `seconds`; returns what the program saved, or stops with the child's exit
# status, its output and the last lines of its progress file.
run_bounded_child <- function(script, job, memory_mb = 1024, seconds = 120) {
  skip_on_os("windows")
  dir <- tempfile("bounded-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  files <- file.path(dir, c("job.rds", "result.rds", "progress.txt", "output.txt"))
  saveRDS(job, files[1])
  program <- test_path(script)
  rscript <- file.path(R.home("bin"), "Rscript")
  command <- sprintf("ulimit -v %d; exec timeout %d %s --vanilla %s %s %s %s > %s 2>&1",
                     as.integer(memory_mb * 1024), as.integer(seconds), shQuote(rscript),
                     shQuote(program), shQuote(files[1]), shQuote(files[2]),
                     shQuote(files[3]), shQuote(files[4]))
  status <- system2("bash", c("-c", shQuote(command)))
  if (status != 0L || !file.exists(files[2])) {
    tail_of <- function(file, n) {
      if (file.exists(file)) paste(utils::tail(readLines(file), n), collapse = "\n") else ""
    }
    stop("the child process ended with status ", status,
         if (status == 124L) paste0(" (over its ", seconds, " s)"),
         "\n-- its last steps:\n", tail_of(files[3], 4),
         "\n-- its output:\n", tail_of(files[4], 20), call. = FALSE)
  }
  readRDS(files[2])
}

# The uses of a table's row `i`: all of them in the full run, else one, in
# turn, so that every use meets some rows.
table_uses <- function(uses, i) {
  if (full_test_run() || length(uses) == 0L) return(uses)
  uses[(i - 1L) %% length(uses) + 1L]
}

# Runs the tests of `file` (beside this helper, not named test-*.R so that
# the suite does not run it directly) in a bounded child with the helpers of
# this directory; returns per test its name, the number of expectations that
# passed or were skipped, and the messages of those that did not pass.
run_bounded_test_file <- function(file, memory_mb = 2048, seconds = 600) {
  run_bounded_child("child-test-file.R",
                    list(lib_paths = .libPaths(), path = test_path(file)),
                    memory_mb = memory_mb, seconds = seconds)
}
