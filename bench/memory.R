# Memory of grow_map() on 1e5 x 20 rows (a 10-cluster Gaussian mixture,
# 6 epochs, max_nodes = 50000): the peak that the call adds to R's heap,
# which holds the library's transient working memory too, measured through
# the package's .Call interface and through the by-pointer .C entry points as
# the front end called them before (a copy of the data as a matrix, R-side
# scaling, every node matrix at full capacity copied in and out by .C, the
# mapping by .C and the topographic error in R).
#
#   Rscript bench/memory.R [--quick] [section ...]   (runs when no section or `memory` is named)
suppressPackageStartupMessages(library(Quillane, lib.loc = ".lib"))

arguments <- commandArgs(trailingOnly = TRUE)
sections <- setdiff(arguments, "--quick")
if (length(sections) > 0 && !("memory" %in% sections)) quit(save = "no")

set.seed(1)
n <- 1e5
p <- 20
centres <- matrix(rnorm(10 * p, sd = 4), 10, p)
x <- as.data.frame(centres[sample.int(10, n, replace = TRUE), ] + matrix(rnorm(n * p), n, p))

# Megabytes that a call of f() adds to the heap's peak. The heap's peak is
# read at collections, and the first collection after large objects were
# made can still count memory from before the call, so f() runs once before
# the measured run.
added_peak <- function(f) {
  f()
  gc()
  before <- gc(reset = TRUE)[2, "used"]
  f()
  (gc()[2, "max used"] - before) * 8 / 2^20
}

quiet <- function(expr) { utils::capture.output(value <- expr); value }

# The earlier front end's path through the .C entry points.
via_c <- function(x, epochs = 6L, capacity = 50000L) {
  m <- matrix(as.double(unlist(x, use.names = FALSE)), nrow(x), ncol(x))
  stopifnot(all(is.finite(m)))
  center <- colMeans(m)
  spread <- apply(m, 2L, stats::sd)
  scaled <- sweep(sweep(m, 2L, center, "-"), 2L, spread, "/")
  stopifnot(max(abs(scaled)) <= 1e100)
  grid <- cbind(c(0, 1, 0.5, 1.5), c(0, 0, 0.75, 0.75))
  weights <- matrix(NaN, capacity, ncol(m))
  weights[1:4, ] <- scaled[sample.int(nrow(m), 4), ]
  node_pos <- matrix(NaN, capacity, 2L)
  node_pos[1:4, ] <- grid
  run <- quiet(.C("som_train_loop", as.double(scaled), as.double(weights), double(capacity),
            epochs, nrow(m), 4L, 0.5, double(capacity), 0.5, 0.5, ncol(m),
            -ncol(m) * log(0.5), as.double(node_pos), 2, capacity, 0L,
            double(epochs * 5L), epochs, 1L, 1L, NAOK = TRUE, PACKAGE = "Quillane"))
  live <- seq_len(run[[6]])
  w <- matrix(run[[2]], capacity)[live, , drop = FALSE]
  mapped <- .C("map_data", nrow(m), length(live), ncol(m), as.double(scaled), as.double(w),
               double(nrow(m)), double(nrow(m)), double(length(live)), NAOK = TRUE,
               PACKAGE = "Quillane")
  norms <- rowSums(w^2)
  for (first in seq(1L, nrow(m), by = 2000L)) {
    block <- scaled[first:min(nrow(m), first + 1999L), , drop = FALSE]
    squared <- outer(rowSums(block^2), norms, "+") - 2 * block %*% t(w)
    best_two <- t(apply(squared, 1L, function(d) order(d)[1:2]))
  }
  length(live)
}

data_mb <- n * p * 8 / 2^20
through_c <- added_peak(function() {
  set.seed(2)
  via_c(x)
})
through_call <- added_peak(function() {
  set.seed(2)
  map <<- grow_map(x, epochs = 6, max_nodes = 50000)
})
cat("\nMemory of grow_map(), 1e5 x 20 rows (", format(data_mb, digits = 3),
    " MB of data), 6 epochs, max_nodes = 50000, ", nrow(map$weights), " nodes\n", sep = "")
cat(sprintf("  added to R's heap peak: %6.1f MB through .Call, %6.1f MB through .C\n",
            through_call, through_c))
