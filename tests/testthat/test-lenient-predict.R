# predict() takes newdata as users hold it: extra columns, no rows, a row
# as a vector; values = carries a property of the training rows to new ones.

test_that("columns the map was not trained on are ignored, in any order", {
  fit <- small_map(y = rep(iris$Species[c(1, 51, 101)], each = 20))
  set.seed(3)
  plain <- predict(fit, small_iris)
  cases <- list(
    with_response = cbind(small_iris, Species = rep(iris$Species[c(1, 51, 101)], each = 20)),
    with_text = cbind(id = as.character(seq_len(60)), rev(small_iris), stringsAsFactors = FALSE),
    matrix_extra = cbind(as.matrix(small_iris), extra = 1))
  for (name in names(cases)) {
    set.seed(3)
    expect_identical(predict(fit, cases[[name]]), plain, label = name)
  }
  # The column the map needs is still named when it is missing.
  expect_error(predict(fit, cases$with_text[, -2]), "missing: Petal.Width", fixed = TRUE)
})

test_that("no rows give no rows with the columns of a full result", {
  fit <- small_map(y = data.frame(width = small_iris$Petal.Width,
                                  kind = rep(iris$Species[c(1, 51, 101)], each = 20)))
  full <- predict(fit, small_iris[1:3, ])
  for (empty in list(small_iris[0, ], as.matrix(small_iris)[0, ],
                     split(small_iris, rep(1:2, each = 30))[[1]][0, ])) {
    none <- predict(fit, empty)
    expect_identical(nrow(none), 0L)
    expect_identical(names(none), names(full))
    expect_identical(vapply(none, class, ""), vapply(full, class, ""))
    expect_identical(levels(none$kind), levels(full$kind))
  }
})

test_that("a vector as long as a row is one row", {
  map <- small_map()
  row <- unlist(small_iris[7, ])
  set.seed(1)
  expected <- predict(map, small_iris[7, ])
  rownames(expected) <- NULL
  for (given in list(row, unname(row), rev(row))) {
    set.seed(1)
    expect_identical(predict(map, given), expected)
  }
  # On a one-column map a vector is still a column of rows.
  column <- small_map(small_iris[, 1, drop = FALSE])
  expect_identical(nrow(predict(column, small_iris[1:5, 1])), 5L)
})

test_that("a row with nothing observed has NA for node and distance", {
  map <- small_map()
  holes <- small_iris[1:3, ]
  holes[2, ] <- NA
  mapped <- predict(map, holes)
  expect_identical(mapped$node[2], NA_integer_)
  expect_identical(mapped$distance[2], NA_real_)
  expect_false(anyNA(mapped[-2, ]))
})

test_that("values = gives each row the mean over its node's training rows", {
  map <- small_map()
  mapping <- map$mapping
  n <- nrow(map$weights)
  width <- small_iris$Petal.Width
  kind <- rep(iris$Species[c(1, 51, 101)], each = 20)
  set.seed(2)
  out <- predict(map, small_iris[c(1, 30, 60), ],
                 values = data.frame(width = width, big = width > 1, kind = kind))
  for (i in seq_len(nrow(out))) {
    mine <- mapping$node == out$node[i]
    expect_equal(out$width[i], mean(width[mine]))
    expect_equal(out$big[i], mean(width[mine] > 1))
    counts <- table(kind[mine])
    expect_identical(as.character(out$kind[i]), names(counts)[which.max(counts)])
  }
  # Without newdata, the training rows; a vector gives the column `values`.
  own <- predict(map, values = width)
  expect_equal(own$values, ave(width, mapping$node))
  # A node without training rows gives NA.
  empty <- setdiff(seq_len(n), mapping$node)
  if (length(empty) > 0) {
    row <- map$weights[empty[1], ]
    expect_identical(predict(map, row, values = width)$values, NA_real_)
  }
})

test_that("bad values are refused with what they must be", {
  map <- small_map()
  cases <- list(
    list(1:3, "must have one value per training row (60); it has 3."),
    list(data.frame(a = letters[rep(1:3, 20)]), "numeric, logical or factor columns; not: a"),
    list(list(1), "must be a vector or data frame paired with the training rows"),
    list(function(x) x, "must be a vector or data frame paired with the training rows"))
  for (case in cases) {
    expect_error(predict(map, small_iris, values = case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("small calls take one thread by default; a count given is used as given", {
  map <- small_map()
  old <- options(quillane.threads = 8L)
  on.exit(options(old))
  expect_identical(Quillane:::threads_for_call(8L, TRUE, 60, map), 1L)
  expect_identical(Quillane:::threads_for_call(8L, FALSE, 60, map), 8L)
  expect_identical(Quillane:::threads_for_call(8L, TRUE, 1e7, map), 8L)
})
