# predict() on 1e6 x 16 rows (a 10-cluster Gaussian mixture in a plain
# double matrix) with a map of about 1,000 nodes, as users call it, on one
# thread and on 8: the elapsed time of each (the best of three runs), their
# ratio, whether the results and the random stream afterwards are the same,
# and the time spent outside the native mapping call (the data checks and
# the profile), measured as predict() less the bare mapping call.
#
#   Rscript bench/predict_threads.R [--quick] [section ...]   (runs when no section or `predict` is named)
suppressPackageStartupMessages(library(Quillane, lib.loc = ".lib"))

arguments <- commandArgs(trailingOnly = TRUE)
sections <- setdiff(arguments, "--quick")
if (length(sections) > 0 && !("predict" %in% sections)) quit(save = "no")
runs <- if ("--quick" %in% arguments) 1L else 3L

set.seed(1)
n <- 1e6
p <- 16
centres <- matrix(rnorm(10 * p, sd = 4), 10, p)
x <- centres[sample.int(10, n, replace = TRUE), ] + matrix(rnorm(n * p), n, p)
colnames(x) <- paste0("c", seq_len(p))
set.seed(2)
map <- grow_map(x[sample.int(n, 40000), ], epochs = 10, spread_factor = 0.9, max_nodes = 1000,
                verbose = FALSE, threads = 4)

best_time <- function(f) {
  min(vapply(seq_len(runs), function(i) system.time(f())[["elapsed"]], numeric(1)))
}
mapped <- function(threads) {
  set.seed(3)
  result <- predict(map, x, threads = threads)
  list(result = result, next_draw = stats::runif(1))
}
one <- best_time(function() predict(map, x, threads = 1))
eight <- best_time(function() predict(map, x, threads = 8))
same <- identical(mapped(1), mapped(8))
# The bare mapping call on the same rows: what predict() adds around it.
bare <- best_time(function() Quillane:::run_map(x, map, threads = 8))

cat("\npredict() on 1e6 x 16 rows, a map of ", nrow(map$weights), " nodes (machine load ",
    format(utils::tail(as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1]), 1)),
    ")\n", sep = "")
cat(sprintf("  1 thread %.3f s, 8 threads %.3f s: %.2fx; same bits and stream: %s\n",
            one, eight, one / eight, same))
cat(sprintf("  outside the mapping call on 8 threads: %.3f s (%.1f%% of the one-thread time)\n",
            eight - bare, 100 * (eight - bare) / one))
