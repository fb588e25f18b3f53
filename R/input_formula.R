# grow_map(formula, data): the columns of `data` that a formula names. The
# right-hand side names the data columns (`.` for all the others), the
# left-hand side, if any, the response: one column, or several through
# cbind(). Only plain column names are taken: the map keeps the names (not
# the formula, which a map read from a file could turn into code), so that
# predict() and summary() pick the same columns of new data, which may still
# hold the response.

#' @rdname grow_map
#' @param formula For the formula method: a formula such as `~ .`,
#'   `~ a + b`, `Species ~ .` or `cbind(a, b) ~ .` whose terms are plain
#'   column names of `data`: the right-hand side gives the data columns (`.`
#'   all columns not in the response), the left-hand side, if given, the
#'   response.
#' @param data For the formula method: a data frame holding the columns.
#' @export
grow_map.formula <- function(formula, data, ...) {
  if (missing(data) || !is.data.frame(data)) {
    stop_arg("`data` must be a data frame holding the columns of the formula; got ",
             if (missing(data)) "nothing" else describe_value(data), ".")
  }
  if ("y" %in% names(list(...))) {
    stop_arg("`y` cannot be given with a formula: the formula's left-hand side names ",
             "the response.")
  }
  named <- formula_names(formula, data)
  y <- if (length(named$response) > 0L) data[named$response]
  map <- grow_map.default(data[named$columns], y = y, ...)
  map$call <- call_without_data(match.call())
  map$formula <- list(text = paste(deparse(formula, width.cutoff = 500L), collapse = " "),
                      columns = named$columns, response = named$response)
  map
}

# The names of the data columns and of the response columns that `formula`
# picks from `data`, or a stop that says which term is not a column name.
formula_names <- function(formula, data) {
  if (length(formula) == 3L) {
    left <- formula[[2L]]
    parts <- if (is.call(left) && identical(left[[1L]], as.name("cbind"))) {
      as.list(left)[-1L]
    } else {
      list(left)
    }
    response <- vapply(parts, function(part) {
      if (!is.name(part)) refuse_term(deparse1(part), "left")
      as.character(part)
    }, character(1))
  } else {
    response <- character(0)
  }
  check_formula_columns(response, data)
  right <- formula[[length(formula)]]
  rest <- setdiff(names(data), response)
  columns <- right_hand_names(right, rest)
  if (length(columns) == 0L) {
    stop_arg("`formula` names no data column on its right-hand side.")
  }
  check_formula_columns(columns, data)
  # A response trained as data as well would predict itself.
  both <- intersect(columns, response)
  if (length(both) > 0L) {
    stop_arg("`formula` names ", paste(both, collapse = ", "), " on both sides: a column ",
             "is either the response (on the left) or data (on the right); remove ",
             if (length(both) == 1L) "it" else "them", " from the right-hand side.")
  }
  list(columns = columns, response = response)
}

# The column names of a right-hand side built from names, `.` (the columns
# `rest`), `+` and `-`.
right_hand_names <- function(expr, rest) {
  if (is.name(expr)) {
    name <- as.character(expr)
    return(if (name == ".") rest else name)
  }
  if (is.call(expr) && identical(expr[[1L]], as.name("(")) && length(expr) == 2L) {
    return(right_hand_names(expr[[2L]], rest))
  }
  if (is.call(expr) && length(expr) == 3L && identical(expr[[1L]], as.name("+"))) {
    return(union(right_hand_names(expr[[2L]], rest), right_hand_names(expr[[3L]], rest)))
  }
  if (is.call(expr) && length(expr) == 3L && identical(expr[[1L]], as.name("-"))) {
    return(setdiff(right_hand_names(expr[[2L]], rest), right_hand_names(expr[[3L]], rest)))
  }
  refuse_term(deparse1(expr), "right")
}

refuse_term <- function(term, side) {
  stop_arg("`formula` has the term ", term, " on its ", side, "-hand side; give plain ",
           "column names of `data` (joined by + on the right, in cbind() on the left), ",
           "and transform columns in `data` itself.")
}

check_formula_columns <- function(names, data) {
  absent <- setdiff(names, names(data))
  if (length(absent) > 0L) {
    stop_arg("`formula` names ", if (length(absent) == 1L) "a column" else "columns",
             " that `data` does not have: ", paste(absent, collapse = ", "), ".")
  }
}

