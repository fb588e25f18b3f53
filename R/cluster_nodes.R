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
#' A class that the map lays out in several patches that do not touch
#' cannot be one connected cluster: `connected = TRUE` then gives a patch of
#' it to a cluster of another class. At the defaults (compact grids) the
#' adjusted Rand index of `k` = the number of classes against the classes
#' is, with `connected = TRUE` and without (medians of seeds 1 to 5):
#' 0.86 and 0.87 on mlbench's `BreastCancer` (the benign rows in 3 to 5
#' patches), 0.61 and 0.61 on iris, 0.79 and 0.71 on kohonen's wines
#' (`bench/cluster_classes.R`). On the thinner grids of connected pruning
#' (`prune = "connected"`), `BreastCancer`'s benign rows lay in 4 to 7
#' patches and the connected clusters reached 0.57 only. [cluster_tree()] gives the whole
#' tree of merges and [cluster_quality()] a curve to choose `k` from.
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
#' @seealso [cluster_tree()], [cluster_quality()], [grid_distances()],
#'   [plot.quillane_map()]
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
  check_pairwise_limit(n, connected, "clustering")
  clusters <- if (n == 1L) {
    1L
  } else {
    tree <- node_tree(map, connected)
    stats::cutree(tree, max(k, connected_floor(tree, k)))
  }
  map$clusters <- match(clusters, unique(clusters))
  map
}

#' The cluster tree of the nodes of a map
#'
#' The tree of merges that [cluster_nodes()] cuts: Ward's method on the
#' nodes' weights in the scaled data space, over all pairs of clusters or,
#' with `connected = TRUE`, over clusters that touch on the grid only. It is
#' an [stats::hclust()] object, so [plot()][stats::plot.hclust()],
#' [stats::cutree()], [stats::rect.hclust()] and [stats::as.dendrogram()]
#' take it; the leaves are labelled by node number, and
#' `stats::cutree(cluster_tree(map, connected), k)` groups the nodes as
#' `cluster_nodes(map, k, connected = connected)$clusters` does (up to the
#' numbering of the clusters).
#'
#' The height of a merge is \eqn{\sqrt{2 \Delta}}{sqrt(2 D)}, where
#' \eqn{\Delta}{D} is what it adds to the within-cluster sum of squares, as
#' for `hclust(method = "ward.D2")`. A merge restricted to touching clusters
#' can add less than a merge before it, so the heights of the connected
#' tree can fall (the plot then shows a merge below its branches) and
#' `cutree(h = )` refuses it; cut it by `k`. On a map of islands (trained
#' with `prune = "unwon"`) the connected merges end with one cluster per
#' island; the tree then joins the islands by Ward's method without the grid
#' (attribute `islands`: their number), and a cut into fewer clusters than
#' islands holds clusters that are not one patch.
#'
#' @inheritParams cluster_nodes
#' @return An object of class `"hclust"` with `labels` the node numbers,
#'   `method` `"ward.D2"` or `"ward.D2, connected on the grid"`, and for
#'   `connected = TRUE` the attribute `islands`.
#' @seealso [cluster_quality()] to choose the number of clusters.
#' @examples
#' set.seed(1)
#' map <- grow_map(iris[, 1:4], epochs = 20)
#' tree <- cluster_tree(map)
#' plot(tree, cex = 0.6)
#' stats::rect.hclust(tree, k = 3)
#' table(stats::cutree(tree, 3)[predict(map)$node], iris$Species)
#' @export
cluster_tree <- function(map, ..., connected = FALSE) {
  check_map(map, "map")
  check_no_dots("cluster_tree", c("map", "connected"), ...)
  connected <- check_flag(connected, "connected")
  n <- nrow(map$scaled_weights)
  if (n < 2L) stop_arg("`map` has 1 node: a tree needs at least 2.")
  check_pairwise_limit(n, connected, "the tree")
  tree <- node_tree(map, connected)
  tree$call <- match.call()
  tree
}

#' Within-cluster spread and silhouette for a range of cluster counts
#'
#' For every `k` in a range, cuts the tree of [cluster_tree()] into `k`
#' clusters and measures them on the nodes' weights in the scaled data
#' space: the within-cluster sum of squares (what Ward's method adds to at
#' each merge; it falls as `k` grows, and a bend in its curve marks a `k`
#' past which more clusters gain little) and the mean silhouette width of
#' the nodes (from -1 to 1, higher for clusters that are compact and apart;
#' a node alone in its cluster counts 0). The `plot()` method draws both
#' against `k` and marks the `k` of the highest mean silhouette.
#'
#' The silhouette compares every pair of nodes, so it takes maps of at most
#' 20,000 nodes, as `cluster_nodes(connected = FALSE)` does. A `k` below the
#' number of islands of a map trained with `prune = "unwon"` gets no figures
#' (`NA`) with `connected = TRUE`, with a warning.
#'
#' @inheritParams cluster_nodes
#' @param ... Not used; any argument given here is an error, so that a
#'   misspelt `connected` is not silently dropped. For `plot()`, further
#'   arguments to [graphics::plot()].
#' @param k The cluster counts to measure: whole numbers from 2 to one less
#'   than the number of nodes. The default is 2 to 10, as far as the map
#'   has nodes.
#' @return A data frame of class `"quillane_cluster_quality"` with columns
#'   `k`, `within_ss` and `silhouette`, one row per `k`, and the attribute
#'   `connected`.
#' @seealso [cluster_nodes()], [cluster_tree()]
#' @examples
#' set.seed(1)
#' map <- grow_map(iris[, 1:4], epochs = 20)
#' quality <- cluster_quality(map, 2:8)
#' quality
#' plot(quality)
#' @export
cluster_quality <- function(map, k = 2:10, ..., connected = FALSE) {
  check_map(map, "map")
  check_no_dots("cluster_quality", c("map", "k", "connected"), ...)
  connected <- check_flag(connected, "connected")
  n <- nrow(map$scaled_weights)
  if (n < 3L) stop_arg("`map` has ", n, plural(n, " node"), ": measuring clusters needs at least 3.")
  if (missing(k)) k <- 2:min(10L, n - 1L)
  if (!is.numeric(k) || length(k) == 0L || anyNA(k) || any(k != round(k)) ||
      any(k < 2) || any(k > n - 1L)) {
    stop_arg("`k` must hold whole numbers from 2 to ", n - 1L, " (one less than the map's ",
             n, " nodes); it is ", describe_value(k), ".")
  }
  check_pairwise_limit(n, FALSE, "the silhouette")
  k <- sort(unique(as.integer(k)))
  tree <- node_tree(map, connected)
  weights <- unname(map$scaled_weights)
  distances <- as.matrix(stats::dist(weights))
  floor_k <- if (connected) attr(tree, "islands") else 1L
  if (any(k < floor_k)) {
    warning("The map has ", floor_k, " islands, which connected clusters never join: ",
            "no figures for `k` below ", floor_k, ".", call. = FALSE)
  }
  measured <- lapply(k, function(count) {
    if (count < floor_k) return(c(NA_real_, NA_real_))
    clusters <- stats::cutree(tree, count)
    c(within_cluster_ss(weights, clusters), mean_silhouette(distances, clusters))
  })
  measured <- do.call(rbind, measured)
  structure(data.frame(k = k, within_ss = measured[, 1], silhouette = measured[, 2]),
            connected = connected, class = c("quillane_cluster_quality", "data.frame"))
}

#' @rdname cluster_quality
#' @param x A result of `cluster_quality()`.
#' @param main Title of the plot.
#' @export
plot.quillane_cluster_quality <- function(x, ..., main = NULL) {
  old <- graphics::par(mar = c(4.5, 4.5, 3, 4.5))
  on.exit(graphics::par(old))
  main <- main %||% paste0("Choosing k", if (isTRUE(attr(x, "connected"))) " (connected)")
  shown <- !is.na(x$within_ss)
  graphics::plot(x$k[shown], x$within_ss[shown], type = "b", pch = 19, col = "grey20",
                 xlab = "number of clusters k", ylab = "within-cluster sum of squares (dots)",
                 main = main, xaxt = "n", ...)
  graphics::axis(1, at = x$k)
  silhouette <- x$silhouette[shown]
  range_s <- range(silhouette)
  if (diff(range_s) == 0) range_s <- range_s + c(-0.05, 0.05)
  graphics::par(new = TRUE)
  graphics::plot(x$k[shown], silhouette, type = "b", pch = 17, col = silhouette_colour, lty = 2,
                 axes = FALSE, xlab = "", ylab = "", ylim = range_s)
  graphics::axis(4, col.axis = silhouette_colour)
  graphics::mtext("mean silhouette width (triangles)", side = 4, line = 3,
                  col = silhouette_colour)
  best <- x$k[shown][which.max(silhouette)]
  graphics::abline(v = best, col = silhouette_colour, lty = 3)
  graphics::mtext(paste0("highest silhouette at k = ", best), side = 3, line = 0.2,
                  cex = 0.8, col = silhouette_colour)
  invisible(x)
}

silhouette_colour <- "#D55E00"

# Stops when a map has more nodes than the pairwise comparisons of `what`
# take (see pairwise_node_limit); connected clustering compares grid
# neighbours only.
check_pairwise_limit <- function(n, connected, what) {
  if (connected || n <= pairwise_node_limit) return(invisible())
  stop_arg("`map` has ", n, " nodes: ", what, " with `connected = FALSE` compares ",
           "every pair of nodes, which it does for maps of at most ",
           format(pairwise_node_limit, big.mark = ","), " nodes (about ",
           format(8 * pairwise_node_limit^2 / 1e9, digits = 2), " GB). Give ",
           "`connected = TRUE`, which compares grid neighbours only.")
}

# The tree of Ward merges of the map's nodes (see cluster_tree()).
node_tree <- function(map, connected) {
  weights <- unname(map$scaled_weights)
  n <- nrow(weights)
  tree <- if (connected) {
    connected_ward(weights, grid_neighbours(map$grid, map$topology))
  } else {
    stats::hclust(stats::dist(weights), method = "ward.D2")
  }
  tree$labels <- as.character(seq_len(n))
  tree
}

# The least clusters a cut of the connected tree gives as patches: its
# islands, with a warning when `k` asks for fewer.
connected_floor <- function(tree, k) {
  islands <- attr(tree, "islands")
  if (is.null(islands) || k >= islands) return(k)
  warning("`k` is ", k, " but the map has ", islands, " islands (parts that no ",
          "path of grid neighbours joins), and connected clusters never join ",
          "across a gap; giving one cluster per island: ", islands, " clusters.",
          call. = FALSE)
  islands
}

# Ward's agglomeration restricted to clusters that touch on the grid, as an
# hclust tree. Every pair of touching clusters is a candidate; the one whose
# merge adds least to the within-cluster sum of squares,
# |A| |B| / (|A| + |B|) * ||mean(A) - mean(B)||^2, merges first (the first
# such pair in the candidate list on equal costs). When no touching pairs
# are left (one cluster per island) the islands merge by the same cost over
# all their pairs.
connected_ward <- function(weights, neighbours) {
  n <- nrow(weights)
  edges <- grid_edges(neighbours)
  first <- edges[, "first"]
  second <- edges[, "second"]
  size <- rep(1, n)
  centre <- weights
  # The tree's name of the cluster each representative node stands for:
  # -node for a node alone, the merge's step once merged.
  tree_id <- -seq_len(n)
  merge <- matrix(0L, n - 1L, 2L)
  height <- numeric(n - 1L)
  cost_of <- function(a, b) {
    size[a] * size[b] / (size[a] + size[b]) *
      rowSums((centre[a, , drop = FALSE] - centre[b, , drop = FALSE])^2)
  }
  join <- function(step, a, b, cost) {
    # Cluster b joins cluster a.
    merge[step, ] <<- c(tree_id[a], tree_id[b])
    height[step] <<- sqrt(2 * cost)
    tree_id[a] <<- step
    centre[a, ] <<- (size[a] * centre[a, ] + size[b] * centre[b, ]) / (size[a] + size[b])
    size[a] <<- size[a] + size[b]
  }
  cost <- cost_of(first, second)
  step <- 0L
  while (length(first) > 0L) {
    best <- which.min(cost)
    a <- first[best]
    b <- second[best]
    step <- step + 1L
    join(step, a, b, cost[best])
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
  }
  islands <- n - step
  # The representative nodes of the clusters left: those whose tree name is
  # still in use.
  left <- seq_len(n)[!(tree_id %in% merge[seq_len(step), ])]
  while (length(left) > 1L) {
    pairs <- utils::combn(length(left), 2L)
    costs <- cost_of(left[pairs[1L, ]], left[pairs[2L, ]])
    best <- which.min(costs)
    a <- left[pairs[1L, best]]
    b <- left[pairs[2L, best]]
    step <- step + 1L
    join(step, a, b, costs[best])
    left <- setdiff(left, b)
  }
  structure(list(merge = merge, height = height, order = tree_order(merge),
                 labels = NULL, method = "ward.D2, connected on the grid", call = NULL,
                 dist.method = "euclidean"),
            islands = islands, class = "hclust")
}

# The leaf order of an hclust merge matrix that plots without crossings:
# the leaves of each merge's left branch, then of its right one.
tree_order <- function(merge) {
  steps <- nrow(merge)
  if (steps == 0L) return(1L)
  order <- integer(steps + 1L)
  placed <- 0L
  # A stack of branches still to visit, its top at the end.
  stack <- steps
  while (length(stack) > 0L) {
    top <- stack[length(stack)]
    stack <- stack[-length(stack)]
    if (top < 0L) {
      placed <- placed + 1L
      order[placed] <- -top
    } else {
      stack <- c(stack, merge[top, 2L], merge[top, 1L])
    }
  }
  order
}

# The sum of squared distances of the rows of `weights` to the mean of
# their cluster.
within_cluster_ss <- function(weights, clusters) {
  total <- 0
  for (cluster in unique(clusters)) {
    members <- weights[clusters == cluster, , drop = FALSE]
    total <- total + sum(sweep(members, 2L, colMeans(members))^2)
  }
  total
}

# The mean silhouette width of the nodes for the distance matrix
# `distances`; a node alone in its cluster counts 0.
mean_silhouette <- function(distances, clusters) {
  labels <- sort(unique(clusters))
  members <- outer(clusters, labels, `==`)
  counts <- colSums(members)
  sums <- distances %*% members
  own <- cbind(seq_along(clusters), match(clusters, labels))
  own_count <- counts[own[, 2L]]
  a <- sums[own] / pmax(own_count - 1, 1)
  mean_to <- sweep(sums, 2L, counts, `/`)
  mean_to[own] <- Inf
  b <- apply(mean_to, 1L, min)
  width <- ifelse(own_count == 1, 0, (b - a) / pmax(a, b))
  width[is.nan(width)] <- 0
  mean(width)
}
