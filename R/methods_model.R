#' The habits of R's model objects for a trained map
#'
#' `fitted()` gives every training row its node's weights, `residuals()` the
#' training rows minus them, `nobs()` the number of rows that trained, and
#' `update()` trains again with some arguments changed.
#'
#' A map keeps no copy of its training data, only where every training row
#' was mapped at the end of training (`object$mapping`). So `fitted()` needs
#' no data, while `residuals()` takes the training data again, paired with
#' the map's rows. Rows left out of training for missing values count: they
#' have their node in the mapping, and only a row with nothing observed has
#' none (its fitted values are `NA`).
#'
#' `update()` evaluates the map's call again with the changes given, as
#' [stats::update()] does. A call made through [do.call()] holds its data
#' as values, which the map does not keep (its call shows a placeholder
#' such as `<150 x 4 data frame>` instead); give those arguments again, as
#' in `update(map, x = data, epochs = 80)`.
#'
#' @param object A map trained by [grow_map()].
#' @param x The training data, in the form that [grow_map()] accepts, with
#'   the map's columns and one row per row that trained or was left out of
#'   training (`nrow(object$mapping)` rows).
#' @param ... For `update()`, the arguments of [grow_map()] to change (`NULL`
#'   drops one); otherwise not used.
#' @param evaluate For `update()`: `TRUE` (the default) to train the new
#'   map, `FALSE` to return the call.
#' @return `fitted()`: a matrix with one row per training row and one column
#'   per data column, the weights of the row's node on the data's own scale.
#'   `residuals()`: `x` as a matrix minus those weights (missing cells stay
#'   missing). `nobs()`: the number of rows that trained. `update()`: the
#'   new map, or its call.
#' @examples
#' set.seed(1)
#' map <- grow_map(iris[, 1:4], epochs = 20)
#' nobs(map)
#' head(fitted(map), 3)
#' # Each row's difference to its node, per column.
#' colMeans(abs(residuals(map, iris[, 1:4])))
#'
#' # A map made through do.call() is updated with its data given again.
#' settings <- list(x = iris[, 1:4], epochs = 10)
#' made <- do.call(grow_map, settings)
#' made$call
#' longer <- update(made, x = iris[, 1:4], epochs = 20)
#' @name map_model_methods
NULL

#' @rdname map_model_methods
#' @export
fitted.quillane_map <- function(object, ...) {
  check_no_dots("fitted", "object", ...)
  check_map(object)
  fitted_weights(object, object$mapping$node)
}

#' @rdname map_model_methods
#' @export
residuals.quillane_map <- function(object, x, ...) {
  check_no_dots("residuals", c("object", "x"), ...)
  check_map(object)
  if (missing(x)) {
    stop_arg("`x` is missing: give the training data; the map keeps no copy of them.")
  }
  rows <- prepare_newdata(object, x, "x")
  check_training_rows(object, nrow(rows), "x")
  rows - fitted_weights(object, object$mapping$node)
}

#' @rdname map_model_methods
#' @export
nobs.quillane_map <- function(object, ...) {
  check_map(object)
  object$n_rows
}

#' @rdname map_model_methods
#' @export
update.quillane_map <- function(object, ..., evaluate = TRUE) {
  check_map(object)
  call <- object$call
  changes <- match.call(expand.dots = FALSE)$...
  for (name in names(changes)) {
    if (!nzchar(name)) stop_arg("update() takes the arguments to change by name.")
    call[name] <- list(changes[[name]])
  }
  kept_out <- Filter(function(name) holds_placeholder(call[[name]]), names(call)[-1L])
  if (length(kept_out) > 0L) {
    stop_arg("The map's call holds no copy of ", paste0("`", kept_out, "`", collapse = ", "),
             ": ", if (length(kept_out) == 1L) "it was given as a value" else "they were given as values",
             " (as do.call() gives them), which the map does not keep. ",
             "Give ", if (length(kept_out) == 1L) "it" else "them", " to update(), as in ",
             "update(map, ", kept_out[1L], " = ...).")
  }
  if (!evaluate) return(call)
  # The package's own trainer, whether or not the package is attached.
  call[[1L]] <- grow_map
  eval(call, parent.frame())
}

# The weights of the nodes `nodes` (NA for none) on the data's own scale,
# one row per node given.
fitted_weights <- function(object, nodes) {
  unname_rows(object$weights[nodes, , drop = FALSE])
}

unname_rows <- function(m) {
  rownames(m) <- NULL
  m
}

# Stops unless `n` rows pair with the map's training rows.
check_training_rows <- function(object, n, what) {
  expected <- nrow(object$mapping)
  if (n != expected) {
    stop_arg("`", what, "` must be the training data, one row per row the map was ",
             "trained on (", expected, "); it has ", n, ".")
  }
  invisible()
}

# Whether an expression of a stored call holds a placeholder that stands for
# a value the map did not keep (see value_placeholder()).
holds_placeholder <- function(expr) {
  if (is.name(expr)) return(grepl("^<.*>$", as.character(expr)))
  if (is.call(expr)) return(any(vapply(as.list(expr), holds_placeholder, logical(1))))
  FALSE
}
