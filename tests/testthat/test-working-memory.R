# The trainers keep their working memory (position index, neighbour marks,
# list pool) in R's transient memory, which R reclaims when the .C call ends,
# also when the call is abandoned by an error. These runs go through the real
# .C interface.

grow_call <- function(max_nodes, seed) {
  set.seed(seed)
  x <- matrix(runif(60 * 3), 60, 3)
  weights <- matrix(NaN, max_nodes, 3)
  weights[1:4, ] <- x[1:4, ]
  node_pos <- matrix(NaN, max_nodes, 2)
  node_pos[1:4, ] <- cbind(c(0, 1, 0.5, 1.5), c(0, 0, 0.75, 0.75))
  epochs <- 8L
  run <- NULL
  output <- capture.output(
    run <- .C("som_train_loop",
      data = as.double(x), weights = as.double(weights), node_error = double(max_nodes),
      epochs = epochs, n_rows = nrow(x), n_nodes = 4L, learn_rate = 0.5,
      hits = double(max_nodes), rate_decay = 0.9, distrib_factor = 0.5, n_cols = ncol(x),
      grow_threshold = 0.05, node_pos = as.double(node_pos), radius = 2,
      max_nodes = as.integer(max_nodes), unused = 0L, progress = double(epochs * 5),
      progress_rows = epochs, topology = 1L, phase = 1L,
      NAOK = TRUE, PACKAGE = "Quillane"))
  run
}

test_that("a growing run is the same run every time it is repeated", {
  first <- grow_call(600, seed = 3)
  second <- grow_call(600, seed = 3)
  expect_gt(first$n_nodes, 4L)
  expect_identical(first, second)
})

test_that("a run abandoned by the capacity error leaves R training as before", {
  before <- grow_call(600, seed = 4)
  for (i in 1:20) {
    expect_error(grow_call(12, seed = 4), "Number of nodes exceeded maximum capacity")
  }
  expect_identical(grow_call(600, seed = 4), before)
})
