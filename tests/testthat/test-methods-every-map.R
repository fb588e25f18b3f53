# Every method on every kind of map: a method that fails on one kind (as
# glance() once did on every map without a class response, and update() on
# every map grown from a formula) is caught here. The maps are grown by
# calls written at the top of this file, so that update() finds their data.

every_iris <- iris[c(1:20, 51:70, 101:120), ]
every_rows <- every_iris[c(1:3, 21:23, 41:43), 1:4]
every_classes <- every_iris$Species
every_width <- every_iris$Petal.Width
every_several <- data.frame(width = every_iris$Petal.Width, species = every_iris$Species)

set.seed(21)
every_unsupervised <- grow_map(every_iris[, 1:4], epochs = 3, verbose = FALSE)
every_class_map <- grow_map(every_iris[, 1:4], y = every_classes, epochs = 3, verbose = FALSE)
every_maps <- list(
  unsupervised = every_unsupervised,
  classes = every_class_map,
  numeric = grow_map(every_iris[, 1:3], y = every_width, epochs = 3, verbose = FALSE),
  several = grow_map(every_iris[, 1:3], y = every_several, epochs = 3, verbose = FALSE),
  formula = grow_map(Species ~ ., every_iris, epochs = 3, verbose = FALSE),
  grown = grow_map(every_iris[, 1:4], y = every_classes, init = every_class_map, epochs = 2,
                   verbose = FALSE))
every_maps$from_file <- local({
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(every_maps$several, file)
  readRDS(file)
})

# Per kind: new rows to map, the response of the training rows as a user
# holds it (a bare vector for one column), and whether it has one.
every_kinds <- list(
  unsupervised = list(rows = every_rows, y = NULL),
  classes = list(rows = every_rows, y = every_classes),
  numeric = list(rows = every_rows[, 1:3], y = every_width),
  several = list(rows = every_rows[, 1:3], y = every_several),
  formula = list(rows = every_iris[c(1, 21, 41), ], y = every_classes),
  grown = list(rows = every_rows, y = every_classes),
  from_file = list(rows = every_rows[, 1:3], y = every_several))

# Every use of a map; `map`, `rows`, `y` and `data` (the training data as
# given, for the formula map the whole frame) are those of the kind.
every_uses <- list(
  quote(predict(map)),
  quote(predict(map, rows)),
  quote(predict(map, rows, values = every_width)),
  quote(predict(map, rows, values = bit64::as.integer64(round(every_width * 10)))),
  quote(summary(map)),
  quote(summary(map, newdata = data)),
  quote(if (!is.null(y)) summary(map, newdata = data, y = y)),
  quote(capture.output(print(map), print(summary(map)))),
  quote(impute(map, local({ r <- rows; r[1, 1] <- NA; r }))),
  quote(fitted(map)),
  quote(residuals(map, data)),
  quote(nobs(map)),
  quote(update(map, evaluate = FALSE)),
  quote(update(map, epochs = 1)),
  quote(as.data.frame(map)),
  quote(tidy(map)),
  quote(glance(map)),
  quote(augment(map, newdata = rows)),
  quote(augment(map, data = data)),
  quote(cluster_nodes(map, 2)),
  quote(grid_distances(map)),
  quote(cluster_tree(map)),
  quote(cluster_tree(map, connected = TRUE)),
  quote(cluster_quality(map, 2:3)),
  quote(map_widget(map)),
  quote(if (kind == "formula") {
    grow_map(Species ~ ., data, init = map, epochs = 1, verbose = FALSE)
  } else {
    grow_map(data, y = y, init = map, epochs = 1, verbose = FALSE)
  }),
  quote(png_size(function() {
    for (type in c("counts", "hits", "error", "component", "umatrix", "mapping", "codes",
                   "progress")) plot(map, type = type)
    plot(map, type = "property", property = map$hits)
    plot(cluster_nodes(map, 2), type = "clusters")
    if (!is.null(map$response_weights)) plot(map, type = "response")
  })))

test_that("every method works on every kind of map", {
  skip_if_not_installed("bit64")
  for (kind in names(every_maps)) {
    map <- every_maps[[kind]]
    rows <- every_kinds[[kind]]$rows
    y <- every_kinds[[kind]]$y
    data <- if (kind == "formula") every_iris else every_iris[, names(rows)]
    for (use in every_uses) {
      set.seed(3)
      message <- interface_error(suppressWarnings(eval(use)))
      expect_identical(message, NA_character_, label = paste(kind, deparse1(use)))
    }
  }
})

test_that("the methods' results fit the kind of map", {
  glances <- lapply(every_maps, glance)
  for (kind in names(glances)) {
    g <- glances[[kind]]
    expect_identical(nrow(g), 1L, label = kind)
    expect_identical(g$nodes, nrow(every_maps[[kind]]$weights), label = kind)
    # One accuracy per class column: none, one, or named after the column.
    fits <- names(every_maps[[kind]]$class_fit)
    expected <- if (length(fits) == 1L) "accuracy" else paste0("accuracy_", fits)
    if (length(fits) == 0L) expected <- character(0)
    expect_identical(grep("^accuracy", names(g), value = TRUE), expected, label = kind)
  }
  # update() of a formula map trains on the formula's columns again.
  set.seed(4)
  again <- update(every_maps$formula, epochs = 2)
  expect_identical(again$formula$columns, every_maps$formula$formula$columns)
  expect_identical(again$call, quote(grow_map(formula = Species ~ ., data = every_iris,
                                              epochs = 2, verbose = FALSE)))
  # A bare factor is the formula map's response, as a one-column frame is.
  bare <- summary(every_maps$formula, newdata = every_iris, y = every_classes)
  framed <- summary(every_maps$formula, newdata = every_iris, y = every_iris["Species"])
  expect_identical(bare$held_out, framed$held_out)
})

test_that("predict(values = ) reads 64-bit integers by value", {
  skip_if_not_installed("bit64")
  map <- every_maps$unsupervised
  counts <- round(every_width * 10)
  set.seed(5)
  classed <- predict(map, every_rows, values = bit64::as.integer64(counts))
  set.seed(5)
  plain <- predict(map, every_rows, values = counts)
  expect_identical(classed, plain)
})

test_that("impute() fills factor, ordered and logical cells in their own kind", {
  given <- data.frame(length = every_iris$Sepal.Length, species = every_iris$Species,
                      wide = factor(every_iris$Sepal.Width > 3, ordered = TRUE),
                      long = every_iris$Petal.Length > 4,
                      count = as.integer(every_iris$Petal.Width * 10))
  set.seed(6)
  map <- grow_map(given, epochs = 5, verbose = FALSE)
  holes <- given
  holes$species[c(2, 30, 50)] <- NA
  holes$wide[c(4, 35)] <- NA
  holes$long[c(6, 45)] <- NA
  holes$count[8] <- NA
  set.seed(6)
  filled <- expect_silent(impute(map, holes))
  expect_false(anyNA(filled))
  expect_identical(lapply(filled[-5], class), lapply(given[-5], class))
  expect_identical(levels(filled$species), levels(given$species))
  expect_true(is.double(filled$count))
  # The filled cells are those of the rows' nodes: a factor's level is the
  # node's level.
  nodes <- predict(map, holes)$node
  node_levels <- as.data.frame(map)$species[nodes]
  expect_identical(filled$species[c(2, 30, 50)], node_levels[c(2, 30, 50)])
  expect_identical(filled$species[-c(2, 30, 50)], given$species[-c(2, 30, 50)])
  node_weights <- map$weights[nodes, , drop = FALSE]
  expect_identical(filled$long[c(6, 45)], node_weights[c(6, 45), "long"] >= 0.5)
  expect_identical(as.integer(filled$wide[c(4, 35)]),
                   as.integer(pmin(pmax(round(node_weights[c(4, 35), "wide"]), 1), 2)))
  # Cells that were given stay as they were.
  expect_identical(filled[-c(2, 4, 6, 8, 30, 35, 45, 50), ], given[-c(2, 4, 6, 8, 30, 35, 45, 50), ]
                   |> transform(count = as.double(count)))
})

test_that("a call given as a title of a view is drawn, never run", {
  options(quillane.test.ran = NULL)
  on.exit(options(quillane.test.ran = NULL))
  ran <- quote(options(quillane.test.ran = TRUE))
  map <- every_maps$classes
  for (type in c("counts", "umatrix", "component", "response")) {
    drawn <- interface_error(png_size(function() plot(map, type = type, main = ran, sub = ran)))
    expect_identical(drawn, NA_character_, label = type)
    expect_null(getOption("quillane.test.ran"), label = type)
  }
})
