# The front end's .Call entry points: a settings list whose fields are all
# required, each with one type and length. A fault in it is an internal error
# that names the field, raised before any work (and any draw) is done.

call_train <- function(settings, x = iris_x, y = NULL) {
  .Call(Quillane:::C_quillane_train, settings, x, y)
}

good_settings <- function() {
  list(epochs = 2L, learning_rate = 0.5, rate_decay = 0.5, radius = 2,
       distribution_factor = 0.5, growth_threshold = 1, capacity = 100L,
       topology = "hexagonal", verbose = FALSE, start_grid = hex_patch,
       start_weights = iris_x[1:4, ], start_response_weights = NULL,
       center = NULL, scale = NULL, threads = 1L)
}

test_that("a complete settings list trains and returns the live nodes", {
  set.seed(1)
  run <- call_train(good_settings())
  expect_named(run, c("weights", "response_weights", "grid", "hits", "node_error",
                      "progress", "mapping"))
  n <- nrow(run$grid)
  expect_identical(dim(run$weights), c(n, 4L))
  expect_length(run$hits, n)
  expect_null(run$response_weights)
  expect_identical(dim(run$progress), c(2L, 5L))
  expect_length(run$mapping$node, nrow(iris_x))
})

test_that("every fault in the settings names the field", {
  with_field <- function(name, value) {
    s <- good_settings()
    s[name] <- list(value)
    s
  }
  without <- function(name) good_settings()[setdiff(names(good_settings()), name)]
  cases <- list(
    list(without("radius"), "has no field `radius`"),
    list(c(good_settings(), list(workers = 2L)), "unknown field `workers`"),
    list(with_field("threads", 0L), "field `threads` must be 1 or more"),
    list(with_field("epochs", 2), "field `epochs` of the training settings must be of type integer"),
    list(with_field("capacity", c(10L, 20L)), "field `capacity` .* must have length 1, not 2"),
    list(with_field("verbose", NA), "field `verbose` .* must be TRUE or FALSE"),
    list(with_field("topology", "square"), "field `topology` must be \"hexagonal\" or"),
    list(with_field("start_weights", iris_x[1:4, 1:2]), "start map does not fit"),
    list(c(good_settings()[-1], list(epochs = 2L, epochs = 3L)), "field `epochs` 2 times"))
  for (case in cases) {
    set.seed(3)
    expect_error(call_train(case[[1]]), paste0("internal error in Quillane: .*", case[[2]]))
    # Nothing was drawn before the error.
    after <- runif(1)
    set.seed(3)
    expect_identical(after, runif(1))
  }
  expect_error(.Call(Quillane:::C_quillane_map, list(weights = iris_x[1:3, ], extra = 1),
                     iris_x), "unknown field `extra`")
})

test_that("supervised errors come back on the plain scale", {
  s <- good_settings()
  s$start_response_weights <- matrix(iris$Petal.Width[1:4])
  y <- matrix(iris$Petal.Width)
  set.seed(5)
  supervised <- call_train(s, y = y)
  set.seed(5)
  plain <- call_train(good_settings())
  # The nodes are chosen on x alone, so both runs grow the same map; only the
  # reported errors could differ by the supervised distance factor.
  expect_identical(supervised$grid, plain$grid)
  expect_identical(supervised$node_error, plain$node_error)
  expect_identical(supervised$progress, plain$progress)
})
