# Choosing the number of clusters: the cluster tree of both linkages, which
# cuts as cluster_nodes() does, and the within-cluster spread and silhouette
# over a range of k.

# A map with the given grid and weights (one column), on the fields of a
# trained one so that it passes the map check.
weights_map <- function(grid, weights, topology = "rectangular") {
  n <- nrow(grid)
  storage.mode(grid) <- "double"
  colnames(grid) <- c("x", "y")
  weights <- matrix(weights, ncol = 1, dimnames = list(NULL, "V1"))
  map <- small_map(topology = topology, epochs = 2)
  map[c("grid", "weights", "scaled_weights", "data_names", "distance_columns")] <-
    list(grid, weights, weights, "V1", "V1")
  map[c("hits", "node_error")] <- list(numeric(n), numeric(n))
  map["scaling"] <- list(NULL)
  map$mapping <- data.frame(node = rep(1L, map$n_rows), distance = 0)
  map
}

test_that("the tree of either linkage cuts into the clusters of cluster_nodes()", {
  maps <- list(hexagonal = small_map(three_blobs, epochs = 10),
               rectangular = small_map(three_blobs, epochs = 10, topology = "rectangular"),
               islands = small_map(three_blobs, epochs = 10, prune = "unwon"))
  for (name in names(maps)) {
    map <- maps[[name]]
    n <- nrow(map$weights)
    for (connected in c(FALSE, TRUE)) {
      tree <- cluster_tree(map, connected = connected)
      expect_s3_class(tree, "hclust")
      expect_identical(dim(tree$merge), c(n - 1L, 2L))
      expect_setequal(tree$order, seq_len(n))
      expect_identical(tree$labels, as.character(seq_len(n)))
      floor_k <- if (connected) attr(tree, "islands") else 1L
      for (k in unique(c(floor_k, floor_k + 1L, 5L, n))) {
        cut <- stats::cutree(tree, k)
        expect_identical(match(cut, unique(cut)),
                         cluster_nodes(map, k, connected = connected)$clusters,
                         label = paste(name, connected, k))
      }
      expect_gt(png_size(function() plot(tree)), 0)
      expect_s3_class(stats::as.dendrogram(tree), "dendrogram")
    }
    # Without the grid the tree is hclust's own.
    expect_identical(cluster_tree(map)$merge,
                     stats::hclust(stats::dist(map$scaled_weights), "ward.D2")$merge)
  }
  expect_identical(attr(cluster_tree(maps$hexagonal, connected = TRUE), "islands"), 1L)
  expect_gt(attr(cluster_tree(maps$islands, connected = TRUE), "islands"), 1L)
})

test_that("the connected tree's merges and heights follow Ward's cost on touching clusters", {
  # Three nodes in a row, weights 0, 10 and 0.1: the grid lets the middle
  # node join only an end, the nearer one first (height 9.9), then the pair
  # joins the first node, adding less (an inversion).
  line <- weights_map(rbind(c(0, 0), c(1, 0), c(2, 0)), c(0, 10, 0.1))
  tree <- cluster_tree(line, connected = TRUE)
  expect_identical(tree$merge, rbind(c(-2L, -3L), c(-1L, 1L)))
  expect_equal(tree$height, c(9.9, sqrt(2 * 2 / 3 * 5.05^2)))
  expect_identical(tree$order, c(1L, 2L, 3L))
  plain <- cluster_tree(line)
  expect_identical(plain$merge[1, ], c(-1L, -3L))
  # On islands the connected merges stop at one cluster per island, and the
  # tree joins the islands last.
  islands <- weights_map(rbind(c(0, 0), c(1, 0), c(5, 0), c(6, 0)), c(0, 1, 2, 3))
  tree <- cluster_tree(islands, connected = TRUE)
  expect_identical(attr(tree, "islands"), 2L)
  expect_identical(unname(stats::cutree(tree, 2)), c(1L, 1L, 2L, 2L))
  expect_identical(tree$merge[3, ], c(1L, 2L))
})

test_that("the spread and silhouette over k are those of the tree's cuts", {
  # Nodes at 0, 1, 10 and 11 on a line: two pairs far apart.
  pairs <- weights_map(rbind(c(0, 0), c(1, 0), c(2, 0), c(3, 0)), c(0, 1, 10, 11))
  quality <- cluster_quality(pairs, 2:3)
  expect_s3_class(quality, "quillane_cluster_quality")
  expect_identical(quality$k, 2:3)
  expect_equal(quality$within_ss, c(1, 0.5))
  # k = 2: a = 1 within each pair, b the mean distance to the other pair;
  # k = 3: one pair and two nodes alone, which count 0; the pair's nearest
  # other cluster is the node alone next to it.
  expect_equal(quality$silhouette[1], mean(c(1 - 1 / 10.5, 1 - 1 / 9.5)))
  expect_equal(quality$silhouette[2], (1 - 1 / 9 + 1 - 1 / 10) / 4)

  map <- small_map(three_blobs, epochs = 10)
  for (connected in c(FALSE, TRUE)) {
    quality <- cluster_quality(map, connected = connected)
    expect_identical(quality$k, 2:10)
    expect_false(is.unsorted(rev(quality$within_ss)))
    expect_true(all(quality$silhouette > -1 & quality$silhouette < 1))
    expect_identical(attr(quality, "connected"), connected)
    expect_gt(png_size(function() plot(quality)), 0)
  }
  # Three well separated blobs: the silhouette is highest at k = 3.
  expect_identical(quality$k[which.max(quality$silhouette)], 3L)
  # A k below the islands has no figures, with a warning.
  islands <- weights_map(rbind(c(0, 0), c(1, 0), c(5, 0), c(6, 0), c(7, 0)), c(0, 1, 2, 3, 4))
  quality <- expect_silent(cluster_quality(islands, 2:3, connected = TRUE))
  expect_false(anyNA(quality$within_ss))
  three <- weights_map(rbind(c(0, 0), c(5, 0), c(9, 0), c(10, 0)), c(1, 2, 3, 4))
  expect_warning(quality <- cluster_quality(three, 2:3, connected = TRUE), "3 islands")
  expect_identical(is.na(quality$silhouette), c(TRUE, FALSE))
})

test_that("the tree and the quality refuse what they cannot use", {
  map <- small_map(three_blobs, epochs = 4)
  n <- nrow(map$weights)
  one <- weights_map(rbind(c(0, 0)), 0)
  two <- weights_map(rbind(c(0, 0), c(1, 0)), c(0, 1))
  cases <- list(
    list(quote(cluster_tree(one)), "`map` has 1 node: a tree needs at least 2."),
    list(quote(cluster_tree(map, connected = NA)), "`connected` must be TRUE or FALSE"),
    list(quote(cluster_tree(map, TRUE)), "cluster_tree() got an extra unnamed argument"),
    list(quote(cluster_tree(iris)), "`map` must be a map trained by grow_map()"),
    list(quote(cluster_quality(two)), "`map` has 2 nodes: measuring clusters needs at least 3."),
    list(quote(cluster_quality(map, 1:3)),
         paste0("`k` must hold whole numbers from 2 to ", n - 1L)),
    list(quote(cluster_quality(map, c(2, 2.5))), "`k` must hold whole numbers"),
    list(quote(cluster_quality(map, n)), "`k` must hold whole numbers"),
    list(quote(cluster_quality(map, integer())), "`k` must hold whole numbers"),
    list(quote(cluster_quality(map, 2:3, conected = TRUE)),
         "cluster_quality() got unknown argument `conected`"))
  for (case in cases) {
    expect_identical(substr(interface_error(eval(case[[1]])), 1, nchar(case[[2]])), case[[2]],
                     label = deparse(case[[1]]))
  }
  # The default range stops below the node count.
  small <- weights_map(rbind(c(0, 0), c(1, 0), c(2, 0), c(3, 0)), c(0, 1, 10, 11))
  expect_identical(cluster_quality(small)$k, 2:3)
})
