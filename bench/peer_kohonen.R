# The peer: kohonen's online som() against Quillane's smoothing-phase
# training, both called from R on the same data, grid size, starting codes,
# number of samples and radius (4, falling linearly towards 0; both learning
# rates fall from 0.05 to 0.01). Quillane is called through .C as the
# package calls it.
#
# kohonen's per-sample figure is its marginal cost: the time of a run of
# 3 x epochs minus that of a run of `epochs`, per extra sample, so its set-up
# (the unit-distance matrix among others) is not charged to the samples.
# Quillane has no set-up to speak of; its figure is the whole call.
#
#   Rscript bench/peer_kohonen.R [--quick] [section ...]   (runs when no section or `peer` is named)
suppressPackageStartupMessages({
  library(kohonen)
  library(Quillane, lib.loc = ".lib")
})

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
sections <- setdiff(arguments, "--quick")
if (length(sections) > 0 && !("peer" %in% sections)) quit(save = "no")
runs <- if (quick) 1L else 3L
epochs <- if (quick) 2L else 10L
rows <- 1000L

# Seconds per call of f(), repeating it until the timing spans at least a
# quarter of a second.
seconds_per_call <- function(f) {
  gc(FALSE)
  once <- unname(system.time(f())[["elapsed"]])
  times <- max(1L, ceiling(0.25 / max(once, 1e-3)))
  if (times == 1L) return(once)
  gc(FALSE)
  unname(system.time(for (i in seq_len(times)) f())[["elapsed"]]) / times
}

quillane_train <- function(x, codes, xdim, ydim, epochs) {
  nodes <- xdim * ydim
  grid_row <- (seq_len(nodes) - 1L) %/% xdim
  grid_col <- (seq_len(nodes) - 1L) %% xdim
  .C("som_train_loop",
    data = as.double(x), weights = as.double(codes), node_error = double(nodes),
    epochs = epochs, n_rows = nrow(x), n_nodes = nodes, learn_rate = 0.5,
    hits = double(nodes), rate_decay = 0.9, distrib_factor = 0.5, n_cols = ncol(x),
    grow_threshold = 1, node_pos = c(grid_col + 0.5 * (grid_row %% 2), 0.75 * grid_row),
    radius = 4, max_nodes = nodes, unused = 0L, progress = double(epochs * 5),
    progress_rows = epochs, topology = 1L, phase = 2L,
    NAOK = TRUE, PACKAGE = "Quillane")
}

kohonen_train <- function(x, codes, xdim, ydim, epochs) {
  som(x, grid = somgrid(xdim, ydim, "hexagonal"), rlen = epochs, alpha = c(0.05, 0.01),
      radius = 4, mode = "online", keep.data = FALSE, init = codes)
}

cat(sprintf("\nPeer: kohonen %s online som(), hexagonal grid, radius 4, %d rows x %d epochs, time per sample\n",
            packageVersion("kohonen"), rows, epochs))
cat(sprintf("%7s %5s | %14s %14s | %12s\n", "nodes", "cols", "kohonen", "Quillane", "kohonen / Q."))
dims <- list(c(10L, 10L), c(40L, 25L), c(100L, 50L))
for (dim in dims) {
  for (cols in c(4L, 16L, 64L)) {
    set.seed(cols)
    x <- matrix(runif(rows * cols), rows, cols)
    nodes <- dim[1] * dim[2]
    codes <- x[sample(rows, nodes, replace = TRUE), , drop = FALSE]
    samples <- epochs * rows
    q <- k <- numeric(runs)
    for (r in seq_len(runs)) {
      # The progress dots go to a sink.
      dots <- textConnection(NULL, "w")
      sink(dots)
      q[r] <- seconds_per_call(function() quillane_train(x, codes, dim[1], dim[2], epochs)) /
        samples
      sink()
      close(dots)
      k_short <- seconds_per_call(function() kohonen_train(x, codes, dim[1], dim[2], epochs))
      k_long <- seconds_per_call(function() kohonen_train(x, codes, dim[1], dim[2], 3L * epochs))
      k[r] <- (k_long - k_short) / (2 * samples)
    }
    cat(sprintf("%7d %5d | %11.2f us %11.2f us | %11.1fx\n", nodes, cols, median(k) * 1e6,
                median(q) * 1e6, median(k) / median(q)))
  }
}
