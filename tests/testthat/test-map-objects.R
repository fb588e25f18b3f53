# Map objects as users hold them (altered, saved, built by do.call()) and
# data objects whose storage is not their value.

map <- small_map(epochs = 3)
fit <- small_map(y = data.frame(width = small_iris$Petal.Width), epochs = 3)
mixed <- small_map(transform(small_iris, kind = factor(Sepal.Width > 3)), epochs = 3)
formed <- local({
  set.seed(7)
  grow_map(Petal.Width ~ ., small_iris, epochs = 3)
})

# Runs `expr` with every function of the package that reaches native code
# replaced by one that counts its calls and stops; returns the error message
# of `expr` (NA for none) and the count.
with_native_calls_counted <- function(expr) {
  ns <- asNamespace("Quillane")
  reaches_native <- function(name) {
    f <- get(name, envir = ns)
    is.function(f) && !is.primitive(f) &&
      any(grepl("\\.(C|Call|External)\\b", deparse(body(f))))
  }
  wrappers <- Filter(reaches_native, ls(ns, all.names = TRUE))
  expect_true(length(wrappers) > 0)
  count <- 0
  originals <- mget(wrappers, envir = ns)
  for (name in wrappers) {
    unlockBinding(name, ns)
    assign(name, function(...) {
      count <<- count + 1
      stop("native code reached")
    }, envir = ns)
  }
  on.exit(for (name in wrappers) {
    assign(name, originals[[name]], envir = ns)
    lockBinding(name, ns)
  })
  list(message = interface_error(expr), native_calls = count)
}

test_that("a map whose fields no longer fit is refused before any native call", {
  n <- nrow(map$weights)
  altered <- function(base, change) {
    object <- get(base)
    eval(change)
    object
  }
  # Each case: the map, an alteration of `object`, and what the message says.
  cases <- list(
    list("map", quote(object$scaled_weights <- object$scaled_weights[, 1:2]),
         "`scaled_weights` has 2 columns but the map has 4 data columns"),
    list("map", quote(object$scaled_weights <- object$scaled_weights[-1, ]),
         paste0("`scaled_weights` has ", n - 1, " rows but the map has ", n, " nodes")),
    list("map", quote(object$weights <- object$weights[-1, ]),
         paste0("`scaled_weights` has ", n, " rows but the map has ", n - 1, " nodes")),
    list("map", quote(object$weights <- object$weights[, -1]),
         "`weights` has 3 columns but the map has 4 data columns"),
    list("map", quote(object$weights <- object$weights[0, ]), "`weights` has no rows"),
    list("map", quote(object$data_names <- object$data_names[-1]),
         "`weights` has 4 columns but the map has 3 data columns"),
    list("map", quote(object$data_names <- NULL), "`data_names` must name the data columns"),
    list("map", quote(object$data_names[2] <- NA), "`data_names` must name the data columns"),
    list("map", quote(object$scaled_weights <- NULL), "`scaled_weights` is missing"),
    list("map", quote(object["weights"] <- list(NULL)), "`weights` is missing"),
    list("map", quote(object$scaled_weights <- as.data.frame(object$scaled_weights)),
         "`scaled_weights` must be a double matrix"),
    list("map", quote(storage.mode(object$scaled_weights) <- "integer"),
         "`scaled_weights` must be a double matrix; it is an integer matrix"),
    list("map", quote(object$scaled_weights[2, 3] <- NaN),
         "`scaled_weights` has missing or infinite values"),
    list("map", quote(object$grid <- object$grid[, 1]), "`grid` must be a double matrix"),
    list("map", quote(object$grid <- cbind(object$grid, 0)),
         "`grid` has 3 columns but grid coordinates are two columns"),
    list("map", quote(object$grid <- object$grid[-n, ]),
         paste0("`grid` has ", n - 1, " rows but the map has ", n, " nodes")),
    list("map", quote(object$grid[2, 2] <- Inf), "`grid` has missing or infinite values"),
    list("map", quote(object$hits <- object$hits[-1]),
         paste0("`hits` has ", n - 1, " values but the map has ", n, " nodes")),
    list("map", quote(object$node_error <- NULL), "`node_error` is missing"),
    list("map", quote(object$scaling$center <- object$scaling$center[-1]),
         "`scaling$center` has 3 values but the map has 4 data columns"),
    list("map", quote(object$scaling$scale <- NULL), "`scaling$scale` must be a numeric vector"),
    list("map", quote(object$scaling$scale[2] <- 0), "`scaling$scale` has values that are not positive"),
    list("map", quote(object$topology <- "triangular"), "`topology` must be \"hexagonal\""),
    list("map", quote(object$named_columns <- NA), "`named_columns` must be TRUE or FALSE"),
    list("map", quote(object$mapping <- object$mapping[-1, ]),
         "`mapping` has 59 rows but the map was trained on 60 (`n_rows` and the `rows_left_out`)"),
    list("fit", quote(object$mapping$node[5] <- nrow(object$weights) + 1L),
         "`mapping$node` must hold node numbers from 1 to"),
    list("fit", quote(object$response_weights <- object$response_weights[-1, , drop = FALSE]),
         "`response_weights` has"),
    list("fit", quote(colnames(object$response_weights) <- NULL),
         "`response_weights` must name its columns"),
    list("fit", quote(object$response_weights <- object$response_weights[, 0]),
         "`response_weights` has no columns"),
    list("map", quote(object$format_version <- NULL),
         "has no `format_version`, so it was made by an earlier version of Quillane"),
    list("map", quote(object$format_version <- "1"),
         "its `format_version` must be a whole number from 1 on; it is \"1\""),
    list("map", quote(object$format_version <- 4L),
         "was made by a newer version of Quillane (map format 4; this version reads format 3). Update Quillane"),
    list("map", quote(object$distance_columns <- "Petal.Area"),
         "`distance_columns` must name some of the data columns"),
    list("map", quote(object$rows_left_out <- "none"), "`rows_left_out` must hold row numbers"),
    list("fit", quote(object$response_columns[[1]]$columns <- "other"),
         "`response_columns` must describe the columns of `response_weights`"),
    list("mixed", quote(object$column_kinds[[5]]$kind <- "text"),
         "`column_kinds` must describe the columns as given"),
    list("mixed", quote(object$column_kinds[[5]]$columns <- "Petal.Width"),
         "`column_kinds` must describe the columns as given"),
    list("mixed", quote(object$column_kinds[[5]]$levels <- NULL),
         "`column_kinds` must describe the columns as given"),
    list("mixed", quote(object$column_kinds <- quote(stop("ran"))),
         "`column_kinds` must describe the columns as given"),
    list("formed", quote(object$formula$columns <- "Species"),
         "`formula` must hold the text of the formula"),
    list("formed", quote(object$formula$response <- "Sepal.Length"),
         "`formula` must hold the text of the formula"),
    list("formed", quote(object$formula <- Petal.Width ~ .),
         "`formula` must hold the text of the formula"),
    list("map", quote(object$parameters$scale <- "yes"),
         "`parameters$scale` must be TRUE or FALSE"),
    list("map", quote(object <- unclass(object)), "it is an object of class \"list\""),
    list("map", quote(object <- structure(1:3, class = "quillane_map")),
         "it is an integer vector, not the list that grow_map() makes"))
  data <- small_iris[1:5, ]
  # The count sees the native call that a valid map leads to.
  expect_gt(with_native_calls_counted(predict(map, data))$native_calls, 0)
  # The methods are called directly, so that an object that lost its class
  # reaches them too.
  method <- function(generic) getS3method(generic, "quillane_map")
  uses <- list(
    object = list(quote(method("predict")(object, data)),
                  quote(method("predict")(object)),
                  quote(method("summary")(object, newdata = data)),
                  quote(method("summary")(object))),
    x = list(quote(png_size(function() method("plot")(object, type = "umatrix"))),
             quote(capture.output(method("print")(object)))))
  for (case in cases) {
    object <- altered(case[[1]], case[[2]])
    for (arg in names(uses)) {
      for (use in uses[[arg]]) {
        outcome <- with_native_calls_counted(eval(use))
        label <- paste(deparse1(case[[2]]), "then", deparse1(use))
        expect_identical(outcome$native_calls, 0, label = label)
        expect_match(outcome$message, paste0("^`", arg, "` "), label = label)
        expect_match(outcome$message, case[[3]], fixed = TRUE, label = label)
      }
    }
  }
})

test_that("predict() names its rows after newdata only when the names are usable", {
  rows <- as.matrix(small_iris[1:4, ])
  rownames(rows) <- NULL
  cases <- list(list(c("a", "b", "c", "d"), kept = TRUE),
                list(c("a", "a", "b", "c"), kept = FALSE),
                list(c("a", NA, "b", "c"), kept = FALSE))
  for (model in list(map, fit)) {
    set.seed(8)
    unnamed <- predict(model, rows)
    for (case in cases) {
      named <- rows
      rownames(named) <- case[[1]]
      set.seed(8)
      predicted <- predict(model, named)
      label <- paste(case[[1]], collapse = " ")
      expect_identical(rownames(predicted),
                       if (case$kept) case[[1]] else rownames(unnamed), label = label)
      expect_identical(unname(as.list(predicted)), unname(as.list(unnamed)), label = label)
    }
  }
})

test_that("a map's call stays readable and holds none of the data passed in it", {
  set.seed(1)
  written <- grow_map(small_iris, epochs = 2)
  expect_identical(written$call, quote(grow_map(x = small_iris, epochs = 2)))
  expect_identical(lapply(list(small_iris), grow_map, epochs = 2)[[1]]$call,
                   quote(FUN(x = X[[i]], epochs = 2)))
  big <- matrix(runif(8000), ncol = 4)
  built <- do.call(grow_map, list(big, y = big[, 1], epochs = 2, topology = "rectangular"))
  expect_identical(built$call,
                   as.call(list(quote(grow_map), x = as.name("<2000 x 4 matrix>"),
                                y = as.name("<double vector of length 2000>"),
                                topology = "rectangular", epochs = 2)))
  expect_lt(as.numeric(object.size(built$call)), 2000)
  framed <- do.call("grow_map", list(as.data.frame(big), epochs = 2))
  expect_identical(framed$call, quote(grow_map(x = `<2000 x 4 data frame>`, epochs = 2)))
})

# A class whose storage is not its value: tenths kept as whole numbers.
tenths <- function(v) structure(as.integer(round(v * 10)), class = "quillane_test_tenths")
registerS3method("as.double", "quillane_test_tenths", function(x, ...) unclass(x) / 10)

test_that("classed columns, vectors and matrices are read by their value", {
  as_tenths <- function(frame, column) {
    frame[[column]] <- tenths(frame[[column]])
    frame
  }
  tenths_matrix <- structure(tenths(as.matrix(small_iris)), dim = dim(small_iris))
  # Each case: the call with classed values, and with their plain values.
  cases <- list(
    list(quote(grow_map(as_tenths(small_iris, "Sepal.Width"))), quote(grow_map(small_iris))),
    list(quote(grow_map(tenths_matrix)), quote(grow_map(unname(as.matrix(small_iris))))),
    list(quote(grow_map(tenths(small_iris$Petal.Length))),
         quote(grow_map(small_iris$Petal.Length))),
    list(quote(grow_map(small_iris, y = tenths(small_iris$Petal.Width))),
         quote(grow_map(small_iris, y = small_iris$Petal.Width))),
    list(quote(predict(map, as_tenths(small_iris, "Petal.Length"))),
         quote(predict(map, small_iris))))
  if (requireNamespace("bit64", quietly = TRUE)) {
    # Data read by data.table::fread hold such columns.
    cases <- c(cases, list(list(
      quote(grow_map(transform(small_iris, count = bit64::as.integer64(1:60)))),
      quote(grow_map(transform(small_iris, count = as.double(1:60)))))))
  }
  for (case in cases) {
    set.seed(9)
    classed <- eval(case[[1]])
    set.seed(9)
    plain <- eval(case[[2]])
    keep <- setdiff(names(plain), "call")
    expect_identical(classed[keep], plain[keep], label = deparse1(case[[1]]))
  }
})

test_that("64-bit integers beyond double precision are converted with a warning", {
  skip_if_not_installed("bit64")
  huge <- transform(small_iris, count = bit64::as.integer64(2)^60 + bit64::as.integer64(1:60))
  expect_warning(small_map(huge, epochs = 2), "`x` column count (class \"integer64\"): ",
                 fixed = TRUE)
})

registerS3method("as.double", "quillane_test_broken", function(x, ...) 1)

test_that("objects whose values would be misread are refused", {
  refusals <- list(
    list(quote(grow_map(dist(small_iris))),
         "`x` is a \"dist\" object (pairwise distances); pass the data matrix itself, e.g. the matrix you gave to dist()."),
    list(quote(grow_map(small_iris, y = dist(1:12))),
         "`y` is a \"dist\" object (pairwise distances); pass the response itself"),
    list(quote(predict(map, dist(small_iris))), "`newdata` is a \"dist\" object"),
    list(quote(summary(map, newdata = dist(small_iris))), "`newdata` is a \"dist\" object"),
    list(quote(grow_map(data.frame(day = Sys.Date() + 1:3, v = 1:3))),
         "`x` has non-numeric columns: day. Dates and times are not taken as numbers; convert them with as.numeric() if their numeric value is meant."),
    list(quote(grow_map(Sys.time() + 1:10)),
         "not an object of class \"POSIXct\", \"POSIXt\". Dates and times are not taken"),
    list(quote(grow_map(small_iris, y = as.difftime(1:60, units = "mins"))),
         "`y` must be a numeric matrix, a data frame of numeric columns or a numeric vector, not an object of class \"difftime\". Dates and times"),
    list(quote(predict(map, transform(small_iris, Sepal.Width = Sys.Date() + 1:60))),
         "`newdata` has non-numeric columns: Sepal.Width. Dates and times"),
    list(quote(grow_map(local({ f <- data.frame(v = 1:3); f$m <- matrix(1:6, 3); f }))),
         "`x` has non-numeric columns: m. Columns that are matrices or data frames themselves (m) are not taken"),
    list(quote(grow_map(structure(c(1, 2, 3), class = "quillane_test_broken"))),
         "`x` has class \"quillane_test_broken\" and does not convert to numbers: as.double() gives 1."))
  set.seed(1)
  for (case in refusals) {
    stream <- get(".Random.seed", envir = globalenv())
    expect_match(interface_error(eval(case[[1]])), case[[2]], fixed = TRUE,
                 label = deparse1(case[[1]]))
    expect_identical(get(".Random.seed", envir = globalenv()), stream)
  }
})
