# The response of supervised training. A numeric column trains as it is; a
# factor column (class labels) trains as one response column per level,
# 1 for the row's level and 0 for the others, so that a node's response
# weights in those columns are its scores for the classes. predict() gives
# the class with the highest score, the first level on equal scores.

# A response column is described as a data column is (see input_columns.R):
# its name, its kind ("numeric", or "factor" for class labels), its levels
# (NULL for a numeric column) and the names of its trained columns. Maps of
# earlier versions have no kind in them; nothing reads it from a response
# column.

# The response `y` for `n_rows` data rows, checked: NULL, or a list with the
# trained response matrix `values` and the `columns` it stands for. A plain
# vector (numeric, or a factor) is named `name`.
prepare_supervision <- function(y, n_rows, name = "y") {
  if (is.null(y)) return(NULL)
  refuse_misleading_object(y, "y")
  check_response_observed(y)
  if (is.factor(y)) y <- stats::setNames(data.frame(y = y), name)
  if (is.numeric(y) && is.null(dim(y)) && !is.object(y)) {
    y <- matrix(y, dimnames = list(NULL, name))
  }
  is_class <- if (is.data.frame(y)) vapply(y, is.factor, logical(1)) else FALSE
  if (!any(is_class)) {
    values <- prepare_response(y, n_rows)
    return(list(values = values, columns = lapply(colnames(values), numeric_column)))
  }
  names_given <- names(y)
  blank <- is.na(names_given) | names_given == ""
  names_given[blank] <- paste0("Y", which(blank))
  names_given <- make.unique(names_given)
  check_class_levels(y[is_class], names_given[is_class])
  blocks <- lapply(seq_along(y), function(j) {
    if (!is_class[j]) return(stats::setNames(y[j], names_given[j]))
    labels <- y[[j]]
    indicators <- lapply(levels(labels), function(level) as.double(labels == level))
    as.data.frame(stats::setNames(indicators, paste0(names_given[j], ".", levels(labels))),
                  optional = TRUE)
  })
  widths <- vapply(blocks, length, integer(1))
  values <- prepare_response(do.call(cbind, unname(blocks)), n_rows)
  ends <- cumsum(widths)
  columns <- lapply(seq_along(y), function(j) {
    trained <- colnames(values)[seq.int(ends[j] - widths[j] + 1L, length.out = widths[j])]
    if (!is_class[j]) return(numeric_column(names_given[j], trained))
    list(name = names_given[j], kind = "factor", levels = levels(y[[j]]), columns = trained)
  })
  list(values = values, columns = columns)
}

# The name of a response given as a plain vector, from the expression that
# gave it, as a model formula names its response: `y = Species` names it
# Species, and so do `iris$Species`, `iris[["Species"]]`,
# `iris$Species[rows]` and `iris[rows, "Species"]`; any other expression,
# a name that the columns of predict() take and a name among `taken` (the
# data's columns) give "y".
response_name <- function(expr, taken = character()) {
  while (is.call(expr) && identical(expr[[1L]], as.name("[")) && length(expr) == 3L) {
    expr <- expr[[2L]]
  }
  name <- if (is.name(expr)) {
    as.character(expr)
  } else if (is.call(expr) && length(expr) == 3L &&
             (identical(expr[[1L]], as.name("$")) || identical(expr[[1L]], as.name("[["))) &&
             (is.name(expr[[3L]]) || is.character(expr[[3L]]))) {
    as.character(expr[[3L]])
  } else if (is.call(expr) && identical(expr[[1L]], as.name("[")) && length(expr) == 4L &&
             is.character(expr[[4L]]) && length(expr[[4L]]) == 1L) {
    expr[[4L]]
  }
  if (length(name) != 1L || is.na(name) || !nzchar(name) ||
      name %in% c("node", "distance", "cluster", taken)) {
    return("y")
  }
  name
}

# The name that a plain vector given as the response of `map` (for growing
# it, or to measure it on held-out rows) takes: the map's own, for a map of
# one response column.
map_response_name <- function(map, y, given) {
  columns <- response_columns(map)
  if (is.null(dim(y)) && !is.data.frame(y) && length(columns) == 1L) columns[[1L]]$name else given
}

# Stops when a class column has NA among its levels (factor(exclude = NULL),
# addNA()): its rows are missing classes, which a response cannot have, and
# NA cannot name a class.
check_class_levels <- function(classes, names) {
  for (j in seq_along(classes)) {
    if (!anyNA(levels(classes[[j]]))) next
    rows <- which(is.na(classes[[j]]) | is.na(as.character(classes[[j]])))
    stop_arg("`y` ", if (names[j] != "y") paste0("column ", names[j], " "),
             "has NA as a level, the class of ", length(rows),
             plural(length(rows), " row"),
             ": a missing class cannot train. Give these rows a class of their own ",
             "(levels(y)[is.na(levels(y))] <- \"unknown\") or leave them out.")
  }
  invisible()
}

# Stops when the response has missing values, before any other check of it.
check_response_observed <- function(y) {
  if (!(is.numeric(y) || is.factor(y) || is.data.frame(y)) || length(y) == 0L) {
    return(invisible())
  }
  missing_cells <- is.na(y)
  if (is.null(dim(missing_cells))) missing_cells <- matrix(missing_cells)
  check_complete_response(missing_cells, "y")
}

# The response columns of a map as the user gave them.
response_columns <- function(map) {
  map$response_columns %||% lapply(colnames(map$response_weights), numeric_column)
}

has_classes <- function(map) {
  any(vapply(response_columns(map), function(col) !is.null(col$levels), logical(1)))
}

# The class with the highest score in each row of `scores` (the first level on
# equal scores; NA for a row of NA scores).
pick_class <- function(scores, levels) {
  factor(levels[max.col(scores, ties.method = "first")], levels = levels)
}

# The predicted response of nodes `nodes` (NA for none), or of the rows of
# response weights `weights` where given, as a data frame: a numeric column
# as it is; a class column as the class, followed by its per-class scores,
# named after the trained columns.
response_predictions <- function(map, nodes, weights = NULL) {
  weights <- weights %||% map$response_weights[nodes, , drop = FALSE]
  out <- list()
  for (col in response_columns(map)) {
    if (is.null(col$levels)) {
      out[[col$name]] <- unname(weights[, col$columns])
      next
    }
    scores <- weights[, col$columns, drop = FALSE]
    out[[col$name]] <- pick_class(scores, col$levels)
    for (k in seq_along(col$columns)) out[[col$columns[k]]] <- unname(scores[, k])
  }
  out
}

# Training accuracy and confusion table of every class column: the class of
# each training row's nearest node at the end of training against its own.
class_fit <- function(columns, values, nodes, response_weights) {
  fits <- list()
  for (col in columns) {
    if (is.null(col$levels)) next
    actual <- pick_class(values[, col$columns, drop = FALSE], col$levels)
    predicted <- pick_class(response_weights[nodes, col$columns, drop = FALSE], col$levels)
    fits[[col$name]] <- list(accuracy = mean(predicted == actual),
                             confusion = table(predicted = predicted, actual = actual))
  }
  fits
}
