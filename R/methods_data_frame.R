#' The nodes of a map as a data frame
#'
#' One row per node: where it sits on the grid, its weights, its response
#' weights, the training rows mapped to it and their mean distance to it, and
#' its cluster.
#'
#' @param x A map trained by [grow_map()].
#' @param row.names Row names for the result; `NULL` (the default) numbers
#'   the rows like the nodes.
#' @param optional Not used; there for the generic's sake.
#' @param ... Not used.
#' @return A data frame with one row per node (in the order of `x$weights`)
#'   and the columns `node` (the node's number), `grid_x` and `grid_y` (its
#'   grid coordinates), one column per data column as given with the weights
#'   on the data's own scale (for a factor column the node's level, a factor:
#'   the level whose indicator weight is largest; for an ordered factor the
#'   level nearest to the node's code), for a supervised map one column per response column with the
#'   response weights (for a class column the node's class, a factor, and
#'   its score for each class, under the names [predict.quillane_map()]
#'   gives them),
#'   `counts` (training rows whose nearest node it is, at
#'   the end of training), `error` (their mean distance to the node, as the
#'   root mean squared difference per column in the scaled data space; `NA`
#'   for a node without rows) and, after [cluster_nodes()], `cluster`. Names
#'   that clash with earlier ones are made unique with [make.unique()].
#' @examples
#' set.seed(1)
#' map <- cluster_nodes(grow_map(iris[, 1:4], epochs = 20), 3)
#' nodes <- as.data.frame(map)
#' head(nodes)
#' # Mean petal length of each cluster's nodes, weighted by their rows.
#' with(nodes, tapply(Petal.Length * counts, cluster, sum) / tapply(counts, cluster, sum))
#' @export
as.data.frame.quillane_map <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_map(x, "x")
  n <- nrow(x$weights)
  per_node <- node_row_summary(x$mapping, n)
  response <- if (!is.null(x$response_weights)) response_predictions(x, seq_len(n))
  # The grid position under names that no data or response column (a
  # factor response is named y by default) is likely to take.
  parts <- c(list(node = seq_len(n), grid_x = unname(x$grid[, 1]),
                  grid_y = unname(x$grid[, 2])),
             unname(given_columns(x$weights, map_column_kinds(x))),
             unname(response),
             list(counts = per_node$counts, error = per_node$error),
             if (!is.null(x$clusters)) list(cluster = x$clusters))
  out_names <- make.unique(c("node", "grid_x", "grid_y", given_column_names(x),
                             names(response), "counts", "error",
                             if (!is.null(x$clusters)) "cluster"))
  names(parts) <- out_names
  # Built from the columns as they are: as.data.frame() of a list would pass
  # them to data.frame() as arguments to evaluate.
  out <- list2DF(parts, nrow = n)
  if (!is.null(row.names)) row.names(out) <- row.names
  out
}

# Rows per node and their mean distance to it (NA for a node without rows)
# from a mapping: a data frame with `node` and `distance` per row. Rows
# without a node (NA) are left out.
node_row_summary <- function(mapped, n_nodes) {
  node <- mapped$node
  has_node <- !is.na(node)
  counts <- tabulate(node[has_node], n_nodes)
  sums <- vapply(split(mapped$distance[has_node], factor(node[has_node], seq_len(n_nodes))),
                 function(d) sum(d, na.rm = TRUE), numeric(1))
  measured <- tabulate(node[has_node & !is.na(mapped$distance)], n_nodes)
  error <- ifelse(measured > 0, sums / pmax(measured, 1), NA_real_)
  list(counts = counts, error = unname(error))
}
