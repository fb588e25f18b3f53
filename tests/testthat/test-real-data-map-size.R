# Map size on real data: the spread factor means the same whatever the
# columns, and constant columns are left out of every distance.

median_nodes <- function(x, seeds = 1:10, ...) {
  median(vapply(seeds, function(seed) {
    set.seed(seed)
    nrow(grow_map(x, ...)$weights)
  }, numeric(1)))
}

test_that("repeating the columns leaves the map's size as it is", {
  base <- median_nodes(iris[, 1:4])
  for (times in c(5, 25)) {
    repeated <- median_nodes(iris[, rep(1:4, times)])
    expect_lte(abs(repeated - base), 0.1 * base, label = paste(times, "times the columns"))
  }
})

test_that("the growth threshold is -4 ln(spread factor) for any number of columns", {
  cases <- list(list(iris[, 1], 0.5), list(iris[, 1:4], 0.5), list(iris[, rep(1:4, 10)], 0.2))
  for (case in cases) {
    set.seed(1)
    map <- grow_map(case[[1]], spread_factor = case[[2]], epochs = 2)
    expect_equal(map$parameters$growth_threshold, -4 * log(case[[2]]))
  }
})

test_that("the default spread factor grows maps of a useful size on wide data too", {
  # Two hundred columns with the structure of four, as spectra have.
  set.seed(3)
  wide <- as.matrix(iris[, 1:4]) %*% matrix(runif(800), 4)
  nodes <- median_nodes(wide, seeds = 1:3, epochs = 20)
  expect_gte(nodes, 15)
  expect_lte(nodes, 60)
})

test_that("constant columns are left out of training, predict() and the quality measures", {
  constant <- cbind(small_iris, one = 1, seven = 7)
  constant <- constant[, c(1, 5, 2, 3, 6, 4)]
  plain <- small_map(small_iris)
  padded <- small_map(constant)
  varying <- names(small_iris)
  # The same map: nothing about it depends on the constant columns.
  expect_identical(padded$scaled_weights[, varying], plain$scaled_weights)
  expect_identical(padded$grid, plain$grid)
  expect_identical(padded$progress, plain$progress)
  expect_identical(padded$quality, plain$quality)
  expect_identical(padded$mapping, plain$mapping)
  expect_identical(padded$distance_columns, varying)
  # Every node's weight in a constant column is its value.
  expect_true(all(padded$weights[, "one"] == 1))
  expect_true(all(padded$weights[, "seven"] == 7))
  # New data are compared on the varying columns alone, whatever the
  # constant columns hold there.
  newdata <- constant[1:10, ]
  newdata$seven <- c(NA, 100, -3, 7, 7, 7, 7, 7, 7, 7)
  expect_identical(predict(padded, newdata), predict(plain, small_iris[1:10, ]))
  expect_identical(summary(padded, newdata)$quantization_error,
                   summary(plain, small_iris[1:10, ])$quantization_error)
  expect_output(print(summary(padded)), "constant, left out of the distances: one, seven",
                fixed = TRUE)
})

test_that("without scaling a constant column keeps its own value too", {
  map <- small_map(cbind(three_blobs, k = -2), scale = FALSE)
  expect_true(all(map$weights[, "k"] == -2))
  expect_identical(map$scaled_weights, map$weights)
})

test_that("nodes = N gives maps near N on real data, whatever the columns", {
  sets <- list(iris = iris[, 1:4], iris_repeated = iris[, rep(1:4, 5)], mtcars = mtcars,
               airquality = airquality[, 1:4], quakes = quakes[1:300, ])
  for (name in names(sets)) {
    for (target in c(25, 64)) {
      if (target > nrow(sets[[name]]) / 2) next
      counts <- vapply(1:3, function(seed) {
        set.seed(seed)
        nrow(suppressWarnings(grow_map(sets[[name]], nodes = target))$weights)
      }, numeric(1))
      expect_true(all(abs(counts - target) <= 0.1 * target),
                  label = paste(name, target, paste(counts, collapse = " ")))
    }
  }
})

test_that("a map asked for by size keeps the order of a map the spread factor sizes", {
  # iris at 25 nodes: the spread factor 0.3 grows maps of about that size.
  errors <- function(...) {
    rowMeans(vapply(1:3, function(seed) {
      set.seed(seed)
      map <- grow_map(iris[, 1:4], ...)
      c(nodes = nrow(map$weights), qe = map$quality$quantization_error,
        te = map$quality$topographic_error)
    }, numeric(3)))
  }
  sized <- errors(nodes = 25)
  spread <- errors(spread_factor = 0.3)
  expect_lte(abs(sized[["nodes"]] - spread[["nodes"]]), 4)
  expect_lte(sized[["qe"]], 1.1 * spread[["qe"]])
  expect_lte(sized[["te"]], spread[["te"]] + 0.03)
})
