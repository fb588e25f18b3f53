# Bad input: every case stops before any native call with a message that
# names the argument and says what is wrong.

with_missing <- local({
  x <- small_iris
  x[c(3, 9), 2] <- NA
  x
})
with_infinite <- local({
  x <- as.matrix(small_iris)
  x[1:7, 1] <- Inf
  x
})

test_that("grow_map() rejects bad data and parameters with a clear message", {
  cases <- list(
    list(quote(grow_map(iris)), "`x` has non-numeric columns: Species."),
    list(quote(grow_map(data.frame(a = 1:3, b = letters[1:3], c = factor(1:3)))),
         "`x` has non-numeric columns: b, c."),
    list(quote(grow_map(matrix(letters[1:6], 3))), "`x` must be numeric; it is a character matrix."),
    list(quote(grow_map(list(1, 2))), "`x` must be a numeric matrix, a data frame of numeric columns or a numeric vector, not an object of class \"list\"."),
    list(quote(grow_map()), "`x` is missing: give the training data."),
    list(quote(grow_map(with_missing)),
         "`x` has missing or infinite values in 2 rows (rows 3, 9)."),
    list(quote(grow_map(with_infinite)),
         "`x` has missing or infinite values in 7 rows (rows 1, 2, 3, 4, 5, ...)."),
    list(quote(grow_map(small_iris[1, ])), "`x` must have at least two rows; it has 1."),
    list(quote(grow_map(small_iris[, 0])), "`x` must have at least one column."),
    list(quote(grow_map(small_iris, y = 1:10)),
         "`y` has 10 rows but `x` has 60; they must match."),
    list(quote(grow_map(small_iris, y = data.frame(s = iris$Species[1:60]))),
         "`y` has non-numeric columns: s."),
    list(quote(grow_map(small_iris, y = c(NA, 1:59))),
         "`y` has missing or infinite values in 1 row (row 1)."),
    list(quote(grow_map(small_iris, spread_factor = 1)),
         "`spread_factor` must be a number above 0 and below 1; got 1."),
    list(quote(grow_map(small_iris, spread_factor = "0.5")),
         "`spread_factor` must be a number above 0 and below 1; got \"0.5\"."),
    list(quote(grow_map(small_iris, spread_factor = c(0.2, 0.3))),
         "`spread_factor` must be a number above 0 and below 1; got a double vector of length 2."),
    list(quote(grow_map(small_iris, spread_factor = NA)),
         "`spread_factor` must be a number above 0 and below 1; got NA."),
    list(quote(grow_map(small_iris, topology = "triangular")),
         "`topology` must be one of \"hexagonal\", \"rectangular\"; got \"triangular\"."),
    list(quote(grow_map(small_iris, topology = 1)),
         "`topology` must be one of \"hexagonal\", \"rectangular\"; got 1."),
    list(quote(grow_map(small_iris, epochs = 2.5)),
         "`epochs` must be a whole number at least 1 and at most 35791394; got 2.5."),
    list(quote(grow_map(small_iris, epochs = 0)),
         "`epochs` must be a whole number at least 1 and at most 35791394; got 0."),
    list(quote(grow_map(small_iris, epochs = 1e9)),
         "`epochs` must be a whole number at least 1 and at most 35791394; got 1e+09."),
    list(quote(grow_map(small_iris, learning_rate = 0)),
         "`learning_rate` must be a number above 0 and at most 1; got 0."),
    list(quote(grow_map(small_iris, learning_rate = 1.5)),
         "`learning_rate` must be a number above 0 and at most 1; got 1.5."),
    list(quote(grow_map(small_iris, rate_decay = -0.5)),
         "`rate_decay` must be a number above 0 and at most 1; got -0.5."),
    list(quote(grow_map(small_iris, radius = -1)),
         "`radius` must be a number at least 0; got -1."),
    list(quote(grow_map(small_iris, radius = Inf)),
         "`radius` must be a number at least 0; got Inf."),
    list(quote(grow_map(small_iris, distribution_factor = 2)),
         "`distribution_factor` must be a number at least 0 and at most 1; got 2."),
    list(quote(grow_map(small_iris, max_nodes = 9)),
         "`max_nodes` must be a whole number at least 10 and at most 1e+07; got 9."),
    list(quote(grow_map(small_iris, max_nodes = 50.5)),
         "`max_nodes` must be a whole number at least 10 and at most 1e+07; got 50.5."),
    list(quote(grow_map(small_iris, scale = NA)), "`scale` must be TRUE or FALSE; got NA."),
    list(quote(grow_map(small_iris, scale = "yes")),
         "`scale` must be TRUE or FALSE; got \"yes\"."),
    list(quote(grow_map(small_iris, verbose = 1)), "`verbose` must be TRUE or FALSE; got 1."))
  set.seed(1)
  for (case in cases) {
    stream <- get(".Random.seed", envir = globalenv())
    expect_identical(interface_error(eval(case[[1]])), case[[2]],
                     label = deparse(case[[1]]))
    # Nothing was drawn: the check came before the starting map and the library.
    expect_identical(get(".Random.seed", envir = globalenv()), stream)
  }
})

test_that("predict(), summary() and plot() reject data or choices that do not fit", {
  map <- small_map(epochs = 3)
  unnamed <- small_map(unname(as.matrix(small_iris)), epochs = 3)
  cases <- list(
    list(quote(predict(map, small_iris[, 1:3])),
         "`newdata` must have the columns the map was trained on; missing: Petal.Width."),
    list(quote(predict(map, cbind(small_iris, extra = 1, more = 2))),
         "`newdata` must have the columns the map was trained on; not in the map: extra, more."),
    list(quote(predict(map, setNames(small_iris, c("a", names(small_iris)[-1])))),
         "`newdata` must have the columns the map was trained on; missing: Sepal.Length; not in the map: a."),
    list(quote(predict(map, as.matrix(unname(small_iris[, 1:3])))),
         "`newdata` has 3 columns but the map was trained on 4."),
    list(quote(predict(unnamed, small_iris[, 1:2])),
         "`newdata` has 2 columns but the map was trained on 4."),
    list(quote(predict(map, with_missing)),
         "`newdata` has missing or infinite values in 2 rows (rows 3, 9)."),
    list(quote(predict(map, iris[, c(1:3, 5)])),
         "`newdata` has non-numeric columns: Species."),
    list(quote(predict(map, small_iris[0, ])), "`newdata` has no rows."),
    list(quote(summary(map, newdata = small_iris[, -1])),
         "`newdata` must have the columns the map was trained on; missing: Sepal.Length."),
    list(quote(plot(map, type = "hexbin")),
         paste("`type` must be one of \"counts\", \"hits\", \"error\", \"component\",",
               "\"response\", \"umatrix\", \"property\", \"mapping\", \"codes\",",
               "\"clusters\", \"progress\"; got \"hexbin\".")),
    list(quote(plot(map, type = "component", column = "Petal")),
         "`column` must name one data column (Sepal.Length, Sepal.Width, Petal.Length, Petal.Width) or give its number, 1 to 4; got \"Petal\"."),
    list(quote(plot(map, type = "component", column = 5)),
         "`column` must name one data column (Sepal.Length, Sepal.Width, Petal.Length, Petal.Width) or give its number, 1 to 4; got 5."),
    list(quote(plot(map, type = "response")),
         "`type` \"response\" needs a supervised map; this one was trained without a response."),
    list(quote(plot(map, palette = "viridian")),
         paste("`palette` must be a function that returns n colours, a vector of colours",
               "or the name of a palette of hcl.colors(); got \"viridian\".")))
  for (case in cases) {
    expect_identical(interface_error(eval(case[[1]])), case[[2]],
                     label = deparse(case[[1]]))
  }
})
