# A response given as a plain vector is named from the call, as a model
# formula names its response; and the messages that point users of other
# habits to what to give.

test_that("a vector response is named from the expression that gave it", {
  Species <- iris$Species
  rows <- 1:100
  cases <- list(
    list(quote(y), "y"), list(quote(Species), "Species"), list(quote(iris$Species), "Species"),
    list(quote(iris[["Species"]]), "Species"), list(quote(iris$Species[rows]), "Species"),
    list(quote(iris[rows, "Species"]), "Species"), list(quote(d$v[1:3][-1]), "v"),
    list(quote(factor(x)), "y"), list(quote(iris[rows, 5]), "y"), list(quote(node), "y"),
    list(quote(distance), "y"), list(quote(cluster), "y"))
  for (case in cases) {
    expect_identical(Quillane:::response_name(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
  expect_identical(Quillane:::response_name(quote(Petal.Width), "Petal.Width"), "y")

  set.seed(1)
  fit <- grow_map(iris[rows, 1:4], y = iris$Species[rows], epochs = 4)
  expect_identical(colnames(fit$response_weights),
                   c("Species.setosa", "Species.versicolor", "Species.virginica"))
  expect_named(predict(fit, iris[1:2, 1:4]),
               c("node", "distance", "Species", "Species.setosa", "Species.versicolor",
                 "Species.virginica"))
  expect_output(print(fit), "response: Species (3 classes)", fixed = TRUE)
  # A numeric vector too; a call that is not a plain lookup keeps "y".
  width <- iris$Petal.Width[rows]
  expect_identical(colnames(grow_map(iris[rows, 1:3], y = width, epochs = 2)$response_weights),
                   "width")
  expect_identical(colnames(grow_map(iris[rows, 1:3], y = width * 2,
                                     epochs = 2)$response_weights), "y")
  # A name among the data's columns would be ambiguous in the nodes' table.
  expect_identical(colnames(grow_map(iris[rows, 1:4], y = iris$Petal.Width[rows],
                                     epochs = 2)$response_weights), "y")
  # do.call() passes the value, not an expression.
  made <- do.call(grow_map, list(iris[rows, 1:3], y = width, epochs = 2))
  expect_identical(colnames(made$response_weights), "y")
})

test_that("a map named from the call takes a vector of another name later", {
  set.seed(2)
  train <- 1:100
  fit <- grow_map(iris[train, 1:4], y = iris$Species[train], epochs = 4)
  labels <- iris$Species
  held_out <- summary(fit, newdata = iris[-train, 1:4], y = labels[-train])$held_out
  expect_named(held_out$class_fit, "Species")
  grown <- grow_map(iris[, 1:4], y = labels, init = fit, epochs = 2)
  expect_identical(colnames(grown$response_weights), colnames(fit$response_weights))
})

test_that("the messages say what fits and point kohonen users to the arguments", {
  set.seed(3)
  map <- grow_map(iris[, 1:4], epochs = 2)
  cases <- list(
    list(quote(predict(map, c(5.1, 3.5, 1.4))),
         paste0("`newdata` is a vector of 3 values but the map was trained on 4 columns ",
                "(Sepal.Length, Sepal.Width, Petal.Length, Petal.Width): give one row as a ",
                "vector of 4 values, or rows as a matrix or data frame with those columns.")),
    list(quote(plot(map, type = "mapping", classes = iris$Species[1:10])),
         "`classes` has 10 values but needs one per row mapped: 150."),
    list(quote(grow_map(iris[, 1:4], grid = 5)),
         paste("The grid grows by itself: `nodes` asks for a number of nodes",
               "(`max_nodes` caps it) and `topology` sets the cells' shape.")),
    list(quote(grow_map(iris[, 1:4], rlen = 100)),
         "`epochs` sets the number of passes over the data."),
    list(quote(grow_map(iris[, 1:4], alpha = c(0.05, 0.01))),
         "`learning_rate` sets the learning rate of the growing phase."))
  for (case in cases) {
    message <- interface_error(eval(case[[1]]))
    expect_true(endsWith(message, case[[2]]), label = paste(deparse(case[[1]]), message))
  }
  expect_match(interface_error(grow_map(iris[, 1:4], rlen = 100)),
               "^grow_map\\(\\) got unknown argument `rlen`; it takes only `x`, ")
})
