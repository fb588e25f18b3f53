# Steps along the grid, clusters of the nodes, and the nodes as a data frame.

# A map with the given grid and weights, for the functions that only read
# the grid and the weights.
hand_map <- function(grid, topology, weights = matrix(0, nrow(grid), 1)) {
  n <- nrow(grid)
  storage.mode(grid) <- "double"
  colnames(grid) <- c("x", "y")
  colnames(weights) <- paste0("V", seq_len(ncol(weights)))
  # A trained map gives the fields that record training, so that the map
  # passes the check every function makes.
  map <- small_map(topology = topology, epochs = 2)
  map[c("grid", "weights", "scaled_weights", "data_names", "distance_columns")] <-
    list(grid, weights, weights, colnames(weights), colnames(weights))
  map[c("hits", "node_error")] <- list(numeric(n), numeric(n))
  map["scaling"] <- list(NULL)
  map$mapping <- data.frame(node = rep(1L, map$n_rows), distance = 0)
  map
}

# The grid distances as the front end counted them in R before the library
# did: the neighbours of a place found by matching four times its
# coordinates, then a breadth-first pass per node, ring by ring. The
# directions are written out here, apart from the library's tables.
reference_grid_distances <- function(grid, topology) {
  directions <- if (topology == "hexagonal") {
    cbind(c(1, -1, 0.5, -0.5, 0.5, -0.5), c(0, 0, 0.75, 0.75, -0.75, -0.75))
  } else {
    cbind(c(0, 0, 1, -1), c(1, -1, 0, 0))
  }
  place <- function(x, y) paste(4 * x, 4 * y)
  places <- place(grid[, 1], grid[, 2])
  n <- nrow(grid)
  neighbours <- matrix(vapply(seq_len(nrow(directions)), function(d) {
    match(place(grid[, 1] + directions[d, 1], grid[, 2] + directions[d, 2]), places)
  }, integer(n)), nrow = n)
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

# Nodes of `map` alone, as a map of their own: a cluster is connected when
# every two of its nodes are a finite number of steps apart in it.
connected_within <- function(map, nodes) {
  part <- hand_map(map$grid[nodes, , drop = FALSE], map$topology)
  all(is.finite(grid_distances(part)))
}

test_that("grid distances count the steps through the map's nodes, Inf across gaps", {
  cases <- list(
    list(topology = "hexagonal",
         # A row of three with a node above the first two, one above the
         # third, and an island of two further right.
         grid = rbind(c(0, 0), c(1, 0), c(2, 0), c(0.5, 0.75), c(2.5, 0.75),
                      c(6, 0), c(6.5, 0.75)),
         steps = rbind(c(0, 1, 2, 1, 3, Inf, Inf),
                       c(1, 0, 1, 1, 2, Inf, Inf),
                       c(2, 1, 0, 2, 1, Inf, Inf),
                       c(1, 1, 2, 0, 3, Inf, Inf),
                       c(3, 2, 1, 3, 0, Inf, Inf),
                       c(Inf, Inf, Inf, Inf, Inf, 0, 1),
                       c(Inf, Inf, Inf, Inf, Inf, 1, 0))),
    list(topology = "rectangular",
         # A U: the two top nodes are two places apart but four steps,
         # since the place between them is empty.
         grid = rbind(c(0, 0), c(1, 0), c(2, 0), c(0, 1), c(2, 1)),
         steps = rbind(c(0, 1, 2, 1, 3),
                       c(1, 0, 1, 2, 2),
                       c(2, 1, 0, 3, 1),
                       c(1, 2, 3, 0, 4),
                       c(3, 2, 1, 4, 0))),
    list(topology = "hexagonal", grid = rbind(c(0, 0)), steps = matrix(0)))
  for (case in cases) {
    expect_identical(grid_distances(hand_map(case$grid, case$topology)), case$steps,
                     label = case$topology)
  }
})

test_that("grid distances are the breadth-first passes' steps on grown maps, islands included", {
  # Grown maps of both topologies, the blobs' with gaps between islands, and
  # a filled 30 x 20 patch of each grid with half of its places left empty at
  # random, which breaks it into many islands.
  set.seed(31)
  holed <- function(topology) {
    rows <- rep(0:19, each = 30)
    columns <- rep(0:29, 20)
    grid <- if (topology == "hexagonal") {
      cbind(columns + 0.5 * (rows %% 2), 0.75 * rows)
    } else {
      cbind(columns, rows)
    }
    hand_map(grid[sort(sample(nrow(grid), 300)), ], topology)
  }
  maps <- list(hexagonal = small_map(epochs = 6),
               rectangular = small_map(epochs = 6, topology = "rectangular"),
               `hexagonal blobs` = small_map(three_blobs, epochs = 10, spread_factor = 0.9),
               `rectangular blobs` = small_map(three_blobs, epochs = 10, spread_factor = 0.9,
                                               topology = "rectangular"),
               `hexagonal holes` = holed("hexagonal"),
               `rectangular holes` = holed("rectangular"))
  for (name in names(maps)) {
    map <- maps[[name]]
    steps <- grid_distances(map)
    expect_identical(steps, reference_grid_distances(map$grid, map$topology), label = name)
    expect_identical(steps, t(steps), label = name)
    from <- c(3L, 1L, 3L, nrow(map$grid))
    expect_identical(grid_distances(map, from = from), steps[from, , drop = FALSE],
                     label = paste(name, "from some nodes"))
  }
  for (name in c("hexagonal holes", "rectangular holes")) {
    islands <- Quillane:::grid_islands(Quillane:::grid_neighbours(maps[[name]]$grid,
                                                                  maps[[name]]$topology))
    expect_gt(max(islands), 10)
  }
})

test_that("the library's grid neighbours are the positions plus each direction's offset", {
  # Two nodes at one place: the lower-numbered one stands there, as R's
  # match() finds it; a NaN coordinate stands nowhere.
  grid <- rbind(c(0, 0), c(1, 0), c(1, 0), c(0.5, 0.75), c(NaN, 0))
  expect_identical(Quillane:::grid_neighbours(grid, "hexagonal"),
                   rbind(c(2L, NA, 4L, NA, NA, NA),
                         c(NA, 1L, NA, 4L, NA, NA),
                         c(NA, 1L, NA, 4L, NA, NA),
                         c(NA, NA, NA, NA, 2L, 1L),
                         rep(NA_integer_, 6)))
  expect_identical(Quillane:::grid_neighbours(grid[1:4, ], "rectangular"),
                   rbind(c(NA, NA, 2L, NA), c(NA, NA, NA, 1L), c(NA, NA, NA, 1L),
                         rep(NA_integer_, 4)))
})

test_that("grid_distances() and cluster_nodes() refuse a pairwise matrix above the limit", {
  # A row of 20,001 nodes: every pair would be 4.0004e8 cells.
  long <- hand_map(cbind(seq_len(20001), 0), "rectangular")
  expect_error(grid_distances(long),
               paste0("`map` has 20001 nodes: the grid distances from 20001 nodes would fill ",
                      "400,040,001 cells (3.2 GB), above the limit of 400,000,000 cells. Give ",
                      "`from` to get the steps from fewer nodes"), fixed = TRUE)
  # A map whose node count squared passes the largest integer.
  expect_error(grid_distances(hand_map(cbind(seq_len(50000), 0), "rectangular")),
               paste0("`map` has 50000 nodes: the grid distances from 50000 nodes would fill ",
                      "2,500,000,000 cells (20 GB)"), fixed = TRUE)
  expect_identical(grid_distances(long, from = c(1, 20001))[, c(1, 2, 20001)],
                   rbind(c(0, 1, 20000), c(20000, 19999, 0)))
  expect_error(cluster_nodes(long, 2),
               paste0("`map` has 20001 nodes: clustering with `connected = FALSE` compares ",
                      "every pair of nodes, which it does for maps of at most 20,000 nodes ",
                      "(about 3.2 GB). Give `connected = TRUE`"), fixed = TRUE)
})

test_that("plain clusters are Ward's clusters of the scaled weights", {
  map <- small_map(epochs = 8)
  for (k in c(1, 2, 4, nrow(map$weights))) {
    tree <- hclust(dist(map$scaled_weights), method = "ward.D2")
    expected <- cutree(tree, k)
    clustered <- cluster_nodes(map, k)
    expect_identical(clustered$clusters, match(expected, unique(expected)), label = k)
    expect_identical(clustered[names(map)], unclass(map)[names(map)], ignore_attr = TRUE)
  }
})

test_that("connected clusters merge only touching clusters and never across a gap", {
  # Three nodes in a row: the two ends are alike, the middle one apart.
  # Plain Ward joins the ends; connected Ward can only join the middle node
  # with the end nearer to it.
  line <- hand_map(rbind(c(0, 0), c(1, 0), c(2, 0)), "rectangular",
                   weights = matrix(c(0, 10, 0.1), ncol = 1))
  expect_identical(cluster_nodes(line, 2)$clusters, c(1L, 2L, 1L))
  expect_identical(cluster_nodes(line, 2, connected = TRUE)$clusters, c(1L, 2L, 2L))

  maps <- list(hexagonal = small_map(three_blobs, epochs = 10, spread_factor = 0.9),
               rectangular = small_map(three_blobs, epochs = 10, spread_factor = 0.9,
                                       topology = "rectangular"))
  for (name in names(maps)) {
    map <- maps[[name]]
    islands <- Quillane:::grid_islands(Quillane:::grid_neighbours(map$grid, map$topology))
    for (k in unique(c(max(islands), max(islands) + 2, nrow(map$weights)))) {
      clusters <- expect_silent(cluster_nodes(map, k, connected = TRUE))$clusters
      expect_identical(max(clusters), as.integer(k), label = paste(name, k))
      for (c in unique(clusters)) {
        nodes <- which(clusters == c)
        expect_true(connected_within(map, nodes), label = paste(name, k, "cluster", c))
        expect_length(unique(islands[nodes]), 1L)
      }
    }
  }
})

test_that("a k below the number of islands gives one cluster per island, with a warning", {
  two_islands <- hand_map(rbind(c(0, 0), c(1, 0), c(5, 0), c(6, 0)), "hexagonal",
                          weights = matrix(c(0, 1, 2, 3), ncol = 1))
  expect_warning(clustered <- cluster_nodes(two_islands, 1, connected = TRUE),
                 "`k` is 1 but the map has 2 islands")
  expect_identical(clustered$clusters, c(1L, 1L, 2L, 2L))
  expect_identical(cluster_nodes(two_islands, 1)$clusters, rep(1L, 4))
})

test_that("cluster_nodes() and grid_distances() reject what they cannot use", {
  map <- small_map(epochs = 4)
  cases <- list(
    list(quote(cluster_nodes(map)), "`k` is missing: give the number of clusters."),
    list(quote(cluster_nodes(map, 0)), "`k` must be a whole number at least 1 and at most"),
    list(quote(cluster_nodes(map, 2.5)), "`k` must be a whole number"),
    list(quote(cluster_nodes(map, nrow(map$weights) + 1)), "`k` must be a whole number"),
    list(quote(cluster_nodes(map, 2, connected = NA)), "`connected` must be TRUE or FALSE"),
    list(quote(cluster_nodes(map, 2, conected = TRUE)),
         "cluster_nodes() got unknown argument `conected`"),
    list(quote(cluster_nodes(iris, 2)), "`map` must be a map trained by grow_map()"),
    list(quote(grid_distances(list())), "`map` must be a map trained by grow_map()"),
    list(quote(grid_distances(map, from = 0)),
         "`from` must be node numbers, whole numbers from 1 to"),
    list(quote(grid_distances(map, from = c(1, NA))), "`from` must be node numbers"),
    list(quote(grid_distances(map, from = 1.5)), "`from` must be node numbers"),
    list(quote(grid_distances(map, from = integer(0))), "`from` must be node numbers"),
    list(quote(grid_distances(map, from = "1")), "`from` must be node numbers"))
  for (case in cases) {
    expect_true(startsWith(interface_error(eval(case[[1]])), case[[2]]),
                label = deparse1(case[[1]]))
  }
})

test_that("as.data.frame() lists every node; predict() gives each row's cluster", {
  fit <- small_map(y = small_iris$Petal.Width, epochs = 6)
  n <- nrow(fit$weights)
  nodes <- as.data.frame(fit)
  expect_identical(names(nodes), c("node", "grid_x", "grid_y", names(small_iris), "y",
                                   "counts", "error"))
  expect_identical(nrow(nodes), n)
  expect_identical(as.matrix(nodes[, c("grid_x", "grid_y")]), fit$grid, ignore_attr = TRUE)
  expect_identical(as.matrix(nodes[names(small_iris)]), fit$weights, ignore_attr = TRUE)
  expect_identical(nodes$y, unname(fit$response_weights[, 1]))
  expect_identical(nodes$counts, tabulate(fit$mapping$node, n))
  expect_identical(sum(nodes$counts), nrow(small_iris))
  expect_identical(is.na(nodes$error), nodes$counts == 0L)

  clustered <- cluster_nodes(fit, 3)
  expect_identical(as.data.frame(clustered)$cluster, clustered$clusters)
  expect_identical(rownames(as.data.frame(clustered, row.names = paste0("n", 1:n))),
                   paste0("n", 1:n))
  predicted <- predict(clustered)
  expect_identical(names(predicted), c("node", "distance", "y", "cluster"))
  expect_identical(predicted$cluster, clustered$clusters[predicted$node])
  expect_false("cluster" %in% names(predict(fit)))
})
