# Ordered maps: how well grow_map() keeps the data's layout on its grid and
# predicts a response, under the library's own rules (prune every node
# without hits, a smoothing radius that falls to zero, winners chosen on the
# data alone), under grow_map()'s defaults, and under the candidates for
# compact growth (filling bays first, a larger smoothing start, both),
# beside kohonen::som() and xyf() on a hexagonal grid of about as many nodes
# as the defaults give (rlen 100, kohonen's default rates and radius) and
# 5-nearest neighbours.
#
# Every measure is computed here, the same way for every method, on the
# data scaled to unit variance (missing cells set to their column means, so
# that every method sees the same rows):
#   islands  connected pieces of the node grid;
#   TE       topographic error, kohonen's definition: the share of rows whose
#            two nearest nodes are not grid neighbours;
#   QE       mean Euclidean distance of a row to its nearest node;
#   trust, cont  trustworthiness and continuity at k = 5: the rows' 5 nearest
#            in the data against the 5 nearest on the grid (grid steps
#            between their nodes, ties in random order);
#   steps    mean grid steps from a row's node to the nodes of its 5 nearest
#            rows in the data;
#   thin     share of nodes with at most two grid neighbours;
#   diam     grid diameter, the most grid steps between two nodes;
#   purity   share of rows whose class is their node's most common class;
#   acc      held-out accuracy (RMSE for a numeric response; a random third
#            of the rows held out), a supervised map of the same rules.
#
#   Rscript bench/ordered_maps.R [--quick] [--jobs=N] [section ...]
#   sections: ordered, predict, missing (all when none is named); --jobs runs
#   the data sets of `ordered` in N forked processes.
#
# Section `predict`: the response from the k nearest nodes (k = 3, 5;
# weighted by inverse distance or by training rows per node) against the
# nearest node alone and 5-NN; predict()'s default is the 5 nearest by
# inverse distance. The ordered table's `acc` is predict()'s default.
#
# Section `missing`: held-out accuracy (RMSE for a numeric response) on data
# with missing cells at several values of `max_missing`, the measurement
# behind its default.
suppressPackageStartupMessages({
  library(kohonen)
  library(class)
  library(Quillane, lib.loc = ".lib")
})

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
jobs_arg <- grep("^--jobs=", arguments, value = TRUE)
jobs <- if (length(jobs_arg) > 0) as.integer(sub("^--jobs=", "", jobs_arg)) else 1L
sections <- setdiff(arguments, c("--quick", jobs_arg))
known_sections <- c("ordered", "predict", "missing")
wanted <- function(section) length(sections) == 0 || section %in% sections
if (!any(vapply(known_sections, wanted, logical(1)))) quit(save = "no")
seeds <- if (quick) 1:2 else 1:5

# The data as a double matrix scaled to unit variance, missing cells set to
# their column means and constant columns dropped.
scaled_matrix <- function(x) {
  x <- as.matrix(x)
  storage.mode(x) <- "double"
  for (j in seq_len(ncol(x))) x[is.na(x[, j]), j] <- mean(x[, j], na.rm = TRUE)
  x <- x[, apply(x, 2, stats::sd) > 0, drop = FALSE]
  x <- scale(x)
  attributes(x)[c("scaled:center", "scaled:scale")] <- NULL
  x
}

# Data sets from R, kohonen and mlbench, with a class or numeric response:
# several under 200 rows, several with 2 to 4 columns.
bench_sets <- function() {
  e <- environment()
  data(wines, yeast, package = "kohonen", envir = e)
  data(Glass, Sonar, Vehicle, Ionosphere, PimaIndiansDiabetes, BostonHousing, Vowel,
       LetterRecognition, package = "mlbench", envir = e)
  set.seed(99)
  spiral <- mlbench::mlbench.spirals(300, cycles = 1.5, sd = 0.05)
  set.seed(98)
  letters_sample <- LetterRecognition[sample(nrow(LetterRecognition), 2000), ]
  crabs <- MASS::crabs
  sets <- list(
    iris = list(x = iris[, 1:4], y = iris$Species),
    wines = list(x = wines, y = vintages),
    yeast = list(x = yeast$alpha, y = yeast$class),
    crabs = list(x = crabs[, 4:8], y = interaction(crabs$sp, crabs$sex)),
    Glass = list(x = Glass[, 1:9], y = Glass$Type),
    Sonar = list(x = Sonar[, 1:60], y = Sonar$Class),
    Vehicle = list(x = Vehicle[, 1:18], y = Vehicle$Class),
    Ionosphere = list(x = Ionosphere[, 3:34], y = Ionosphere$Class),
    Pima = list(x = PimaIndiansDiabetes[, 1:8], y = PimaIndiansDiabetes$diabetes),
    spirals = list(x = spiral$x, y = spiral$classes),
    letters2000 = list(x = letters_sample[, -1], y = letters_sample$lettr),
    Vowel = list(x = Vowel[, 2:10], y = Vowel$Class),
    faithful = list(x = faithful[, 1, drop = FALSE], y = faithful$waiting),
    trees = list(x = trees[, 1:2], y = trees$Volume),
    BostonHousing = list(x = data.matrix(BostonHousing[, -14]), y = BostonHousing$medv),
    quakes = list(x = quakes[, c(1, 2, 3, 5)], y = quakes$mag),
    mtcars = list(x = mtcars[, -1], y = mtcars$mpg))
  lapply(sets, function(d) {
    list(x = scaled_matrix(d$x), y = if (is.factor(d$y)) droplevels(d$y) else d$y)
  })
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

library_rules <- list(prune = "unwon", final_radius = 0, supervision_weight = 1,
                      fill_bays = FALSE)
# The defaults before compact growth: connected pruning, new nodes at every
# free position, 40 epochs, a growing-phase rate decay of 0.5 (which the
# library's rules are run with too).
earlier_defaults <- list(prune = "connected", fill_bays = FALSE, epochs = 40, rate_decay = 0.5)
candidate_rules <- list(
  library = c(library_rules, rate_decay = 0.5),
  earlier = earlier_defaults,
  bays = modifyList(earlier_defaults, list(fill_bays = TRUE)),
  border = modifyList(earlier_defaults, list(prune = "border")),
  smooth6 = modifyList(earlier_defaults, list(smoothing_radius = 6)),
  border_bays = modifyList(earlier_defaults, list(prune = "border", fill_bays = TRUE)),
  defaults = list(),
  defaults_rate_0.9 = list(rate_decay = 0.9),
  defaults_40_epochs = list(epochs = 40),
  defaults_fr1.9 = list(final_radius = 1.9),
  defaults_sm4_fr0 = list(smoothing_radius = 4, final_radius = 0))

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

# Grid steps between every two nodes (breadth-first over the adjacency; Inf
# between islands).
grid_steps <- function(adjacent) {
  n <- nrow(adjacent)
  steps <- matrix(Inf, n, n)
  neighbours <- lapply(seq_len(n), function(k) which(adjacent[k, ]))
  for (start in seq_len(n)) {
    steps[start, start] <- 0
    frontier <- start
    depth <- 0
    while (length(frontier) > 0) {
      depth <- depth + 1
      reached <- unique(unlist(neighbours[frontier]))
      reached <- reached[is.infinite(steps[start, reached])]
      steps[start, reached] <- depth
      frontier <- reached
    }
  }
  steps
}

islands <- function(steps) {
  seen <- rep(FALSE, nrow(steps))
  count <- 0L
  for (k in seq_len(nrow(steps))) {
    if (seen[k]) next
    count <- count + 1L
    seen[is.finite(steps[k, ])] <- TRUE
  }
  count
}

# Trustworthiness and continuity at k from the data distances `dx` and the
# grid distances `dg` between rows (both n x n).
trust_continuity <- function(dx, dg, k = 5) {
  n <- nrow(dx)
  set.seed(1)
  rank_rows <- function(d) {
    diag(d) <- -Inf
    t(apply(d, 1, rank, ties.method = "random")) - 1
  }
  rx <- rank_rows(dx)
  rg <- rank_rows(dg)
  near_x <- rx <= k & rx >= 1
  near_g <- rg <= k & rg >= 1
  scale <- 2 / (n * k * (2 * n - 3 * k - 1))
  c(trust = 1 - scale * sum((rx - k)[near_g & !near_x]),
    cont = 1 - scale * sum((rg - k)[near_x & !near_g]))
}

# The measures of prototypes `codes` on grid `adjacent` for rows `x`.
map_measures <- function(x, codes, adjacent, class) {
  d2 <- pmax(outer(rowSums(x^2), rowSums(codes^2), "+") - 2 * x %*% t(codes), 0)
  nearest <- max.col(-d2, ties.method = "first")
  qe <- mean(sqrt(pmax(rowSums((x - codes[nearest, , drop = FALSE])^2), 0)))
  d2[cbind(seq_len(nrow(x)), nearest)] <- Inf
  second <- max.col(-d2, ties.method = "first")
  te <- if (nrow(codes) > 1) mean(!adjacent[cbind(nearest, second)]) else NA
  steps <- grid_steps(adjacent)
  finite <- steps
  finite[is.infinite(finite)] <- max(steps[is.finite(steps)]) + 1
  dx <- as.matrix(dist(x))
  dg <- finite[nearest, nearest]
  tc <- trust_continuity(dx, dg)
  diag(dx) <- Inf
  knn_rows <- t(apply(dx, 1, function(r) order(r)[1:5]))
  knn_steps <- mean(matrix(dg[cbind(rep(seq_len(nrow(x)), 5), as.vector(knn_rows))], ncol = 5))
  purity <- NA_real_
  if (is.factor(class)) {
    majority <- tapply(class, nearest, function(k) max(table(k)))
    purity <- sum(majority) / length(class)
  }
  c(nodes = nrow(codes), islands = islands(steps), te = te, qe = qe, tc,
    steps = knn_steps, thin = mean(rowSums(adjacent) <= 2),
    diam = max(steps[is.finite(steps)]), purity = purity)
}

# kohonen::som() at its defaults; on a grid of more units than rows, which
# its default start (distinct rows) cannot fill, from rows drawn with
# replacement and jittered.
kohonen_som <- function(x, grid) {
  units <- nrow(grid$pts)
  if (units <= nrow(x)) return(som(x, grid = grid, rlen = 100, keep.data = FALSE))
  start <- x[sample(nrow(x), units, replace = TRUE), , drop = FALSE] +
    stats::rnorm(units * ncol(x), sd = 0.01)
  som(x, grid = grid, rlen = 100, keep.data = FALSE, init = list(start))
}

kohonen_grid <- function(nodes) {
  xdim <- max(2L, round(sqrt(nodes)))
  ydim <- max(2L, round(nodes / xdim))
  kohonen::somgrid(xdim, ydim, "hexagonal")
}

# Held-out score: accuracy for classes, RMSE for a numeric response.
held_out_score <- function(predicted, truth) {
  if (is.factor(truth)) mean(as.character(predicted) == as.character(truth))
  else sqrt(mean((predicted - truth)^2))
}

knn5_predict <- function(train_x, train_y, test_x) {
  if (is.factor(train_y)) return(knn(train_x, test_x, train_y, k = 5))
  d2 <- pmax(outer(rowSums(test_x^2), rowSums(train_x^2), "+") - 2 * test_x %*% t(train_x), 0)
  apply(d2, 1, function(r) mean(train_y[order(r)[1:5]]))
}

# Every method's measures on data set `d` for one seed: a matrix, one
# column per method.
ordered_run <- function(d, seed) {
  out <- list()
  # kohonen's som() at each method's node count, for the goals; the table
  # shows the one at the defaults' count.
  peers <- list()
  for (rules in names(candidate_rules)) {
    set.seed(seed)
    map <- do.call(grow_map, c(list(d$x, scale = FALSE, verbose = FALSE, threads = 1L),
                               candidate_rules[[rules]]))
    out[[rules]] <- map_measures(d$x, map$scaled_weights, quillane_adjacency(map$grid), d$y)
    set.seed(seed)
    grid <- kohonen_grid(nrow(map$weights))
    fit <- kohonen_som(d$x, grid)
    peers[[rules]] <- map_measures(d$x, fit$codes[[1]], kohonen_adjacency(grid), d$y)
  }
  out$som <- peers$defaults
  out$xyf <- out$knn5 <- out$som * NA
  names(peers) <- paste0("som_", names(peers))
  # Held out: a random third.
  set.seed(seed)
  test <- sample(nrow(d$x), round(nrow(d$x) / 3))
  train_x <- d$x[-test, , drop = FALSE]
  test_x <- d$x[test, , drop = FALSE]
  acc <- c()
  held_nodes <- NA
  for (rules in names(candidate_rules)) {
    set.seed(seed)
    map <- do.call(grow_map, c(list(train_x, y = d$y[-test], scale = FALSE, verbose = FALSE,
                                    threads = 1L), candidate_rules[[rules]]))
    if (rules == "defaults") held_nodes <- nrow(map$weights)
    acc[rules] <- held_out_score(predict(map, test_x)$y, d$y[test])
  }
  set.seed(seed)
  xy_grid <- kohonen_grid(held_nodes)
  xy_y <- if (is.factor(d$y)) d$y[-test] else matrix(d$y[-test])
  xy <- if (nrow(xy_grid$pts) <= nrow(train_x)) {
    xyf(train_x, xy_y, grid = xy_grid, rlen = 100)
  } else {
    pick <- sample(nrow(train_x), nrow(xy_grid$pts), replace = TRUE)
    y_start <- if (is.factor(d$y)) classvec2classmat(xy_y)[pick, , drop = FALSE] else xy_y[pick, , drop = FALSE]
    xyf(train_x, xy_y, grid = xy_grid, rlen = 100,
        init = list(train_x[pick, , drop = FALSE] +
                      stats::rnorm(length(pick) * ncol(train_x), sd = 0.01), y_start))
  }
  units <- map(xy, newdata = test_x, whatmap = 1)$unit.classif
  codes <- xy$codes[[2]]
  xy_predicted <- if (is.factor(d$y)) {
    colnames(codes)[max.col(codes, ties.method = "first")][units]
  } else {
    codes[units, 1]
  }
  acc["som"] <- NA
  acc["xyf"] <- held_out_score(xy_predicted, d$y[test])
  acc["knn5"] <- held_out_score(knn5_predict(train_x, d$y[-test], test_x), d$y[test])
  m <- do.call(cbind, c(out, peers))
  rbind(m, acc = acc[colnames(m)])
}

geometric_mean <- function(v) exp(mean(log(v)))

ordered_section <- function() {
  sets <- bench_sets()
  if (quick) sets <- sets[c("iris", "crabs", "trees", "spirals")]
  runs <- parallel::mclapply(names(sets), function(name) {
    lapply(seeds, function(seed) ordered_run(sets[[name]], seed))
  }, mc.cores = jobs)
  names(runs) <- names(sets)
  cat(sprintf(paste0("\nOrdered maps: grow_map() under the library's rules, its defaults ",
                     "and candidate growth rules, beside kohonen %s som()/xyf() at the ",
                     "defaults' node count and 5-NN; mean of %d seeds\n"),
              packageVersion("kohonen"), length(seeds)))
  columns <- c("nodes", "islands", "te", "qe", "trust", "cont", "steps", "thin", "diam",
               "purity", "acc")
  cat(sprintf("%-13s %-16s %s\n", "data", "method",
              paste(sprintf("%7s", columns), collapse = " ")))
  means <- list()
  for (name in names(runs)) {
    m <- Reduce(`+`, runs[[name]]) / length(runs[[name]])
    means[[name]] <- m
    d <- sets[[name]]
    cat(sprintf("%-13s %d x %d, %s\n", name, nrow(d$x), ncol(d$x),
                if (is.factor(d$y)) paste(nlevels(d$y), "classes") else "numeric (acc = RMSE)"))
    for (method in grep("^som_", colnames(m), value = TRUE, invert = TRUE)) {
      v <- m[columns, method]
      cat(sprintf("%-13s %-16s %s\n", "", method,
                  paste(ifelse(is.na(v), sprintf("%7s", "-"), sprintf("%7.3f", v)),
                        collapse = " ")))
    }
  }
  saveRDS(list(runs = runs, means = means), file.path(tempdir(), "ordered_maps.rds"))
  # The goals, per method, against som (and xyf, 5-NN for accuracy).
  cat("\nGoals, per method: sets meeting each, of", length(means), "\n")
  cat(paste0("(each against som() at its own node count; medians of the ratios after the bar: ",
             "steps, QE, TE, diameter to som's, and the share of thin nodes, som's)\n"))
  cat(sprintf("%-16s %6s %6s %6s %6s %6s %6s %8s %9s %9s | %6s %6s %6s %6s %11s\n", "method",
              "cont>=", "st<=1.2", "TE<=", "1isl", "QE<=1.05", "QEsm1.1", "acc>=xyf",
              "acc-5NN med", "rmse/5NN", "steps", "QE", "TE", "diam", "thin (som)"))
  for (method in names(candidate_rules)) {
    row <- sapply(names(means), function(name) {
      m <- means[[name]]
      d <- sets[[name]]
      small <- nrow(d$x) < 500 || ncol(d$x) <= 5
      classy <- is.factor(d$y)
      better <- function(a, b) if (classy) a >= b else a <= b
      peer <- paste0("som_", method)
      c(cont = m["cont", method] >= m["cont", peer],
        steps = m["steps", method] <= 1.2 * m["steps", peer],
        te = m["te", method] <= m["te", peer],
        island = m["islands", method] <= 1,
        qe = m["qe", method] <= 1.05 * m["qe", peer],
        qe_small = if (small) m["qe", method] <= 1.10 * m["qe", peer] else NA,
        xyf = better(m["acc", method], m["acc", "xyf"]),
        knn = if (classy) m["acc", method] - m["acc", "knn5"] else NA,
        rmse = if (!classy) m["acc", method] / m["acc", "knn5"] else NA,
        steps_ratio = m["steps", method] / m["steps", peer],
        qe_ratio = m["qe", method] / m["qe", peer],
        te_ratio = m["te", method] / m["te", peer],
        thin = m["thin", method], som_thin = m["thin", peer],
        diam_ratio = m["diam", method] / m["diam", peer])
    })
    med <- function(what) median(row[what, ], na.rm = TRUE)
    cat(sprintf("%-16s %6d %6d %6d %6d %6d %3d/%-3d %8d %+9.3f %9.3f | %6.2f %6.3f %6.2f %6.2f %5.3f (%4.3f)\n",
                method, sum(row["cont", ]), sum(row["steps", ]), sum(row["te", ], na.rm = TRUE),
                sum(row["island", ]), sum(row["qe", ]), sum(row["qe_small", ], na.rm = TRUE),
                sum(!is.na(row["qe_small", ])), sum(row["xyf", ]), med("knn"), med("rmse"),
                med("steps_ratio"), med("qe_ratio"), med("te_ratio"), med("diam_ratio"),
                med("thin"), med("som_thin")))
  }
}

# predict() from the k nearest nodes of a supervised map: the response
# weights of the k nodes nearest to each row, averaged with weights 1 / d
# (distance) or the nodes' training rows (rows), against the nearest node
# alone and 5-NN.
k_nodes_predict <- function(map, x, k, weighting) {
  w <- map$scaled_weights
  d2 <- pmax(outer(rowSums(x^2), rowSums(w^2), "+") - 2 * x %*% t(w), 0)
  rw <- map$response_weights
  rows <- lapply(seq_len(nrow(x)), function(i) {
    o <- order(d2[i, ])[seq_len(min(k, ncol(d2)))]
    weight <- switch(weighting, distance = 1 / (sqrt(d2[i, o]) + 1e-9), rows = map$hits[o])
    if (sum(weight) == 0) weight <- rep(1, length(o))
    colSums(rw[o, , drop = FALSE] * weight) / sum(weight)
  })
  matrix(unlist(rows), nrow(x), ncol(rw), byrow = TRUE)
}

predict_section <- function() {
  sets <- bench_sets()
  variants <- expand.grid(k = c(3, 5), weighting = c("distance", "rows"),
                          stringsAsFactors = FALSE)
  labels <- c("nearest", paste0(variants$k, "-", variants$weighting), "5-NN")
  cat(sprintf(paste0("\npredict() from the k nearest nodes of a map at the defaults: ",
                     "held-out accuracy (RMSE for a numeric response), mean of %d seeds\n"),
              length(seeds)))
  cat(sprintf("%-13s %s\n", "data", paste(sprintf("%11s", labels), collapse = "")))
  table <- NULL
  for (name in names(sets)) {
    d <- sets[[name]]
    scores <- sapply(seeds, function(seed) {
      set.seed(seed)
      test <- sample(nrow(d$x), round(nrow(d$x) / 3))
      set.seed(seed)
      map <- grow_map(d$x[-test, , drop = FALSE], y = d$y[-test], scale = FALSE,
                      verbose = FALSE, threads = 1L)
      test_x <- d$x[test, , drop = FALSE]
      as_response <- function(p) {
        if (is.factor(d$y)) levels(d$y)[max.col(p, ties.method = "first")] else p[, 1]
      }
      c(held_out_score(predict(map, test_x, neighbours = 1)$y, d$y[test]),
        vapply(seq_len(nrow(variants)), function(v) {
          held_out_score(as_response(k_nodes_predict(map, test_x, variants$k[v],
                                                     variants$weighting[v])), d$y[test])
        }, numeric(1)),
        held_out_score(knn5_predict(d$x[-test, , drop = FALSE], d$y[-test], test_x),
                       d$y[test]))
    })
    m <- rowMeans(scores)
    table <- rbind(table, data.frame(data = name, class = is.factor(d$y), t(m)))
    cat(sprintf("%-13s %s\n", name, paste(sprintf("%11.3f", m), collapse = "")))
  }
  values <- as.matrix(table[, -(1:2)])
  classy <- table$class
  cat(sprintf("%-13s %s\n", "class: - 5-NN",
              paste(sprintf("%+11.3f", apply(values[classy, ] - values[classy, ncol(values)], 2,
                                             median)), collapse = "")))
  cat(sprintf("%-13s %s\n", "RMSE / 5-NN",
              paste(sprintf("%11.3f", apply(values[!classy, ] / values[!classy, ncol(values)],
                                            2, median)), collapse = "")))
  cat("(medians over the class sets and over the numeric sets)\n")
}

if (wanted("ordered")) ordered_section()
if (wanted("predict")) predict_section()
if (!wanted("ordered")) quit(save = "no")

# Map sizes at grow_map()'s defaults (the data as they come, scaled by
# grow_map()), median and range over seeds 1 to 10.
data(wines, yeast, nir, package = "kohonen")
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
