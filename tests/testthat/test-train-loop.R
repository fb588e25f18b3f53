# som_train_loop through R's .C interface and the real R host.

test_that("som_train_loop is found by name and R checks arity and types", {
  args <- train_args(epochs = 1L)
  run <- native_train(args)
  expect_true(run$n_nodes >= 1L)
  messages <- call_check_messages("som_train_loop", args, int_arg = "epochs",
                                  dbl_arg = "learn_rate")
  expect_match(messages[["too_few"]], "expecting 20", fixed = TRUE)
  expect_match(messages[["too_many"]], "expecting 20", fixed = TRUE)
  expect_match(messages[["int_as_double"]], "wrong type for argument 4", fixed = TRUE)
  expect_match(messages[["double_as_int"]], "wrong type for argument 7", fixed = TRUE)
})

test_that("the same seed gives identical runs and another seed a different one", {
  for (topology in c(1L, 2L)) {
    args <- train_args(topology = topology, epochs = 6L)
    set.seed(11)
    first <- native_train(args)
    set.seed(11)
    second <- native_train(args)
    set.seed(12)
    other <- native_train(args)
    expect_identical(second, first)
    expect_false(identical(other$weights, first$weights))
    # The map grew in its first epoch, so growth and pruning were exercised.
    expect_gt(progress_matrix(first)[1, 5], 0)
  }
})

test_that("the console shows one dot per epoch and one final newline", {
  cases <- list(list(epochs = 0L, text = "\n"),
                list(epochs = 1L, text = ".\n"),
                list(epochs = 4L, text = "....\n"))
  for (case in cases) {
    args <- train_args(epochs = case$epochs)
    text <- console_of(native_call("som_train_loop", args))
    expect_identical(text, case$text, info = paste("epochs", case$epochs))
  }
})

test_that("library errors reach R with their exact messages and keep R's stream in step", {
  one_node <- matrix(c(0, 0), 1)
  cases <- list(
    capacity = list(
      args = train_args(positions = one_node, start_weights = iris_x[1, , drop = FALSE],
                        max_nodes = 6L, grow_threshold = -1, epochs = 1L),
      message = capacity_message),
    nan_row = list(
      args = train_args(data = matrix(c(1, NaN, 2), 1), positions = one_node,
                        start_weights = matrix(0, 1, 3), epochs = 1L),
      message = no_winner_message),
    no_nodes = list(
      args = train_args(positions = matrix(numeric(0), 0, 2), epochs = 1L),
      message = no_winner_message))
  for (name in names(cases)) {
    args <- cases[[name]]$args
    set.seed(5)
    draws <- runif(2)
    set.seed(5)
    expect_identical(error_message(native_call("som_train_loop", args)),
                     cases[[name]]$message, info = name)
    # Each case fails in its first sample, after its single row draw; the
    # generator's state was stored before the error, so R draws on from there.
    expect_identical(runif(1), draws[2], info = name)
  }
})

test_that("R's next draw continues the stream that training used", {
  # A single node in the smoothing phase makes no tie draws, so a run draws
  # exactly epochs x n_rows numbers.
  args <- train_args(positions = matrix(c(0, 0), 1),
                     start_weights = iris_x[1, , drop = FALSE], epochs = 3L, phase = 2L)
  draws_used <- 3L * nrow(iris_x)
  set.seed(1)
  first_draw <- runif(1)
  set.seed(1)
  native_train(args)
  after_run <- runif(1)
  set.seed(1)
  expected <- runif(draws_used + 1L)[draws_used + 1L]
  expect_false(after_run == first_draw)
  expect_identical(after_run, expected)
})

test_that("a .Random.seed restored by assignment restarts the stream", {
  args <- train_args(epochs = 4L)
  set.seed(21)
  saved <- get(".Random.seed", envir = globalenv())
  first <- native_train(args)
  runif(3)
  assign(".Random.seed", saved, envir = globalenv())
  second <- native_train(args)
  expect_identical(second, first)
})

test_that("a fresh R session without set.seed trains on a random stream", {
  # Twenty far-apart rows and one node on each: with no rings every sample is
  # won by the node of its drawn row, so hits count the rows drawn.
  script <- tempfile(fileext = ".R")
  result <- tempfile(fileext = ".rds")
  on.exit(unlink(c(script, result)), add = TRUE)
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(dirname(find.package("Quillane")))),
    "library(Quillane)",
    sprintf("source(%s)", deparse(normalizePath(test_path("helper-native.R")))),
    "rows <- diag(20) * 10",
    "args <- train_args(data = rows, positions = cbind(3 * (0:19), 0),",
    "                   start_weights = rows, max_nodes = 20L, epochs = 1L,",
    "                   phase = 2L, radius = 0)",
    "seeded_before <- exists('.Random.seed', envir = globalenv())",
    "first <- native_train(args)",
    "second <- native_train(args)",
    "saveRDS(list(seeded_before = seeded_before,",
    "             seeded_after = exists('.Random.seed', envir = globalenv()),",
    sprintf("             first = first$hits, second = second$hits), %s)", deparse(result))),
    script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    stdout = FALSE, stderr = FALSE)
  expect_identical(status, 0L)
  out <- readRDS(result)
  expect_false(out$seeded_before)
  expect_true(out$seeded_after)
  expect_identical(sum(out$first), 20)
  expect_gt(sum(out$first > 0), 1)
  expect_lt(out$first[1], 20)
  expect_false(identical(out$first, out$second))
})

test_that("an elapsed-time limit ends a long run at the interrupt poll", {
  args <- train_args(epochs = 3L)
  set.seed(8)
  reference <- native_train(args)
  long <- do.call(train_args, long_settings)
  stopped <- under_time_limit("som_train_loop", long)
  expect_match(stopped$error, "elapsed time limit")
  # The error came from inside the call, long before its last epoch.
  expect_lt(stopped$epochs_done, long$epochs)
  set.seed(8)
  expect_identical(native_train(args), reference)
})

test_that("after a run ended by a time limit, R's next draws continue the stream", {
  long <- do.call(train_args, long_settings)
  set.seed(21)
  first_draws <- runif(5)
  set.seed(21)
  seed_before <- get(".Random.seed", envir = globalenv())
  expect_match(under_time_limit("som_train_loop", long)$error, "elapsed time limit")
  expect_false(identical(get(".Random.seed", envir = globalenv()), seed_before))
  # The run drew far more than five numbers, so none of them come again.
  expect_false(any(runif(5) %in% first_draws))
})

test_that("a ring update is rounded operation by operation, never fused", {
  # Written in hexadecimal so that the values do not depend on how precisely
  # the parser reads decimal text (valgrind's emulated x87 reads them apart).
  x <- 0x1.107c84b5dcc66p+0   # 1.0644000000000005
  w <- 0x1.63886594af4eep-4   # 0.086799999999999961
  # Four nodes, so the first sample's rate is learn_rate x ((1 - 3.8 / 4) x
  # rate_decay), and this rate_decay makes the factor exactly 1.
  rate_decay <- 1 / (1 - 3.8 / 4)
  rate <- 0.3 * ((1 - 3.8 / 4) * rate_decay)
  expect_identical(rate, 0.3)
  adrate <- 2 / (2 + 1)
  difference <- x - w
  step <- difference * rate
  scaled <- step * adrate
  expected <- scaled + w
  # A fused multiply-add of the last two operations gives 0x1.21187e7c06e1bp-2.
  expect_identical(expected, 0x1.21187e7c06e1ap-2)
  # Row 0 holds x, nearest to node 0, so node 1 at radius 2 takes the ring
  # update. Row 1 holds the expected weight, so node 1 wins the second sample
  # (and survives pruning) while its own update leaves it unchanged. Nodes 2
  # and 3 stand far off in the grid and in data space: they never win and
  # are pruned at the close.
  seed <- Find(function(s) {
    set.seed(s)
    u <- runif(2)
    u[1] < 0.5 && u[2] >= 0.5
  }, 1:100)
  args <- train_args(data = matrix(c(x, expected), 2), topology = 1L,
                     positions = cbind(c(0, 1, 10, 20), c(0, 0, 0, 0)),
                     start_weights = matrix(c(1, w, 100, 200)),
                     max_nodes = 10L, epochs = 1L, learn_rate = 0.3,
                     rate_decay = rate_decay, grow_threshold = 1e300, radius = 2,
                     phase = 1L)
  set.seed(seed)
  run <- native_train(args)
  expect_identical(run$n_nodes, 2L)
  expect_identical(run$hits[1:2], c(1, 1))
  expect_identical(run$weights[2], expected)
})
