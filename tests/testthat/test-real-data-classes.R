# A factor response: one score column per class in training, the class
# and its scores from predict(), accuracy and confusion in summary(), and a
# class plot.

species <- iris$Species[c(1:20, 51:70, 101:120)]

# The class of every node of a map with the class column `kind`.
pick_classes <- function(fit) {
  scores <- fit$response_weights[, paste0("kind.", levels(species))]
  factor(levels(species)[max.col(scores, ties.method = "first")], levels = levels(species))
}

test_that("a factor response trains one 0/1 score column per level", {
  fit <- small_map(y = species)
  expect_identical(colnames(fit$response_weights),
                   c("species.setosa", "species.versicolor", "species.virginica"))
  # Scores move between the 0 and 1 of the rows, and extrapolated new nodes
  # reach only a little beyond.
  expect_true(all(fit$response_weights > -0.5 & fit$response_weights < 1.5))
  # At supervision weight 1 the grid is the unsupervised one: nodes are
  # chosen on x alone.
  expect_identical(small_map(y = species, supervision_weight = 1)$grid, small_map()$grid)
})

test_that("predict() gives the class with the training levels and the scores", {
  fit <- small_map(y = species)
  predicted <- predict(fit, iris[c(1, 60, 140), 1:4], neighbours = 1)
  expect_named(predicted, c("node", "distance", "species", "species.setosa",
                            "species.versicolor", "species.virginica"))
  expect_s3_class(predicted$species, "factor")
  expect_identical(levels(predicted$species), levels(species))
  scores <- as.matrix(predicted[, 4:6])
  expect_equal(unname(scores), unname(fit$response_weights[predicted$node, ]))
  expect_identical(as.integer(predicted$species), max.col(scores, ties.method = "first"))
  expect_identical(as.character(predicted$species), c("setosa", "versicolor", "virginica"))
  # Without newdata: the training rows.
  expect_identical(nrow(predict(fit)), nrow(small_iris))
})

test_that("by default the response comes from the 5 nearest nodes, weighted by 1 / distance", {
  fit <- small_map(y = species)
  rows <- iris[c(1, 60, 75, 140), 1:4]
  rows[3, 2:3] <- NA
  scaled <- scale(rows, fit$scaling$center, fit$scaling$scale)
  expected <- t(apply(scaled, 1, function(x) {
    seen <- !is.na(x)
    d <- sqrt(colMeans((t(fit$scaled_weights[, seen, drop = FALSE]) - x[seen])^2))
    near <- order(d)[1:5]
    colSums(fit$response_weights[near, ] / d[near]) / sum(1 / d[near])
  }))
  predicted <- predict(fit, rows)
  expect_equal(unname(as.matrix(predicted[, 4:6])), unname(expected), tolerance = 1e-12)
  expect_identical(as.integer(predicted$species), max.col(expected, ties.method = "first"))
  # The nodes and distances are the nearest node's, whatever the neighbours.
  expect_identical(predicted[1:2], predict(fit, rows, neighbours = 1)[1:2])
  # A row on a node takes that node's response.
  on_node <- fit$weights[3, , drop = FALSE]
  expect_equal(unname(unlist(predict(fit, on_node)[4:6])), unname(fit$response_weights[3, ]))
  # summary() measures held-out rows the same way.
  held <- summary(fit, rows, y = iris$Species[c(1, 60, 75, 140)])
  expect_identical(held$held_out$class_fit$species$accuracy,
                   mean(predicted$species == iris$Species[c(1, 60, 75, 140)]))
  expect_error(predict(fit, rows, neighbours = 0), "`neighbours` must be a whole number")
})

test_that("on equal scores the first level wins, without a draw", {
  fit <- small_map(y = species)
  cases <- list(c(0.5, 0.5, 0), c(0.2, 0.4, 0.4), c(1, 1, 1), c(0, 0.3, 0.3))
  for (case in cases) {
    tied <- fit
    tied$response_weights[] <- rep(case, each = nrow(fit$response_weights))
    stream <- get(".Random.seed", envir = globalenv())
    predicted <- predict(tied)
    expect_identical(get(".Random.seed", envir = globalenv()), stream)
    expect_true(all(predicted$species == levels(species)[which.max(case)]))
  }
})

test_that("unused levels stay levels of the prediction", {
  two <- factor(as.character(species[1:40]), levels = levels(species))
  fit <- small_map(small_iris[1:40, ], y = two)
  predicted <- predict(fit)
  expect_identical(levels(predicted$two), levels(species))
  expect_false(any(predicted$two == "virginica"))
  expect_true(all(fit$response_weights[, "two.virginica"] == 0))
})

test_that("a response data frame mixes numeric and class columns", {
  y <- data.frame(width = small_iris$Petal.Width, kind = species,
                  big = factor(small_iris$Sepal.Length > 6, labels = c("no", "yes")))
  fit <- small_map(y = y)
  expect_identical(colnames(fit$response_weights),
                   c("width", "kind.setosa", "kind.versicolor", "kind.virginica", "big.no",
                     "big.yes"))
  predicted <- predict(fit, small_iris[1:5, ])
  expect_named(predicted, c("node", "distance", "width", "kind", "kind.setosa",
                            "kind.versicolor", "kind.virginica", "big", "big.no", "big.yes"))
  expect_type(predicted$width, "double")
  expect_identical(levels(predicted$big), c("no", "yes"))
  expect_named(fit$class_fit, c("kind", "big"))
})

test_that("the nodes' data frame gives each node's class and scores", {
  fit <- small_map(y = data.frame(width = small_iris$Petal.Width, kind = species))
  nodes <- as.data.frame(fit)
  expect_identical(nodes$kind, pick_classes(fit))
  expect_identical(nodes$kind.virginica, unname(fit$response_weights[, "kind.virginica"]))
  expect_identical(nodes$width, unname(fit$response_weights[, "width"]))
})

test_that("summary() gives the training accuracy and the confusion table", {
  fit <- small_map(y = species)
  fit_summary <- summary(fit)
  kind <- fit_summary$class_fit$species
  predicted <- predict(fit)$species
  expect_identical(kind$accuracy, mean(predicted == species))
  expect_equal(unclass(kind$confusion), unclass(table(predicted = predicted, actual = species)),
               ignore_attr = TRUE)
  expect_identical(names(dimnames(kind$confusion)), c("predicted", "actual"))
  printed <- capture.output(print(fit_summary))
  expect_true(any(grepl("Classes of species on the training data: accuracy", printed, fixed = TRUE)))
  expect_true(any(grepl("^predicted +setosa +versicolor +virginica$", printed)))
  expect_output(print(fit), "Training accuracy (species): ", fixed = TRUE)
})

test_that("held-out iris is classified about as well as by a standard supervised map", {
  accuracy <- vapply(1:3, function(seed) {
    set.seed(seed)
    train <- sample(nrow(iris), 100)
    fit <- grow_map(iris[train, 1:4], y = iris$Species[train])
    mean(predict(fit, iris[-train, 1:4])$Species == iris$Species[-train])
  }, numeric(1))
  expect_gte(mean(accuracy), 0.9)
})

test_that("the response plot of a class column colours the nodes by class", {
  fit <- small_map(y = data.frame(width = small_iris$Petal.Width, kind = species))
  drawn <- NULL
  size <- png_size(function() drawn <<- plot(fit, type = "response", column = "kind"))
  expect_gt(size, 1000)
  expect_identical(drawn, pick_classes(fit))
  # By number, the response columns count as given.
  expect_identical(png_size(function() drawn <<- plot(fit, type = "response", column = 2)),
                   size)
  expect_identical(drawn, pick_classes(fit))
  # A numeric column and a class score still draw as planes.
  plane <- NULL
  png_size(function() plane <<- plot(fit, type = "response", column = 1))
  expect_identical(plane, unname(fit$response_weights[, "width"]))
  png_size(function() plane <<- plot(fit, type = "response", column = "kind.setosa"))
  expect_identical(plane, unname(fit$response_weights[, "kind.setosa"]))
  expect_error(plot(fit, type = "response", column = 3),
               "`column` must name one response column (width, kind) or give its number, 1 to 2",
               fixed = TRUE)
})
