# Maps as a hostile file can hold them: structures R itself never makes and
# vectors that claim far more values than the file stores. Each is written
# to a file and read back in a child process under a memory and time limit
# (helper-bounded-child.R), so that a check that crashed or expanded such a
# vector would fail here rather than take the session or the machine.

hostile_bases <- list(
  map = small_map(epochs = 3),
  classes = small_map(y = factor(rep(c("a", "b", "c"), each = 20)), epochs = 3))
base_nodes <- nrow(hostile_bases$map$weights)
response_parts <- length(hostile_bases$classes$response_columns[[1]])
hostile_responses <- list(map = NULL, classes = factor(rep(c("a", "b", "c"), each = 20)))

# Every function that takes a map, by the argument that takes it; in the
# child, `object` is the altered map and `y` the response of its base.
hostile_uses <- list(
  list(arg = "object", use = quote(method("predict")(object, rows))),
  list(arg = "object", use = quote(method("predict")(object))),
  list(arg = "object", use = quote(method("summary")(object))),
  list(arg = "object", use = quote(method("impute")(object, rows))),
  list(arg = "object", use = quote(method("fitted")(object))),
  list(arg = "object", use = quote(method("residuals")(object, small_iris))),
  list(arg = "object", use = quote(method("nobs")(object))),
  list(arg = "object", use = quote(method("update")(object, evaluate = FALSE))),
  list(arg = "x", use = quote(png_size(function() method("plot")(object, type = "umatrix")))),
  list(arg = "x", use = quote(capture.output(method("print")(object)))),
  list(arg = "x", use = quote(method("as.data.frame")(object))),
  list(arg = "x", use = quote(method("tidy")(object))),
  list(arg = "x", use = quote(method("glance")(object))),
  list(arg = "x", use = quote(method("augment")(object, newdata = rows))),
  list(arg = "map", use = quote(cluster_nodes(object, 2))),
  list(arg = "map", use = quote(grid_distances(object))),
  list(arg = "map", use = quote(cluster_tree(object, connected = TRUE))),
  list(arg = "map", use = quote(cluster_quality(object, 2:3))),
  list(arg = "map", use = quote(map_widget(object, view = "umatrix"))),
  list(arg = "init", use = quote(grow_map(small_iris, y = y, init = object, epochs = 1,
                                          verbose = FALSE))))

# Each case: a label, the base map, the change to `object`, and what the
# refusal says.
hostile_cases <- list(
  list("more names than fields", "map",
       quote(object <- with_stored_attribute(object, "names",
                                             c(names(object), "clusters", "grown_from"))),
       "the map has 28 names for 26 elements"),
  list("fewer names than fields", "map",
       quote(object <- with_stored_attribute(object, "names", names(object)[-1])),
       "the map has 25 names for 26 elements"),
  list("more names than parts in a nested list", "classes",
       quote(object$response_columns[[1]] <- with_stored_attribute(
         object$response_columns[[1]], "names",
         c(names(object$response_columns[[1]]), "extra", "more"))),
       paste0("`response_columns[[1]]` has ", response_parts + 2L, " names for ",
              response_parts, " elements")),
  list("names that are not text", "map",
       quote(object$progress <- with_stored_attribute(object$progress, "names",
                                                      seq_along(object$progress))),
       "`progress` has names that are not text"),
  list("a dim of NA", "map",
       quote(object$weights <- with_stored_attribute(object$weights, "dim", c(NA, 4L))),
       paste0("`weights` has dimensions that do not fit its ", 4L * base_nodes,
              " values (whole numbers from 0 on")),
  list("a dim that claims more rows", "map",
       quote(object$grid <- with_stored_attribute(object$grid, "dim",
                                                  c(2L * nrow(object$grid), 2L))),
       paste0("`grid` claims ", 2L * base_nodes, " x 2 values but holds ", 2L * base_nodes)),
  list("a dim of doubles", "map",
       quote(object$weights <- with_stored_attribute(object$weights, "dim",
                                                     as.double(dim(object$weights)))),
       paste0("`weights` has dimensions that do not fit its ", 4L * base_nodes,
              " values (whole numbers from 0 on")),
  list("a compact dim of a billion extents", "map",
       quote(object$hits <- with_stored_attribute(object$hits, "dim", 1:1e9)),
       paste0("`hits` has dimensions that do not fit its ", base_nodes, " values")),
  list("dimnames of the wrong length", "map",
       quote(object$weights <- with_stored_attribute(object$weights, "dimnames",
                                                     list(NULL, c("a", "b", "c")))),
       "`weights` has dimnames that do not fit its dimensions"),
  list("dimnames for three dimensions of a matrix", "map",
       quote(object$scaled_weights <- with_stored_attribute(object$scaled_weights, "dimnames",
                                                            list(NULL, NULL, NULL))),
       "`scaled_weights` has dimnames that do not fit its dimensions"),
  list("dimnames without dimensions", "map",
       quote(object$hits <- with_stored_attribute(object$hits, "dimnames", list(NULL))),
       "`hits` has dimnames that do not fit its dimensions"),
  list("a class that is not text", "map",
       quote(object$mapping <- with_stored_attribute(object$mapping, "class",
                                                     list("data.frame"))),
       "`mapping` has a class that is not text"),
  list("the S4 bit", "map", quote(object$hits <- asS4(object$hits)),
       "`hits` is an S4 object"),
  list("the S4 bit on the map", "map", quote(object <- asS4(object)),
       "the map is an S4 object"),
  list("2e9 compact rows left out", "map", quote(object$rows_left_out <- 1:2e9),
       "`rows_left_out` claims 2000000000 integer values that the file does not store"),
  list("a compact mapping of 2e9 rows", "map",
       quote({
         object$n_rows <- 2e9
         object$mapping <- structure(list(node = 1:2e9, distance = 1:2e9),
                                     row.names = c(NA, -2000000000L), class = "data.frame")
       }),
       "`mapping$node` claims 2000000000 integer values that the file does not store"),
  list("1e8 deferred data names", "map",
       quote(object$data_names <- as.character(1:1e8)),
       "`data_names` claims 100000000 character values that the file does not store"),
  list("a million one-element lists, then a name", "map",
       quote(object$parameters$note <- c(replicate(1e6, list(1)), list(as.name("T")))),
       "`parameters$note[[1000001]]` holds a name (a symbol)"),
  list("nesting deeper than any map", "map",
       quote(object$parameters$note <- Reduce(function(inner, i) list(inner), 1:101, 0)),
       "is nested more than 100 levels deep"))

test_that("hostile map files are refused in a bounded child, whatever takes them", {
  skip_in_valgrind_pass()
  diagonal <- !full_test_run()
  cases <- lapply(seq_along(hostile_cases), function(i) {
    case <- hostile_cases[[i]]
    list(label = case[[1]], base = case[[2]], change = case[[3]], expected = case[[4]],
         use_at = if (diagonal) i)
  })
  job <- list(lib_paths = .libPaths(), bases = hostile_bases, responses = hostile_responses,
              cases = cases, uses = hostile_uses)
  results <- run_bounded_child("child-hostile-maps.R", job, memory_mb = 1024, seconds = 240)
  expected <- vapply(cases, `[[`, character(1), "expected")
  names(expected) <- vapply(cases, `[[`, character(1), "label")
  # Every case met at least one use; in the full run, every use that works
  # on its base.
  expect_setequal(unique(vapply(results, `[[`, character(1), "label")), names(expected))
  if (!diagonal) expect_gt(length(results), 10 * length(cases))
  for (result in results) {
    label <- paste(result$label, "then", result$use)
    expect_match(result$message, paste0("^`", result$arg, "` is not a valid quillane_map: "),
                 label = label)
    expect_match(result$message, expected[[result$label]], fixed = TRUE, label = label)
  }
})
