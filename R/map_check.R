# Checks of a map object before a method uses it. A map is a plain list that
# users can alter, save and read back, also from files others made; the
# native code trusts the dimensions it is given, so a weight matrix that no
# longer matches the map's columns or nodes would be read out of bounds, and
# a value that is code would run where a method passes it on. Every function
# that takes a map checks it first, and the check covers every field that
# any of them reads.

# Layout version of map objects. It is stored in every map (`format_version`)
# and changes whenever a field is added, removed or changes its meaning;
# check_map() refuses maps of a layout it does not know. Format 2 added the
# fields of class responses, constant columns, rows left out for missing
# values, the node limit reached and growing from a map; maps of format 1
# lack them and read as maps without any of these. Format 3 added the
# columns as given (`column_kinds`, for factor and ordered columns), the
# formula's columns (`formula`) and `parameters$scale`; maps of format 2 and
# earlier have numeric columns only and were scaled exactly when they have a
# `scaling`.
map_format_version <- 3L

# Stops with a message naming the argument (`what`) and the field that is
# wrong, unless `object` is a map as grow_map() makes it. Nothing in the
# object is evaluated: values that could run code are refused first.
check_map <- function(object, what = "object") {
  # The class as stored: inherits() would take a class that is not text
  # for one.
  klass <- oldClass(object)
  if (!is.character(klass) || !"quillane_map" %in% klass) {
    stop_arg("`", what, "` must be a map trained by grow_map(); it is ",
             describe_class(object), ".")
  }
  if (!is.list(object)) {
    stop_arg("`", what, "` is not a valid quillane_map: it is ", article(typeof(object)),
             " vector, not the list that grow_map() makes.")
  }
  problem <- map_code_problem(object)
  if (!is.null(problem)) {
    stop_arg("`", what, "` is not a valid quillane_map: ", problem, ".")
  }
  check_map_format(object$format_version, what)
  problem <- map_problem(object) %||% map_record_problem(object)
  if (!is.null(problem)) {
    stop_arg("`", what, "` is not a valid quillane_map: ", problem, ".")
  }
  invisible(object)
}

check_map_format <- function(version, what) {
  if (is.null(version)) {
    stop_arg("`", what, "` is not a valid quillane_map: it has no `format_version`, ",
             "so it was made by an earlier version of Quillane or altered. ",
             "Train it again with grow_map().")
  }
  if (!is_whole_number(version) || version < 1) {
    stop_arg("`", what, "` is not a valid quillane_map: its `format_version` must be ",
             "a whole number from 1 on; it is ", describe_value(version), ".")
  }
  if (version > map_format_version) {
    stop_arg("`", what, "` was made by a newer version of Quillane (map format ",
             version, "; this version reads format ", map_format_version, "). ",
             "Update Quillane, or train the map again with this version's grow_map().")
  }
}

# The first thing wrong with the fields of a map that the mapping and
# growing read, or NULL. The node count is the number of rows of `weights`;
# the data columns are `data_names`.
map_problem <- function(map) {
  names <- map$data_names
  if (!is.character(names) || is.object(names) || !is.null(dim(names)) ||
      length(names) < 1L || anyNA(names) || any(names == "") || anyDuplicated(names) > 0L) {
    return(paste0("`data_names` must name the data columns, one distinct non-empty name ",
                  "each; it is ", describe_value(names)))
  }
  if (!(identical(map$topology, "hexagonal") || identical(map$topology, "rectangular"))) {
    return(paste0("`topology` must be \"hexagonal\" or \"rectangular\"; it is ",
                  describe_value(map$topology)))
  }
  n_cols <- length(names)
  cols_are <- paste0("the map has ", n_cols, plural(n_cols, " data column"),
                     " (the length of `data_names`)")
  problem <- matrix_problem(map$weights, "weights", columns = n_cols,
                            columns_are = cols_are, finite = TRUE)
  if (!is.null(problem)) return(problem)
  n_nodes <- nrow(map$weights)
  if (n_nodes < 1L) return("`weights` has no rows: the map has no nodes")
  nodes_are <- paste0("the map has ", n_nodes, plural(n_nodes, " node"),
                      " (the rows of `weights`)")
  problem <- matrix_problem(map$scaled_weights, "scaled_weights", n_nodes, nodes_are,
                            n_cols, cols_are, finite = TRUE,
                            largest = largest_weight_magnitude) %||%
    column_names_problem(map$weights, "weights", names) %||%
    column_names_problem(map$scaled_weights, "scaled_weights", names) %||%
    matrix_problem(map$grid, "grid", n_nodes, nodes_are, 2L,
                   "grid coordinates are two columns, x and y", finite = TRUE) %||%
    grid_problem(map$grid, map$topology) %||%
    vector_problem(map$hits, "hits", n_nodes, nodes_are, counts = TRUE) %||%
    vector_problem(map$node_error, "node_error", n_nodes, nodes_are) %||%
    response_problem(map$response_weights, n_nodes, nodes_are) %||%
    scaling_problem(map$scaling, names, cols_are)
  if (!is.null(problem)) return(problem)
  if (!(identical(map$named_columns, TRUE) || identical(map$named_columns, FALSE))) {
    return(paste0("`named_columns` must be TRUE or FALSE; it is ",
                  describe_value(map$named_columns)))
  }
  scale <- if (is.list(map$parameters)) map$parameters$scale
  if (!is.null(scale) && !(identical(scale, TRUE) || identical(scale, FALSE))) {
    return(paste0("`parameters$scale` must be TRUE or FALSE; it is ", describe_value(scale)))
  }
  if (!is_count(map$n_rows, 1)) {
    return(paste0("`n_rows` must be the number of training rows; it is ",
                  describe_value(map$n_rows)))
  }
  left_out <- map$rows_left_out
  all_rows <- map$n_rows + length(left_out)
  # Lengths first: no value is read of a field longer than the map's own
  # counts allow.
  left_out_wrong <- paste0("`rows_left_out` must hold row numbers (distinct, from 1 to ",
                           all_rows, "); it is ", describe_value(left_out))
  if (!is.null(left_out) && (!is.numeric(left_out) || is.object(left_out) ||
                               !is.null(dim(left_out)))) {
    return(left_out_wrong)
  }
  problem <- mapping_rows_problem(map$mapping, all_rows)
  if (!is.null(problem)) return(problem)
  if (!is.null(left_out) && !is_row_numbers(left_out, all_rows)) return(left_out_wrong)
  distance_columns_problem(map$distance_columns, names) %||%
    column_kinds_problem(map$column_kinds, names) %||%
    formula_problem(map$formula, map$column_kinds, names, map$response_columns) %||%
    response_columns_problem(map$response_columns, map$response_weights) %||%
    mapping_problem(map$mapping, all_rows, n_nodes)
}

# Largest magnitude of a node weight on the training scale. Training moves
# nodes towards data of at most largest_magnitude, and growth places new
# nodes by extrapolating from two near ones, so trained weights stay within
# a small factor of that; this bound leaves room for it, and the squared
# distances summed over any number of columns stay finite below it.
largest_weight_magnitude <- 1e110

# Grid coordinates lie on the lattice of the topology's directions, within
# a range no growth reaches, where every step between neighbours is exact;
# and no two nodes share a place.
largest_grid_coordinate <- 2^30

grid_problem <- function(grid, topology) {
  if (max(abs(grid)) > largest_grid_coordinate) {
    return(paste0("`grid` has coordinates beyond ", format(largest_grid_coordinate),
                  " in magnitude, further than a map grows"))
  }
  on_lattice <- if (topology == "hexagonal") {
    # Rows are 0.75 apart, and each row is offset by half a step from the
    # one below.
    row <- grid[, 2] / 0.75
    row == round(row) & (grid[, 1] - row / 2) == round(grid[, 1] - row / 2)
  } else {
    grid[, 1] == round(grid[, 1]) & grid[, 2] == round(grid[, 2])
  }
  if (!all(on_lattice)) {
    node <- which(!on_lattice)[1]
    return(paste0("`grid` has positions off the ", topology, " grid (node ", node, " at ",
                  format(grid[node, 1]), ", ", format(grid[node, 2]), ")"))
  }
  # One complex number per position: exact, and far faster than comparing
  # the rows of a matrix.
  repeated <- which(duplicated(complex(real = grid[, 1], imaginary = grid[, 2])))
  if (length(repeated) > 0L) {
    node <- repeated[1]
    return(paste0("`grid` places two nodes at one position (node ", node, " at ",
                  format(grid[node, 1]), ", ", format(grid[node, 2]), ")"))
  }
  NULL
}

# The columns the distances use: absent (all of them), or some of the data
# columns by name.
distance_columns_problem <- function(columns, names) {
  if (is.null(columns)) return(NULL)
  if (!is.character(columns) || is.object(columns) || length(columns) < 1L ||
      anyNA(columns) || !all(columns %in% names) || anyDuplicated(columns) > 0L) {
    return(paste0("`distance_columns` must name some of the data columns (`data_names`); ",
                  "it is ", describe_value(columns)))
  }
  NULL
}

# The columns as given: absent (all numeric), or one description each
# whose data columns, one after the other, are the map's data columns.
column_kinds_problem <- function(kinds, names) {
  if (is.null(kinds)) return(NULL)
  is_text <- function(v, n = NULL) {
    is.character(v) && !is.object(v) && is.null(dim(v)) && !anyNA(v) && all(v != "") &&
      (is.null(n) || length(v) == n)
  }
  is_levels <- function(v) {
    is.character(v) && !is.object(v) && is.null(dim(v)) && !anyNA(v) && length(v) >= 1L
  }
  one_kind_ok <- function(kind) {
    if (!is.list(kind) || is.object(kind) || !is_text(kind$name, 1L) ||
        !is_text(kind$kind, 1L) || !is_text(kind$columns) ||
        length(kind$columns) > length(names)) return(FALSE)
    switch(kind$kind,
      numeric = is.null(kind$levels) && identical(kind$columns, kind$name),
      ordered = is_levels(kind$levels) && identical(kind$columns, kind$name),
      factor = is_levels(kind$levels) &&
        identical(kind$columns, trained_column_names(kind$name, kind$levels)),
      FALSE)
  }
  # Lengths first: no more columns as given than data columns.
  ok <- is.list(kinds) && !is.object(kinds) && length(kinds) >= 1L &&
    length(kinds) <= length(names) &&
    all(vapply(kinds, one_kind_ok, logical(1))) &&
    identical(unlist(lapply(kinds, `[[`, "columns"), use.names = FALSE), names)
  if (!ok) {
    return(paste0("`column_kinds` must describe the columns as given, whose data columns ",
                  "are `data_names` in order; it is ", describe_value(kinds)))
  }
  NULL
}

# The columns named by the formula of a map grown from one: absent, or its
# text and the names of its data columns (those of the map, as given) and
# of its response columns.
formula_problem <- function(formula, kinds, names, response_columns) {
  if (is.null(formula)) return(NULL)
  given <- if (is.null(kinds)) names else vapply(kinds, function(k) k$name, character(1))
  response <- vapply(response_columns %||% list(), function(col) col$name, character(1))
  ok <- is.list(formula) && !is.object(formula) &&
    identical(sort(names(formula)), c("columns", "response", "text")) &&
    is.character(formula$text) && length(formula$text) == 1L && !is.na(formula$text) &&
    is.character(formula$columns) && identical(unname(formula$columns), given) &&
    is.character(formula$response) && !anyNA(formula$response) &&
    all(formula$response %in% response)
  if (!ok) {
    return(paste0("`formula` must hold the text of the formula and the names of the ",
                  "map's columns and response; it is ", describe_value(formula)))
  }
  NULL
}

# The response columns as given: absent (each column of the response weights
# numeric), or a list whose trained columns are columns of the response
# weights.
response_columns_problem <- function(columns, response) {
  if (is.null(columns)) return(NULL)
  trained <- colnames(response)
  is_names <- function(v) {
    is.character(v) && !is.object(v) && is.null(dim(v)) && length(v) >= 1L &&
      !anyNA(v) && anyDuplicated(v) == 0L
  }
  # Lengths first: no response has more columns than the response weights.
  ok <- !is.null(response) && is.list(columns) && !is.object(columns) &&
    length(columns) <= ncol(response) &&
    all(vapply(columns, function(col) {
      is.list(col) && !is.object(col) && is_names(col$name) && length(col$name) == 1L &&
        is_names(col$columns) && length(col$columns) <= ncol(response) &&
        (is.null(col$levels) ||
           (is_names(col$levels) && length(col$levels) == length(col$columns))) &&
        identical(col$columns, trained_column_names(col$name, col$levels))
    }, logical(1))) &&
    anyDuplicated(vapply(columns, function(col) col$name, character(1))) == 0L &&
    identical(unlist(lapply(columns, `[[`, "columns"), use.names = FALSE), trained)
  if (!ok) {
    return(paste0("`response_columns` must describe the columns of `response_weights`, ",
                  "in their order; it is ", describe_value(columns)))
  }
  NULL
}

# The trained columns of a column as given: itself, or for a class column one
# indicator per level, named after the column and the level.
trained_column_names <- function(name, levels) {
  if (is.null(levels)) name else paste0(name, ".", levels)
}

# Problems of a node matrix: it must be a plain double matrix with the given
# numbers of rows and columns (NULL: any), if `finite` with finite values,
# and none beyond `largest` in magnitude.
matrix_problem <- function(m, field, rows = NULL, rows_are = NULL, columns = NULL,
                           columns_are = NULL, finite = FALSE, largest = Inf) {
  label <- paste0("`", field, "`")
  if (is.null(m)) return(paste(label, "is missing"))
  if (!is.matrix(m) || !is.double(m) || is.object(m)) {
    return(paste0(label, " must be a double matrix; it is ",
                  if (is.matrix(m) && !is.object(m)) paste(article(typeof(m)), "matrix")
                  else describe_value(m)))
  }
  if (!is.null(rows) && nrow(m) != rows) {
    return(paste0(label, " has ", nrow(m), plural(nrow(m), " row"), " but ", rows_are))
  }
  if (!is.null(columns) && ncol(m) != columns) {
    return(paste0(label, " has ", ncol(m), plural(ncol(m), " column"), " but ",
                  columns_are))
  }
  if (finite && !all(is.finite(m))) {
    return(paste(label, "has missing or infinite values"))
  }
  if (length(m) > 0L && max(abs(m)) > largest) {
    return(paste0(label, " has values beyond ", format(largest), " in magnitude, ",
                  "further from the data than training places nodes"))
  }
  NULL
}

# The columns of a node matrix are the data columns, in order: the mapping
# pairs them with the columns of new data by name. A map of an early format
# may leave them unnamed.
column_names_problem <- function(m, field, names) {
  given <- colnames(m)
  if (is.null(given) || identical(given, names)) return(NULL)
  paste0("`", field, "` must have the data columns (`data_names`) as its column names, ",
         "in their order; its columns are named ", describe_names(given))
}

# A few names, quoted, for a message.
describe_names <- function(names) {
  shown <- paste0("\"", utils::head(names, 6L), "\"", collapse = ", ")
  if (length(names) > 6L) paste0(shown, ", ... (", length(names), " names)") else shown
}

# Problems of a per-node vector: numeric, one value per node; for `counts`,
# whole numbers from 0 on.
vector_problem <- function(v, field, n_nodes, nodes_are, counts = FALSE) {
  label <- paste0("`", field, "`")
  if (is.null(v)) return(paste(label, "is missing"))
  if (!is.numeric(v) || is.object(v) || !is.null(dim(v))) {
    return(paste0(label, " must be a numeric vector; it is ", describe_value(v)))
  }
  if (length(v) != n_nodes) {
    return(paste0(label, " has ", length(v), plural(length(v), " value"), " but ",
                  nodes_are))
  }
  if (counts && !all(is.finite(v) & v >= 0 & v == round(v))) {
    return(paste(label, "must hold counts, whole numbers from 0 on"))
  }
  NULL
}

# The response weights: absent for a map without a response, else one row per
# node and one named column per response column, finite, as training and
# predict() use them.
response_problem <- function(response, n_nodes, nodes_are) {
  if (is.null(response)) return(NULL)
  problem <- matrix_problem(response, "response_weights", n_nodes, nodes_are, finite = TRUE,
                            largest = largest_weight_magnitude)
  if (!is.null(problem)) return(problem)
  names <- colnames(response)
  if (ncol(response) < 1L) return("`response_weights` has no columns")
  if (is.null(names) || anyNA(names) || any(names == "") || anyDuplicated(names) > 0L) {
    return("`response_weights` must name its columns (the response columns), each once")
  }
  NULL
}

# The scaling: absent for a map trained without, else a centre and a positive
# scale per data column, named by the columns, as the mapping picks the
# columns the distances use by name.
scaling_problem <- function(scaling, names, cols_are) {
  n_cols <- length(names)
  if (is.null(scaling)) return(NULL)
  if (!is.list(scaling) || is.object(scaling)) {
    return(paste0("`scaling` must be NULL or a list of `center` and `scale`; it is ",
                  describe_value(scaling)))
  }
  for (part in c("center", "scale")) {
    label <- paste0("`scaling$", part, "`")
    v <- scaling[[part]]
    if (!is.numeric(v) || is.object(v) || !is.null(dim(v))) {
      return(paste0(label, " must be a numeric vector; it is ", describe_value(v)))
    }
    if (length(v) != n_cols) {
      return(paste0(label, " has ", length(v), plural(length(v), " value"), " but ",
                    cols_are))
    }
    if (!all(is.finite(v))) return(paste(label, "has missing or infinite values"))
    if (!identical(names(v), names)) {
      return(paste(label, "must be named by the data columns (`data_names`), in their order"))
    }
  }
  if (any(scaling$scale <= 0)) return("`scaling$scale` has values that are not positive")
  NULL
}

# The nearest nodes of the rows of the training data (those left out of
# training for missing values included; NA for a row with nothing observed),
# which predict() without new data returns and uses to look up response
# weights.
mapping_rows_problem <- function(mapping, n_rows) {
  if (!is.data.frame(mapping) || !all(c("node", "distance") %in% names(mapping))) {
    return(paste0("`mapping` must be a data frame with columns `node` and `distance`; ",
                  "it is ", describe_value(mapping)))
  }
  if (nrow(mapping) != n_rows) {
    return(paste0("`mapping` has ", nrow(mapping), plural(nrow(mapping), " row"),
                  " but the map was trained on ", n_rows,
                  " (`n_rows` and the `rows_left_out`)"))
  }
  NULL
}

mapping_problem <- function(mapping, n_rows, n_nodes) {
  node <- mapping$node
  if (!is.numeric(node) || is.object(node) || length(node) != n_rows) {
    return(paste0("`mapping$node` must hold node numbers from 1 to ", n_nodes))
  }
  distance <- mapping$distance
  if (!is.numeric(distance) || is.object(distance) || length(distance) != n_rows) {
    return(paste0("`mapping$distance` must hold a distance for each of the ", n_rows, " rows"))
  }
  node <- node[!is.na(node)]
  if (any(node != round(node) | node < 1 | node > n_nodes)) {
    return(paste0("`mapping$node` must hold node numbers from 1 to ", n_nodes))
  }
  NULL
}

# Distinct whole numbers from 1 to `largest`.
is_row_numbers <- function(v, largest) {
  is.numeric(v) && !is.object(v) && is.null(dim(v)) && !anyNA(v) &&
    all(v == round(v) & v >= 1 & v <= largest) && anyDuplicated(v) == 0L
}

is_whole_number <- function(value) {
  is.numeric(value) && !is.object(value) && length(value) == 1L &&
    is.null(dim(value)) && is.finite(value) && value == round(value)
}
