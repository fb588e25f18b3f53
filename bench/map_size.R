# A map size to ask for: grow_map(x, nodes = N) against N, and how well the
# maps keep the data's order beside maps of the same size that the default
# rules grow with a spread factor found for that size (by bisection, the
# nearest of twelve tries). Figures per data set and target over seeds 1 to
# 5: the node count (median and range), the share of maps within 10% of
# the target, the runs that `nodes` took (mean), and the quantization and
# topographic errors (medians) of both.
#
#   Rscript bench/map_size.R [--quick] [section ...]   (runs when no section or `size` is named)
suppressPackageStartupMessages(library(Quillane, lib.loc = ".lib"))

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
sections <- setdiff(arguments, "--quick")
if (length(sections) > 0 && !("size" %in% sections)) quit(save = "no")

sets <- list(iris = iris[, 1:4], mtcars = mtcars, airquality = airquality[, 1:4],
             quakes = quakes[, 1:4])
if (requireNamespace("kohonen", quietly = TRUE)) {
  data("wines", package = "kohonen", envir = environment())
  sets <- c(list(wines = as.data.frame(wines)), sets)
}
targets <- c(10, 25, 64, 100, 150)
seeds <- if (quick) 1:2 else 1:5

quality <- function(map) {
  s <- map$quality
  c(nodes = nrow(map$weights), qe = s$quantization_error, te = s$topographic_error)
}

# The map of the default rules nearest `target` nodes over a bisection of
# the spread factor.
sized_by_spread <- function(x, target, seed) {
  low <- 0.01
  high <- 0.999
  best <- NULL
  for (i in 1:12) {
    spread <- (low + high) / 2
    set.seed(seed)
    map <- suppressWarnings(grow_map(x, spread_factor = spread, verbose = FALSE))
    n <- nrow(map$weights)
    if (is.null(best) || abs(n - target) < abs(nrow(best$weights) - target)) best <- map
    if (abs(n - target) <= 0.02 * target) break
    if (n < target) low <- spread else high <- spread
  }
  best
}

# Counts the training runs of one grow_map() call.
runs_of <- function(expr) {
  counter <- new.env()
  counter$runs <- 0L
  suppressMessages(trace("run_trainer", bquote(assign("runs", get("runs", .(counter)) + 1L, envir = .(counter))),
                         print = FALSE, where = asNamespace("Quillane")))
  on.exit(suppressMessages(untrace("run_trainer", where = asNamespace("Quillane"))))
  value <- force(expr)
  list(value = value, runs = counter$runs)
}

cat("\nMap size asked for: grow_map(nodes = N) beside the default rules at the same size\n")
cat(sprintf("%-11s %4s %4s  %-15s %6s %5s  %-13s %-13s %-13s\n", "data", "rows", "N",
            "nodes", "in 10%", "runs", "QE nodes/ref", "TE nodes/ref", "ref nodes"))
totals <- NULL
for (name in names(sets)) {
  x <- sets[[name]]
  rows <- sum(rowMeans(is.na(x)) <= 0.5)
  for (target in targets[targets <= rows]) {
    figures <- t(vapply(seeds, function(seed) {
      set.seed(seed)
      counted <- runs_of(suppressWarnings(grow_map(x, nodes = target, verbose = FALSE)))
      c(quality(counted$value), runs = counted$runs, quality(sized_by_spread(x, target, seed)))
    }, numeric(7)))
    totals <- rbind(totals, c(maps = nrow(figures),
                              within = sum(abs(figures[, 1] - target) <= 0.1 * target),
                              runs = sum(figures[, 4]),
                              # Only where the spread factor reached the size.
                              qe_ratio = if (abs(median(figures[, 5]) - target) <= 0.1 * target)
                                median(figures[, 2]) / median(figures[, 6]) else NA,
                              te_sign = sign(median(figures[, 3]) - median(figures[, 7]))))
    cat(sprintf("%-11s %4d %4d  %3.0f (%3.0f-%3.0f) %6.0f%% %5.1f  %.3f / %.3f  %.3f / %.3f  %3.0f (%3.0f-%3.0f)\n",
                name, rows, target, median(figures[, 1]), min(figures[, 1]), max(figures[, 1]),
                100 * mean(abs(figures[, 1] - target) <= 0.1 * target), mean(figures[, 4]),
                median(figures[, 2]), median(figures[, 6]), median(figures[, 3]),
                median(figures[, 7]), median(figures[, 5]), min(figures[, 5]), max(figures[, 5])))
  }
}
cat(sprintf(paste0("All: %d of %d maps within 10%% of N, %.1f runs per map; against the ",
                   "default rules at the same size, QE at most %.2f times theirs, TE lower in %d of %d ",
                   "cases, the same in %d\n"),
            sum(totals[, "within"]), sum(totals[, "maps"]),
            sum(totals[, "runs"]) / sum(totals[, "maps"]), max(totals[, "qe_ratio"], na.rm = TRUE),
            sum(totals[, "te_sign"] < 0), nrow(totals), sum(totals[, "te_sign"] == 0)))
