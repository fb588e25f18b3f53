# Ordered maps: how well grow_map() keeps the data's layout on its grid,
# under the library's own rules (prune every node without hits, a smoothing
# radius that falls to zero, winners chosen on the data alone) and under
# grow_map()'s defaults (pruning that never splits the grid, a final
# smoothing radius of 1, supervision weight 0.5), beside kohonen::som() on a
# hexagonal grid of about as many nodes (rlen 100, its default rates and
# radius).
#
# Every measure is computed here, the same way for both packages, on the
# data scaled to unit variance (missing cells of yeast set to their column
# means, so that every method sees the same rows):
#   islands  connected pieces of the node grid;
#   TE       topographic error, kohonen's definition: the share of rows whose
#            two nearest nodes are not grid neighbours;
#   QE       mean Euclidean distance of a row to its nearest node;
#   purity   share of rows whose class is their node's most common class;
#   empty    share of nodes that no row maps to;
#   time     seconds of the training call.
# Then held-out accuracy for a class response (a random third of the rows
# held out) against kohonen::xyf() at grow_map()'s node count and 5-NN
# (class::knn()), and the map sizes of grow_map() at its defaults.
#
# Section `missing`: held-out accuracy (RMSE for a numeric response) on data
# with missing cells at several values of `max_missing`, the measurement
# behind its default.
#
#   Rscript bench/ordered_maps.R [--quick] [section ...]
#   sections: ordered, missing (all when none is named)
suppressPackageStartupMessages({
  library(kohonen)
  library(class)
  library(Quillane, lib.loc = ".lib")
})

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
sections <- setdiff(arguments, "--quick")
known_sections <- c("ordered", "missing")
wanted <- function(section) length(sections) == 0 || section %in% sections
if (!any(vapply(known_sections, wanted, logical(1)))) quit(save = "no")
seeds <- if (quick) 1:2 else 1:10

impute_means <- function(x) {
  x <- as.matrix(x)
  for (j in seq_len(ncol(x))) x[is.na(x[, j]), j] <- mean(x[, j], na.rm = TRUE)
  x
}

# Held-out accuracy, or RMSE for a numeric response, on data with missing
# cells: a random third of the rows held out and predicted from their
# observed cells, at each value of `max_missing` (rows left out of training
# at the smaller values are still predicted).
missing_section <- function() {
  data(Soybean, HouseVotes84, PimaIndiansDiabetes2, BreastCancer, package = "mlbench",
       envir = environment())
  sets <- list(
    Soybean = list(x = Soybean[, -1], y = Soybean$Class),
    HouseVotes84 = list(x = HouseVotes84[, -1], y = HouseVotes84$Class),
    PimaIndiansDiabetes2 = list(x = PimaIndiansDiabetes2[, -9],
                                y = PimaIndiansDiabetes2$diabetes),
    BreastCancer = list(x = as.data.frame(lapply(BreastCancer[, 2:10], as.numeric)),
                        y = BreastCancer$Class),
    `airquality (Temp)` = list(x = airquality[, c(1, 2, 3, 5, 6)], y = airquality$Temp))
  shares <- c(0.25, 0.5, 0.75, 1)
  cat(sprintf(paste0("\nMissing cells: held-out accuracy (RMSE for Temp) by `max_missing`, ",
                     "one third held out, mean of %d seeds\n"), length(seeds)))
  cat(sprintf("%-21s %7s %6s | %s\n", "data", "rows", "NA %",
              paste(sprintf("%7s", paste0("mm ", shares)), collapse = " ")))
  for (name in names(sets)) {
    s <- sets[[name]]
    res <- sapply(seeds, function(seed) {
      set.seed(seed)
      test <- sample(nrow(s$x), round(nrow(s$x) / 3))
      sapply(shares, function(share) {
        set.seed(seed)
        map <- suppressWarnings(grow_map(s$x[-test, ], y = s$y[-test], max_missing = share,
                                         verbose = FALSE, threads = 1L))
        p <- predict(map, s$x[test, ])$y
        if (is.factor(s$y)) mean(as.character(p) == as.character(s$y[test]), na.rm = TRUE)
        else sqrt(mean((p - s$y[test])^2, na.rm = TRUE))
      })
    })
    cat(sprintf("%-21s %7d %5.1f%% | %s\n", name, nrow(s$x), 100 * mean(is.na(s$x)),
                paste(sprintf("%7.3f", rowMeans(res)), collapse = " ")))
  }
}
if (wanted("missing")) missing_section()
if (!wanted("ordered")) quit(save = "no")

data(wines, yeast, nir, package = "kohonen")
data_sets <- local({
  list(
    iris = list(x = iris[, 1:4], class = iris$Species),
    wines = list(x = wines, class = vintages),
    yeast = list(x = impute_means(yeast$alpha), class = yeast$class),
    quakes = list(x = quakes, class = NULL),
    faithful = list(x = faithful, class = NULL))
})
data_sets <- lapply(data_sets, function(d) {
  x <- scale(as.matrix(d$x))
  attributes(x)[c("scaled:center", "scaled:scale")] <- NULL
  list(x = x, class = d$class)
})

library_rules <- list(prune = "unwon", final_radius = 0, supervision_weight = 1)
default_rules <- list()

# Whether the nodes at grid coordinates (x, y) are grid neighbours, for
# Quillane's hexagonal coordinates (steps of 1 along a row, 0.5 aside and
# 0.75 up or down) or kohonen's (unit distances).
quillane_adjacency <- function(grid) {
  dx <- abs(outer(grid[, 1], grid[, 1], "-"))
  dy <- abs(outer(grid[, 2], grid[, 2], "-"))
  (dx == 1 & dy == 0) | (dx == 0.5 & dy == 0.75)
}
kohonen_adjacency <- function(grid) {
  d <- as.matrix(dist(grid$pts))
  d > 0 & d < 1.0001
}

islands <- function(adjacent) {
  n <- nrow(adjacent)
  piece <- integer(n)
  count <- 0L
  for (start in seq_len(n)) {
    if (piece[start] != 0L) next
    count <- count + 1L
    piece[start] <- count
    queue <- start
    while (length(queue) > 0) {
      node <- queue[1]
      queue <- queue[-1]
      reached <- which(adjacent[node, ] & piece == 0L)
      piece[reached] <- count
      queue <- c(queue, reached)
    }
  }
  count
}

# TE, QE and purity of prototypes `codes` on rows `x`.
map_measures <- function(x, codes, adjacent, class) {
  d2 <- outer(rowSums(x^2), rowSums(codes^2), "+") - 2 * x %*% t(codes)
  d2[d2 < 0] <- 0
  nearest <- max.col(-d2, ties.method = "first")
  d2[cbind(seq_len(nrow(x)), nearest)] <- Inf
  second <- max.col(-d2, ties.method = "first")
  qe <- mean(sqrt(pmax(rowSums((x - codes[nearest, , drop = FALSE])^2), 0)))
  te <- mean(!adjacent[cbind(nearest, second)])
  purity <- NA_real_
  if (!is.null(class)) {
    majority <- tapply(class, nearest, function(k) max(table(k)))
    purity <- sum(majority) / length(class)
  }
  empty <- 1 - length(unique(nearest)) / nrow(codes)
  c(te = te, qe = qe, purity = purity, empty = empty)
}

kohonen_grid <- function(nodes) {
  xdim <- max(2L, round(sqrt(nodes)))
  ydim <- max(2L, round(nodes / xdim))
  kohonen::somgrid(xdim, ydim, "hexagonal")
}

seconds <- function(expr) unname(system.time(expr)[["elapsed"]])

quillane_run <- function(d, rules, seed) {
  set.seed(seed)
  took <- seconds(map <- do.call(grow_map, c(list(d$x, scale = FALSE, verbose = FALSE,
                                                   threads = 1L), rules)))
  codes <- map$scaled_weights
  adjacent <- quillane_adjacency(map$grid)
  c(nodes = nrow(codes), islands = islands(adjacent),
    map_measures(d$x, codes, adjacent, d$class), time = took)
}

kohonen_run <- function(d, nodes, seed) {
  set.seed(seed)
  grid <- kohonen_grid(nodes)
  took <- seconds(fit <- som(d$x, grid = grid, rlen = 100, keep.data = FALSE))
  adjacent <- kohonen_adjacency(grid)
  c(nodes = nrow(fit$codes[[1]]), islands = islands(adjacent),
    map_measures(d$x, fit$codes[[1]], adjacent, d$class), time = took)
}

cat(sprintf(paste0("\nOrdered maps: grow_map() under the library's rules and its defaults beside ",
                   "kohonen %s som() (rlen 100) at about the same node count; %d seeds\n"),
            packageVersion("kohonen"), length(seeds)))
cat(sprintf("%-9s %-9s | %6s %12s %6s | %6s %8s | %6s %8s | %7s | %7s %8s\n", "data",
            "rules", "nodes", "islands", "empty", "TE", "TE/koh.", "QE", "QE/koh.", "purity",
            "time s", "t/koh."))
ratios <- list()
for (name in names(data_sets)) {
  d <- data_sets[[name]]
  runs <- lapply(seeds, function(seed) {
    lib <- quillane_run(d, library_rules, seed)
    new <- quillane_run(d, default_rules, seed)
    koh <- kohonen_run(d, new[["nodes"]], seed)
    list(library = lib, defaults = new, kohonen = koh)
  })
  koh <- sapply(runs, `[[`, "kohonen")
  for (rules in c("library", "defaults", "kohonen")) {
    m <- sapply(runs, `[[`, rules)
    ratios[[rules]] <- rbind(ratios[[rules]], data.frame(
      data = name, te = m["te", ] / koh["te", ], qe = m["qe", ] / koh["qe", ],
      purity = m["purity", ] - koh["purity", ], time = m["time", ] / koh["time", ],
      nodes = m["nodes", ], islands = m["islands", ], empty = m["empty", ]))
    cat(sprintf("%-9s %-9s | %6.0f %5.0f (%4.0f) %5.1f%% | %6.3f %8.2f | %6.3f %8.2f | %7s | %7.3f %8.3f\n",
                name, rules, median(m["nodes", ]), median(m["islands", ]), max(m["islands", ]),
                100 * mean(m["empty", ]),
                mean(m["te", ]), mean(m["te", ] / koh["te", ]), mean(m["qe", ]),
                mean(m["qe", ] / koh["qe", ]),
                if (is.null(d$class)) "-" else sprintf("%.3f", mean(m["purity", ])),
                median(m["time", ]), median(m["time", ] / koh["time", ])))
  }
}
geometric_mean <- function(v) exp(mean(log(v)))
cat("Over all data sets and seeds (ratios to kohonen run by run):\n")
cat(sprintf("%-9s | islands median (max) | empty nodes | TE/koh. median (range) | QE/koh. geo. mean | QE / library | purity - koh. | nodes / library | time / library\n", "rules"))
for (rules in c("library", "defaults", "kohonen")) {
  r <- ratios[[rules]]
  cat(sprintf("%-9s | %12.0f (%4.0f) | %10.1f%% | %8.2f (%4.2f-%5.2f) | %17.3f | %12.3f | %+13.3f | %15.3f | %14.2f\n",
              rules, median(r$islands), max(r$islands), 100 * mean(r$empty), median(r$te),
              min(r$te), max(r$te),
              geometric_mean(r$qe), geometric_mean(r$qe / ratios$library$qe),
              mean(r$purity, na.rm = TRUE),
              geometric_mean(r$nodes / ratios$library$nodes),
              geometric_mean(r$time / ratios$library$time)))
}

# Held-out accuracy of a class response.
holdout <- function(d, seed) {
  set.seed(seed)
  test <- sample(nrow(d$x), round(nrow(d$x) / 3))
  train_x <- d$x[-test, , drop = FALSE]
  train_y <- d$class[-test]
  truth <- d$class[test]
  accuracy <- function(predicted) mean(as.character(predicted) == as.character(truth))
  fitted <- function(rules) {
    set.seed(seed)
    map <- do.call(grow_map, c(list(train_x, y = train_y, scale = FALSE, verbose = FALSE,
                                    threads = 1L), rules))
    list(map = map, accuracy = accuracy(predict(map, d$x[test, , drop = FALSE])$y))
  }
  lib <- fitted(library_rules)
  floor_only <- fitted(list(supervision_weight = 1))
  new <- fitted(default_rules)
  set.seed(seed)
  xy <- xyf(train_x, train_y, grid = kohonen_grid(nrow(new$map$weights)), rlen = 100)
  # The class of a row's nearest unit on X, from the unit's class codes (as
  # grow_map() predicts from its nodes' scores; kohonen's predict() gives
  # NA for units that no training row maps to).
  units <- map(xy, newdata = d$x[test, , drop = FALSE], whatmap = 1)$unit.classif
  class_codes <- xy$codes[[2]]
  xy_predicted <- colnames(class_codes)[max.col(class_codes, ties.method = "first")][units]
  c(library = lib$accuracy, connected_floor = floor_only$accuracy, defaults = new$accuracy,
    xyf = accuracy(xy_predicted), knn5 = accuracy(knn(train_x, d$x[test, , drop = FALSE],
                                                      train_y, k = 5)))
}

cat(sprintf("\nHeld-out accuracy, a class response, one third of the rows held out; mean of %d seeds\n",
            length(seeds)))
cat(sprintf("%-7s | %8s %16s %9s | %6s %6s\n", "data", "library", "connected+floor",
            "defaults", "xyf", "5-NN"))
accuracies <- NULL
for (name in names(data_sets)) {
  d <- data_sets[[name]]
  if (is.null(d$class)) next
  a <- sapply(seeds, function(seed) holdout(d, seed))
  accuracies <- cbind(accuracies, a)
  m <- rowMeans(a)
  cat(sprintf("%-7s | %8.3f %16.3f %9.3f | %6.3f %6.3f\n", name, m[["library"]],
              m[["connected_floor"]], m[["defaults"]], m[["xyf"]], m[["knn5"]]))
}
cat(sprintf("defaults - xyf: %+.3f; defaults - 5-NN: %+.3f; library - xyf: %+.3f; library - 5-NN: %+.3f\n",
            mean(accuracies["defaults", ] - accuracies["xyf", ]),
            mean(accuracies["defaults", ] - accuracies["knn5", ]),
            mean(accuracies["library", ] - accuracies["xyf", ]),
            mean(accuracies["library", ] - accuracies["knn5", ])))

# Map sizes at grow_map()'s defaults (the data as they come, scaled by
# grow_map()), median and range over seeds 1 to 10.
size_sets <- list(iris = iris[, 1:4], wines = wines, `yeast$alpha` = yeast$alpha,
                  `nir$spectra` = nir$spectra, quakes = quakes, mtcars = mtcars,
                  faithful = faithful)
cat(sprintf("\nMap size at the defaults, nodes over seeds %s: median (range)\n",
            if (quick) "1-2" else "1-10"))
for (name in names(size_sets)) {
  counts <- sapply(if (quick) 1:2 else 1:10, function(seed) {
    set.seed(seed)
    nrow(suppressWarnings(grow_map(size_sets[[name]], verbose = FALSE, threads = 1L))$weights)
  })
  cat(sprintf("%-12s %5d x %-4d %6.1f (%d-%d)\n", name, nrow(size_sets[[name]]),
              ncol(size_sets[[name]]), median(counts), min(counts), max(counts)))
}
