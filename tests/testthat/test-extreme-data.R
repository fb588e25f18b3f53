# Data at the ends of the double range, and rows without spread.

iris_x <- as.matrix(iris[, 1:4])
fit_iris <- function(x, ...) {
  set.seed(1)
  grow_map(x, epochs = 10, verbose = FALSE, threads = 1, ...)
}

test_that("data scaled by a power of two, tiny or huge, train as the normal data do", {
  # Multiplying by a power of two is exact, so the scaled data, and with them
  # the map on the scaled scale, are the same bits. Below 2^-511 the squared
  # differences underflowed and the data were only centred (one node, error
  # 0); above 2^511 they overflowed.
  base <- fit_iris(iris_x)
  for (power in c(-1000, -700, 600, 1000)) {
    m <- fit_iris(iris_x * 2^power)
    expect_identical(m$scaled_weights, base$scaled_weights, label = paste("2 ^", power))
    expect_identical(m$progress, base$progress, label = paste("2 ^", power))
    expect_equal(m$scaling$scale, base$scaling$scale * 2^power)
  }
})

test_that("data scaled by other factors at either end train like the normal data", {
  base <- fit_iris(iris_x)
  for (factor in c(1e-200, 1e153, 1e300)) {
    m <- fit_iris(iris_x * factor)
    expect_gt(nrow(m$weights), 1)
    expect_equal(m$scaling$scale, base$scaling$scale * factor, tolerance = 1e-12)
    expect_equal(m$quality$quantization_error, base$quality$quantization_error,
                 tolerance = 0.1)
  }
})

test_that("data too close together or too far apart to measure are refused with what is wrong", {
  expect_error(fit_iris(iris_x * 1e-200, scale = FALSE),
               paste0("`x` has values too close together to measure distances on: the widest ",
                      "range of a column is 5.9e-200, the least 1e-100. Rescale the data or ",
                      "train with `scale = TRUE`."), fixed = TRUE)
  wide <- cbind(a = c(-1, 1, -1, 1) * .Machine$double.xmax, b = 1:4)  # sd 1.15 x the largest
  expect_error(fit_iris(wide),
               paste0("`x` has values too far apart to scale: the standard deviation of ",
                      "column \"a\" is beyond the largest double. Rescale the data."),
               fixed = TRUE)
})

test_that("rows without spread have no variance explained: NA, with R's NA bits", {
  set.seed(1)
  m <- grow_map(iris_x, epochs = 5, scale = FALSE, verbose = FALSE, threads = 1)
  # One row on a node (0 / 0, whose sign bit was the processor's), one row
  # elsewhere (-Inf), identical rows whose mean rounds off their value (a
  # huge negative share).
  cases <- list(on_node = m$weights[1, , drop = FALSE], one_row = iris_x[2, , drop = FALSE],
                identical_rows = iris_x[c(1, 1, 1), ])
  for (name in names(cases)) {
    explained <- summary(m, newdata = cases[[name]], threads = 1)$variance_explained
    expect_identical(writeBin(explained, raw()), writeBin(NA_real_, raw()), label = name)
  }
  expect_true(is.finite(summary(m, newdata = iris_x[1:2, ], threads = 1)$variance_explained))
})
