# Quality measures of a map on data (already scaled like the training data),
# on the columns the distances use; rows without any observed value among
# them take no part.

# Quantization error: mean distance of the rows to their nearest node.
# Topographic error: share of rows whose two nearest nodes are not grid
# neighbours. `mapped` is the result of run_map_data() for the same rows.
map_quality <- function(scaled, map, mapped) {
  columns <- distance_columns(map)
  measured <- !is.na(mapped$node)
  list(quantization_error = mean(mapped$distance[measured]),
       topographic_error = topographic_error(scaled[measured, columns, drop = FALSE],
                                             map$scaled_weights[, columns, drop = FALSE],
                                             map$grid, map$topology))
}

topographic_error <- function(scaled, weights, grid, topology) {
  if (nrow(weights) < 2L || nrow(scaled) == 0L) return(NA_real_)
  adjacent <- grid_adjacency(grid, topology)
  weight_norms <- rowSums(weights^2)
  n <- nrow(scaled)
  not_adjacent <- 0
  # Rows in blocks, so that the distance matrix stays small.
  for (first in seq(1L, n, by = 2000L)) {
    rows <- first:min(n, first + 1999L)
    block <- scaled[rows, , drop = FALSE]
    squared <- if (anyNA(block)) {
      observed_squared_distances(block, weights)
    } else {
      outer(rowSums(block^2), weight_norms, "+") - 2 * block %*% t(weights)
    }
    best_two <- t(apply(squared, 1L, function(d) order(d)[1:2]))
    not_adjacent <- not_adjacent + sum(!adjacent[best_two])
  }
  not_adjacent / n
}
