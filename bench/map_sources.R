# predict(map, sources = files) across the workers of a future plan: each
# worker reads its own files and sends back only every row's node and
# distance and the ties of the few rows that have any, and this session
# makes the draws. 1e7 rows x 16 columns (a mixture of ten clusters) in 40
# uncompressed RDS files of 250,000 rows in a temporary directory, which is
# deleted at the end, on a map of about 1,000 nodes; multisession plans of
# 1, 2 and 4 workers, one thread each, medians of three runs. Every run is
# checked against predict() on all the rows in this session: the same
# nodes, distances and next random number. For comparison,
# predict(chunk_size = ) on 4 workers (one run), which ships the rows from
# this session.
#
#   Rscript bench/map_sources.R [--quick] [section ...]   (runs when no section or `sources` is named)
suppressPackageStartupMessages(library(Quillane, lib.loc = ".lib"))

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
sections <- setdiff(arguments, "--quick")
if (length(sections) > 0 && !("sources" %in% sections)) quit(save = "no")
if (!requireNamespace("future.apply", quietly = TRUE)) {
  cat("\npredict(sources = ): skipped, the package future.apply is not installed\n")
  quit(save = "no")
}
# The workers load Quillane from the same library as this session.
.libPaths(c(normalizePath(".lib"), .libPaths()))

cols <- 16L
files <- if (quick) 8L else 40L
rows_per_file <- if (quick) 125000L else 250000L
rows <- files * rows_per_file
nodes <- 1000L
worker_counts <- c(1L, 2L, 4L)
# The machine is shared: each figure is the median of this many runs.
rounds <- if (quick) 1L else 3L

elapsed <- function(expr) unname(system.time(expr)[["elapsed"]])

set.seed(42)
centres <- matrix(rnorm(10 * cols, sd = 3), 10, cols)
clustered <- function(n) {
  x <- centres[sample(10, n, replace = TRUE), ] + matrix(rnorm(n * cols), n, cols)
  colnames(x) <- paste0("x", seq_len(cols))
  x
}
set.seed(1)
map <- grow_map(clustered(20000), spread_factor = 0.8, epochs = 10, max_nodes = nodes,
                verbose = FALSE)

dir <- tempfile("quillane-sources-")
dir.create(dir)
set.seed(2)
x <- clustered(rows)
paths <- file.path(dir, sprintf("rows-%02d.rds", seq_len(files)))
for (i in seq_len(files)) {
  saveRDS(x[seq_len(rows_per_file) + (i - 1L) * rows_per_file, , drop = FALSE], paths[i],
          compress = FALSE)
}
warm_up <- file.path(dir, "warm-up.rds")
saveRDS(x[1:1000, , drop = FALSE], warm_up, compress = FALSE)

# The value of `f()` after set.seed(7), the next random number and the
# seconds it took.
timed_after_seed <- function(f) {
  set.seed(7)
  seconds <- elapsed(value <- f())
  list(value = value, next_draw = runif(1), seconds = seconds)
}
same_bits <- function(run, reference) {
  identical(run$value$node, reference$value$node) &&
    identical(run$value$distance, reference$value$distance) &&
    identical(run$next_draw, reference$next_draw)
}
# The median seconds of `runs` runs of `f()`, and whether every run gave
# the reference's bits.
median_run <- function(f, runs) {
  timed <- lapply(seq_len(runs), function(r) timed_after_seed(f))
  list(seconds = median(vapply(timed, `[[`, numeric(1), "seconds")),
       same = all(vapply(timed, same_bits, logical(1), reference = reference)))
}

reference <- timed_after_seed(function() predict(map, x, threads = 4L))
set.seed(7)
plain <- runif(1)
cat(sprintf(paste0("\npredict(map, sources = files) on multisession plans, %.0e rows x %d columns in ",
                   "%d RDS files, %d nodes, one thread per worker\n"),
            rows, cols, files, nrow(map$weights)))
cat(sprintf("Load: %s\n", sub(".*load average: ", "", system("uptime", intern = TRUE))))
cat(sprintf("Reference: predict(map, x, threads = 4) in this session, %.2fs; rows that draw: %s\n",
            reference$seconds, if (identical(reference$next_draw, plain)) "none" else "some"))

# The runs, with the files deleted however they end.
time_runs <- function() {
  oplan <- future::plan(future::sequential)
  on.exit({
    future::plan(oplan)
    unlink(dir, recursive = TRUE)
  })
  results <- list()
  for (workers in worker_counts) {
    future::plan(future::multisession, workers = workers)
    invisible(predict(map, sources = rep(warm_up, workers)))
    results[[length(results) + 1L]] <- c(
      list(call = "predict(sources = files)", workers = workers),
      median_run(function() predict(map, sources = paths), rounds))
  }
  results[[length(results) + 1L]] <- c(
    list(call = sprintf("predict(x, chunk_size = %d)", rows_per_file), workers = 4L),
    median_run(function() predict(map, x, chunk_size = rows_per_file), 1L))
  results
}
results <- time_runs()

one <- results[[1L]]$seconds
cat(sprintf("%-30s %8s %9s %12s %10s\n", "call", "workers", "seconds", "vs 1 worker", "same bits"))
for (run in results) {
  cat(sprintf("%-30s %8d %8.2fs %11.2fx %10s\n", run$call, run$workers, run$seconds,
              one / run$seconds, run$same))
}
