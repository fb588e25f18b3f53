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
#' The matrix has a cell for every pair of nodes, 8 bytes each: 32 MB for a
#' map of 2,000 nodes, 3.2 GB for one of 20,000. Above 4e8 cells (the whole
#' matrix of a map of 20,000 nodes) `grid_distances()` stops with an error
#' instead of asking for that memory; `from` then gives the steps from the
#' nodes of interest, in as many rows.
#'
#' @param map A map trained by [grow_map()].
#' @param from The nodes to count the steps from: node numbers (rows of
#'   `map$weights`), or `NULL` for every node.
#' @return A numeric matrix with one row per node of `from` and one column
#'   per node (in the order of `map$weights`): the steps from the row's node
#'   to the column's. Without `from` it is symmetric, 0 on the diagonal.
#' @seealso [cluster_nodes()], whose connected clusters follow these steps.
#' @examples
#' set.seed(1)
#' map <- grow_map(iris[, 1:4], epochs = 20)
#' steps <- grid_distances(map)
#' steps[1:5, 1:5]
#' # Pieces of the map: groups of nodes a finite number of steps apart
#' # (one, unless the map was trained with prune = "unwon").
#' table(apply(is.finite(steps), 1, which.max))
#' # The steps from two nodes only: the rows of those nodes.
#' identical(grid_distances(map, from = c(2, 5)), steps[c(2, 5), ])
#' @export
grid_distances <- function(map, from = NULL) {
  check_map(map, "map")
  n <- nrow(map$grid)
  from <- if (is.null(from)) seq_len(n) else check_nodes(from, n, "from")
  # As a double: the product of two counts can pass the largest integer.
  cells <- as.double(length(from)) * n
  if (cells > pairwise_cell_limit) {
    stop_arg("`map` has ", n, " nodes: the grid distances from ", length(from),
             plural(length(from), " node"), " would fill ",
             cell_count_text(cells), " cells (", format(cells * 8 / 1e9, digits = 3),
             " GB), above the limit of ", cell_count_text(pairwise_cell_limit),
             " cells. Give `from` to get the steps from fewer nodes, e.g. ",
             "`grid_distances(map, from = 1:100)`.")
  }
  .Call(C_quillane_grid_distances,
        list(grid = as_double_matrix(map$grid), topology = map$topology, from = from))
}

# The most cells that grid_distances() fills, and so the most nodes whose
# every pair cluster_nodes(connected = FALSE) compares (see ?grid_distances
# and ?cluster_nodes, which state them): 3.2 GB of doubles.
pairwise_node_limit <- 20000L
pairwise_cell_limit <- as.double(pairwise_node_limit)^2

cell_count_text <- function(cells) format(cells, big.mark = ",", scientific = FALSE)

# `nodes` as node numbers of a map of `n` nodes, or an error naming `what`.
check_nodes <- function(nodes, n, what) {
  ok <- is.numeric(nodes) && !is.object(nodes) && is.null(dim(nodes)) &&
    length(nodes) >= 1L && !anyNA(nodes) && all(nodes >= 1 & nodes <= n) &&
    all(nodes == round(nodes))
  if (!ok) {
    stop_arg("`", what, "` must be node numbers, whole numbers from 1 to ", n, "; got ",
             describe_value(nodes), ".")
  }
  as.integer(nodes)
}

# Mean distance of every node to its grid neighbours (root mean squared
# difference per column, in the scaled data space); NA for a node without
# neighbours.
umatrix <- function(map) {
  neighbours <- grid_neighbours(map$grid, map$topology)
  w <- map$scaled_weights
  vapply(seq_len(nrow(w)), function(i) {
    nb <- neighbours[i, ]
    nb <- nb[!is.na(nb)]
    if (length(nb) == 0L) return(NA_real_)
    mean(sqrt(colMeans((t(w[nb, , drop = FALSE]) - w[i, ])^2)))
  }, numeric(1))
}

