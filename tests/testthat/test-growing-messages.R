# Growing a map further and tiny data: what grow_map() warns of, and the
# held-out measures of summary().

species <- rep(iris$Species[c(1, 51, 101)], each = 20)

test_that("growing on new rows alone warns that x must hold the old rows too", {
  set.seed(1)
  first <- grow_map(iris[1:100, 1:4], epochs = 20, verbose = FALSE)
  set.seed(2)
  expect_warning(grow_map(iris[101:150, 1:4], init = first, verbose = FALSE),
                 "`x` must hold the old rows too", fixed = TRUE)
  set.seed(2)
  expect_no_warning(grow_map(iris[, 1:4], init = first, verbose = FALSE))
})

test_that("a class response grown further is matched by level name", {
  fit <- small_map(y = species)
  cases <- list(reordered = factor(species, levels = rev(levels(species))),
                unused_missing = droplevels(species[1:40]),
                extra_unused = factor(species, levels = c(levels(species), "other")))
  for (name in names(cases)) {
    y <- cases[[name]]
    rows <- seq_along(y)
    set.seed(9)
    grown <- grow_map(small_iris[rows, ], y = y, init = fit, epochs = 3, verbose = FALSE)
    set.seed(9)
    same <- grow_map(small_iris[rows, ], y = factor(as.character(y), levels(species)),
                     init = fit, epochs = 3, verbose = FALSE)
    expect_identical(grown$response_weights, same$response_weights, label = name)
    expect_identical(levels(predict(grown)$species), levels(species), label = name)
  }
  expect_error(grow_map(small_iris, y = factor(rep(c("setosa", "rose"), 30)), init = fit),
               paste("`y` must have the response columns of `init`: species (setosa, versicolor,",
                     "virginica); it has classes that `init` does not know: rose."),
               fixed = TRUE)
})

test_that("a map of a handful of rows warns that it collapsed, and says 1 node", {
  set.seed(1)
  expect_warning(tiny <- grow_map(iris[c(1, 51, 101), 1:4], epochs = 5, verbose = FALSE),
                 "The map collapsed to 1 node", fixed = TRUE)
  expect_identical(nrow(tiny$weights), 1L)
  expect_identical(tiny$quality$topographic_error, NA_real_)
  printed <- c(capture.output(print(tiny)), capture.output(print(summary(tiny))))
  expect_true(any(grepl("1 node on a hexagonal grid", printed, fixed = TRUE)))
  expect_true(any(grepl("hexagonal, 1 node$", printed)))
  expect_false(any(grepl("1 nodes", printed, fixed = TRUE)))
})

test_that("summary() measures held-out rows against their response", {
  set.seed(1)
  train <- c(1:15, 51:65, 101:115)
  fit <- grow_map(iris[train, 1:4], y = data.frame(width = iris$Petal.Width[train],
                                                   kind = iris$Species[train]),
                  epochs = 8, verbose = FALSE)
  truth <- iris[-train, ]
  held <- truth
  held[1, 1:4] <- NA
  set.seed(2)
  measured <- summary(fit, held, y = data.frame(width = truth$Petal.Width, kind = truth$Species))
  set.seed(2)
  predicted <- predict(fit, held)
  has_node <- !is.na(predicted$node)
  expect_identical(measured$held_out$rows, sum(has_node))
  expect_identical(measured$held_out$class_fit$kind$accuracy,
                   mean(predicted$kind[has_node] == truth$Species[has_node]))
  expect_equal(unname(measured$held_out$rms_error["width"]),
               sqrt(mean((predicted$width - truth$Petal.Width)[has_node]^2)))
  printed <- capture.output(print(measured))
  expect_true(any(grepl("Classes of kind on the held-out data (104 rows): accuracy",
                        printed, fixed = TRUE)))
  expect_true(any(grepl("Response width on the held-out data (104 rows): RMS error",
                        printed, fixed = TRUE)))
  # Levels are matched by name; a response that does not fit is named.
  reordered <- factor(truth$Species, levels = rev(levels(truth$Species)))
  set.seed(2)
  expect_identical(summary(fit, held, y = data.frame(width = truth$Petal.Width,
                                                     kind = reordered))$held_out,
                   measured$held_out)
  expect_error(summary(fit, held, y = truth$Species),
               "`y` must have the response columns of the map", fixed = TRUE)
  expect_error(summary(fit, y = truth$Species), "give `newdata` too", fixed = TRUE)
})
