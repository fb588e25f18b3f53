# grow_map(): the trained model and its fields, reproducibility, capacity.

test_that("a trained map's fields agree with each other and with the data", {
  for (topology in c("hexagonal", "rectangular")) {
    map <- small_map(topology = topology)
    n <- nrow(map$weights)
    expect_s3_class(map, "quillane_map")
    expect_gte(n, 4L)
    expect_identical(dim(map$weights), c(n, 4L))
    expect_identical(colnames(map$weights), names(small_iris))
    expect_identical(colnames(map$scaled_weights), names(small_iris))
    expect_identical(dim(map$grid), c(n, 2L))
    expect_length(map$hits, n)
    expect_length(map$node_error, n)
    expect_null(map$response_weights)
    # The last epoch's hits: every one of its samples is won by one node.
    expect_equal(sum(map$hits), nrow(small_iris))
    expect_true(all(map$node_error[map$hits == 0] == 0))
    expect_true(all(map$node_error >= 0))
    # Nodes sit at distinct lattice points, each with a grid neighbour.
    expect_false(anyDuplicated(as.data.frame(map$grid)) > 0)
    expect_true(all(map$grid * 4 == round(map$grid * 4)))
    expect_true(all(rowSums(grid_distances(map) == 1) > 0))
    # The weights on the data's scale are the scaled weights taken back.
    expect_equal(scale(map$weights, map$scaling$center, map$scaling$scale),
                 map$scaled_weights, ignore_attr = TRUE)
    expect_equal(map$scaling$center, colMeans(small_iris))
    # Progress: one row per epoch, the last row's node count being the map's
    # (nothing is removed in a smoothing epoch).
    expect_named(map$progress, c("epoch", "phase", "error", "nodes",
                                 "growth_events", "rms_distance"))
    expect_identical(map$progress$epoch, 1:8)
    expect_identical(map$progress$nodes[8], n)
    expect_equal(map$progress$rms_distance,
                 map$progress$error * sqrt(nrow(small_iris)))
    expect_identical(map$smoothing_from, min(which(map$progress$phase == 2)))
    expect_identical(map$topology, topology)
    expect_identical(nrow(map$mapping), nrow(small_iris))
  }
})

test_that("with scale = FALSE the weights are on the data's scale throughout", {
  map <- small_map(three_blobs, scale = FALSE)
  expect_null(map$scaling)
  expect_identical(map$weights, map$scaled_weights)
  expect_true(all(map$weights > -5 & map$weights < 10))
})

test_that("the same seed gives an identical model, another seed another one", {
  first <- small_map(seed = 3)
  again <- small_map(seed = 3)
  expect_identical(again, first)
  other <- small_map(seed = 4)
  expect_false(identical(other$weights, first$weights))
})

test_that("a response at supervision weight 1 leaves the grid as it is", {
  plain <- small_map(three_blobs, seed = 5)
  response <- data.frame(p = three_blobs[, 1] * 2, q = -three_blobs[, 2])
  supervised <- small_map(three_blobs, y = response, seed = 5, supervision_weight = 1)
  # Nodes are chosen on x alone, and errors are reported on one scale.
  expect_identical(supervised$weights, plain$weights)
  expect_identical(supervised$grid, plain$grid)
  expect_identical(supervised$hits, plain$hits)
  expect_identical(supervised$node_error, plain$node_error)
  expect_identical(supervised$progress, plain$progress)
  expect_identical(dim(supervised$response_weights), c(nrow(plain$weights), 2L))
  expect_identical(colnames(supervised$response_weights), c("p", "q"))
})

test_that("a response vector is named y, an unnamed matrix gets names", {
  fit <- small_map(three_blobs, y = three_blobs[, 1])
  expect_identical(colnames(fit$response_weights), "y")
  unnamed <- unname(three_blobs)
  fit <- small_map(unnamed, y = unnamed)
  expect_identical(colnames(fit$weights), c("V1", "V2"))
  expect_identical(colnames(fit$response_weights), c("Y1", "Y2"))
})

test_that("the smallest inputs train: two rows, one column", {
  expect_warning(tiny <- small_map(data.frame(a = c(1, 2), b = c(3, 5)), epochs = 3),
                 "collapsed to 1 node")
  expect_equal(sum(tiny$hits), 2)
  column <- small_map(c(1, 2, 3, 10, 11, 12), epochs = 4)
  expect_identical(colnames(column$weights), "V1")
})

test_that("the user's data are left as they were", {
  # The library reads R's vectors in place, and a double matrix reaches it as
  # it is, so the inputs are compared with deep copies made before the calls.
  inputs <- list(frames = list(small_iris, data.frame(r = small_iris$Petal.Width)),
                 matrices = list(as.matrix(small_iris), cbind(r = small_iris$Petal.Width)))
  for (kind in names(inputs)) {
    data <- inputs[[kind]][[1]]
    response <- inputs[[kind]][[2]]
    kept <- unserialize(serialize(list(data, response), NULL))
    for (scale in c(TRUE, FALSE)) {
      map <- small_map(data, y = response, scale = scale)
      predict(map, data)
      summary(map, newdata = data)
    }
    expect_identical(list(data, response), kept, info = kind)
  }
})

test_that("progress is reported only when asked for, as messages", {
  expect_silent(small_map(epochs = 3))
  printed <- capture.output(reported <- capture_messages(map <- small_map(epochs = 3, verbose = TRUE)))
  expect_identical(printed, character())
  expect_match(reported, "^trained 3 epochs in [0-9.]+ s: [0-9]+ nodes, error [0-9.e-]+\n$")
})

test_that("a node limit caps the map, and summary() says when it was reached", {
  set.seed(1)
  limited <- grow_map(three_blobs, epochs = 6, max_nodes = 200)
  expect_lte(nrow(limited$weights), 200)
  expect_identical(limited$parameters$capacity, 200L)
  expect_identical(summary(limited)$node_limit_reached, NA_integer_)
  # A limit the map outgrows: growth stops there and training goes on.
  set.seed(1)
  capped <- grow_map(three_blobs, epochs = 6, max_nodes = 12)
  expect_lte(max(capped$progress$nodes), 12L)
  reached <- min(which(capped$progress$nodes == 12L))
  expect_identical(capped$node_limit_reached, reached)
  expect_identical(summary(capped)$node_limit_reached, reached)
  expect_output(print(summary(capped)),
                paste0("nodes:     limit 12 (max_nodes), reached in epoch ", reached),
                fixed = TRUE)
})

test_that("without a limit the capacity covers the worst growth of the data", {
  set.seed(2)
  wide <- grow_map(three_blobs, spread_factor = 0.99, epochs = 6)
  # Six nodes per sample in each of the 4 growing epochs at most.
  expect_identical(wide$parameters$capacity, nrow(three_blobs) * (1L + 6L * 4L))
  expect_true(is.na(wide$node_limit_reached))
  # Border pruning keeps unwon nodes inside the map, so it can outgrow the
  # rows; pruning every unwon node cannot.
  set.seed(2)
  unwon <- grow_map(three_blobs, spread_factor = 0.99, epochs = 6, prune = "unwon")
  expect_lte(nrow(unwon$weights), nrow(three_blobs))
})
