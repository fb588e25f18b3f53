#' Distances between nodes along the grid
#'
#' Counts the steps between every two nodes of a map along its grid: from a
#' node to its grid neighbours is one step, to their neighbours two, and so
#' on, through nodes of the map only. This is the distance that the
#' neighbourhood of a training step uses (a node \eqn{k} steps from the
#' winner is in its \eqn{k}-th ring). A map trained with [grow_map()]'s
#' default `prune = "connected"` is in one piece, so every two nodes are a
#' finite number of steps apart; on a map trained with `prune = "unwon"`,
#' nodes on islands that no path joins (parts of the map separated by a
#' gap) are `Inf` apart.
#'
#' @param map A map trained by [grow_map()].
#' @return A symmetric numeric matrix with one row and one column per node
#'   (in the order of `map$weights`), 0 on the diagonal.
#' @seealso [cluster_nodes()], whose connected clusters follow these steps.
#' @examples
#' set.seed(1)
#' map <- grow_map(iris[, 1:4], epochs = 20)
#' steps <- grid_distances(map)
#' steps[1:5, 1:5]
#' # Pieces of the map: groups of nodes a finite number of steps apart
#' # (one, unless the map was trained with prune = "unwon").
#' table(apply(is.finite(steps), 1, which.max))
#' @export
grid_distances <- function(map) {
  require_map(map, "map")
  neighbours <- grid_neighbours(map$grid, map$topology)
  n <- nrow(neighbours)
  steps <- matrix(Inf, n, n)
  for (from in seq_len(n)) {
    reached <- rep(Inf, n)
    reached[from] <- 0
    ring <- from
    k <- 0
    while (length(ring) > 0L) {
      k <- k + 1
      nxt <- neighbours[ring, , drop = FALSE]
      nxt <- unique(nxt[!is.na(nxt)])
      ring <- nxt[reached[nxt] == Inf]
      reached[ring] <- k
    }
    steps[, from] <- reached
  }
  steps
}

# Neighbour table of a grid: element (i, d) is the node one step from node i
# in direction d of grid_directions(), or NA where that place is free. Grid
# coordinates are multiples of 0.25, so four times them are whole numbers
# that identify a place exactly.
grid_neighbours <- function(grid, topology) {
  directions <- grid_directions(topology)
  place <- function(x, y) paste(4 * x, 4 * y)
  places <- place(grid[, 1], grid[, 2])
  n <- nrow(grid)
  matrix(vapply(seq_len(nrow(directions)), function(d) {
    match(place(grid[, 1] + directions[d, 1], grid[, 2] + directions[d, 2]), places)
  }, integer(n)), nrow = n)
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

# Stops unless `map` is a map trained by grow_map().
require_map <- function(map, what) {
  if (!inherits(map, "quillane_map")) {
    stop_arg("`", what, "` must be a map trained by grow_map(); got ",
             describe_value(map), ".")
  }
  invisible(map)
}
