# How well the clusters of cluster_nodes() find known classes, with and
# without `connected`: the adjusted Rand index of the clusters of each row's
# node against the classes, for k = the number of classes, over five seeds
# at the defaults, and the grid patches that a class's nodes make (nodes
# where the class is the largest, or that hold no row, joined by grid
# neighbours; patches holding rows of the class). A class laid out in
# several patches that do not touch cannot be one connected cluster.
#
#   Rscript bench/cluster_classes.R [--quick] [section ...]   (runs when no section or `clusters` is named)
suppressPackageStartupMessages(library(Quillane, lib.loc = ".lib"))

arguments <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% arguments
sections <- setdiff(arguments, "--quick")
if (length(sections) > 0 && !("clusters" %in% sections)) quit(save = "no")

adjusted_rand <- function(a, b) {
  counts <- table(a, b)
  pairs <- function(x) sum(x * (x - 1) / 2)
  index <- pairs(counts)
  rows <- pairs(rowSums(counts))
  cols <- pairs(colSums(counts))
  expected <- rows * cols / pairs(sum(counts))
  (index - expected) / ((rows + cols) / 2 - expected)
}

# The patches of the class `level`'s nodes that hold rows of it.
class_patches <- function(map, node, classes, level) {
  n <- nrow(map$weights)
  at <- factor(node, levels = seq_len(n))
  of_level <- as.vector(table(at[classes == level]))
  largest <- apply(table(at, classes), 1L, max)
  nodes <- which(of_level == largest)  # the class is the largest, or no row
  neighbours <- Quillane:::grid_neighbours(map$grid, map$topology)[nodes, , drop = FALSE]
  neighbours[] <- match(neighbours, nodes)
  patch <- Quillane:::grid_islands(neighbours)
  sum(tapply(of_level[nodes], patch, sum) > 0)
}

data_sets <- function() {
  sets <- list()
  if (requireNamespace("mlbench", quietly = TRUE)) {
    data("BreastCancer", package = "mlbench", envir = environment())
    sets$BreastCancer <- list(x = BreastCancer[, 2:10], classes = BreastCancer$Class)
  }
  sets$iris <- list(x = iris[, 1:4], classes = iris$Species)
  if (requireNamespace("kohonen", quietly = TRUE)) {
    data("wines", package = "kohonen", envir = environment())
    sets$wines <- list(x = as.data.frame(wines), classes = factor(vintages))
  }
  sets
}

seeds <- if (quick) 1:2 else 1:5
cat("\nClusters against known classes (k = number of classes, ", length(seeds),
    " seeds, defaults)\n", sep = "")
cat(sprintf("%-13s %5s  %-22s %-22s %s\n", "data", "nodes", "ARI unconnected",
            "ARI connected", "patches per class (median)"))
for (name in names(sets <- data_sets())) {
  set <- sets[[name]]
  figures <- lapply(seeds, function(seed) {
    set.seed(seed)
    map <- grow_map(set$x, verbose = FALSE)
    node <- predict(map)$node
    kept <- !is.na(node)
    classes <- droplevels(set$classes[kept])
    node <- node[kept]
    k <- nlevels(classes)
    ari <- vapply(c(FALSE, TRUE), function(connected) {
      adjusted_rand(cluster_nodes(map, k, connected = connected)$clusters[node], classes)
    }, 0)
    patches <- vapply(levels(classes), function(level) class_patches(map, node, classes, level), 0)
    c(nodes = nrow(map$weights), ari, patches)
  })
  figures <- do.call(rbind, figures)
  summary_of <- function(v) sprintf("%.2f (%.2f to %.2f)", median(v), min(v), max(v))
  patches <- apply(figures[, -(1:3), drop = FALSE], 2L, function(p) {
    sprintf("%g (%g-%g)", median(p), min(p), max(p))
  })
  cat(sprintf("%-13s %5.0f  %-22s %-22s %s\n", name, median(figures[, 1]),
              summary_of(figures[, 2]), summary_of(figures[, 3]),
              paste(names(patches), patches, sep = " ", collapse = "; ")))
}
