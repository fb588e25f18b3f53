# The functions that walk a map's grid, timed on a map of about 2,500 nodes
# (ten clusters in 20 columns, 1e5 rows, the map of bench/peer_grow.R):
# grid_distances(), cluster_nodes(connected = TRUE) and the views that read
# grid neighbours (the U-matrix and the cluster borders), each a median of
# a few runs. The map is grown once and kept in a file, so that two versions
# of the package can be timed on the same map.
#
#   Rscript bench/grid_views.R [map file]   (default: a file in tempdir())
suppressPackageStartupMessages(library(Quillane, lib.loc = ".lib"))

arguments <- commandArgs(trailingOnly = TRUE)
map_file <- if (length(arguments) > 0) arguments[1] else file.path(tempdir(), "grid_views_map.rds")

if (file.exists(map_file)) {
  map <- readRDS(map_file)
} else {
  set.seed(42)
  rows <- 100000L
  cols <- 20L
  centres <- matrix(rnorm(10 * cols, sd = 3), 10, cols)
  x <- centres[sample(10, rows, replace = TRUE), ] + matrix(rnorm(rows * cols), rows, cols)
  map <- grow_map(x, spread_factor = 0.4, epochs = 40, verbose = FALSE, threads = 4)
  saveRDS(map, map_file)
}

runs <- 5L
median_seconds <- function(f) {
  median(vapply(seq_len(runs), function(i) unname(system.time(f())[["elapsed"]]), numeric(1)))
}
on_null_device <- function(f) {
  function() {
    grDevices::pdf(NULL)
    on.exit(grDevices::dev.off())
    f()
  }
}
clustered <- cluster_nodes(map, 10)
timings <- c(
  `grid_distances()` = median_seconds(function() grid_distances(map)),
  `cluster_nodes(k = 10, connected = TRUE)` =
    median_seconds(function() cluster_nodes(map, 10, connected = TRUE)),
  `plot(type = "umatrix")` = median_seconds(on_null_device(function() plot(map, type = "umatrix"))),
  `plot(type = "clusters")` =
    median_seconds(on_null_device(function() plot(clustered, type = "clusters"))))

cat(sprintf("\nGrid functions on a map of %d nodes (%s), medians of %d runs\n",
            nrow(map$weights), map$topology, runs))
cat(sprintf("  %-42s %8.3f s\n", names(timings), timings), sep = "")
