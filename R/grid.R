# The grid of a map on the R side: the starting patch, and the neighbours of
# every node with what derives from them (the pairs of neighbours, the
# islands). Which node neighbours which is the library's rule, on its own
# direction tables: a node's position plus a direction's offset, exactly.

# The four nodes a map starts from: a rhombus of the hexagonal grid or a square
# of the rectangular one, each node a neighbour of at least two others. Four
# is the smallest count for which the growing-phase rate factor 1 - 3.8 / n is
# positive.
start_grid <- function(topology) {
  if (topology == "hexagonal") {
    cbind(x = c(0, 1, 0.5, 1.5), y = c(0, 0, 0.75, 0.75))
  } else {
    cbind(x = c(0, 1, 0, 1), y = c(0, 0, 1, 1))
  }
}

# Starting map: the patch, with the weights (and response weights) of rows
# drawn at random from the data, distinct rows where the data have enough;
# the weights are on the training scale.
start_map <- function(x, y, topology, scaling) {
  grid <- start_grid(topology)
  n_start <- nrow(grid)
  rows <- sample.int(nrow(x), n_start, replace = nrow(x) < n_start)
  list(grid = grid,
       weights = apply_scaling(x[rows, , drop = FALSE], scaling),
       y_weights = if (is.null(y)) NULL else y[rows, , drop = FALSE])
}

# Neighbour table of a grid: element (i, d) is the node one step from node i
# in direction d of the topology (six directions on the hexagonal grid, four
# on the rectangular one), or NA where no node stands. From the library.
grid_neighbours <- function(grid, topology) {
  .Call(C_quillane_grid_neighbours, list(grid = as_double_matrix(grid), topology = topology))
}

# Pairs of grid neighbours, each pair once (first < second).
grid_edges <- function(neighbours) {
  first <- rep(seq_len(nrow(neighbours)), ncol(neighbours))
  second <- as.vector(neighbours)
  keep <- !is.na(second) & first < second
  cbind(first = first[keep], second = second[keep])
}

# Island of every node: nodes joined by a path of grid neighbours share an
# island; islands are numbered in the order of their first node.
grid_islands <- function(neighbours) {
  n <- nrow(neighbours)
  island <- rep(NA_integer_, n)
  count <- 0L
  for (start in seq_len(n)) {
    if (!is.na(island[start])) next
    count <- count + 1L
    island[start] <- count
    ring <- start
    while (length(ring) > 0L) {
      nxt <- neighbours[ring, , drop = FALSE]
      nxt <- unique(nxt[!is.na(nxt)])
      ring <- nxt[is.na(island[nxt])]
      island[ring] <- count
    }
  }
  island
}
