# Map objects as users hold them (altered, saved, built by do.call()) and
# data objects whose storage is not their value. Run by test-map-objects.R
# in a child process under a memory limit (helper-bounded-child.R), as every
# table of hostile maps is.

map <- small_map(epochs = 3)
fit <- small_map(y = data.frame(width = small_iris$Petal.Width), epochs = 3)
classes <- small_map(y = factor(rep(c("a", "b", "c"), each = 20)), epochs = 3)
clustered <- cluster_nodes(map, 3)
mixed <- small_map(transform(small_iris, kind = factor(Sepal.Width > 3)), epochs = 3)
formed <- local({
  set.seed(7)
  grow_map(Petal.Width ~ ., small_iris, epochs = 3)
})

# The maps the tables alter, and the response that growing each one needs.
bases <- list(map = map, fit = fit, classes = classes, clustered = clustered, mixed = mixed,
              formed = formed)
base_responses <- list(map = NULL, fit = data.frame(width = small_iris$Petal.Width),
                       classes = factor(rep(c("a", "b", "c"), each = 20)), clustered = NULL,
                       mixed = NULL, formed = NULL)

# Every function that takes a map, by the name of the argument that takes it;
# `object` is the map and `y` the response of its base. The methods are
# called directly, so that an object that lost its class reaches them too.
method <- function(generic) getS3method(generic, "quillane_map")
rows <- small_iris[1:5, ]
map_uses <- list(
  object = list(quote(method("predict")(object, rows)),
                quote(method("predict")(object)),
                quote(method("summary")(object, newdata = rows)),
                quote(method("summary")(object)),
                quote(method("impute")(object, rows)),
                quote(method("fitted")(object)),
                quote(method("residuals")(object, small_iris)),
                quote(method("nobs")(object)),
                quote(method("update")(object, evaluate = FALSE))),
  x = list(quote(png_size(function() method("plot")(object, type = "umatrix"))),
           quote(png_size(function() method("plot")(object, type = "progress"))),
           quote(png_size(function() method("plot")(object, type = "clusters"))),
           quote(png_size(function() method("plot")(object, type = "response"))),
           quote(capture.output(method("print")(object))),
           quote(method("as.data.frame")(object)),
           quote(method("tidy")(object)),
           quote(method("glance")(object)),
           quote(method("augment")(object, newdata = rows))),
  map = list(quote(cluster_nodes(object, 2)), quote(grid_distances(object)),
             quote(map_widget(object, view = "umatrix")),
             quote(cluster_tree(object, connected = TRUE)), quote(cluster_quality(object, 2:3))),
  init = list(quote(grow_map(small_iris, y = y, init = object, epochs = 1, verbose = FALSE))))

# The uses of `map_uses` that work on the unaltered base map (plotting
# clusters needs clusters, for one), as a list of list(arg, use).
uses_of <- function(base) {
  object <- bases[[base]]
  y <- base_responses[[base]]
  out <- list()
  for (arg in names(map_uses)) {
    for (use in map_uses[[arg]]) {
      if (is.na(interface_error(suppressWarnings(eval(use))))) {
        out[[length(out) + 1L]] <- list(arg = arg, use = use)
      }
    }
  }
  out
}
base_uses <- lapply(stats::setNames(nm = names(bases)), uses_of)

# Every field of a map, each with a base map that holds it: the clustered
# map, and the supervised ones for the fields only they have.
field_bases <- list()
for (base in c("clustered", "fit", "classes", "mixed", "formed")) {
  for (field in names(bases[[base]])) {
    if (is.null(field_bases[[field]]) && !is.null(bases[[base]][[field]])) {
      field_bases[[field]] <- base
    }
  }
}
map_fields <- names(field_bases)

test_that("every function that takes a map has uses in the tables", {
  used <- unique(unlist(lapply(base_uses, function(uses) {
    vapply(uses, function(u) deparse1(u$use[[1]]), character(1))
  })))
  expect_setequal(used, c("method(\"predict\")", "method(\"summary\")", "png_size",
                          "capture.output", "method(\"as.data.frame\")", "cluster_nodes",
                          "cluster_tree", "cluster_quality",
                          "grid_distances", "grow_map", "method(\"impute\")",
                          "method(\"fitted\")", "method(\"residuals\")", "method(\"nobs\")",
                          "method(\"update\")", "method(\"tidy\")", "method(\"glance\")",
                          "method(\"augment\")", "map_widget"))
  # The exported functions that take a map are the generics whose methods
  # the table calls, and these four; the page's saving and Shiny functions
  # take no map.
  ns_exports <- getNamespaceExports("Quillane")
  expect_setequal(ns_exports, c("grow_map", "cluster_nodes", "cluster_tree", "cluster_quality",
                                "grid_distances", "impute", "tidy", "glance", "augment",
                                "map_widget", "save_map_page", "map_widget_output",
                                "render_map_widget"))
})

# The package's functions that reach native code, found once: all but the
# native pass of the map check itself, which reads the map's types and
# nothing else, and must run before anything else does.
native_wrappers <- local({
  ns <- asNamespace("Quillane")
  reaches_native <- function(name) {
    f <- get(name, envir = ns)
    is.function(f) && !is.primitive(f) &&
      any(grepl("\\.(C|Call|External)\\b", deparse(body(f))))
  }
  setdiff(Filter(reaches_native, ls(ns, all.names = TRUE)), "map_structure_problem")
})

# Runs `expr` with every function of the package that reaches native code
# replaced by one that counts its calls and stops; returns the error message
# of `expr` (NA for none) and the count.
with_native_calls_counted <- function(expr) {
  ns <- asNamespace("Quillane")
  expect_true(length(native_wrappers) > 0)
  count <- 0
  originals <- mget(native_wrappers, envir = ns)
  for (name in native_wrappers) {
    unlockBinding(name, ns)
    assign(name, function(...) {
      count <<- count + 1
      stop("native code reached")
    }, envir = ns)
  }
  on.exit(for (name in native_wrappers) {
    assign(name, originals[[name]], envir = ns)
    lockBinding(name, ns)
  })
  list(message = interface_error(suppressWarnings(expr)), native_calls = count)
}

# `m` as read back from a file whose dimensions claim `rows` rows: R reads
# such a file without complaint.
with_claimed_rows <- function(m, rows) {
  bytes <- serialize(unname(m), NULL, xdr = TRUE)
  dim_at <- length(bytes) - 11L
  # The dim attribute comes last: its two integers, then the end marker.
  stopifnot(identical(readBin(bytes[dim_at + 0:3], "integer", endian = "big"), nrow(m)))
  bytes[dim_at + 0:3] <- writeBin(as.integer(rows), raw(), endian = "big")
  unserialize(bytes)
}

test_that("a map whose fields no longer fit is refused before any native call", {
  skip_in_valgrind_pass()
  n <- nrow(map$weights)
  altered <- function(base, change) {
    object <- bases[[base]]
    eval(change)
    object
  }
  # Each case: the map, an alteration of `object`, and what the message says.
  cases <- list(
    list("map", quote(object$scaled_weights <- object$scaled_weights[, 1:2]),
         "`scaled_weights` has 2 columns but the map has 4 data columns"),
    list("map", quote(object$scaled_weights <- object$scaled_weights[-1, ]),
         paste0("`scaled_weights` has ", n - 1, " rows but the map has ", n, " nodes")),
    list("map", quote(object$weights <- object$weights[-1, ]),
         paste0("`scaled_weights` has ", n, " rows but the map has ", n - 1, " nodes")),
    list("map", quote(object$weights <- object$weights[, -1]),
         "`weights` has 3 columns but the map has 4 data columns"),
    list("map", quote(object$weights <- object$weights[0, ]), "`weights` has no rows"),
    list("map", quote(object$weights[1, 1] <- NA), "`weights` has missing or infinite values"),
    list("map", quote(object$data_names <- object$data_names[-1]),
         "`weights` has 4 columns but the map has 3 data columns"),
    list("map", quote(object$data_names <- NULL), "`data_names` must name the data columns"),
    list("map", quote(object$data_names[2] <- NA), "`data_names` must name the data columns"),
    list("map", quote(object$data_names[2] <- object$data_names[1]),
         "`data_names` must name the data columns, one distinct"),
    list("map", quote(object$scaled_weights <- NULL), "`scaled_weights` is missing"),
    list("map", quote(object["weights"] <- list(NULL)), "`weights` is missing"),
    list("map", quote(object$scaled_weights <- as.data.frame(object$scaled_weights)),
         "`scaled_weights` must be a double matrix"),
    list("map", quote(storage.mode(object$scaled_weights) <- "integer"),
         "`scaled_weights` must be a double matrix; it is an integer matrix"),
    list("map", quote(object$scaled_weights[2, 3] <- NaN),
         "`scaled_weights` has missing or infinite values"),
    # Finite, but the squared distances to such a node overflow.
    list("map", quote(object$scaled_weights[2, 3] <- 1e200),
         "`scaled_weights` has values beyond 1e+110 in magnitude"),
    list("map", quote(object$grid <- object$grid[, 1]), "`grid` must be a double matrix"),
    list("map", quote(object$grid <- cbind(object$grid, 0)),
         "`grid` has 3 columns but grid coordinates are two columns"),
    list("map", quote(object$grid <- object$grid[-n, ]),
         paste0("`grid` has ", n - 1, " rows but the map has ", n, " nodes")),
    list("map", quote(object$grid <- rbind(object$grid, c(50, 50))),
         paste0("`grid` has ", n + 1, " rows but the map has ", n, " nodes")),
    # A file can hold a grid whose dimensions claim more rows than it has:
    # the library read past its end.
    list("map", quote(object$grid <- with_claimed_rows(object$grid, 2L * n)),
         paste0("`grid` claims ", 2L * n, " x 2 values but holds ", 2L * n)),
    list("map", quote(object$scaled_weights <- with_claimed_rows(object$scaled_weights, n + 1L)),
         paste0("`scaled_weights` claims ", n + 1L, " x 4 values but holds ", 4L * n)),
    list("map", quote(object$grid[2, 2] <- Inf), "`grid` has missing or infinite values"),
    list("map", quote(object$grid[2, ] <- object$grid[1, ]),
         "`grid` places two nodes at one position (node 2 at"),
    list("map", quote(object$grid[2, 1] <- object$grid[2, 1] + 0.25),
         "`grid` has positions off the hexagonal grid (node 2 at"),
    list("map", quote(object$grid[, 1] <- object$grid[, 1] + 2^31),
         "`grid` has coordinates beyond 1073741824 in magnitude"),
    list("map", quote(object$hits <- object$hits[-1]),
         paste0("`hits` has ", n - 1, " values but the map has ", n, " nodes")),
    list("map", quote(object$hits[1] <- -1), "`hits` must hold counts"),
    list("map", quote(object$node_error <- NULL), "`node_error` is missing"),
    list("map", quote(object$scaling$center <- object$scaling$center[-1]),
         "`scaling$center` has 3 values but the map has 4 data columns"),
    list("map", quote(object$scaling$scale <- NULL), "`scaling$scale` must be a numeric vector"),
    list("map", quote(object$scaling$scale[2] <- 0), "`scaling$scale` has values that are not positive"),
    list("map", quote(names(object$scaling$center) <- NULL),
         "`scaling$center` must be named by the data columns"),
    list("map", quote(names(object$scaling$scale) <- rev(names(object$scaling$scale))),
         "`scaling$scale` must be named by the data columns"),
    list("map", quote(object$topology <- "triangular"), "`topology` must be \"hexagonal\""),
    list("map", quote(object$named_columns <- NA), "`named_columns` must be TRUE or FALSE"),
    list("map", quote(object$mapping <- object$mapping[-1, ]),
         "`mapping` has 59 rows but the map was trained on 60 (`n_rows` and the `rows_left_out`)"),
    list("map", quote(object$mapping$distance <- NULL), "`mapping` must be a data frame"),
    list("fit", quote(object$mapping$node[5] <- nrow(object$weights) + 1L),
         "`mapping$node` must hold node numbers from 1 to"),
    list("fit", quote(object$response_weights <- object$response_weights[-1, , drop = FALSE]),
         "`response_weights` has"),
    list("fit", quote(colnames(object$response_weights) <- NULL),
         "`response_weights` must name its columns"),
    list("fit", quote(object$response_weights <- object$response_weights[, 0]),
         "`response_weights` has no columns"),
    list("fit", quote(object$response_weights[3, 1] <- NA),
         "`response_weights` has missing or infinite values"),
    list("map", quote(object$format_version <- NULL),
         "has no `format_version`, so it was made by an earlier version of Quillane"),
    list("map", quote(object$format_version <- "1"),
         "its `format_version` must be a whole number from 1 on; it is \"1\""),
    list("map", quote(object$format_version <- 4L),
         "was made by a newer version of Quillane (map format 4; this version reads format 3). Update Quillane"),
    list("map", quote(object$distance_columns <- "Petal.Area"),
         "`distance_columns` must name some of the data columns"),
    list("map", quote(object$rows_left_out <- "none"), "`rows_left_out` must hold row numbers"),
    list("map", quote({
      object$rows_left_out <- 70L
      object$n_rows <- 59L
    }), "`rows_left_out` must hold row numbers"),
    list("map", quote(object$rows_left_out <- 70L),
         "`mapping` has 60 rows but the map was trained on 61 (`n_rows` and the `rows_left_out`)"),
    list("fit", quote(object$response_columns[[1]]$columns <- "other"),
         "`response_columns` must describe the columns of `response_weights`"),
    list("classes", quote(object$response_columns[[1]]$levels[2] <- "a"),
         "`response_columns` must describe the columns of `response_weights`"),
    list("map", quote(object$progress$nodes <- NULL), "`progress` must be a data frame with"),
    list("map", quote(object$progress$phase[2] <- 0.5),
         "`progress$phase` must hold whole numbers from 0 to"),
    list("map", quote(object$smoothing_from <- "late"),
         "`smoothing_from` must be an epoch number or NA; it is \"late\""),
    list("map", quote(object$node_limit_reached <- 0L),
         "`node_limit_reached` must be an epoch number or NA"),
    list("map", quote(object$parameters$epochs <- 2.5),
         "`parameters$epochs` must be a single whole number from 1 to 2147483647; it is 2.5"),
    # The ordering settings, which growing the map further takes over.
    list("map", quote(object$parameters$prune <- "all"),
         "`parameters$prune` must be one of \"border\", \"connected\", \"unwon\"; it is \"all\""),
    list("map", quote(object$parameters$prune <- 42),
         "`parameters$prune` must be one of \"border\", \"connected\", \"unwon\"; it is 42"),
    list("map", quote(object$parameters$final_radius <- -3),
         "`parameters$final_radius` must be a single number from 0 to 1000; it is -3"),
    list("fit", quote(object$parameters$supervision_weight <- 2),
         "`parameters$supervision_weight` must be a single number from 0 to 1; it is 2"),
    list("map", quote(object$parameters$supervision_weight <- NA_real_),
         "`parameters$supervision_weight` must be a single number from 0 to 1; it is NA"),
    # Whole numbers beyond the integer range, which print() shows as integers.
    list("map", quote(object$parameters$epochs <- 2^31),
         "`parameters$epochs` must be a single whole number from 1 to 2147483647"),
    list("map", quote(object$parameters$capacity <- 1e12),
         "`parameters$capacity` must be a single whole number from 1 to 2147483647"),
    list("map", quote(object$smoothing_from <- 3e9),
         "`smoothing_from` must be an epoch number or NA; it is 3e+09"),
    list("map", quote(object$node_limit_reached <- 2^31),
         "`node_limit_reached` must be an epoch number or NA"),
    list("map", quote(object$grown_from <- 2^31), "`grown_from` must be the node count"),
    list("map", quote(object$n_rows <- 2^31), "`n_rows` must be the number of training rows"),
    list("map", quote(object$progress$nodes[1] <- 2^31),
         "`progress$nodes` must hold whole numbers from 0 to 2147483647"),
    list("map", quote(object$parameters$radius <- NULL),
         "`parameters$radius` must be a single finite number; it is NULL"),
    list("map", quote(object$quality$topographic_error <- "low"),
         "`quality$topographic_error` must be a single number or NA"),
    list("classes",
         quote(object$class_fit[[1]]$confusion <- unclass(object$class_fit[[1]]$confusion)),
         "`class_fit` must hold, per class column, its `accuracy` and `confusion` table"),
    list("clustered", quote(object$clusters <- object$clusters[-1]),
         "`clusters` must give the cluster of each of the"),
    list("clustered", quote(object$clusters[1] <- 0L),
         "`clusters` must give the cluster of each of the"),
    list("map", quote(object$grown_from <- -1), "`grown_from` must be the node count"),
    list("map", quote(object$call <- "grow_map(iris)"),
         "`call` must be the call that made the map"),
    list("mixed", quote(object$column_kinds[[5]]$kind <- "text"),
         "`column_kinds` must describe the columns as given"),
    list("mixed", quote(object$column_kinds[[5]]$columns <- "Petal.Width"),
         "`column_kinds` must describe the columns as given"),
    list("mixed", quote(object$column_kinds[[5]]$levels <- NULL),
         "`column_kinds` must describe the columns as given"),
    list("mixed", quote(object$column_kinds <- quote(stop("ran"))),
         "`column_kinds` holds a call (code)"),
    list("formed", quote(object$formula$columns <- "Species"),
         "`formula` must hold the text of the formula"),
    list("formed", quote(object$formula$response <- "Sepal.Length"),
         "`formula` must hold the text of the formula"),
    list("formed", quote(object$formula <- Petal.Width ~ .),
         "`formula` holds a call (code)"),
    # Renamed columns: the mapping would pair them with other columns of
    # new data, and classes with other levels.
    list("map", quote(colnames(object$scaled_weights) <- rev(colnames(object$scaled_weights))),
         "`scaled_weights` must have the data columns (`data_names`) as its column names, in their order; its columns are named \"Petal.Width\", \"Petal.Length\""),
    list("map", quote(colnames(object$weights)[1] <- "Sepal.Area"),
         "`weights` must have the data columns (`data_names`) as its column names"),
    list("classes",
         quote(colnames(object$response_weights) <- rev(colnames(object$response_weights))),
         "`response_columns` must describe the columns of `response_weights`, in their order"),
    list("classes", quote({
      colnames(object$response_weights) <- rev(colnames(object$response_weights))
      object$response_columns[[1]]$columns <- rev(object$response_columns[[1]]$columns)
    }), "`response_columns` must describe the columns of `response_weights`, in their order"),
    list("mixed", quote(object$column_kinds[[5]]$columns <- rev(object$column_kinds[[5]]$columns)),
         "`column_kinds` must describe the columns as given"),
    list("map", quote(object$parameters$scale <- "yes"),
         "`parameters$scale` must be TRUE or FALSE"),
    list("map", quote(object <- unclass(object)), "it is an object of class \"list\""),
    list("map", quote(object <- structure(1:3, class = "quillane_map")),
         "it is an integer vector, not the list that grow_map() makes"))
  # The count sees the native call that a valid map leads to.
  expect_gt(with_native_calls_counted(predict(map, rows))$native_calls, 0)
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    object <- altered(case[[1]], case[[2]])
    y <- base_responses[[case[[1]]]]
    for (use in table_uses(base_uses[[case[[1]]]], i)) {
      outcome <- with_native_calls_counted(eval(use$use))
      label <- paste(deparse1(case[[2]]), "then", deparse1(use$use))
      expect_identical(outcome$native_calls, 0, label = label)
      expect_match(outcome$message, paste0("^`", use$arg, "` "), label = label)
      expect_match(outcome$message, case[[3]], fixed = TRUE, label = label)
    }
  }
})

# Sets `value` at `path` (names or numbers) inside `x`, whatever class the
# lists on the way have; `attribute` sets an attribute of the value there.
set_in <- function(x, path, value, attribute = NULL) {
  if (length(path) == 0L) {
    if (is.null(attribute)) return(value)
    attr(x, attribute) <- value
    return(x)
  }
  kept <- oldClass(x)
  x <- unclass(x)
  x[[path[[1]]]] <- set_in(x[[path[[1]]]], path[-1], value, attribute)
  oldClass(x) <- kept
  x
}

test_that("nothing in a map is ever evaluated: values that are code are refused", {
  skip_in_valgrind_pass()
  ran <- function() isTRUE(getOption("quillane.test.ran"))
  options(quillane.test.ran = NULL)
  on.exit(options(quillane.test.ran = NULL))
  # What a hostile file can hold in place of a value: each, if evaluated or
  # called, sets an option this test reads.
  hostile <- list(
    # Built, not parsed: a parsed brace would carry a source reference.
    call = as.call(list(as.name("{"), quote(options(quillane.test.ran = TRUE)), 1L)),
    name = as.name("T"),
    environment = list2env(list(epoch = 1, node = 1L, center = 0, levels = "a")),
    `function` = function(...) { options(quillane.test.ran = TRUE); 1L })
  # Where: every field of a map, and the places inside fields that methods
  # read or pass on.
  places <- lapply(map_fields, function(field) list(base = field_bases[[field]], path = field))
  places <- c(places, list(
    list(base = "clustered", path = c("progress", "epoch")),
    list(base = "clustered", path = c("mapping", "node")),
    list(base = "map", path = c("scaling", "center")),
    list(base = "map", path = c("parameters", "epochs")),
    list(base = "map", path = c("quality", "quantization_error")),
    list(base = "classes", path = list("response_columns", 1L, "levels")),
    list(base = "classes", path = list("class_fit", 1L, "confusion")),
    list(base = "fit", path = "response_weights", attribute = "note"),
    list(base = "clustered", path = "clusters", attribute = "levels"),
    list(base = "map", path = character(0), attribute = "note")))
  at <- 0L
  for (place in places) {
    for (kind in names(hostile)) {
      at <- at + 1L
      object <- set_in(bases[[place$base]], place$path, hostile[[kind]], place$attribute)
      y <- base_responses[[place$base]]
      # A call where the map keeps its call is the map's own business: only
      # update() evaluates it, at the user's request. A name there is no
      # call, and is refused as such.
      in_call <- identical(place$path, "call") && is.null(place$attribute)
      harmless <- in_call && kind == "call"
      for (use in table_uses(base_uses[[place$base]], at)) {
        message <- interface_error(suppressWarnings(eval(use$use)))
        label <- paste(kind, "at", paste(place$path, collapse = "$"), place$attribute,
                       "then", deparse1(use$use))
        expect_false(ran(), label = label)
        if (harmless) {
          expect_true(is.na(message), label = label)
        } else {
          expect_match(message, paste0("^`", use$arg, "` is not a valid quillane_map: `"),
                       label = label)
          expect_match(message, if (in_call && kind == "name") "`call` must be the call"
                                else "; a map holds only data, and nothing in it is run.",
                       fixed = TRUE, label = label)
        }
      }
    }
  }
})

test_that("a field of the wrong type or size is refused or does no harm", {
  # Wrong sizes: one element, matrix row or data frame row less, or a
  # single value doubled.
  resized <- function(value) {
    if (is.data.frame(value) || is.matrix(value)) return(value[-nrow(value), , drop = FALSE])
    if (length(value) > 1L) return(value[-length(value)])
    c(value, value)
  }
  at <- 0L
  for (field in map_fields) {
    base <- field_bases[[field]]
    {
      value <- bases[[base]][[field]]
      changes <- list(type = "text")
      if (!is.null(value)) changes$size <- resized(value)
      for (change in names(changes)) {
        at <- at + 1L
        object <- bases[[base]]
        object[field] <- list(changes[[change]])
        y <- base_responses[[base]]
        for (use in table_uses(base_uses[[base]], at)) {
          message <- interface_error(suppressWarnings(eval(use$use)))
          label <- paste(base, field, change, "then", deparse1(use$use))
          if (change == "type") {
            expect_match(message, paste0("^`", use$arg, "` "), label = label)
          } else if (!is.na(message)) {
            expect_match(message, paste0("^`", use$arg, "` (is not a valid quillane_map|was made)"),
                         label = label)
          }
        }
      }
    }
  }
})

test_that("predict() names its rows after newdata only when the names are usable", {
  rows <- as.matrix(small_iris[1:4, ])
  rownames(rows) <- NULL
  cases <- list(list(c("a", "b", "c", "d"), kept = TRUE),
                list(c("a", "a", "b", "c"), kept = FALSE),
                list(c("a", NA, "b", "c"), kept = FALSE))
  for (model in list(map, fit)) {
    set.seed(8)
    unnamed <- predict(model, rows)
    for (case in cases) {
      named <- rows
      rownames(named) <- case[[1]]
      set.seed(8)
      predicted <- predict(model, named)
      label <- paste(case[[1]], collapse = " ")
      expect_identical(rownames(predicted),
                       if (case$kept) case[[1]] else rownames(unnamed), label = label)
      expect_identical(unname(as.list(predicted)), unname(as.list(unnamed)), label = label)
    }
  }
})

test_that("a map's call stays readable and holds none of the data passed in it", {
  set.seed(1)
  written <- grow_map(small_iris, epochs = 2)
  expect_identical(written$call, quote(grow_map(x = small_iris, epochs = 2)))
  expect_identical(lapply(list(small_iris), grow_map, epochs = 2)[[1]]$call,
                   quote(FUN(x = X[[i]], epochs = 2)))
  big <- matrix(runif(8000), ncol = 4)
  built <- do.call(grow_map, list(big, y = big[, 1], epochs = 2, topology = "rectangular"))
  expect_identical(built$call,
                   as.call(list(quote(grow_map), x = as.name("<2000 x 4 matrix>"),
                                y = as.name("<double vector of length 2000>"),
                                topology = "rectangular", epochs = 2)))
  expect_lt(as.numeric(object.size(built$call)), 2000)
  framed <- do.call("grow_map", list(as.data.frame(big), epochs = 2))
  expect_identical(framed$call, quote(grow_map(x = `<2000 x 4 data frame>`, epochs = 2)))
})

# A class whose storage is not its value: tenths kept as whole numbers.
tenths <- function(v) structure(as.integer(round(v * 10)), class = "quillane_test_tenths")
registerS3method("as.double", "quillane_test_tenths", function(x, ...) unclass(x) / 10)

test_that("classed columns, vectors and matrices are read by their value", {
  as_tenths <- function(frame, column) {
    frame[[column]] <- tenths(frame[[column]])
    frame
  }
  tenths_matrix <- structure(tenths(as.matrix(small_iris)), dim = dim(small_iris))
  # Each case: the call with classed values, and with their plain values.
  cases <- list(
    list(quote(grow_map(as_tenths(small_iris, "Sepal.Width"))), quote(grow_map(small_iris))),
    list(quote(grow_map(tenths_matrix)), quote(grow_map(unname(as.matrix(small_iris))))),
    list(quote(grow_map(tenths(small_iris$Petal.Length))),
         quote(grow_map(small_iris$Petal.Length))),
    list(quote(grow_map(small_iris, y = tenths(small_iris$Petal.Width))),
         quote(grow_map(small_iris, y = small_iris$Petal.Width))),
    list(quote(predict(map, as_tenths(small_iris, "Petal.Length"))),
         quote(predict(map, small_iris))))
  if (requireNamespace("bit64", quietly = TRUE)) {
    # Data read by data.table::fread hold such columns.
    cases <- c(cases, list(list(
      quote(grow_map(transform(small_iris, count = bit64::as.integer64(1:60)))),
      quote(grow_map(transform(small_iris, count = as.double(1:60)))))))
  }
  for (case in cases) {
    set.seed(9)
    classed <- eval(case[[1]])
    set.seed(9)
    plain <- eval(case[[2]])
    keep <- setdiff(names(plain), "call")
    expect_identical(classed[keep], plain[keep], label = deparse1(case[[1]]))
  }
})

test_that("64-bit integers beyond double precision are converted with a warning", {
  skip_if_not_installed("bit64")
  huge <- transform(small_iris, count = bit64::as.integer64(2)^60 + bit64::as.integer64(1:60))
  expect_warning(small_map(huge, epochs = 2), "`x` column count (class \"integer64\"): ",
                 fixed = TRUE)
})

registerS3method("as.double", "quillane_test_broken", function(x, ...) 1)

test_that("objects whose values would be misread are refused", {
  refusals <- list(
    list(quote(grow_map(dist(small_iris))),
         "`x` is a \"dist\" object (pairwise distances); pass the data matrix itself, e.g. the matrix you gave to dist()."),
    list(quote(grow_map(small_iris, y = dist(1:12))),
         "`y` is a \"dist\" object (pairwise distances); pass the response itself"),
    list(quote(predict(map, dist(small_iris))), "`newdata` is a \"dist\" object"),
    list(quote(summary(map, newdata = dist(small_iris))), "`newdata` is a \"dist\" object"),
    list(quote(grow_map(data.frame(day = Sys.Date() + 1:3, v = 1:3))),
         "`x` has non-numeric columns: day. Dates and times are not taken as numbers; convert them with as.numeric() if their numeric value is meant."),
    list(quote(grow_map(Sys.time() + 1:10)),
         "not an object of class \"POSIXct\", \"POSIXt\". Dates and times are not taken"),
    list(quote(grow_map(small_iris, y = as.difftime(1:60, units = "mins"))),
         "`y` must be a numeric matrix, a data frame of numeric columns or a numeric vector, not an object of class \"difftime\". Dates and times"),
    list(quote(predict(map, transform(small_iris, Sepal.Width = Sys.Date() + 1:60))),
         "`newdata` has non-numeric columns: Sepal.Width. Dates and times"),
    list(quote(grow_map(local({ f <- data.frame(v = 1:3); f$m <- matrix(1:6, 3); f }))),
         "`x` has non-numeric columns: m. Columns that are matrices or data frames themselves (m) are not taken"),
    list(quote(grow_map(structure(c(1, 2, 3), class = "quillane_test_broken"))),
         "`x` has class \"quillane_test_broken\" and does not convert to numbers: as.double() gives 1."))
  set.seed(1)
  for (case in refusals) {
    stream <- get(".Random.seed", envir = globalenv())
    expect_match(interface_error(eval(case[[1]])), case[[2]], fixed = TRUE,
                 label = deparse1(case[[1]]))
    expect_identical(get(".Random.seed", envir = globalenv()), stream)
  }
})
