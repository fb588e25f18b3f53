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
  kinds <- map_column_kinds(object)
  # The filled rows as the columns were given (a factor's level, an ordered
  # factor's nearest level); rows without a node are left as they are.
  values <- given_columns(filled, kinds)
  write_back(x, values, with_holes, !is.na(nodes), given_columns_of(object, kinds, x))
}

# Where each column of the map, as given, sits in `x`: by name when the map
# and `x` have named columns (completed as for the training data), else in
# order.
given_columns_of <- function(object, kinds, x) {
  given <- colnames(x)
  if (!object$named_columns || is.null(given) || !(is.data.frame(x) || is.matrix(x))) {
    return(seq_along(kinds))
  }
  match(vapply(kinds, `[[`, character(1), "name"), complete_names(given))
}

# `x` with the missing cells of the rows `rows` (those `matched` to a node)
# filled from `values`, one element per column of the map as given, each
# holding those rows' values.
write_back <- function(x, values, rows, matched, columns) {
  if (is.data.frame(x)) {
    for (j in seq_along(columns)) {
      if (is.na(columns[j])) next
      x[[columns[j]]] <- fill_cells(x[[columns[j]]], rows, values[[j]], matched)
    }
    return(x)
  }
  if (is.matrix(x)) {
    if (is.integer(x)) storage.mode(x) <- "double"
    for (j in seq_along(columns)) {
      x[, columns[j]] <- fill_cells(x[, columns[j]], rows, values[[j]], matched)
    }
    return(x)
  }
  # A vector: one column of data, or one row (vector_as_row()).
  if (length(columns) == 1L) return(fill_cells(x, rows, values[[1L]], matched))
  for (j in seq_along(columns)) x <- fill_cells(x, j, values[[j]], matched)
  x
}

# The column `col` with its missing cells among `rows` filled from `values`
# (one per row, used where `matched`), in the column's own kind: a factor
# keeps its levels (gaining a level of the map it lacked), a logical column
# takes the value nearer to the node's weight, an integer column becomes a
# double one.
fill_cells <- function(col, rows, values, matched) {
  holes <- is.na(col[rows]) & matched
  if (!any(holes)) return(col)
  at <- rows[holes]
  values <- values[holes]
  if (is.factor(col)) {
    labels <- as.character(values)
    unseen <- setdiff(unique(labels), levels(col))
    if (length(unseen) > 0L) levels(col) <- c(levels(col), unseen)
    col[at] <- labels
  } else if (is.logical(col)) {
    col[at] <- values >= 0.5
  } else if (is.character(col)) {
    col[at] <- as.character(values)
  } else {
    col[at] <- as.double(values)
  }
  col
}
