# The options that keep a map ordered, as grow_map() offers them: pruning
# that never splits the grid, the final smoothing radius and the weight of
# the response in choosing winners. The mechanisms themselves are tested in
# the native suite; here, what a user sees of them.

test_that("maps at the defaults are in one piece, so connected clusters reach k", {
  cases <- list(
    list(data = small_iris, topology = "hexagonal"),
    list(data = small_iris, topology = "rectangular"),
    list(data = three_blobs, topology = "hexagonal"),
    list(data = quakes[1:300, ], topology = "hexagonal"))
  for (case in cases) {
    map <- small_map(case$data, topology = case$topology, epochs = 12)
    expect_true(all(is.finite(grid_distances(map))), info = case$topology)
    patches <- expect_silent(cluster_nodes(map, 3, connected = TRUE))
    expect_identical(length(unique(patches$clusters)), 3L)
  }
})

test_that("the library's pruning can split the map where the default never does", {
  split_seen <- FALSE
  for (seed in 1:6) {
    library_map <- do.call(small_map, c(list(quakes[1:300, ], seed = seed, epochs = 12),
                                        library_rules))
    split_seen <- split_seen || any(!is.finite(grid_distances(library_map)))
  }
  # The fixture shows the fault that the default mends.
  expect_true(split_seen)
})

test_that("the options are checked and kept with the map", {
  cases <- list(
    list(list(prune = "all"), "`prune` must be one of \"border\", \"connected\", \"unwon\"; got \"all\"."),
    list(list(final_radius = -1), "`final_radius` must be a number at least 0 and at most 1000"),
    list(list(supervision_weight = 2), "`supervision_weight` must be a number at least 0 and at most 1"),
    list(list(supervision_weight = NA), "`supervision_weight` must be a number"))
  for (case in cases) {
    expect_error(do.call(small_map, case[[1]]), case[[2]], fixed = TRUE)
  }
  map <- small_map(prune = "unwon", final_radius = 0.5, supervision_weight = 0.7)
  expect_identical(map$parameters[c("prune", "final_radius", "supervision_weight")],
                   list(prune = "unwon", final_radius = 0.5, supervision_weight = 0.7))
  # Growing further keeps the map's own options unless given.
  set.seed(3)
  grown <- grow_map(small_iris, init = map, epochs = 4)
  expect_identical(grown$parameters[c("prune", "final_radius", "supervision_weight")],
                   map$parameters[c("prune", "final_radius", "supervision_weight")])
})

test_that("a response below weight 1 shapes the grid, and new rows map on x alone", {
  species <- iris$Species[c(1:20, 51:70, 101:120)]
  weighted <- small_map(y = species, supervision_weight = 0.5)
  data_alone <- small_map(y = species, supervision_weight = 1)
  expect_false(identical(weighted$grid, data_alone$grid))
  # predict() takes no response: the rows' nodes come from x alone.
  set.seed(1)
  predicted <- predict(weighted, small_iris)
  d2 <- sapply(seq_len(nrow(weighted$weights)), function(j) {
    colSums((t(scale(small_iris, weighted$scaling$center, weighted$scaling$scale)) -
               weighted$scaled_weights[j, ])^2)
  })
  expect_equal(predicted$distance, unname(sqrt(apply(d2, 1, min) / ncol(small_iris))))
})

test_that("compact growth: each option is checked, kept, and off gives the old map", {
  old_rules <- list(quakes[1:300, ], epochs = 12, prune = "connected", fill_bays = FALSE)
  plain <- do.call(small_map, old_rules)
  # Smoothing from the growing radius is the map without the option, to the bit.
  expect_identical(do.call(small_map, c(old_rules, smoothing_radius = 2))[c("weights", "grid")],
                   plain[c("weights", "grid")])
  bays <- do.call(small_map, modifyList(old_rules, list(fill_bays = TRUE)))
  expect_false(identical(bays$grid, plain$grid))
  expect_true(all(is.finite(grid_distances(bays))))
  later <- do.call(small_map, c(old_rules, smoothing_radius = 5))
  expect_identical(later$grid, plain$grid)
  expect_false(identical(later$weights, plain$weights))
  expect_identical(later$parameters[c("prune", "fill_bays", "smoothing_radius")],
                   list(prune = "connected", fill_bays = FALSE, smoothing_radius = 5))
  # Growing further keeps them.
  set.seed(3)
  grown <- grow_map(small_iris, init = small_map(fill_bays = FALSE, smoothing_radius = 3),
                    epochs = 4)
  expect_identical(grown$parameters[c("fill_bays", "smoothing_radius")],
                   list(fill_bays = FALSE, smoothing_radius = 3))
  for (case in list(list(list(fill_bays = NA), "`fill_bays`"),
                    list(list(smoothing_radius = 0), "`smoothing_radius` must be a number"),
                    list(list(smoothing_radius = 2000), "`smoothing_radius` must be a number"))) {
    expect_error(do.call(small_map, case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("border pruning keeps the map's interior, so its grid is not thin", {
  # The share of nodes with at most two grid neighbours, and the unwon nodes.
  thin <- function(map) mean(rowSums(grid_distances(map) == 1) <= 2)
  for (seed in 1:3) {
    border <- small_map(quakes[1:300, ], seed = seed, epochs = 12)
    connected <- small_map(quakes[1:300, ], seed = seed, epochs = 12, prune = "connected")
    expect_identical(border$parameters$prune, "border")
    expect_lt(thin(border), thin(connected))
    expect_true(all(is.finite(grid_distances(border))))
  }
})

test_that("small data train for some 30,000 samples, larger data for 40 epochs", {
  cases <- list(list(rows = 60, epochs = 500), list(rows = 749, epochs = 41),
                list(rows = 750, epochs = 40), list(rows = 5000, epochs = 40))
  for (case in cases) {
    expect_identical(Quillane:::default_epochs(case$rows), case$epochs)
  }
  set.seed(1)
  map <- grow_map(small_iris)
  expect_identical(map$parameters$epochs, 500L)
  expect_identical(nrow(map$progress), 500L)
})
