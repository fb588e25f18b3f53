# Checks of the fields of a map that record its training and what was made
# of it later: the progress per epoch, the settings, the quality measures,
# the class fit, the clusters and the call. print(), summary(), plot(),
# as.data.frame() and growing the map further read them; like the node
# fields (see check_map()), each must be what grow_map() or cluster_nodes()
# wrote, so that no method meets a value it would misread.

# The first thing wrong with these fields, or NULL; `map` has passed
# map_problem(), so its node count is known.
map_record_problem <- function(map) {
  n_nodes <- nrow(map$weights)
  progress_problem(map$progress) %||%
    epoch_problem(map$smoothing_from, "smoothing_from", may_be_absent = FALSE) %||%
    epoch_problem(map$node_limit_reached, "node_limit_reached", may_be_absent = TRUE) %||%
    parameters_problem(map$parameters) %||%
    quality_problem(map$quality) %||%
    class_fit_problem(map$class_fit) %||%
    clusters_problem(map$clusters, n_nodes) %||%
    grown_from_problem(map$grown_from) %||%
    call_problem(map$call)
}

# Columns of the progress data frame, one row per epoch.
progress_columns <- c("epoch", "phase", "error", "nodes", "growth_events", "rms_distance")

progress_problem <- function(progress) {
  wanted <- paste0("`progress` must be a data frame with the columns ",
                   paste(progress_columns, collapse = ", "), ", one row per epoch")
  if (!is.data.frame(progress) || !all(progress_columns %in% names(progress)) ||
      nrow(progress) < 1L) {
    return(paste0(wanted, "; it is ", describe_value(progress)))
  }
  for (column in progress_columns) {
    v <- progress[[column]]
    if (!is.numeric(v) || is.object(v) || !is.null(dim(v)) || length(v) != nrow(progress)) {
      return(paste0("`progress$", column, "` must be a numeric vector with one value per ",
                    "epoch (the rows of `progress`); it is ", describe_value(v)))
    }
  }
  whole <- c("epoch", "phase", "nodes", "growth_events")
  for (column in whole) {
    v <- progress[[column]]
    if (!all(is.finite(v) & v >= 0 & v == round(v) & v <= largest_count)) {
      return(paste0("`progress$", column, "` must hold whole numbers from 0 to ",
                    largest_count))
    }
  }
  NULL
}

# An epoch number, or NA for none; a map of format 1 has no
# `node_limit_reached` at all.
epoch_problem <- function(epoch, field, may_be_absent) {
  if (is.null(epoch) && may_be_absent) return(NULL)
  ok <- is.numeric(epoch) || identical(epoch, NA)
  ok <- ok && !is.object(epoch) && length(epoch) == 1L && is.null(dim(epoch)) &&
    (is.na(epoch) || is_count(epoch, 1))
  if (!ok) {
    return(paste0("`", field, "` must be an epoch number or NA; it is ",
                  describe_value(epoch)))
  }
  NULL
}

# The settings of the run, each a single number; those counted in whole
# units whole. `max_nodes` is NULL for the default limit, and maps of
# format 1 have no `max_missing`; maps made before the ordering options have
# no `prune`, `final_radius` or `supervision_weight`, and those made before
# compact growth and batch training no `fill_bays`, `smoothing_radius` or
# `method`; they grow further with the defaults. Each is held to the range grow_map() takes it in.
parameters_problem <- function(parameters) {
  problem <- parameter_numbers_problem(parameters)
  if (!is.null(problem)) return(problem)
  choices <- list(prune = prune_rules, method = training_methods)
  for (name in names(choices)) {
    value <- parameters[[name]]
    if (!is.null(value) && !(is.character(value) && !is.object(value) && length(value) == 1L &&
                             is.null(dim(value)) && value %in% choices[[name]])) {
      return(paste0("`parameters$", name, "` must be one of ",
                    paste0("\"", choices[[name]], "\"", collapse = ", "), "; it is ",
                    describe_value(value)))
    }
  }
  fill_bays <- parameters$fill_bays
  if (!is.null(fill_bays) && !(identical(fill_bays, TRUE) || identical(fill_bays, FALSE))) {
    return(paste0("`parameters$fill_bays` must be TRUE or FALSE; it is ",
                  describe_value(fill_bays)))
  }
  ranges <- list(final_radius = c(0, largest_radius), supervision_weight = c(0, 1),
                 smoothing_radius = c(0, largest_radius))
  for (name in names(ranges)) {
    value <- parameters[[name]]
    if (is.null(value)) next
    range <- ranges[[name]]
    if (!is_single_finite(value) || value < range[1] || value > range[2]) {
      return(paste0("`parameters$", name, "` must be a single number from ", range[1],
                    " to ", range[2], "; it is ", describe_value(value)))
    }
  }
  NULL
}

is_single_finite <- function(value) {
  is.numeric(value) && !is.object(value) && length(value) == 1L &&
    is.null(dim(value)) && is.finite(value)
}

parameter_numbers_problem <- function(parameters) {
  numbers <- c("spread_factor", "growth_threshold", "learning_rate", "rate_decay", "radius",
               "distribution_factor")
  counts <- c("epochs", "capacity")
  optional <- c(max_nodes = TRUE, max_missing = FALSE)
  if (!is.list(parameters) || is.object(parameters)) {
    return(paste0("`parameters` must be a list of the settings of the run; it is ",
                  describe_value(parameters)))
  }
  for (name in c(numbers, counts, names(optional))) {
    value <- parameters[[name]]
    if (name %in% names(optional) && is.null(value)) next
    ok <- if (name %in% counts || isTRUE(optional[name])) {
      is_count(value, 1)
    } else {
      is_single_finite(value)
    }
    if (!ok) {
      return(paste0("`parameters$", name, "` must be a single ",
                    if (name %in% counts || isTRUE(optional[name])) {
                      paste("whole number from 1 to", largest_count)
                    } else "finite number",
                    "; it is ", describe_value(value)))
    }
  }
  NULL
}

# The quality measures on the training rows: numbers, NA where a measure is
# not defined; maps of format 1 lack the two squared-distance measures.
quality_problem <- function(quality) {
  if (!is.list(quality) || is.object(quality)) {
    return(paste0("`quality` must be a list of the quality measures; it is ",
                  describe_value(quality)))
  }
  for (name in c("quantization_error", "topographic_error", "mean_squared_distance",
                 "variance_explained")) {
    value <- quality[[name]]
    if (is.null(value) && name %in% c("mean_squared_distance", "variance_explained")) next
    if (!is_single_number(value)) {
      return(paste0("`quality$", name, "` must be a single number or NA; it is ",
                    describe_value(value)))
    }
  }
  NULL
}

# Per class column: the training accuracy and the confusion table.
class_fit_problem <- function(class_fit) {
  if (is.null(class_fit)) return(NULL)
  ok <- is.list(class_fit) && !is.object(class_fit) &&
    all(vapply(class_fit, function(fit) {
      confusion <- fit$confusion
      is.list(fit) && !is.object(fit) && is_single_number(fit$accuracy) &&
        identical(class(confusion), "table") && is.numeric(confusion) &&
        length(dim(confusion)) == 2L && length(confusion) == prod(dim(confusion))
    }, logical(1)))
  if (!ok) {
    return(paste0("`class_fit` must hold, per class column, its `accuracy` and ",
                  "`confusion` table; it is ", describe_value(class_fit)))
  }
  NULL
}

# The cluster of every node, numbered from 1, as cluster_nodes() gives it.
clusters_problem <- function(clusters, n_nodes) {
  if (is.null(clusters)) return(NULL)
  ok <- is.numeric(clusters) && !is.object(clusters) && is.null(dim(clusters)) &&
    length(clusters) == n_nodes && all(is.finite(clusters)) &&
    all(clusters >= 1 & clusters == round(clusters))
  if (!ok) {
    return(paste0("`clusters` must give the cluster of each of the ", n_nodes,
                  " nodes as a whole number from 1 on; it is ", describe_value(clusters)))
  }
  NULL
}

grown_from_problem <- function(grown_from) {
  if (is.null(grown_from) || is_count(grown_from, 1)) return(NULL)
  paste0("`grown_from` must be the node count of the map grown from, or NULL; it is ",
         describe_value(grown_from))
}

# The call is kept for the reader and for update(); it is never evaluated
# otherwise.
call_problem <- function(call) {
  if (is.null(call) || is.call(call)) return(NULL)
  paste0("`call` must be the call that made the map; it is ", describe_value(call))
}

is_single_number <- function(value) {
  (is.numeric(value) || identical(value, NA)) && !is.object(value) &&
    length(value) == 1L && is.null(dim(value))
}

# Counts of epochs, nodes and rows are whole numbers within R's integer
# range: no map reaches beyond it, and print() and summary() show them as
# integers.
largest_count <- .Machine$integer.max

is_count <- function(value, from) {
  is_whole_number(value) && value >= from && value <= largest_count
}
