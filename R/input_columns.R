# Data columns of every kind. The library compares rows of doubles; here the
# front end turns the columns a user holds into such columns and back.
#
# - numeric columns are taken as they are, logical ones as 0 and 1;
# - an ordered factor is taken by its codes (1 for the first level), scaled
#   like a numeric column;
# - an unordered factor becomes one indicator column per level (1 for the
#   rows of that level, 0 for the others, missing in all of them for a
#   missing cell), and its block of indicator columns is weighted to count
#   as one column in the distances (see weigh_factor_blocks()).
#
# A map trained on data with factor or ordered columns keeps, in
# `column_kinds`, one description per column as given: its `name`, its
# `kind` ("numeric", "ordered" or "factor"), its `levels` (NULL for a
# numeric column) and the names of its `columns` among the map's data
# columns (`data_names`). Maps trained on numeric and logical columns only
# have no `column_kinds`: each data column is then a numeric column.

# The kinds of column that are taken as levels.
is_level_column <- function(col) is.factor(col) && is.null(dim(col))

# The column descriptions of a map: its own, or one numeric column per data
# column.
map_column_kinds <- function(map) {
  map$column_kinds %||% lapply(map$data_names, numeric_column)
}

# The description of a numeric column `name`, data or response, trained as
# the column `columns`.
numeric_column <- function(name, columns = name) {
  list(name = name, kind = "numeric", levels = NULL, columns = columns)
}

# Whether `x` holds factor columns (or is a factor), which only the column
# kinds path takes.
has_level_columns <- function(x) {
  if (is_level_column(x)) return(TRUE)
  is.data.frame(x) && any(vapply(x, is_level_column, logical(1)))
}

# `x` as a list of named columns: a factor vector is one column named "V1".
as_column_list <- function(x) {
  if (is.data.frame(x)) return(as.list(x))
  list(x)
}

# Completes blank names of `n` columns with `prefix` and the column's number
# and makes them unique, as name_columns() does for a matrix; the names of
# given data columns are completed so by default.
complete_names <- function(own, n = length(own), prefix = "V") {
  if (is.null(own)) return(paste0(prefix, seq_len(n)))
  blank <- is.na(own) | own == ""
  own[blank] <- paste0(prefix, which(blank))
  make.unique(own)
}

# The training data `x`, which holds factor columns, as the double matrix the
# library trains on and the descriptions of its columns. Character columns
# are refused; every other column must be one that as_numeric_matrix()
# takes.
expand_training_columns <- function(x, what) {
  refuse_misleading_object(x, what)
  columns <- as_column_list(x)
  names <- complete_names(if (is.data.frame(x)) names(x), length(columns), "V")
  refuse_non_number_columns(columns, names, what)
  no_levels <- vapply(columns, function(col) {
    is_level_column(col) && all(is.na(levels(col)))
  }, logical(1))
  if (any(no_levels)) {
    stop_arg("`", what, "` has columns without any observed value: ",
             paste(names[no_levels], collapse = ", "), ".")
  }
  kinds <- Map(function(col, name) {
    # A level NA (from factor(exclude = NULL)) marks missing cells.
    levels <- levels(col)[!is.na(levels(col))]
    if (is.ordered(col)) return(list(name = name, kind = "ordered", levels = levels,
                                     columns = name))
    if (is_level_column(col)) {
      return(list(name = name, kind = "factor", levels = levels,
                  columns = paste0(name, ".", levels)))
    }
    numeric_column(name)
  }, columns, names)
  kinds <- unname(kinds)
  # The indicator names must not clash with the other columns' names.
  trained <- make.unique(unlist(lapply(kinds, `[[`, "columns"), use.names = FALSE))
  ends <- cumsum(vapply(kinds, function(k) length(k$columns), integer(1)))
  for (j in seq_along(kinds)) {
    width <- length(kinds[[j]]$columns)
    kinds[[j]]$columns <- trained[seq.int(ends[j] - width + 1L, length.out = width)]
  }
  list(data = expand_columns(stats::setNames(columns, names), kinds, what), kinds = kinds)
}

# The double matrix of the columns `columns` (a named list, one element per
# description in `kinds`, in their order), each turned into its data columns
# as `kinds` describe them. A level column's values are matched to the
# training levels by name; a level the map does not know is an error that
# names it.
expand_columns <- function(columns, kinds, what) {
  widths <- vapply(kinds, function(k) length(k$columns), integer(1))
  n_rows <- if (length(columns) > 0) length(columns[[1]]) else 0L
  m <- matrix(0, n_rows, sum(widths),
              dimnames = list(NULL, unlist(lapply(kinds, `[[`, "columns"), use.names = FALSE)))
  at <- 0L
  for (j in seq_along(kinds)) {
    kind <- kinds[[j]]
    col <- columns[[j]]
    if (kind$kind == "numeric") {
      m[, at + 1L] <- numeric_column_values(col, what, kind$name)
    } else {
      codes <- level_codes(col, kind, what)
      if (kind$kind == "ordered") {
        m[, at + 1L] <- as.double(codes)
      } else {
        for (k in seq_along(kind$levels)) m[, at + k] <- as.double(codes == k)
      }
    }
    at <- at + widths[j]
  }
  m
}

# Stops when columns (a list, named `names`) other than factors are not
# taken as numbers, naming them all.
refuse_non_number_columns <- function(columns, names, what) {
  bad <- !vapply(columns, function(col) is_level_column(col) || is_plain_number_column(col),
                 logical(1))
  if (any(bad)) refuse_columns(columns[bad], names[bad], what)
}

# Stops naming the columns `columns` (a list or data frame, named `names`)
# that are not taken as numbers, with hints for the kinds that look like them.
refuse_columns <- function(columns, names, what) {
  stop_arg("`", what, "` has non-numeric columns: ", paste(names, collapse = ", "), ".",
           column_hints(stats::setNames(columns, names)))
}

# The values of a numeric (or logical) data column, or a stop naming it.
numeric_column_values <- function(col, what, name) {
  if (!is_plain_number_column(col)) refuse_columns(list(col), name, what)
  numeric_values(col, what, name)
}

# The level numbers (in the map's levels, NA for a missing cell) of a level
# column of new or training data: a factor (or character strings) whose
# values are matched by name.
level_codes <- function(col, kind, what) {
  if (!(is_level_column(col) || is.character(col))) {
    stop_arg("`", what, "` column ", kind$name, " must be a factor with the levels the ",
             "map was trained on (", paste(kind$levels, collapse = ", "), "); it is ",
             describe_value(col), ".")
  }
  labels <- as.character(col)
  codes <- match(labels, kind$levels)
  unseen <- unique(labels[is.na(codes) & !is.na(labels)])
  if (length(unseen) > 0) {
    stop_arg("`", what, "` column ", kind$name, " has ",
             if (length(unseen) == 1L) "a level" else "levels",
             " the map was not trained on: ", quote_list(unseen), "; its levels are ",
             quote_list(kind$levels), ".")
  }
  codes
}

# The scaling of the data columns with each factor's block of indicator
# columns weighted as one column. `scaling` is that of column_scaling() (NULL
# without `scale`), `used` the names of the columns the distances use.
#
# With `scale`, a numeric column is divided by its standard deviation, so its
# variance is 1; a factor's indicator columns are centred on their means (the
# shares of the levels) and all divided by the square root of the sum of
# their variances, so that the block's variance is 1 as well. Without
# `scale`, the indicator columns are divided by the square root of 2: two
# rows of different levels then differ by 1 in their squared distance, as in
# a 0/1 column. Either way a factor with two levels weighs exactly what its
# 0/1 indicator would as a numeric column, and more levels share that weight.
#
# The distances are means over the data columns, of which a factor has one
# per level; to make them means over the columns as given, every column is
# further divided by sqrt(given / trained), with `given` the columns as given
# and `trained` the data columns that the distances use. For complete rows
# the distance, the node errors and so the growth threshold are then exactly
# the root mean squared difference per column as given.
weigh_factor_blocks <- function(scaling, kinds, data_names, used) {
  blocks <- Filter(function(kind) kind$kind == "factor", kinds)
  if (length(blocks) == 0L) return(scaling)
  scaled <- !is.null(scaling)
  if (!scaled) {
    scaling <- list(center = stats::setNames(numeric(length(data_names)), data_names),
                    scale = stats::setNames(rep(1, length(data_names)), data_names))
  }
  for (block in blocks) {
    in_distances <- intersect(block$columns, used)
    spread <- if (!scaled) {
      sqrt(2)
    } else if (length(in_distances) > 0L) {
      sqrt(Reduce(`+`, scaling$scale[in_distances]^2))
    } else {
      1
    }
    scaling$scale[block$columns] <- spread
  }
  given <- sum(vapply(kinds, function(kind) any(kind$columns %in% used), logical(1)))
  scaling$scale[used] <- scaling$scale[used] * sqrt(given / length(used))
  scaling
}

# The data columns of a map's node matrix `values` (one row per node, the
# map's data columns) as the columns were given: a numeric column as it is,
# an ordered factor as the level nearest to the code, a factor as the level
# whose indicator column holds the largest value (the first on equal
# values). A list of columns, named after them.
given_columns <- function(values, kinds) {
  out <- lapply(kinds, function(kind) {
    block <- values[, kind$columns, drop = FALSE]
    switch(kind$kind,
      numeric = unname(block[, 1]),
      ordered = factor(kind$levels[pmin(pmax(round(block[, 1]), 1), length(kind$levels))],
                       levels = kind$levels, ordered = TRUE),
      factor = pick_class(block, kind$levels))
  })
  stats::setNames(out, vapply(kinds, `[[`, character(1), "name"))
}

# The names of the columns as given whose data columns the distances leave
# out entirely.
constant_given_columns <- function(kinds, used) {
  out <- Filter(function(kind) !any(kind$columns %in% used), kinds)
  vapply(out, `[[`, character(1), "name")
}

# The missing cells of every row of `data` counted by the columns as given
# (a factor's missing cell once, not once per level), from the data's
# profile; and the number of columns as given.
given_missing_cells <- function(data, profile, kinds) {
  missing <- profile$missing_per_row
  if (is.null(kinds)) return(list(per_row = missing, columns = ncol(data)))
  for (kind in kinds) {
    extra <- length(kind$columns) - 1L
    if (kind$kind == "factor" && extra > 0L) {
      missing <- missing - extra * is.na(data[, kind$columns[1]])
    }
  }
  list(per_row = missing, columns = length(kinds))
}

# The names of a map's columns as given.
given_column_names <- function(map) {
  vapply(map_column_kinds(map), `[[`, character(1), "name")
}

# The node weights of a map in its columns as given (see given_columns()):
# the weight matrix itself for a map of numeric columns.
given_weights <- function(map) {
  if (is.null(map$column_kinds)) return(map$weights)
  as.data.frame(given_columns(map$weights, map$column_kinds), optional = TRUE)
}
