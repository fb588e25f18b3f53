# Map objects as users hold them (altered, saved, built by do.call()) and
# data objects whose storage is not their value.

map <- small_map(epochs = 3)
fit <- small_map(y = data.frame(width = small_iris$Petal.Width), epochs = 3)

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
         "`mapping` has 59 rows but the map was trained on 60 (`n_rows`)"),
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
    list("map", quote(object$format_version <- 2L),
         "was made by a newer version of Quillane (map format 2; this version reads format 1). Update Quillane"),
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
