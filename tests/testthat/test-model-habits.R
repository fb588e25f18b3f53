# The habits of R's model objects: fitted(), residuals(), nobs(), update(),
# impute(), the tidy methods, autoplot() and the nodes' data frame.

species <- rep(iris$Species[c(1, 51, 101)], each = 20)

# The class of every node of a map with one class response.
node_classes <- function(fit) {
  levels <- fit$response_columns[[1]]$levels
  factor(levels[max.col(fit$response_weights, ties.method = "first")], levels = levels)
}

test_that("fitted(), residuals() and nobs() follow the training rows' nodes", {
  holes <- small_iris
  holes[3, 1:3] <- NA
  map <- suppressWarnings(small_map(holes, max_missing = 0.5))
  fits <- fitted(map)
  expect_identical(dim(fits), dim(small_iris))
  expect_identical(colnames(fits), names(small_iris))
  expect_identical(fits[5, ], map$weights[map$mapping$node[5], ])
  res <- residuals(map, holes)
  expect_equal(res, as.matrix(holes) - fits, ignore_attr = TRUE)
  expect_true(all(is.na(res[3, 1:3])))
  expect_identical(nobs(map), 59L)
  expect_error(residuals(map), "the map keeps no copy", fixed = TRUE)
  expect_error(residuals(map, holes[-1, ]),
               "`x` must be the training data, one row per row the map was trained on (60)",
               fixed = TRUE)
})

test_that("update() retrains with the changes, for a map made through do.call()", {
  # The call is evaluated again where update() is called, as for lm().
  map <- grow_map(small_iris, epochs = 4, verbose = FALSE)
  longer <- update(map, epochs = 9)
  expect_identical(longer$parameters$epochs, 9L)
  made <- do.call(grow_map, list(x = small_iris, epochs = 4, verbose = FALSE))
  expect_error(update(made, epochs = 5),
               "holds no copy of `x`: it was given as a value (as do.call() gives them)",
               fixed = TRUE)
  set.seed(4)
  again <- update(made, x = small_iris, epochs = 5)
  set.seed(4)
  direct <- grow_map(small_iris, epochs = 5, verbose = FALSE)
  expect_identical(again$weights, direct$weights)
  expect_identical(update(made, x = small_iris, evaluate = FALSE)[["x"]], quote(small_iris))
})

test_that("impute() fills every missing cell from its row's node, in x's own form", {
  map <- small_map()
  holes <- small_iris
  holes[cbind(c(2, 9, 9, 40), c(1, 2, 4, 3))] <- NA
  holes[11, ] <- NA
  framed <- cbind(id = seq_len(60), holes)
  set.seed(5)
  mapped <- predict(map, holes[c(2, 9, 40), ])
  inputs <- list(frame = framed, matrix = as.matrix(holes))
  for (name in names(inputs)) {
    set.seed(5)
    expect_warning(filled <- impute(map, inputs[[name]]), "1 row of `x` with nothing observed")
    expect_identical(class(filled), class(inputs[[name]]), label = name)
    cells <- as.matrix(filled[, names(small_iris)])
    expect_identical(cells[2, 1], unname(map$weights[mapped$node[1], 1]), label = name)
    expect_identical(cells[9, c(2, 4)], map$weights[mapped$node[2], c(2, 4)], label = name)
    expect_identical(cells[40, 3], unname(map$weights[mapped$node[3], 3]), label = name)
    # Observed cells, other columns and the row with nothing observed stay.
    untouched <- !is.na(as.matrix(holes))
    expect_identical(cells[untouched], as.matrix(holes)[untouched], label = name)
    expect_true(all(is.na(cells[11, ])), label = name)
  }
  expect_identical(impute(map, small_iris), small_iris)
})

test_that("tidy(), glance() and augment() give nodes, the map and rows", {
  fit <- small_map(y = species)
  expect_identical(tidy(fit), as.data.frame(fit))
  one <- glance(fit)
  expect_identical(nrow(one), 1L)
  expect_identical(one$nodes, nrow(fit$weights))
  expect_identical(one$nobs, 60L)
  expect_identical(one$accuracy, fit$class_fit$species$accuracy)
  expect_identical(one$topographic_error, fit$quality$topographic_error)
  expect_true(one$islands >= 1)
  set.seed(6)
  rows <- augment(fit, newdata = iris[c(1, 60, 120), ])
  set.seed(6)
  predicted <- predict(fit, iris[c(1, 60, 120), ])
  expect_identical(names(rows), c(names(iris), paste0(".", names(predicted))))
  expect_identical(rows$.node, predicted$node)
  expect_identical(rows$.species, predicted$species)
  trained <- augment(fit, data = small_iris)
  expect_identical(trained$.node, fit$mapping$node)
  expect_error(augment(fit), "needs `newdata` (rows to map) or `data`", fixed = TRUE)
})

test_that("the nodes' data frame cannot confuse the grid with a response named y", {
  # Classes that look like numbers, as Glass's 1, 2, 3, 5, 6, 7.
  y <- factor(rep(c(1, 2, 3, 5, 6, 7), each = 10))
  fit <- small_map(y = y)
  nodes <- as.data.frame(fit)
  predicted <- predict(fit)
  expect_identical(names(nodes), c("node", "grid_x", "grid_y", names(small_iris),
                                   names(predicted)[-(1:2)], "counts", "error"))
  expect_identical(nodes$y, node_classes(fit))
  expect_identical(as.matrix(nodes[c("grid_x", "grid_y")]), fit$grid, ignore_attr = TRUE)
})

test_that("autoplot() draws the cells as polygons of the view's values", {
  skip_if_not_installed("ggplot2")
  fit <- small_map(y = species)
  for (case in list(list(type = "counts", values = tabulate(fit$mapping$node, nrow(fit$weights))),
                    list(type = "component", column = "Petal.Length",
                         values = unname(fit$weights[, "Petal.Length"])),
                    list(type = "response", values = node_classes(fit)))) {
    drawn <- do.call(ggplot2::autoplot, c(list(fit), case[names(case) != "values"]))
    expect_s3_class(drawn, "ggplot")
    cells <- drawn$data
    expect_identical(nrow(cells), 6L * nrow(fit$weights))
    expect_identical(cells$value[!duplicated(cells$node)], case$values, label = case$type)
    expect_s3_class(drawn$layers[[1]]$geom, "GeomPolygon")
  }
  square <- small_map(topology = "rectangular")
  expect_identical(nrow(ggplot2::autoplot(square)$data), 4L * nrow(square$weights))
  expect_error(ggplot2::autoplot(fit, type = "bars"), "`type` must be one of", fixed = TRUE)
})
