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

test_that("data too close together to measure are refused with what is wrong", {
  expect_error(fit_iris(iris_x * 1e-200, scale = FALSE),
               paste0("`x` has values too close together to measure distances on: the widest ",
                      "range of a column is 5.9e-200, the least 1e-100. Rescale the data or ",
                      "train with `scale = TRUE`."), fixed = TRUE)
})

test_that("finite columns wider than the largest double train, scaled", {
  # A range of 2e308, beyond the largest double, with a finite standard
  # deviation: the same bits as the column divided by a power of two.
  wide <- cbind(a = c(1e308, rep(-1e308, 149)), iris_x[, 2:4])
  narrow <- cbind(a = wide[, 1] * 2^-1000, iris_x[, 2:4])
  m <- fit_iris(wide)
  expect_identical(m$scaled_weights, fit_iris(narrow)$scaled_weights)
  expect_identical(m$scaling$scale[["a"]], fit_iris(narrow)$scaling$scale[["a"]] * 2^1000)
  scaled <- (wide[, 1] * 2^-1000 - m$scaling$center[["a"]] * 2^-1000) /
    (m$scaling$scale[["a"]] * 2^-1000)
  expect_equal(range(scaled), c(-0.0816, 12.166), tolerance = 1e-3)
  set.seed(2)
  expect_true(all(is.finite(predict(m, wide)$distance)))
  # A standard deviation beyond the largest double (1.15 times it): the
  # column is divided by the largest double, its scaled values +-1.
  beyond <- cbind(a = c(-1, 1, -1, 1) * .Machine$double.xmax, b = 1:4)
  m <- fit_iris(beyond)
  expect_identical(m$scaling$scale[["a"]], .Machine$double.xmax)
  expect_true(all(abs(m$scaled_weights[, "a"]) <= 1))
  set.seed(2)
  expect_identical(predict(m, beyond[c(2, 3), ])$node, m$mapping$node[c(2, 3)])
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
