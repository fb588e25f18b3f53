# The trainers keep their working memory (position index, neighbour marks,
# list pool) in R's transient memory, which R reclaims when the .C call ends,
# also when the call is abandoned by an error. These runs go through the real
# .C interface.

grow_call <- function(max_nodes, seed) {
  set.seed(seed)
  x <- matrix(runif(60 * 3), 60, 3)
  native_train(train_args(data = x, positions = hex_patch, start_weights = x[1:4, ],
                          max_nodes = as.integer(max_nodes), epochs = 8L, rate_decay = 0.9,
                          grow_threshold = 0.05, radius = 2))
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
    expect_error(grow_call(12, seed = 4), capacity_message, fixed = TRUE)
  }
  expect_identical(grow_call(600, seed = 4), before)
})
