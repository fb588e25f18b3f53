# som_train_loop_xy through R's .C interface and the real R host.

hex_seven <- cbind(c(0, 1, -1, 0.5, -0.5, 0.5, -0.5), c(0, 0, 0, 0.75, 0.75, -0.75, -0.75))
rect_nine <- cbind(rep(0:2, 3), rep(0:2, each = 3))

# The response columns `cols` of the fixture, and the matching columns of the
# default starting weights, so that Y = X[, cols] starts as weights[, cols].
mirror_args <- function(cols, topology, ...) {
  start <- train_args(topology = topology)
  start_weights <- matrix(start$weights, start$max_nodes)[seq_len(start$n_nodes), ]
  train_xy_args(y = iris_x[, cols, drop = FALSE],
                y_start = start_weights[, cols, drop = FALSE], topology = topology, ...)
}

test_that("som_train_loop_xy is found by name and R checks arity and types", {
  args <- train_xy_args(epochs = 1L)
  expect_true(native_train_xy(args)$n_nodes >= 1L)
  messages <- call_check_messages("som_train_loop_xy", args, int_arg = "y_cols",
                                  dbl_arg = "y_data")
  expect_match(messages[["too_few"]], "expecting 24", fixed = TRUE)
  expect_match(messages[["too_many"]], "expecting 24", fixed = TRUE)
  expect_match(messages[["int_as_double"]], "wrong type for argument 23", fixed = TRUE)
  expect_match(messages[["double_as_int"]], "wrong type for argument 21", fixed = TRUE)
})

test_that("the same seed gives identical runs and the console shows one dot per epoch", {
  args <- train_xy_args(epochs = 5L)
  set.seed(31)
  first <- native_train_xy(args)
  set.seed(31)
  second <- native_train_xy(args)
  set.seed(32)
  other <- native_train_xy(args)
  expect_identical(second, first)
  expect_false(identical(other$y_weights, first$y_weights))
  expect_identical(attr(first, "console"), ".....\n")
})

test_that("a smoothing-phase run matches som_train_loop, with errors exactly quartered", {
  set.seed(40)
  maps <- list(list(topology = 1L, positions = hex_seven, radius = 2),
               list(topology = 2L, positions = rect_nine, radius = 2.5),
               list(topology = 1L, positions = hex_seven, radius = 1),
               list(topology = 2L, positions = rect_nine, radius = 3))
  for (i in seq_along(maps)) {
    map <- maps[[i]]
    data <- matrix(runif(40 * 3), 40)
    start <- matrix(runif(nrow(map$positions) * 3), ncol = 3)
    common <- list(data = data, topology = map$topology, positions = map$positions,
                   start_weights = start, radius = map$radius, epochs = 4L, phase = 2L,
                   max_nodes = 20L)
    plain_args <- do.call(train_args, common)
    xy_args <- do.call(train_xy_args, c(common, list(y = matrix(runif(40 * 2), 40))))
    set.seed(100 + i)
    plain <- native_train(plain_args)
    plain_next <- runif(1)
    set.seed(100 + i)
    xy <- native_train_xy(xy_args)
    xy_next <- runif(1)
    info <- paste("map", i)
    expect_identical(xy_next, plain_next, info = info)
    for (name in c("weights", "node_pos", "hits", "n_nodes")) {
      expect_identical(xy[[name]], plain[[name]], info = paste(info, name))
    }
    expect_identical(xy$node_error, plain$node_error / 4, info = info)
    expect_identical(progress_matrix(xy)[, c(1, 2, 4, 5)],
                     progress_matrix(plain)[, c(1, 2, 4, 5)], info = info)
    expect_identical(progress_matrix(xy)[, 3], progress_matrix(plain)[, 3] / 4, info = info)
  }
})

test_that("response weights follow the data weights through growth and pruning", {
  # With Y a copy of columns of X and response weights starting as the same
  # columns of the data weights, every update, new node and pruning has to
  # keep the two matrices equal, free slots included (these runs prune).
  cases <- list(fewer = 2L, same = 1:4, more = c(1:4, 3L))
  for (topology in c(1L, 2L)) {
    for (name in names(cases)) {
      cols <- cases[[name]]
      set.seed(50 + topology)
      run <- native_train_xy(mirror_args(cols, topology, epochs = 6L))
      info <- paste(name, "topology", topology)
      expect_gt(sum(progress_matrix(run)[, 5]), 0)
      weights <- matrix(run$weights, run$max_nodes)
      expect_identical(matrix(run$y_weights, run$max_nodes), weights[, cols, drop = FALSE],
                       info = info)
    }
  }
})

test_that("supervised growth gives every live node finite response weights", {
  species <- outer(as.integer(iris$Species), 1:3, "==") * 1
  set.seed(60)
  run <- native_train_xy(train_xy_args(y = species, epochs = 8L))
  expect_gt(run$n_nodes, 4L)
  response <- matrix(run$y_weights, run$max_nodes)
  expect_true(all(is.finite(response[seq_len(run$n_nodes), ])))
  expect_true(all(is.nan(response[-seq_len(run$n_nodes), ])))
})

test_that("with y_cols = 0 the response takes no part and is never touched", {
  # The response block then goes in as double(0) for y_data and y_weights,
  # or as any vector that the call must leave as it is.
  with_column <- train_xy_args(epochs = 5L)
  no_columns <- train_xy_args(y = matrix(0, nrow(iris_x), 0), epochs = 5L)
  expect_identical(no_columns$y_data, double(0))
  sentinel <- no_columns
  sentinel$y_weights <- c(7, 7)
  set.seed(70)
  reference <- native_train_xy(with_column)
  for (args in list(no_columns, sentinel)) {
    set.seed(70)
    run <- native_train_xy(args)
    expect_identical(run$y_weights, args$y_weights)
    for (name in c("weights", "node_pos", "node_error", "hits", "n_nodes", "progress")) {
      expect_identical(run[[name]], reference[[name]], info = name)
    }
  }
})

test_that("library errors reach R with their exact messages and keep R's stream in step", {
  one_node <- matrix(c(0, 0), 1)
  cases <- list(
    row_count = list(
      args = train_xy_args(data = iris_x[1:8, ], y = iris_x[1:7, 1, drop = FALSE]),
      message = "7, 8, matrixes must have the same number of rows", draws = 0L),
    capacity = list(
      args = train_xy_args(positions = one_node, start_weights = iris_x[1, , drop = FALSE],
                           max_nodes = 6L, grow_threshold = -1, epochs = 1L),
      message = capacity_message,
      draws = 1L),
    nan_row = list(
      args = train_xy_args(data = matrix(c(1, NaN, 2), 1), y = matrix(1, 1, 1),
                           positions = one_node, start_weights = matrix(0, 1, 3), epochs = 1L),
      message = no_winner_message,
      draws = 1L))
  for (name in names(cases)) {
    case <- cases[[name]]
    set.seed(5)
    seed_before <- get(".Random.seed", envir = globalenv())
    expect_identical(error_message(native_call("som_train_loop_xy", case$args)),
                     case$message, info = name)
    # The row-count test runs before any draw and leaves the stream as it
    # was; the other errors come after the first sample's row draw.
    if (case$draws == 0L) {
      expect_true(identical(get(".Random.seed", envir = globalenv()), seed_before), info = name)
    } else {
      next_draw <- runif(1)
      set.seed(5)
      expect_identical(next_draw, runif(2)[2], info = name)
    }
  }
})

test_that("an elapsed-time limit ends a long supervised run, and a later run still works", {
  args <- train_xy_args(epochs = 3L)
  set.seed(80)
  reference <- native_train_xy(args)
  long <- do.call(train_xy_args, c(long_settings, list(y = long_data[, 1, drop = FALSE])))
  stopped <- under_time_limit("som_train_loop_xy", long)
  expect_match(stopped$error, "elapsed time limit")
  expect_lt(stopped$epochs_done, long$epochs)
  set.seed(80)
  expect_identical(native_train_xy(args), reference)
})

test_that("the row-count error leaves R's stream alone also right after an interrupted run", {
  long <- do.call(train_args, long_settings)
  mismatched <- train_xy_args(data = iris_x[1:8, ], y = iris_x[1:7, 1, drop = FALSE])
  set.seed(90)
  expect_match(under_time_limit("som_train_loop", long)$error, "elapsed time limit")
  seed_after_run <- get(".Random.seed", envir = globalenv())
  expect_identical(error_message(native_call("som_train_loop_xy", mismatched)),
                   "7, 8, matrixes must have the same number of rows")
  expect_true(identical(get(".Random.seed", envir = globalenv()), seed_after_run))
})
