#' Tidy summaries of a map
#'
#' The methods of the tidy generics (from the package generics, which broom
#' shares): `tidy()` gives one row per node, `glance()` one row for the
#' whole map, and `augment()` the rows of some data with their node,
#' distance and predicted response.
#'
#' @param x A map trained by [grow_map()].
#' @param newdata For `augment()`: data to map, in the form that
#'   [grow_map()] accepts (ties between nodes are broken by random draws, as
#'   in [predict.quillane_map()]).
#' @param data For `augment()` without `newdata`: the training data, one row
#'   per row of `x$mapping`; each row gets the node it was mapped to at the
#'   end of training, with no random draw.
#' @param ... Not used.
#' @return `tidy()`: the data frame of [as.data.frame.quillane_map()], one
#'   row per node. `glance()`: a data frame of one row with `nodes`,
#'   `islands` (parts of the grid that no path of neighbours joins), `nobs`
#'   (rows that trained), `epochs`, `quantization_error`,
#'   `mean_squared_distance`, `variance_explained` and `topographic_error`
#'   (see [summary.quillane_map()]) and, for a class response, the training
#'   `accuracy` (`accuracy_` and the column's name for each of several class
#'   columns). `augment()`: the rows of `newdata` (or `data`) as a data frame
#'   with the columns of [predict.quillane_map()] added, each name starting
#'   with a dot (`.node`, `.distance`, `.Species`, `.Species.setosa`, ...).
#' @examples
#' set.seed(1)
#' fit <- grow_map(iris[, 1:4], y = iris$Species, epochs = 20)
#' head(tidy(fit))
#' glance(fit)
#' head(augment(fit, newdata = iris))
#' @name map_tidiers
NULL

#' @rdname map_tidiers
#' @export
tidy.quillane_map <- function(x, ...) {
  check_no_dots("tidy", "x", ...)
  check_map(x, "x")
  as.data.frame.quillane_map(x)
}

#' @rdname map_tidiers
#' @export
glance.quillane_map <- function(x, ...) {
  check_no_dots("glance", "x", ...)
  check_map(x, "x")
  q <- x$quality
  fits <- x$class_fit
  # No class column, no accuracy.
  accuracy <- lapply(fits, function(fit) fit$accuracy)
  if (length(fits) > 0L) {
    names(accuracy) <- if (length(fits) == 1L) "accuracy" else paste0("accuracy_", names(fits))
  }
  as.data.frame(c(list(nodes = nrow(x$weights),
                       islands = max(grid_islands(grid_neighbours(x$grid, x$topology))),
                       nobs = x$n_rows,
                       epochs = x$parameters$epochs,
                       quantization_error = q$quantization_error,
                       mean_squared_distance = q$mean_squared_distance %||% NA_real_,
                       variance_explained = q$variance_explained %||% NA_real_,
                       topographic_error = q$topographic_error),
                  accuracy), optional = TRUE)
}

#' @rdname map_tidiers
#' @export
augment.quillane_map <- function(x, newdata = NULL, data = NULL, ...) {
  check_no_dots("augment", c("x", "newdata", "data"), ...)
  check_map(x, "x")
  if (!is.null(newdata)) {
    rows <- newdata
    predicted <- stats::predict(x, newdata)
  } else if (!is.null(data)) {
    rows <- data
    check_training_rows(x, NROW(data), "data")
    predicted <- stats::predict(x)
  } else {
    stop_arg("augment() needs `newdata` (rows to map) or `data` (the training data, ",
             "one row per row of the map's mapping); the map keeps no copy of its ",
             "training data.")
  }
  rows <- as.data.frame(rows, optional = TRUE)
  names(predicted) <- paste0(".", names(predicted))
  rownames(predicted) <- NULL
  out <- cbind(rows, predicted)
  names(out) <- make.unique(c(names(rows), names(predicted)))
  out
}

#' @importFrom generics tidy
#' @export
generics::tidy

#' @importFrom generics glance
#' @export
generics::glance

#' @importFrom generics augment
#' @export
generics::augment
