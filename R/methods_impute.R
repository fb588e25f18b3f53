#' Fill missing cells from a map
#'
#' Gives every row of `x` with missing cells its nearest node, found on the
#' row's observed columns as [predict.quillane_map()] finds it, and fills
#' each missing cell with that node's weight in the cell's column, on the
#' data's own scale.
#'
#' `x` comes back in its own form: a data frame or matrix with its columns,
#' row names and other cells as they were, a vector as a vector. Columns of
#' `x` that the map was not trained on are left as they are; an integer
#' column with a filled cell becomes a double one. A row with nothing
#' observed has no nearest node and stays as it is, with a warning. Ties
#' between nodes are broken by random draws as in [predict.quillane_map()]:
#' call [set.seed()] first to make the result reproducible.
#'
#' @param object A map trained by [grow_map()].
#' @param x Data with missing cells, in the form that [grow_map()] accepts,
#'   with (at least) the columns the map was trained on.
#' @param ... Not used.
#' @param threads Number of threads for finding the nodes, as for
#'   [predict.quillane_map()].
#' @return `x` with its missing cells in the map's columns filled.
#' @examples
#' set.seed(1)
#' map <- grow_map(airquality[, 1:4], epochs = 20)
#' filled <- impute(map, airquality)
#' colSums(is.na(airquality[, 1:4]))
#' colSums(is.na(filled[, 1:4]))
#' @export
impute <- function(object, ...) UseMethod("impute")

#' @rdname impute
#' @export
impute.quillane_map <- function(object, x, ..., threads = default_threads()) {
  check_no_dots("impute", c("object", "x", "threads"), ...)
  check_map(object)
  by_default <- missing(threads)
  threads <- check_threads(threads, by_default = by_default)
  if (missing(x)) stop_arg("`x` is missing: give the data whose missing cells to fill.")
  rows <- prepare_newdata(object, x, "x", allow_empty = TRUE)
  with_holes <- which(rowSums(is.na(rows)) > 0L)
  if (length(with_holes) == 0L) return(x)
  threads <- threads_for_call(threads, by_default, length(with_holes), object)
  nodes <- run_map(rows[with_holes, , drop = FALSE], object, threads = threads)$node
  unmatched <- sum(is.na(nodes))
  if (unmatched > 0L) {
    warning(unmatched, plural(unmatched, " row"), " of `x` with nothing ",
            "observed in the map's columns left as ", if (unmatched == 1L) "it is" else "they are",
            ": ", if (unmatched == 1L) "it has" else "they have", " no nearest node.",
            call. = FALSE)
  }
  filled <- rows[with_holes, , drop = FALSE]
  holes <- is.na(filled) & !is.na(nodes)
  filled[holes] <- object$weights[nodes, , drop = FALSE][holes]
  write_back(x, filled, with_holes, data_columns_of(object, x))
}

# Where each column of the map sits in `x`: by name when the map and `x`
# have named columns (completed as for the training data), else in order.
data_columns_of <- function(object, x) {
  given <- colnames(x)
  if (!object$named_columns || is.null(given) || !(is.data.frame(x) || is.matrix(x))) {
    return(seq_along(object$data_names))
  }
  match(object$data_names, complete_names(given))
}

# `x` with the rows `rows` of the columns `columns` set to `filled` (a
# matrix of those rows, one column per column of the map).
write_back <- function(x, filled, rows, columns) {
  if (is.data.frame(x)) {
    for (j in seq_along(columns)) {
      holes <- is.na(x[[columns[j]]][rows])
      if (any(holes)) x[[columns[j]]][rows[holes]] <- filled[holes, j]
    }
    return(x)
  }
  if (is.matrix(x)) {
    if (is.integer(x)) storage.mode(x) <- "double"
    x[rows, columns] <- filled
    return(x)
  }
  # A vector: one column of data, or one row (vector_as_row()).
  if (is.integer(x)) x <- as.double(x)
  if (length(columns) == 1L) x[rows] <- filled[, 1L] else x[] <- filled[1L, ]
  x
}
