# Where threads start to pay for predict() and summary(map, newdata): the
# time of mapping (and of measuring the quality) on one thread and on the
# machine's default threads, for calls of growing size.
# The work of a call is its rows x nodes x distance columns; waking the
# threads costs a fixed time, so below some amount of work one thread is
# faster. The front end runs calls below that size on one thread when the
# thread count comes from the default (see R/threads.R).
#
#   Rscript bench/small_calls.R [--quick] [section ...]   (runs when no section or `small` is named)
suppressPackageStartupMessages(library(Quillane, lib.loc = ".lib"))

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
sections <- setdiff(arguments, "--quick")
if (length(sections) > 0 && !("small" %in% sections)) quit(save = "no")

# Median seconds per call of f() over rounds that each repeat it until they
# span a twentieth of a second.
seconds_per_call <- function(f, rounds = if (quick) 3L else 7L) {
  once <- unname(system.time(f())[["elapsed"]])
  reps <- max(1L, ceiling(0.05 / max(once, 1e-5)))
  median(vapply(seq_len(rounds), function(i) {
    unname(system.time(for (k in seq_len(reps)) f())[["elapsed"]]) / reps
  }, numeric(1)))
}

threads <- max(2L, parallelly::availableCores() %/% 2L)
set.seed(1)
columns <- 8L
train <- matrix(rnorm(3000 * columns), ncol = columns)
maps <- list(small = grow_map(train[1:300, ], epochs = 6, spread_factor = 0.3, verbose = FALSE),
             large = grow_map(train, epochs = 6, verbose = FALSE, max_nodes = 400))
calls <- list(predict = function(map, data, threads) predict(map, data, threads = threads),
              summary = function(map, data, threads) summary(map, data, threads = threads))
cat(sprintf("Small calls from R on 1 and %d threads, %d columns (work = rows x nodes x columns), time per call\n",
            threads, columns))
cat(sprintf("%8s %6s %7s %12s %10s %10s %8s\n", "call", "nodes", "rows", "work", "1 thread",
            paste(threads, "threads"), "ratio"))
row_counts <- if (quick) c(100L, 1000L, 10000L) else c(50L, 300L, 846L, 3000L, 10000L, 30000L)
for (call in names(calls)) for (map in maps) {
  nodes <- nrow(map$weights)
  for (rows in row_counts) {
    data <- matrix(rnorm(rows * columns), ncol = columns)
    one <- seconds_per_call(function() calls[[call]](map, data, 1L))
    many <- seconds_per_call(function() calls[[call]](map, data, threads))
    cat(sprintf("%8s %6d %7d %12.3g %9.2gs %9.2gs %8.2f\n", call, nodes, rows,
                as.double(rows) * nodes * columns, one, many, one / many))
  }
}
