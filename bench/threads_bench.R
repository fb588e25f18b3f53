# grow_map() end to end on 1, 2, 4 and 8 threads: 1e5 rows x 20 columns (a
# mixture of ten clusters), spread factor 0.4, 10 epochs, one run each, with
# the map compared to the one-thread map. PER=n in the environment lets a
# thread take part in training from n nodes of its own instead of the
# library's threshold.
#
#   Rscript bench/threads_bench.R [--quick] [section ...]   (runs when no section or `grow_threads` is named)
suppressPackageStartupMessages(library(Quillane, lib.loc = ".lib"))

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
sections <- setdiff(arguments, "--quick")
if (length(sections) > 0 && !("grow_threads" %in% sections)) quit(save = "no")

per <- suppressWarnings(as.integer(Sys.getenv("PER", NA)))
if (!is.na(per)) {
  ns <- asNamespace("Quillane")
  unlockBinding("owner_from_nodes", ns)
  assign("owner_from_nodes", per, envir = ns)
}

set.seed(42)
rows <- if (quick) 20000L else 100000L
cols <- 20L
centres <- matrix(rnorm(10 * cols, sd = 3), 10, cols)
x <- centres[sample(10, rows, replace = TRUE), ] + matrix(rnorm(rows * cols), rows, cols)
load <- function() as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
cat(sprintf("\ngrow_map() end to end on threads, %d rows x %d columns, 10 epochs, load average %.1f\n",
            rows, cols, load()))
maps <- list()
for (threads in c(1L, 2L, 4L, 8L)) {
  set.seed(1)
  seconds <- system.time(m <- grow_map(x, spread_factor = 0.4, epochs = 10,
                                       threads = threads))[["elapsed"]]
  maps[[as.character(threads)]] <- m
  one <- maps[["1"]]
  cat(sprintf("%2d threads: %6.2f s (%4.2fx), %d nodes, same map as one thread: %s\n", threads,
              seconds, if (threads == 1L) 1 else maps_seconds / seconds, nrow(m$weights),
              if (identical(m[names(m) != "call"], one[names(one) != "call"])) "yes" else "NO"))
  if (threads == 1L) maps_seconds <- seconds
}
cat(sprintf("(load average now %.1f)\n", load()))
