#' Cluster the nodes of a map
#'
#' Groups the nodes of a map into `k` clusters by Ward's method on their
#' weights in the scaled data space (the space that training measured
#' distances in): every step merges the two clusters whose merge adds least
#' to the sum of squared distances of the weights to their cluster's mean.
#'
#' With `connected = FALSE` any two clusters may merge ([stats::hclust()] with
#' `method = "ward.D2"` on the Euclidean distances of the weights), so a
#' cluster can lie in several places of the map. With `connected = TRUE`
#' only clusters that touch on the grid (hold two grid neighbours) merge, so
#' every cluster is a connected patch of the map. A map trained with
#' [grow_map()]'s default `prune = "connected"` is in one piece, so any `k`
#' is reached. Islands of a map trained with `prune = "unwon"` (parts that
#' no path of grid neighbours joins) never merge: a `k` below the number of
#' islands gives one cluster per island, with a warning.
#'
#' `connected = FALSE` compares every pair of nodes, in memory that grows
#' with the square of the node count (about 3.2 GB at 20,000 nodes, with
#' [stats::hclust()]'s own copy); above 20,000 nodes it stops with an error.
#' `connected = TRUE` compares grid neighbours only, in memory that grows
#' with the node count (its time grows with the node count times the pairs
#' of neighbours).
#'
#' @param map A map trained by [grow_map()].
#' @param k Number of clusters, a whole number from 1 to the number of nodes.
#' @param ... Not used; any argument given here is an error, so that a
#'   misspelt `connected` is not silently dropped.
#' @param connected Merge only clusters that touch on the grid.
#' @return `map` with the field `clusters`: the cluster of every node, an
#'   integer from 1 on, numbered in the order of the nodes' first appearance.
#'   `plot(map, type = "clusters")` draws them, [as.data.frame.quillane_map()]
#'   lists them and [predict.quillane_map()] gives the cluster of each row's
#'   node.
#' @seealso [grid_distances()], [plot.quillane_map()]
#' @examples
#' set.seed(1)
#' map <- grow_map(iris[, 1:4], epochs = 20)
#' map <- cluster_nodes(map, 3)
#' table(map$clusters)
#' table(predict(map)$cluster, iris$Species)
#' plot(map, type = "clusters")
#'
#' # Three connected patches of the map, which is in one piece.
#' patches <- cluster_nodes(map, 3, connected = TRUE)
#' plot(patches, type = "clusters")
#' @export
cluster_nodes <- function(map, k, ..., connected = FALSE) {
  check_map(map, "map")
  check_no_dots("cluster_nodes", c("map", "k", "connected"), ...)
  n <- nrow(map$scaled_weights)
  if (missing(k)) stop_arg("`k` is missing: give the number of clusters.")
  check_number(k, "k", 1, n, whole = TRUE)
  k <- as.integer(k)
  connected <- check_flag(connected, "connected")
  if (!connected && n > pairwise_node_limit) {
    stop_arg("`map` has ", n, " nodes: clustering with `connected = FALSE` compares ",
             "every pair of nodes, which it does for maps of at most ",
             format(pairwise_node_limit, big.mark = ","), " nodes (about ",
             format(8 * pairwise_node_limit^2 / 1e9, digits = 2), " GB). Give ",
             "`connected = TRUE`, which compares grid neighbours only.")
  }
  weights <- unname(map$scaled_weights)
  clusters <- if (connected) {
    connected_ward(weights, grid_neighbours(map$grid, map$topology), k)
  } else if (n == 1L) {
    1L
  } else {
    stats::cutree(stats::hclust(stats::dist(weights), method = "ward.D2"), k)
  }
  map$clusters <- match(clusters, unique(clusters))
  map
}

# Ward's agglomeration restricted to clusters that touch on the grid. Every
# pair of touching clusters is a candidate; the one whose merge adds least
# to the within-cluster sum of squares,
# |A| |B| / (|A| + |B|) * ||mean(A) - mean(B)||^2, merges first (the first
# such pair in the candidate list on equal costs). Stops at `k` clusters or,
# with a warning, when no touching pairs are left.
connected_ward <- function(weights, neighbours, k) {
  n <- nrow(weights)
  edges <- grid_edges(neighbours)
  first <- edges[, "first"]
  second <- edges[, "second"]
  size <- rep(1, n)
  centre <- weights
  label <- seq_len(n)
  cost_of <- function(a, b) {
    size[a] * size[b] / (size[a] + size[b]) *
      rowSums((centre[a, , drop = FALSE] - centre[b, , drop = FALSE])^2)
  }
  cost <- cost_of(first, second)
  clusters <- n
  while (clusters > k && length(first) > 0L) {
    best <- which.min(cost)
    a <- first[best]
    b <- second[best]
    # Cluster b joins cluster a.
    centre[a, ] <- (size[a] * centre[a, ] + size[b] * centre[b, ]) / (size[a] + size[b])
    size[a] <- size[a] + size[b]
    label[label == b] <- a
    first[first == b] <- a
    second[second == b] <- a
    low <- pmin(first, second)
    high <- pmax(first, second)
    keep <- low != high & !duplicated(low * (n + 1) + high)
    first <- low[keep]
    second <- high[keep]
    cost <- cost[keep]
    touched <- first == a | second == a
    cost[touched] <- cost_of(first[touched], second[touched])
    clusters <- clusters - 1L
  }
  if (clusters > k) {
    warning("`k` is ", k, " but the map has ", clusters, " islands (parts that no ",
            "path of grid neighbours joins), and connected clusters never join ",
            "across a gap; giving one cluster per island: ", clusters, " clusters.",
            call. = FALSE)
  }
  label
}
