# Grid geometry on the R side: the starting patch and grid adjacency. The
# library places nodes on a lattice whose coordinates are multiples of 0.25,
# so positions are compared exactly.

# Offsets from a node to its grid neighbours.
grid_directions <- function(topology) {
  if (topology == "hexagonal") {
    cbind(x = c(1, -1, 0.5, -0.5, 0.5, -0.5), y = c(0, 0, 0.75, 0.75, -0.75, -0.75))
  } else {
    cbind(x = c(0, 0, 1, -1), y = c(1, -1, 0, 0))
  }
}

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

# Logical matrix: element (i, j) tells whether nodes i and j are grid
# neighbours.
grid_adjacency <- function(grid, topology) {
  directions <- grid_directions(topology)
  n <- nrow(grid)
  dx <- outer(grid[, 1], grid[, 1], function(a, b) b - a)
  dy <- outer(grid[, 2], grid[, 2], function(a, b) b - a)
  adjacent <- matrix(FALSE, n, n)
  for (d in seq_len(nrow(directions))) {
    adjacent <- adjacent | (dx == directions[d, 1] & dy == directions[d, 2])
  }
  adjacent
}
