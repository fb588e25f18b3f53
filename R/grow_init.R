# Growing an existing map further: grow_map(x, init = map) starts from the
# map's nodes, grid positions, weights, response weights and scaling, and
# takes its settings for every argument not given.

check_init <- function(init) {
  if (is.null(init)) return(NULL)
  if (!inherits(init, "quillane_map")) {
    stop_arg("`init` must be a map trained by grow_map(), or NULL; got ",
             describe_value(init), ".")
  }
  init
}

# The settings of `init` that grow_map() takes for arguments not given.
init_settings <- function(init) {
  p <- init$parameters
  list(spread_factor = p$spread_factor, topology = init$topology, epochs = p$epochs,
       learning_rate = p$learning_rate, rate_decay = p$rate_decay, radius = p$radius,
       distribution_factor = p$distribution_factor, max_nodes = p$max_nodes,
       scale = map_scaled(init), max_missing = p$max_missing %||% 0.5)
}

# Stops when a setting given for growing `init` cannot differ from the map's.
check_init_fixed <- function(init, topology, scale) {
  if (!identical(topology, init$topology)) {
    stop_arg("`topology` must be that of `init`, \"", init$topology, "\"; got \"",
             topology, "\".")
  }
  if (!identical(scale, map_scaled(init))) {
    stop_arg("`scale` must be ", map_scaled(init), " as for `init`, whose ",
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

# Whether a map was trained with `scale`: maps before the setting was kept
# are scaled exactly when they have a scaling (factor columns give a map a
# scaling of their own without `scale`).
map_scaled <- function(map) map$parameters$scale %||% !is.null(map$scaling)
