# Columns that the distances use. A column whose training values are all
# equal carries nothing to compare: it is left out of the distances in
# training, in predict() and in the quality measures, so that it neither
# shrinks the map nor flatters its error, and every node's weight in it is
# that value.

# Names of the columns of `data` whose observed values are not all equal,
# from the library's one pass over the data (no copies of its columns). The
# data hold no infinite values by now, so a column varies exactly when its
# smallest and largest observed values differ.
varying_columns <- function(data, profile = profile_data(data)) {
  colnames(data)[profile$column_min < profile$column_max]
}

# The columns of a map that its distances use: by name, or all of them by
# number for a map without column names.
distance_columns <- function(map) {
  map$distance_columns %||% map$data_names %||% seq_len(ncol(map$scaled_weights))
}

# Stops when no column of the training data varies.
check_varying <- function(columns) {
  if (length(columns) == 0L) {
    stop_arg("`x` has no column whose values vary; a map needs at least one to ",
             "measure distances on.")
  }
  invisible(columns)
}

# Node weights over all columns `all_names`: the trained ones in the columns
# the distances use, and in each other column its value in `constant_values`
# (named by column).
all_column_weights <- function(trained, columns, constant_values, all_names) {
  weights <- matrix(rep(constant_values[all_names], each = nrow(trained)), nrow(trained),
                    length(all_names), dimnames = list(NULL, all_names))
  weights[, columns] <- trained
  weights
}

# The value of every column of `data` that is not among `columns`, in the
# rows `used` (0 for the columns among them), named by column.
constant_column_values <- function(data, used, columns) {
  values <- stats::setNames(numeric(ncol(data)), colnames(data))
  for (name in setdiff(colnames(data), columns)) {
    column <- data[used, name]
    values[name] <- column[!is.na(column)][1]
  }
  values
}
