# predict(), summary() and print() of a trained map.

test_that("predict() takes every training row to its nearest node", {
  map <- small_map()
  predicted <- predict(map, small_iris)
  expect_named(predicted, c("node", "distance"))
  expect_identical(nrow(predicted), nrow(small_iris))
  expect_true(all(predicted$node %in% seq_len(nrow(map$weights))))
  scaled <- scale(as.matrix(small_iris), map$scaling$center, map$scaling$scale)
  rms <- sapply(seq_len(nrow(map$weights)), function(j) {
    sqrt(colMeans((t(scaled) - map$scaled_weights[j, ])^2))
  })
  expect_equal(predicted$distance, unname(apply(rms, 1, min)))
  expect_equal(predicted$distance, rms[cbind(seq_len(nrow(rms)), predicted$node)])
  # Without new data: the training rows' mapping made at the end of training.
  expect_equal(predict(map)$distance, predicted$distance)
})

test_that("predict() matches columns by name and keeps the row names", {
  map <- small_map()
  rows <- small_iris[c(3, 25, 44), ]
  shuffled <- rows[, c(4, 2, 1, 3)]
  expect_equal(predict(map, shuffled)$distance, predict(map, rows)$distance)
  expect_identical(rownames(predict(map, rows)), rownames(rows))
  # Unnamed data are taken in column order.
  expect_equal(predict(map, unname(as.matrix(rows)))$distance,
               predict(map, rows)$distance)
})

test_that("an exact linear response is reproduced by the supervised map", {
  set.seed(3)
  x <- cbind(a = runif(200), b = runif(200))
  y <- data.frame(lin = 2 * x[, "a"] - x[, "b"] + 3, neg = -x[, "b"])
  fit <- grow_map(x, y = y, epochs = 12)
  # Every update is an affine step, so each node's response weights stay the
  # linear function of its data weights.
  expect_equal(fit$response_weights[, "lin"],
               2 * fit$weights[, "a"] - fit$weights[, "b"] + 3, tolerance = 1e-10)
  expect_equal(fit$response_weights[, "neg"], -fit$weights[, "b"], tolerance = 1e-10)
  new_x <- cbind(a = runif(100), b = runif(100))
  truth <- 2 * new_x[, "a"] - new_x[, "b"] + 3
  predicted <- predict(fit, new_x)
  expect_named(predicted, c("node", "distance", "lin", "neg"))
  expect_lt(mean(abs(predicted$lin - truth)), 0.25 * sd(truth))
  expect_gt(cor(predicted$lin, truth), 0.97)
})

test_that("a response column named like a result column is renamed", {
  fit <- small_map(three_blobs, y = data.frame(node = three_blobs[, 1]))
  expect_named(predict(fit, three_blobs[1:2, ]), c("node", "distance", "node.1"))
})

test_that("a map saved and read back predicts as before", {
  fit <- small_map(three_blobs, y = three_blobs[, 1] + three_blobs[, 2])
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(fit, file)
  restored <- readRDS(file)
  expect_identical(restored, fit)
  expect_identical(predict(restored, three_blobs), predict(fit, three_blobs))
  expect_identical(summary(restored), summary(fit))
})

test_that("summary() reports the quality measures on training or new data", {
  map <- small_map()
  s <- summary(map)
  expect_s3_class(s, "summary.quillane_map")
  expect_equal(s$quantization_error, mean(predict(map, small_iris)$distance))
  expect_true(s$topographic_error >= 0 && s$topographic_error <= 1)
  part <- small_iris[1:20, ]
  expect_equal(summary(map, newdata = part)$quantization_error,
               mean(predict(map, part)$distance))
  expect_output(print(s), "topographic error")
  expect_output(print(map), paste(nrow(map$weights), "nodes on a hexagonal grid"))
  fit <- small_map(three_blobs, y = data.frame(size = three_blobs[, 1]))
  expect_output(print(fit), "response: size")
  expect_output(print(summary(fit)), "response:  size")
})

# Quality measures of a hand-made map (unscaled) on `rows`.
quality_of <- function(rows, weights, grid, topology) {
  map <- list(scaled_weights = as.matrix(weights), scaling = NULL, grid = grid,
              topology = topology)
  Quillane:::run_map(as.matrix(rows), map, measure_quality = TRUE)$quality
}

test_that("the topographic error counts rows whose two nearest nodes are apart", {
  # Three nodes in a row of the grid: (0, 0), (1, 0), (2, 0).
  grid <- cbind(c(0, 1, 2), c(0, 0, 0))
  cases <- list(
    # weights in grid order: the two nearest nodes of any row are neighbours
    list(weights = c(0, 1, 2), rows = c(0.2, 0.8, 1.6), expected = 0),
    # the outer nodes carry close weights: rows between them miss
    list(weights = c(0, 2, 1), rows = c(0.2, 0.4, 1.9), expected = 2 / 3),
    # far from the origin, where |x|^2 + |w|^2 - 2 x.w loses every digit
    list(weights = 1e8 + c(0, 2, 1), rows = 1e8 + c(0.2, 0.4, 1.9), expected = 2 / 3),
    # equal distances: the lower node index counts as the nearest
    list(weights = c(0, 2, 0), rows = 1, expected = 0))
  for (case in cases) {
    expect_equal(quality_of(case$rows, case$weights, grid, "rectangular")$topographic_error,
                 case$expected)
  }
  # On the hexagonal grid the diagonal step (0.5, 0.75) is a neighbour; on the
  # rectangular grid it is not.
  diagonal <- cbind(c(0, 0.5), c(0, 0.75))
  expect_equal(quality_of(0.3, c(0, 1), diagonal, "hexagonal")$topographic_error, 0)
  expect_equal(quality_of(0.3, c(0, 1), diagonal, "rectangular")$topographic_error, 1)
  expect_true(is.na(quality_of(0.3, 0, diagonal[1, , drop = FALSE],
                               "hexagonal")$topographic_error))
})

test_that("an offset in unscaled data leaves the topographic error as it is", {
  set.seed(1)
  plain <- grow_map(iris[, 1:4], scale = FALSE, epochs = 10)
  set.seed(1)
  offset <- grow_map(iris[, 1:4] + 1e8, scale = FALSE, epochs = 10)
  expect_lt(abs(offset$quality$topographic_error - plain$quality$topographic_error), 0.1)
})

test_that("the squared distance and the variance explained are measured on the rows", {
  rows <- matrix(c(0, 1, 3, 4, 0, 0, 1, 1), 4)
  weights <- matrix(c(0.5, 3.5, 0, 1), 2)
  q <- quality_of(rows, weights, cbind(c(0, 1), c(0, 0)), "rectangular")
  nearest <- c(0.5^2, 0.5^2, 0.5^2, 0.5^2)
  expect_equal(q$mean_squared_distance, mean(nearest))
  expect_equal(q$variance_explained,
               1 - sum(nearest) / sum(sweep(rows, 2, colMeans(rows))^2))
})

test_that("scaling sums each column in row order in plain double", {
  x <- cbind(a = c(1e16, 1, 1, 2), b = c(0.1, 0.2, 0.3, 0.7))
  set.seed(1)
  map <- grow_map(x, epochs = 2)
  plain_sum <- function(v) Reduce(`+`, v, accumulate = FALSE)
  center <- apply(x, 2, function(v) plain_sum(v) / length(v))
  scale <- vapply(1:2, function(c) sqrt(plain_sum((x[, c] - center[c])^2) / 3), 0)
  expect_identical(unname(map$scaling$center), unname(center))
  expect_identical(unname(map$scaling$scale), scale)
})

test_that("summary reports the squared distance and the variance explained", {
  set.seed(4)
  map <- grow_map(iris[, 1:4], epochs = 10)
  s <- summary(map, newdata = iris[, 1:4])
  expect_gt(s$variance_explained, 0.5)
  expect_lt(s$variance_explained, 1)
  # Per column, the squared distance is at least the squared RMS error on
  # average (Jensen), and the report states which measure is which.
  expect_gte(s$mean_squared_distance / 4, s$quantization_error^2)
  expect_output(print(s), "RMS difference per column; mean squared distance")
  expect_output(print(s), "variance explained:")
})
