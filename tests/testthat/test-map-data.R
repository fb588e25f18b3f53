# map_data through R's .C interface and the real R host.

# A map trained on the fixture, as an n_nodes x n_cols weight matrix.
trained_map <- function(seed = 3) {
  set.seed(seed)
  live_weights(native_train(train_args(epochs = 6L)))
}

# Squared distances, rows of `data` by nodes, summed column by column.
squared_distances <- function(data, weights) {
  d <- matrix(0, nrow(data), nrow(weights))
  for (c in seq_len(ncol(data))) d <- d + outer(data[, c], weights[, c], "-")^2
  d
}

test_that("map_data is found by name and R checks arity and types", {
  args <- map_args(iris_x[c(1, 2, 51), ], iris_x[c(1, 51), ])
  expect_identical(native_map(args)$row_node, c(1, 1, 2))
  messages <- call_check_messages("map_data", args, int_arg = "n_cols", dbl_arg = "data")
  expect_match(messages[["too_few"]], "expecting 8", fixed = TRUE)
  expect_match(messages[["too_many"]], "expecting 8", fixed = TRUE)
  expect_match(messages[["int_as_double"]], "wrong type for argument 3", fixed = TRUE)
  expect_match(messages[["double_as_int"]], "wrong type for argument 4", fixed = TRUE)
})

test_that("a trained map takes every training row to its nearest node", {
  weights <- trained_map()
  n_nodes <- nrow(weights)
  expect_gt(n_nodes, 4L)
  args <- map_args(iris_x, weights)
  set.seed(4)
  mapped <- native_map(args)
  set.seed(4)
  expect_identical(native_map(args), mapped)

  node <- mapped$row_node
  expect_true(all(node >= 1 & node <= n_nodes & node == round(node)))
  expect_identical(sum(mapped$hits), as.double(nrow(iris_x)))
  expect_identical(mapped$hits, as.double(tabulate(node, n_nodes)))
  # The node written is the nearest one up to the tie band, and the distance
  # written is the root mean square difference to it. Both read the weights
  # with n_nodes as their leading dimension.
  d <- squared_distances(iris_x, weights)
  chosen <- d[cbind(seq_len(nrow(iris_x)), node)]
  expect_true(all(chosen <= apply(d, 1, min) * 1.0002))
  expect_equal(mapped$row_dist, sqrt(chosen / ncol(iris_x)), tolerance = 1e-4)
})

test_that("hits add up over calls", {
  weights <- trained_map()
  first <- native_map(map_args(iris_x, weights))
  second <- native_map(map_args(iris_x[1:10, ], weights, hits = first$hits))
  expect_identical(sum(second$hits), as.double(nrow(iris_x) + 10))
})

test_that("ties draw from R's stream and R's next draw continues it", {
  # Two identical nodes: every row ties once, draws once and goes to node 2.
  weights <- rbind(c(0, 0), c(0, 0))
  data <- matrix(seq(-1, 1, length.out = 20), 10)
  set.seed(9)
  mapped <- native_map(map_args(data, weights))
  after_call <- runif(1)
  set.seed(9)
  expect_identical(after_call, runif(11)[11])
  expect_identical(mapped$row_node, rep(2, 10))
  expect_identical(mapped$hits, c(0, 10))
})

test_that("a row no node qualifies for is an R error", {
  cases <- list(nan_row = map_args(rbind(c(1, 2), c(NaN, 0)), rbind(c(0, 0), c(1, 1))),
                no_nodes = map_args(rbind(c(1, 2)), matrix(numeric(0), 0, 2)))
  for (name in names(cases)) {
    expect_identical(error_message(native_map(cases[[name]])), "No nearest unit found.",
                     info = name)
  }
})
