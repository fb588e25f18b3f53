# Batch training beside online training: the quality of grow_map(method =
# "batch") against grow_map() at its defaults (online) and kohonen::som()
# at about the same node count, on the data sets of the ordered-maps
# benchmark and two of mlbench.
#
# Measures, computed here the same way for every method, on the data scaled
# to unit variance (missing cells of yeast set to their column means):
#   nodes, islands  node count and connected pieces of the grid;
#   TE      share of rows whose two nearest nodes are not grid neighbours;
#   QE      mean Euclidean distance of a row to its nearest node;
#   trust   trustworthiness of the rows' grid positions, 10 neighbours;
#   held    held-out accuracy of the majority class of each node's training
#           rows (a third of the rows held out), for data with a class;
#   time    seconds of the training call, one thread.
#
#   Rscript bench/batch_quality.R [--quick] [epochs ...]
# Batch epochs run at each number of epochs given (20 and 40 when none is).
suppressPackageStartupMessages({
  library(kohonen)
  library(mlbench)
  library(Quillane, lib.loc = ".lib")
})

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
batch_epochs <- as.integer(setdiff(arguments, "--quick"))
if (length(batch_epochs) == 0) batch_epochs <- c(20L, 40L)
seeds <- if (quick) 1:2 else 1:5

impute_means <- function(x) {
  x <- as.matrix(x)
  for (j in seq_len(ncol(x))) x[is.na(x[, j]), j] <- mean(x[, j], na.rm = TRUE)
  x
}
data(wines, yeast, package = "kohonen")
data(Satellite, Vehicle, package = "mlbench")
data_sets <- list(
  iris = list(x = iris[, 1:4], class = iris$Species),
  wines = list(x = wines, class = vintages),
  yeast = list(x = impute_means(yeast$alpha), class = yeast$class),
  quakes = list(x = quakes, class = NULL),
  faithful = list(x = faithful, class = NULL),
  vehicle = list(x = Vehicle[, -19], class = Vehicle$Class),
  satellite = list(x = Satellite[, -37], class = Satellite$classes))
data_sets <- lapply(data_sets, function(d) {
  x <- scale(as.matrix(d$x))
  attributes(x)[c("scaled:center", "scaled:scale")] <- NULL
  list(x = x, class = d$class)
})

adjacent_hex <- function(grid) {
  dx <- abs(outer(grid[, 1], grid[, 1], "-"))
  dy <- abs(outer(grid[, 2], grid[, 2], "-"))
  (dx == 1 & dy == 0) | (dx == 0.5 & dy == 0.75)
}
islands <- function(adjacent) {
  piece <- integer(nrow(adjacent))
  count <- 0L
  for (start in seq_along(piece)) {
    if (piece[start] != 0L) next
    count <- count + 1L
    piece[start] <- count
    queue <- start
    while (length(queue) > 0) {
      reached <- which(adjacent[queue[1], ] & piece == 0L)
      piece[reached] <- count
      queue <- c(queue[-1], reached)
    }
  }
  count
}
nearest_two <- function(x, codes) {
  d2 <- outer(rowSums(x^2), rowSums(codes^2), "+") - 2 * x %*% t(codes)
  nearest <- max.col(-d2, ties.method = "first")
  d2[cbind(seq_len(nrow(x)), nearest)] <- Inf
  list(nearest = nearest, second = max.col(-d2, ties.method = "first"))
}
# Trustworthiness with k neighbours of grid positions `low` for rows `x`.
trustworthiness <- function(x, low, k = 10) {
  n <- nrow(x)
  if (n > 2500) {
    keep <- seq(1, n, length.out = 2500)
    x <- x[keep, , drop = FALSE]
    low <- low[keep, , drop = FALSE]
    n <- 2500
  }
  high_d <- as.matrix(dist(x))
  low_d <- as.matrix(dist(low)) + high_d * 1e-9  # ties on a node by data distance
  diag(high_d) <- diag(low_d) <- Inf
  rank_high <- t(apply(high_d, 1, rank, ties.method = "first"))
  penalty <- 0
  for (i in seq_len(n)) {
    near_low <- order(low_d[i, ])[seq_len(k)]
    r <- rank_high[i, near_low]
    penalty <- penalty + sum(pmax(r - k, 0))
  }
  1 - 2 / (n * k * (2 * n - 3 * k - 1)) * penalty
}
measures <- function(x, codes, grid, adjacent, class, test) {
  near <- nearest_two(x, codes)
  te <- mean(!adjacent[cbind(near$nearest, near$second)])
  qe <- mean(sqrt(rowSums((x - codes[near$nearest, , drop = FALSE])^2)))
  trust <- trustworthiness(x, grid[near$nearest, , drop = FALSE])
  held <- NA_real_
  if (!is.null(class) && !is.null(test)) {
    # Nodes labelled by the majority class of their training rows.
    train_near <- near$nearest[-test]
    labels <- tapply(as.character(class[-test]), train_near,
                     function(k) names(which.max(table(k))))
    predicted <- labels[as.character(near$nearest[test])]
    held <- mean(!is.na(predicted) & predicted == as.character(class[test]))
  }
  c(nodes = nrow(codes), islands = islands(adjacent), te = te, qe = qe, trust = trust,
    held = held)
}
seconds <- function(expr) unname(system.time(expr)[["elapsed"]])

run_quillane <- function(d, seed, test, ...) {
  set.seed(seed)
  train <- if (is.null(test)) d$x else d$x[-test, , drop = FALSE]
  took <- seconds(map <- grow_map(train, scale = FALSE, verbose = FALSE, threads = 1L, ...))
  c(measures(d$x, map$scaled_weights, map$grid, adjacent_hex(map$grid), d$class, test),
    time = took)
}
run_kohonen <- function(d, seed, test, nodes) {
  set.seed(seed)
  xdim <- max(2L, round(sqrt(nodes)))
  grid <- somgrid(xdim, max(2L, round(nodes / xdim)), "hexagonal")
  train <- if (is.null(test)) d$x else d$x[-test, , drop = FALSE]
  took <- seconds(fit <- som(train, grid = grid, rlen = 100, keep.data = FALSE))
  adjacent <- as.matrix(dist(grid$pts)) < 1.0001 & as.matrix(dist(grid$pts)) > 0
  c(measures(d$x, fit$codes[[1]], grid$pts, adjacent, d$class, test), time = took)
}

variants <- c(list(online = list()),
              setNames(lapply(batch_epochs, function(e) list(method = "batch", epochs = e)),
                       paste0("batch/", batch_epochs)))
cat(sprintf("\nBatch against online training and kohonen som() (rlen 100); mean of %d seeds; load %s\n",
            length(seeds), paste(round(parallelly::availableCores(), 0), "cores,",
                                 "load average", readLines("/proc/loadavg")[1])))
cat(sprintf("%-9s %-10s | %6s %7s | %6s %6s %6s %6s | %7s\n", "data", "method", "nodes",
            "islands", "TE", "QE", "trust", "held", "time s"))
table <- NULL
for (name in names(data_sets)) {
  d <- data_sets[[name]]
  rows <- lapply(seeds, function(seed) {
    set.seed(100 + seed)
    test <- if (!is.null(d$class)) sample(nrow(d$x), round(nrow(d$x) / 3))
    out <- lapply(variants, function(v) do.call(run_quillane, c(list(d, seed, test), v)))
    out$kohonen <- run_kohonen(d, seed, test, out$online[["nodes"]])
    out
  })
  for (method in c(names(variants), "kohonen")) {
    m <- rowMeans(sapply(rows, `[[`, method))
    table <- rbind(table, data.frame(data = name, method = method, t(m)))
    cat(sprintf("%-9s %-10s | %6.0f %7.1f | %6.3f %6.3f %6.3f %6s | %7.3f\n", name, method,
                m[["nodes"]], m[["islands"]], m[["te"]], m[["qe"]], m[["trust"]],
                if (is.na(m[["held"]])) "-" else sprintf("%.3f", m[["held"]]), m[["time"]]))
  }
}
cat("\nRatios to online over the data sets (geometric mean; held-out accuracy as a difference):\n")
for (method in setdiff(c(names(variants), "kohonen"), "online")) {
  r <- table[table$method == method, ]
  o <- table[table$method == "online", ]
  gm <- function(v) exp(mean(log(v)))
  cat(sprintf("%-10s nodes %.3f  TE %.3f  QE %.3f  trust %.3f  held %+.3f  time %.2f  TE<=kohonen on %d of %d\n",
              method, gm(r$nodes / o$nodes), gm(pmax(r$te, 1e-3) / pmax(o$te, 1e-3)),
              gm(r$qe / o$qe), gm(r$trust / o$trust), mean(r$held - o$held, na.rm = TRUE),
              gm(r$time / o$time),
              sum(r$te <= table$te[table$method == "kohonen"]), nrow(r)))
}
