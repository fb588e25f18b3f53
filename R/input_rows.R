# Rows given to a trained map (new data, the data of `init`, `impute()`
# and the workers' own rows): checked against the map and ordered like the
# training data.

# Checks `newdata` against the map and orders its columns like the training
# data; the library scales them. Columns that the map was not trained on
# are left out, unless `extra_columns` is "refuse" (for training data); no
# rows is an error unless `allow_empty`.
prepare_newdata <- function(object, newdata, what = "newdata",
                            extra_columns = c("ignore", "refuse"), allow_empty = FALSE) {
  prepare_rows(object, newdata, what, extra_columns, allow_empty)$data
}

# What prepare_newdata() gives, with the profile of the rows (see
# profile_data()) that every later check and the mapping share, so that the
# library passes over the rows once before mapping them.
prepare_rows <- function(object, newdata, what = "newdata",
                         extra_columns = c("ignore", "refuse"), allow_empty = FALSE) {
  extra_columns <- match.arg(extra_columns)
  if (is.null(newdata)) {
    stop_arg("`", what, "` is NULL: give the data to map, or leave `", what,
             "` out to use the training data.")
  }
  refuse_misleading_object(newdata, what)
  newdata <- vector_as_row(object, newdata, what)
  # The data frame of a map grown from a formula holds the response and
  # other columns beside the formula's, also where extra columns are refused.
  if (extra_columns == "ignore" || (!is.null(object$formula) && is.data.frame(newdata))) {
    newdata <- map_columns_only(object, newdata, what)
  }
  m <- if (is.null(object$column_kinds)) {
    numeric_newdata(object, newdata, what)
  } else {
    given_newdata(object, newdata, what)
  }
  if (nrow(m) < 1L && !allow_empty) stop_arg("`", what, "` has no rows.")
  profile <- profile_data(m)
  check_no_infinite(m, what, profile)
  check_magnitude(m, what, object$scaling, profile)
  list(data = m, profile = profile)
}

# `newdata` of a map whose columns are all numeric as a double matrix of the
# map's columns in its order. A plain double matrix that has exactly the
# map's columns is used as it is, without a copy.
numeric_newdata <- function(object, newdata, what) {
  expected <- object$data_names
  if (is.matrix(newdata) && is.double(newdata) && !is.object(newdata) &&
      identical(colnames(newdata), expected)) {
    return(newdata)
  }
  has_names <- !is.null(colnames(newdata))
  m <- as_numeric_matrix(newdata, what)
  if (object$named_columns && has_names) {
    positions <- matched_columns(colnames(m), expected, what)
    # Columns already in the map's order are not copied again.
    if (!identical(positions, seq_len(ncol(m)))) m <- m[, positions, drop = FALSE]
  } else if (ncol(m) != length(expected)) {
    stop_arg("`", what, "` has ", ncol(m), if (ncol(m) == 1L) " column" else " columns",
             " but the map was trained on ", length(expected), ".")
  }
  if (!identical(colnames(m), expected)) colnames(m) <- expected
  m
}

# The positions, among the columns named `given`, of the `expected` ones.
# Names are completed and made unique exactly as for the training data, so
# data with repeated or blank names find their own columns again.
matched_columns <- function(given, expected, what) {
  named <- complete_names(given)
  missing_cols <- setdiff(expected, named)
  extra_cols <- setdiff(named, expected)
  repeated <- unique(given[duplicated(given)])
  if (length(missing_cols) > 0 || length(extra_cols) > 0) {
    stop_arg("`", what, "` must have the columns the map was trained on",
             name_list("; missing: ", missing_cols),
             name_list("; not in the map: ", intersect(extra_cols, given)),
             if (length(setdiff(extra_cols, given)) > 0)
               name_list("; repeated: ", repeated),
             ".")
  }
  match(expected, named)
}

# `newdata` of a map trained on factor columns as the double matrix of the
# map's data columns: its columns as given are matched by name (or taken in
# order, where either has no names) and each turned into the data columns
# the training data gave.
given_newdata <- function(object, newdata, what) {
  kinds <- object$column_kinds
  expected <- vapply(kinds, `[[`, character(1), "name")
  if (!is.data.frame(newdata) && !is_level_column(newdata)) {
    stop_arg("`", what, "` must be a data frame with the columns the map was trained on (",
             paste(expected, collapse = ", "), "), as they include factors; got ",
             describe_class(newdata), ".")
  }
  columns <- as_column_list(newdata)
  given <- if (is.data.frame(newdata)) names(newdata)
  if (object$named_columns && !is.null(given)) {
    columns <- columns[matched_columns(given, expected, what)]
  } else if (length(columns) != length(expected)) {
    stop_arg("`", what, "` has ", length(columns),
             plural(length(columns), " column"),
             " but the map was trained on ", length(expected), ".")
  }
  expand_columns(stats::setNames(columns, expected), kinds, what)
}

# A plain vector as long as the map has columns (more than one) is one row
# of data: the map could not take it as a column. A plain vector of another
# length fits neither a row nor the columns, and is refused by its length.
vector_as_row <- function(object, newdata, what = "newdata") {
  columns <- given_column_names(object)
  k <- length(columns)
  if (k > 1L && is.atomic(newdata) && is.null(dim(newdata)) && !is.object(newdata)) {
    if (length(newdata) != k) {
      stop_arg("`", what, "` is a vector of ", length(newdata),
               plural(length(newdata), " value"), " but the map was trained on ", k,
               " columns (", paste(columns, collapse = ", "), "): give one row as a ",
               "vector of ", k, " values, or rows as a matrix or data frame with those ",
               "columns.")
    }
    newdata <- matrix(newdata, nrow = 1L, dimnames = list(NULL, names(newdata)))
  }
  newdata
}

# `newdata` (a data frame or a matrix with column names, of a map trained on
# named columns) without the columns the map was not trained on, so that a
# data frame can still hold, say, the response or an identifier column. The
# names are completed as for the training data; a column the map needs that
# is missing is left for prepare_newdata() to name, and a map column given
# twice is ambiguous and refused.
map_columns_only <- function(object, newdata, what) {
  given <- colnames(newdata)
  if (!object$named_columns || is.null(given) ||
      !(is.data.frame(newdata) || is.matrix(newdata))) {
    return(newdata)
  }
  completed <- complete_names(given)
  expected <- given_column_names(object)
  repeated <- intersect(unique(given[duplicated(given)]), expected)
  if (length(repeated) > 0 && any(!completed %in% expected & !completed %in% given)) {
    stop_arg("`", what, "` must have each column the map was trained on once",
             name_list("; repeated: ", repeated), ".")
  }
  keep <- match(expected, completed)
  keep <- keep[!is.na(keep)]
  if (identical(keep, seq_along(given))) return(newdata)
  out <- if (is.data.frame(newdata)) newdata[keep] else newdata[, keep, drop = FALSE]
  colnames(out) <- completed[keep]
  out
}

# The row names of `newdata` when a data frame can carry them (unique and
# none missing), else NULL: a matrix may repeat them or leave some NA, and
# its rows are then returned without names.
usable_row_names <- function(newdata) {
  # A data frame's automatic row names (1 to n) are no names to keep, and
  # spelling them out would cost a string per row.
  if (is.data.frame(newdata) && .row_names_info(newdata) < 0L) return(NULL)
  row_names <- rownames(newdata)
  if (is.null(row_names) || anyNA(row_names) || anyDuplicated(row_names) > 0L) {
    return(NULL)
  }
  row_names
}
