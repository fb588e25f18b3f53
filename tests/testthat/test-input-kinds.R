# Columns of every kind in `x`, and the formula: the input kinds that train,
# in one table beside the bad-input table. Each kind is compared with the
# numeric data it stands for, so that a case fails when the conversion
# changes, not only when it stops working.

# Sixty iris rows with a logical, an ordered and an unordered column added.
mixed_iris <- local({
  frame <- small_iris
  frame$wide <- frame$Sepal.Width > 3
  frame$size <- cut(frame$Petal.Length, c(0, 2, 5, 10), labels = c("small", "mid", "large"),
                    ordered_result = TRUE)
  frame$Species <- droplevels(iris$Species[c(1:20, 51:70, 101:120)])
  frame
})

# Kinds that are the numeric data they stand for: each pair must train the
# same map, bit for bit, from the same seed.
same_as_numeric <- list(
  logical_columns = list(mixed_iris[, c(1:4, 5)],
                         transform(mixed_iris[, c(1:4, 5)], wide = as.numeric(wide))),
  logical_matrix = list(as.matrix(small_iris) > 3, (as.matrix(small_iris) > 3) + 0),
  ordered_codes = list(mixed_iris[, c(1:4, 6)],
                       transform(mixed_iris[, c(1:4, 6)], size = as.integer(size))))

test_that("logical columns train as 0/1 and ordered factors by their codes", {
  for (name in names(same_as_numeric)) {
    pair <- same_as_numeric[[name]]
    given <- small_map(pair[[1]], epochs = 4)
    numeric <- small_map(pair[[2]], epochs = 4)
    for (field in c("scaled_weights", "weights", "grid", "mapping", "quality", "scaling")) {
      expect_identical(unname(given[[field]]), unname(numeric[[field]]),
                       label = paste(name, field))
    }
  }
})

# The root mean squared difference per column as given between the rows of
# `frame` and the nodes `node` of `map`, computed here from the rule stated
# in ?grow_map: numeric columns divided by their standard deviation (with
# `scale`), a factor's indicator columns divided by the square root of the
# sum of their variances (with `scale`) or by sqrt(2) (without), the mean
# taken over the columns as given.
distance_as_given <- function(map, frame, node, scale) {
  total <- 0
  for (name in names(frame)) {
    column <- frame[[name]]
    if (is.factor(column)) {
      indicators <- sapply(levels(column), function(level) as.numeric(column == level))
      weights <- map$weights[node, paste0(name, ".", levels(column)), drop = FALSE]
      spread <- if (scale) sqrt(sum(apply(indicators, 2, stats::var))) else sqrt(2)
      total <- total + rowSums(((indicators - weights) / spread)^2)
    } else {
      spread <- if (scale) stats::sd(column) else 1
      total <- total + ((column - map$weights[node, name]) / spread)^2
    }
  }
  sqrt(total / length(frame))
}

test_that("a factor's indicator columns count as one column in the distances", {
  # A factor of nineteen levels beside two numeric columns.
  set.seed(5)
  frame <- data.frame(a = rnorm(120), b = rnorm(120),
                      f = factor(sample(letters[1:19], 120, replace = TRUE)))
  for (scale in c(TRUE, FALSE)) {
    map <- small_map(frame, epochs = 4, scale = scale)
    expect_identical(ncol(map$weights), 21L)
    set.seed(1)
    mapped <- predict(map, frame)
    expect_equal(mapped$distance, distance_as_given(map, frame, mapped$node, scale),
                 tolerance = 1e-12, label = paste("distances, scale =", scale))
    expect_equal(map$quality$quantization_error, mean(mapped$distance), tolerance = 1e-12)
  }
  # A two-level factor weighs exactly what its 0/1 indicator does.
  two <- transform(small_iris, wide = factor(Sepal.Width > 3))
  map <- small_map(two, epochs = 4)
  expect_equal(predict(map, two)$distance,
               distance_as_given(map, two, map$mapping$node, TRUE), tolerance = 1e-12)
})

test_that("a missing factor cell is missing in all its indicator columns", {
  holes <- mixed_iris
  holes$Species[c(3, 30)] <- NA
  holes$Sepal.Length[30] <- NA
  # Row 3 misses one of its seven columns as given, not three of nine.
  expect_warning(map <- small_map(holes, epochs = 4, max_missing = 0.2),
                 "^1 row of `x` left out of training")
  expect_identical(map$rows_left_out, 30L)
  expect_false(anyNA(map$mapping$node))
  rows <- Quillane:::prepare_newdata(map, holes[3, ])
  expect_identical(is.na(rows[1, ]),
                   stats::setNames(c(rep(FALSE, 6), rep(TRUE, 3)), colnames(map$weights)))
})

test_that("users see a factor column's level per node, not its indicator columns", {
  map <- small_map(mixed_iris, epochs = 4)
  nodes <- as.data.frame(map)
  expect_identical(names(nodes), c("node", "grid_x", "grid_y", names(mixed_iris), "counts", "error"))
  expect_identical(levels(nodes$Species), levels(mixed_iris$Species))
  expect_true(is.ordered(nodes$size))
  indicators <- map$weights[, paste0("Species.", levels(mixed_iris$Species))]
  expect_identical(as.integer(nodes$Species), max.col(indicators, ties.method = "first"))
  expect_identical(nodes$wide, unname(map$weights[, "wide"]))
  expect_identical(summary(map)$columns, names(mixed_iris))
  expect_match(utils::capture.output(print(map))[1], "7 columns")
  drawn <- png_size(function() {
    expect_identical(plot(map, type = "component", column = "Species"), nodes$Species)
  })
  expect_gt(drawn, 0)
})

test_that("new data with the same factors map as the training data did", {
  map <- small_map(mixed_iris, epochs = 4)
  set.seed(3)
  expected <- predict(map, mixed_iris)
  # Levels matched by name: another level order, an unused extra level,
  # character strings, and the columns in another order.
  relevelled <- mixed_iris
  relevelled$Species <- factor(as.character(mixed_iris$Species),
                               levels = c("virginica", "unused", "setosa", "versicolor"))
  as_text <- transform(mixed_iris, Species = as.character(Species))
  for (newdata in list(mixed_iris, relevelled, as_text, mixed_iris[, 7:1])) {
    set.seed(3)
    expect_identical(predict(map, newdata), expected)
  }
})

test_that("a formula picks the columns and the response from the data", {
  frame <- data.frame(small_iris, Species = iris$Species[c(1:20, 51:70, 101:120)])
  cases <- list(
    list(quote(~ .), frame, NULL),
    list(quote(~ Sepal.Length + Petal.Width), frame[c("Sepal.Length", "Petal.Width")], NULL),
    list(quote(~ . - Species), small_iris, NULL),
    list(quote(Species ~ .), small_iris, frame["Species"]),
    list(quote(Petal.Width ~ Sepal.Length + Sepal.Width), frame[1:2], frame["Petal.Width"]),
    list(quote(cbind(Petal.Length, Petal.Width) ~ Sepal.Length + Sepal.Width), frame[1:2],
         frame[3:4]))
  for (case in cases) {
    formula <- eval(case[[1]])
    label <- deparse1(formula)
    set.seed(7)
    via_formula <- grow_map(formula, frame, epochs = 4)
    direct <- small_map(case[[2]], y = case[[3]], epochs = 4)
    for (field in c("weights", "response_weights", "response_columns", "mapping")) {
      expect_identical(via_formula[[field]], direct[[field]], label = paste(label, field))
    }
    expect_identical(via_formula$formula$columns, names(case[[2]]), label = label)
    expect_identical(via_formula$call[[1]], as.name("grow_map"), label = label)
    # New data may still hold the response column, as for predict.lm().
    set.seed(9)
    expected <- predict(direct, case[[2]])
    set.seed(9)
    expect_identical(predict(via_formula, frame), expected, label = label)
  }
})

test_that("maps of format 2 and earlier are still read", {
  map <- small_map(epochs = 3)
  old <- map
  old$format_version <- 2L
  old$parameters$scale <- NULL
  old$column_kinds <- NULL
  old$formula <- NULL
  set.seed(2)
  expected <- predict(map, small_iris)
  set.seed(2)
  expect_identical(predict(old, small_iris), expected)
  expect_true(summary(old)$scaled)
  set.seed(4)
  expect_silent(grow_map(small_iris, init = old, epochs = 2, verbose = FALSE))
})

# Megabytes that a call of f() adds to R's heap peak (which holds the
# library's transient memory too), run once before the measured call.
added_peak_mb <- function(f) {
  f()
  gc()
  before <- gc(reset = TRUE)[2, "used"]
  f()
  (gc()[2, "max used"] - before) * 8 / 2^20
}

test_that("predict() holds no full copy of a double matrix, one of a data frame", {
  # The library's scaled copy of the rows is the one copy predict() needs;
  # the mapping's results add 16 bytes a row. Another copy of the data
  # would add a whole data size to the peak.
  set.seed(1)
  base <- matrix(rnorm(300 * 8), 300, 8, dimnames = list(NULL, paste0("c", 1:8)))
  map <- small_map(base, epochs = 3)
  rows <- base[sample(nrow(base), 2e5, replace = TRUE), ] + rnorm(16e5, sd = 0.1)
  data_mb <- length(rows) * 8 / 2^20
  matrix_peak <- added_peak_mb(function() predict(map, rows, threads = 1))
  expect_lt(matrix_peak, 1.8 * data_mb)
  frame <- as.data.frame(rows)
  frame_peak <- added_peak_mb(function() predict(map, frame, threads = 1))
  expect_lt(frame_peak, 2.8 * data_mb)
  expect_gt(frame_peak, matrix_peak + 0.8 * data_mb)
})
