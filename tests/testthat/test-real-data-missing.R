# Missing values in the data: rows train and map on their observed columns;
# rows with too many missing cells are left out of training, and only rows
# with nothing observed map to no node.

# small_iris with NA cells: rows 3 and 9 miss one cell, row 20 two, row 31
# three (more than half), row 40 all four.
holey_iris <- local({
  x <- small_iris
  x[3, 2] <- NA
  x[9, 4] <- NaN
  x[20, c(1, 3)] <- NA
  x[31, 1:3] <- NA
  x[40, ] <- NA
  x
})

# The nearest node of every row by the observed columns, written out: the
# sum of squared differences over the k observed columns, its root mean
# per column, and NA for a row with nothing observed.
reference_mapping <- function(scaled, weights) {
  rows <- lapply(seq_len(nrow(scaled)), function(r) {
    observed <- !is.na(scaled[r, ])
    if (!any(observed)) return(c(NA, NA))
    d <- vapply(seq_len(nrow(weights)), function(j) {
      sum((scaled[r, observed] - weights[j, observed])^2)
    }, numeric(1))
    c(which.min(d), sqrt(min(d) / sum(observed)))
  })
  m <- do.call(rbind, rows)
  list(node = as.integer(m[, 1]), distance = m[, 2])
}

test_that("predict() compares each row on its observed columns", {
  map <- small_map()
  newdata <- holey_iris[c(3, 9, 20, 31, 40, 1, 2), ]
  predicted <- predict(map, newdata)
  scaled <- scale(as.matrix(newdata), map$scaling$center, map$scaling$scale)
  expected <- reference_mapping(scaled, map$scaled_weights)
  expect_identical(predicted$node, expected$node)
  expect_equal(predicted$distance, expected$distance)
  # NA only for the row with nothing observed.
  expect_identical(which(is.na(predicted$node)), 5L)
  expect_identical(rownames(predicted), rownames(newdata))
  # Complete rows map as before.
  expect_identical(predicted[6:7, ], predict(map, small_iris[1:2, ]))
})

test_that("rows with more than max_missing of their cells missing are left out with a warning", {
  cases <- list(
    list(max_missing = 0.5, left_out = c(31L, 40L), says = "2 rows of `x` left out"),
    list(max_missing = 0.25, left_out = c(20L, 31L, 40L), says = "3 rows of `x` left out"),
    list(max_missing = 0, left_out = c(3L, 9L, 20L, 31L, 40L), says = "5 rows of `x` left out"),
    # A row with nothing observed cannot train at any setting.
    list(max_missing = 1, left_out = 40L, says = "1 row of `x` left out"))
  for (case in cases) {
    set.seed(1)
    expect_warning(map <- grow_map(holey_iris, epochs = 6, max_missing = case$max_missing),
                   case$says, fixed = TRUE)
    expect_identical(map$rows_left_out, case$left_out)
    expect_identical(map$n_rows, nrow(holey_iris) - length(case$left_out))
    expect_equal(sum(map$hits), map$n_rows)
    # Every row with an observed cell is mapped, trained on or not.
    expect_identical(which(is.na(map$mapping$node)), 40L)
    expect_identical(nrow(predict(map)), nrow(holey_iris))
  }
  # By default every row with an observed value trains.
  expect_warning(map <- grow_map(holey_iris, epochs = 2),
                 "^1 row of `x` left out of training: it has no observed value in the columns that vary\\.$")
  expect_identical(map$rows_left_out, 40L)
})

test_that("a map trained with missing cells is complete and reproducible", {
  train <- function() {
    set.seed(8)
    suppressWarnings(grow_map(holey_iris, epochs = 10))
  }
  map <- train()
  expect_identical(train(), map)
  expect_false(anyNA(map$weights))
  expect_false(anyNA(map$progress))
  expect_true(is.finite(map$quality$quantization_error))
  expect_true(is.finite(map$quality$topographic_error))
  # The scaling comes from the observed values of the rows that trained.
  used <- holey_iris[-map$rows_left_out, ]
  expect_equal(map$scaling$center, colMeans(used, na.rm = TRUE))
  expect_equal(map$scaling$scale, apply(used, 2, sd, na.rm = TRUE))
})

test_that("complete rows train exactly as they do without the missing-value path", {
  settings <- list(epochs = 6L, learning_rate = 0.5, rate_decay = 0.5, radius = 2,
                   distribution_factor = 0.5, growth_threshold = 1, capacity = 300L,
                   growth_cap = 294L, topology = "hexagonal", report = "silent", progress_function = NULL,
                   allow_missing = FALSE, start_grid = hex_patch,
                   start_weights = iris_x[c(1, 51, 101, 120), ],
                   start_response_weights = NULL, center = NULL, scale = NULL,
                   threads = 1L, min_nodes_to_split = NULL, prune = "connected",
                   final_radius = 1, supervision_weight = 1, lookahead = 0L,
                   min_nodes_to_look_ahead = NA_integer_, fill_bays = FALSE,
                   smoothing_start = 0, owned_slices = FALSE,
                   min_nodes_per_owner = NA_integer_)
  runs <- lapply(c(FALSE, TRUE), function(allow) {
    settings$allow_missing <- allow
    set.seed(2)
    .Call(Quillane:::C_quillane_train, settings, iris_x, NULL)
  })
  expect_identical(runs[[2]], runs[[1]])
})

test_that("quality on new data with missing cells leaves out rows with nothing observed", {
  map <- small_map()
  newdata <- holey_iris[c(1:5, 40), ]
  measured <- summary(map, newdata)
  expect_identical(measured$rows, 5L)
  expect_equal(measured$quantization_error, mean(predict(map, newdata[1:5, ])$distance))
})

test_that("a factor level held only by rows left out weighs as a level no row has", {
  # Level "c" lives only in the two rows with their numeric cells missing.
  set.seed(3)
  kept <- data.frame(u = rnorm(30), v = rnorm(30),
                     f = factor(sample(c("a", "b"), 30, replace = TRUE), levels = c("a", "b", "c")))
  holes <- rbind(kept, data.frame(u = NA, v = NA, f = factor(c("c", "c"), levels = levels(kept$f))))
  for (scale in c(TRUE, FALSE)) {
    expect_warning(left <- small_map(holes, epochs = 4, scale = scale, max_missing = 0.5),
                   "all the rows of level \"c\" of `x` column f", fixed = TRUE)
    absent <- small_map(kept, epochs = 4, scale = scale)
    expect_identical(left$distance_columns, c("u", "v", "f.a", "f.b"))
    expect_identical(left$scaling, absent$scaling)
    expect_identical(left$scaled_weights, absent$scaled_weights)
  }
  # The block of two varying indicators weighs one column of the three given.
  expect_equal(unname(left$scaling$scale[c("f.a", "f.b")]),
               rep(sqrt(2) * sqrt(3 / 4), 2))
  scaled <- small_map(kept, epochs = 4)
  expect_equal(unname(scaled$scaling$scale["f.a"]),
               sqrt(2 * stats::var(as.double(kept$f == "a"))) * sqrt(3 / 4))
})

test_that("the warning names the classes and levels that lose all or most of their rows", {
  holes <- small_iris[1:30, 1:4]
  holes$g <- factor(rep(c("y", "z"), c(20, 10)))
  kind <- factor(rep(c("p", "q", "r"), each = 10))
  # All of class "r" and 8 of the 10 rows of class "q" lose their numeric
  # cells; level "z" of g lives in class "r" alone, and "y" keeps most rows.
  holes[c(11:18, 21:30), 1:4] <- NA
  expect_warning(small_map(holes, y = kind, epochs = 2, max_missing = 0.5),
                 paste0("18 rows of `x` left out of training: more than 50% of their values ",
                        "are missing (`max_missing`). They hold all the rows of class \"r\" ",
                        "and most of class \"q\" (80%); all the rows of level \"z\" of `x` ",
                        "column g."), fixed = TRUE)
  # With two class columns each is named.
  y <- data.frame(kind = kind, other = factor(rep(c("m", "n"), c(20, 10))))
  expect_warning(small_map(holes[1:4], y = y, epochs = 2, max_missing = 0.5),
                 paste0("They hold all the rows of class \"r\" of `y` column kind and most of ",
                        "class \"q\" (80%) of `y` column kind; all the rows of class \"n\" of ",
                        "`y` column other."), fixed = TRUE)
  # Nothing to name: the plain warning.
  expect_warning(small_map(holey_iris, epochs = 2, max_missing = 0.5),
                 "values are missing \\(`max_missing`\\)\\.$")
})
