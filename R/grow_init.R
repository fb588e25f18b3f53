# Growing an existing map further: grow_map(x, init = map) starts from the
# map's nodes, grid positions, weights, response weights and scaling, and
# takes its settings for every argument not given.

# `init` is checked as every method checks its map, before any of it is used:
# its grid, weights and node count go to the library as they are.
check_init <- function(init) {
  if (is.null(init)) return(NULL)
  check_map(init, "init")
}

# The settings of `init` that grow_map() takes for arguments not given.
init_settings <- function(init) {
  p <- init$parameters
  list(spread_factor = p$spread_factor, topology = init$topology, epochs = p$epochs,
       learning_rate = p$learning_rate, rate_decay = p$rate_decay, radius = p$radius,
       distribution_factor = p$distribution_factor, max_nodes = p$max_nodes,
       scale = !is.null(init$scaling), max_missing = p$max_missing %||% 0.5)
}

# Stops when a setting given for growing `init` cannot differ from the map's.
check_init_fixed <- function(init, topology, scale) {
  if (!identical(topology, init$topology)) {
    stop_arg("`topology` must be that of `init`, \"", init$topology, "\"; got \"",
             topology, "\".")
  }
  if (!identical(scale, !is.null(init$scaling))) {
    stop_arg("`scale` must be ", !is.null(init$scaling), " as for `init`, whose ",
             "scaling the grown map keeps; got ", scale, ".")
  }
  invisible()
}

# Stops unless the response fits `init`: given exactly for a supervised
# map, with the same columns (and class levels).
check_init_response <- function(init, supervision) {
  supervised <- !is.null(init$response_weights)
  if (supervised && is.null(supervision)) {
    stop_arg("`y` is needed: `init` is a supervised map.")
  }
  if (!supervised && !is.null(supervision)) {
    stop_arg("`y` must be NULL: `init` was trained without a response.")
  }
  if (!supervised) return(invisible())
  describe <- function(columns) {
    vapply(columns, function(col) {
      if (is.null(col$levels)) col$name
      else paste0(col$name, " (", paste(col$levels, collapse = ", "), ")")
    }, character(1))
  }
  expected <- describe(response_columns(init))
  given <- describe(supervision$columns)
  if (!identical(given, expected)) {
    stop_arg("`y` must have the response columns of `init`: ",
             paste(expected, collapse = ", "), "; it has ", paste(given, collapse = ", "),
             ".")
  }
  invisible()
}

# The map `init` as the starting map of a run on the distance columns.
init_start <- function(init, columns) {
  list(grid = init$grid,
       weights = init$scaled_weights[, columns, drop = FALSE],
       y_weights = init$response_weights)
}

# Warns when `data` (the columns of `init`, in its order) holds values in a
# column that was constant in the training of `init` other than its value
# there: the grown map leaves such a column out of the distances, as `init`
# does, and every node keeps the old value in it, so the new values play no
# part.
warn_init_constant_columns <- function(init, data) {
  constant <- setdiff(colnames(data), distance_columns(init))
  if (length(constant) == 0L) return(invisible())
  profile <- profile_data(data[, constant, drop = FALSE])
  kept <- init$weights[1, constant]
  observed <- is.finite(profile$column_min)
  differs <- observed & (profile$column_min != kept | profile$column_max != kept)
  if (any(differs)) {
    warning("`x` has new values in columns that were constant in the training of ",
            "`init`: ", paste0(constant[differs], " (was ", format(kept[differs]), ")",
                               collapse = ", "),
            ". The grown map leaves such columns out of the distances, as `init` does, ",
            "and every node keeps the old value in them; train a new map on `x` to use ",
            "them.", call. = FALSE)
  }
  invisible()
}
