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
       scale = map_scaled(init), max_missing = p$max_missing %||% 0.5,
       prune = p$prune %||% "connected", final_radius = p$final_radius %||% 1,
       supervision_weight = p$supervision_weight %||% 0.5,
       fill_bays = p$fill_bays %||% FALSE, smoothing_radius = p$smoothing_radius)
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
# map, with the same columns (and class levels). `whose` names the map in
# the messages.
check_init_response <- function(init, supervision, whose = "`init`") {
  supervised <- !is.null(init$response_weights)
  if (supervised && is.null(supervision)) {
    stop_arg("`y` is needed: ", whose, " is a supervised map.")
  }
  if (!supervised && !is.null(supervision)) {
    stop_arg("`y` must be NULL: ", whose, " was trained without a response.")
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
    stop_arg("`y` must have the response columns of ", whose, ": ",
             paste(expected, collapse = ", "), "; it has ", paste(given, collapse = ", "),
             ".")
  }
  invisible()
}

# `y` with each factor that stands for a class column of `map` given the
# map's levels, in the map's order: levels are matched by name, so that a
# factor whose levels are ordered otherwise, or that lacks a level no row
# has, is the same response. A level that rows have and the map does not
# know is an error naming it. Other columns are left for the checks of
# check_init_response().
match_response_levels <- function(map, y, whose = "`init`") {
  classes <- Filter(function(col) !is.null(col$levels), response_columns(map))
  if (length(classes) == 0L) return(y)
  relevel <- function(f, col) {
    unknown <- setdiff(unique(as.character(f[!is.na(f)])), col$levels)
    if (length(unknown) > 0L) {
      stop_arg("`y` must have the response columns of ", whose, ": ", col$name, " (",
               paste(col$levels, collapse = ", "), "); it has classes that ", whose,
               " does not know: ", paste(unknown, collapse = ", "), ".")
    }
    factor(as.character(f), levels = col$levels)
  }
  columns <- response_columns(map)
  if (is.factor(y) && length(columns) == 1L && !is.null(columns[[1L]]$levels)) {
    return(relevel(y, columns[[1L]]))
  }
  if (is.data.frame(y)) {
    for (col in classes) {
      if (col$name %in% names(y) && is.factor(y[[col$name]])) {
        y[[col$name]] <- relevel(y[[col$name]], col)
      }
    }
  }
  y
}

# The map `init` as the starting map of a run on the distance columns.
init_start <- function(init, columns) {
  list(grid = init$grid,
       weights = init$scaled_weights[, columns, drop = FALSE],
       y_weights = init$response_weights)
}

# Warns when the rows of `data` (all columns of `init`, in its order) are
# nearest to fewer than half of the nodes that `init`'s own training rows
# are nearest to: nodes that win no sample in a growing epoch are removed,
# so growing on new rows alone throws most of the map away. The nodes are
# found without random draws (a tied row counts for one of its tied nodes),
# so the run's random stream is left as it is; rows with missing cells are
# left out of the count.
warn_uncovered_init <- function(init, data, used) {
  complete <- used & !is.na(rowSums(data))
  old_nodes <- unique(init$mapping$node[!is.na(init$mapping$node)])
  if (!any(complete) || length(old_nodes) == 0L) return(invisible())
  rows <- distance_rows(data[complete, , drop = FALSE], init)
  nearest <- record_rows(rows, map_settings(init))$node
  covered <- sum(old_nodes %in% nearest)
  if (covered < length(old_nodes) / 2) {
    warning("`x` has rows near only ", covered, " of the ", length(old_nodes), " nodes of `init` ",
            "that its training rows are nearest to. Nodes that win no row are removed ",
            "as the map grows, so most of `init` would be lost: `x` must hold the old ",
            "rows too (typically rbind(old, new)).", call. = FALSE)
  }
  invisible()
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

# Whether a map was trained with `scale`: maps before the setting was kept
# are scaled exactly when they have a scaling (factor columns give a map a
# scaling of their own without `scale`).
map_scaled <- function(map) map$parameters$scale %||% !is.null(map$scaling)
