#' Map new data onto a trained map
#'
#' Finds for every row of `newdata` its nearest node and the distance to it
#' and, for a supervised map, the predicted response: the response weights of
#' its 5 nearest nodes averaged with weights 1 / distance (see `neighbours`),
#' on the response's own scale, and for a class response (a factor `y`) the
#' class with the highest score.
#'
#' `newdata` is scaled with the centre and scale of the training data. When
#' both the training data and `newdata` have column names, columns are
#' matched by name (their order may differ; blank and repeated names are
#' completed and made unique as [grow_map()] does); otherwise they are taken
#' in order and their number must match.
#'
#' For a map trained on factor columns, `newdata` is a data frame with the
#' same columns: each factor's values are matched to the training levels by
#' name (the level order may differ, and character strings are taken too),
#' an ordered factor's by name to its training codes, and a level the map
#' was not trained on is an error that names it. For a map grown from a
#' formula (`grow_map(Species ~ ., data)`), `newdata` may hold further
#' columns, the response among them, as for [predict.lm()][stats::predict.lm()]:
#' the columns the formula named are taken from it.
#'
#' A plain double matrix whose columns are those of the map, in its order,
#' is read where it is: the mapping's only copy of the rows is the scaled
#' one that it searches. A data frame is turned into a matrix once.
#'
#' Distances use the columns that varied in training: a column that was
#' constant there plays no part, whatever `newdata` holds in it. A row with
#' missing (`NA` or `NaN`) cells is compared with the nodes on its observed
#' columns, its distance being the root mean squared difference over them;
#' only a row with nothing observed gets `NA` for its node, distance and
#' response.
#'
#' Columns of `newdata` that the map was not trained on are ignored, so a
#' data frame that still holds the response or an identifier maps as it is;
#' a column the map needs is still an error that names it. `newdata` with no
#' rows gives a result with no rows and the columns it would have, and a
#' vector as long as the map has columns (more than one), named or not, is
#' one row.
#'
#' For a class response, the predicted class is the level whose score (the
#' node's response weight in that level's column) is highest; on equal
#' scores the first level wins, so no random draw is made. The class comes
#' as a factor with the levels of the training response, followed by the
#' scores of all levels. The scores are not probabilities: they are the
#' 0/1 indicators of the classes averaged by training, which need not add
#' up to 1 and can fall slightly outside \eqn{[0, 1]}{[0, 1]} (say -0.004 or
#' 1.003), since a node's neighbours move it towards other nodes' rows.
#'
#' @section Values of the training rows: `values` carries properties that
#'   the map was not trained on to new rows, as kohonen's unit predictions
#'   do: `values` is paired with the training rows (one value, or one row of
#'   a data frame, per row of the training data, in order, as in
#'   `object$mapping`), and each row of `newdata` gets the mean of `values`
#'   over the training rows whose nearest node is its own (missing values
#'   left out); a factor column gives the level most of those rows have (the
#'   first level on equal counts). A row whose node has no training rows
#'   gets `NA`, and so does a row without a node. A vector gives a column
#'   named `values`; the columns of a data frame keep their names.
#'
#' The map is checked first: one whose fields no longer fit together (say,
#' weights with fewer columns than `data_names`), that holds code (a call, a
#' function, an environment) or that a newer version of Quillane made is
#' refused with an error naming the field. Nothing in a map is evaluated.
#'
#' @section Ties: Nodes whose distances to a row lie within 0.01\% of each
#'   other tie, as in training (see [grow_map()]): ties are broken by draws
#'   from R's random stream, the later of two tied nodes takes over, the
#'   \eqn{k}-th tie since the last strict improvement takes over with
#'   probability \eqn{1/k}, and the band follows the last tied node. Rows
#'   without ties draw nothing. Call [set.seed()] before `predict()` to make
#'   its result reproducible. The `distance` of a row with ties is that of
#'   the last tied node, which can differ slightly from the chosen node's.
#'
#' @section Mapping large data: A map trained on a sample maps any amount
#'   of data: train on a sample of rows that fits in memory and takes
#'   reasonable time, then map everything with `predict()`. Mapping uses
#'   `threads` threads of this machine. With `chunk_size`, the rows go in
#'   chunks to the workers of the current future plan
#'   (`future::plan(future::multisession)` for the cores of this machine,
#'   `future::plan(future::cluster, workers = ...)` for other machines, or a
#'   batch scheduler through future.batchtools). Each worker finds, for every
#'   row of its chunk, its nearest nodes and which of them tie, without
#'   drawing, and this session then breaks all ties from its own random
#'   stream, row by row: the result, and the state of the stream afterwards,
#'   are exactly those of mapping all rows in this session, whatever the plan
#'   and the chunk size. The workers need Quillane installed; each chunk and
#'   the map travel to its worker. Data too large for this session can be
#'   mapped in parts (say, file by file) with consecutive `predict()` calls,
#'   which continue the random stream as one call would.
#'
#' @section Rows that the workers read: With `sources`, no row travels from
#'   this session: each worker of the current future plan reads its sources
#'   itself, `reader(sources[[i]])` (say, `readRDS` or [utils::read.csv()] on
#'   file paths, or a function of the chunk number that queries a database),
#'   prepares the rows as `predict()` prepares `newdata` (columns matched by
#'   name, extra columns ignored, the same checks) and records, without
#'   drawing, every row's nearest node and distance and, for the few rows
#'   whose nearest nodes tie, which nodes tie. Only that comes back; this
#'   session then breaks the ties from its own random stream, source after
#'   source and row after row. The result is that of `predict()` on the rows
#'   of all sources in order, to the bit, and so is the state of the random
#'   stream afterwards, whatever the plan; rows with missing cells are mapped
#'   on their observed columns, as always. The rows of the result have no
#'   names. The workers need Quillane installed, and the map and `reader`
#'   travel to them; a reader that draws random numbers gets a stream of its
#'   own per source, and this session's stream is left as it was.
#'
#' @param object A map trained by [grow_map()].
#' @param newdata Data to map, in the form that [grow_map()] accepts (or a
#'   vector holding one row); missing values are allowed, and columns the
#'   map was not trained on are ignored. When omitted, the nearest
#'   nodes of the rows of the training data, found at the end of training,
#'   are returned (rows left out of training for missing values included).
#' @param ... Not used; any argument given here is an error, so that a
#'   misspelt `newdata` is not taken for an omitted one.
#' @param values `NULL` (the default), or a vector, matrix or data frame
#'   of numeric, logical or factor values paired with the training rows: see
#'   the section on values of the training rows.
#' @param threads Number of threads for the mapping: a whole number from 1
#'   to 1024; the default is the option `quillane.threads` when set,
#'   otherwise half the cores that this session may use, as
#'   [parallelly::availableCores()] counts them (at least one), and one
#'   thread for calls too small for more to pay (fewer than 5 million
#'   rows \eqn{\times}{x} nodes \eqn{\times}{x} columns). With
#'   `chunk_size`, the number of threads for each chunk, 1 by default. The
#'   result is the same for every number of threads.
#' @param chunk_size `NULL` (the default) to map all rows in this session,
#'   or a number of rows: the rows are then mapped in chunks of that many
#'   rows by the workers of the current [future][future::plan] plan, through
#'   [future.apply::future_lapply()] (the packages future and future.apply
#'   must be installed). See the section on mapping large data.
#' @param sources `NULL` (the default), or instead of `newdata` a vector or
#'   list of sources, such as file paths or chunk numbers: each is read by
#'   `reader` in a worker of the current future plan, and their rows are
#'   mapped in order (the packages future and future.apply must be
#'   installed). See the section on rows that the workers read.
#' @param reader With `sources`, a function that takes one source and
#'   returns its rows, in the form `newdata` takes; [readRDS()] by default.
#' @param neighbours For a supervised map, the number of nearest nodes
#'   whose response weights make a row's prediction, averaged with weights
#'   1 / d for d the row's distance to each (a row on a node takes that
#'   node's); a whole number from 1 to 1000, 5 by default, and 1 for the
#'   nearest node alone. On the ordered-maps benchmark (`Rscript
#'   bench/ordered_maps.R predict`: 17 data sets, 5 seeds) the 5 nearest
#'   give a held-out class accuracy a median 0.002 above 5-nearest
#'   neighbours' (the nearest node alone: 0.013 below) and an RMSE of a
#'   numeric response 1.004 times theirs (1.20 times); weighting by the
#'   nodes' training rows instead does worse. Without `newdata` the training
#'   rows' nodes give the response, as the map holds no copy of the rows.
#'   Nodes and distances do not depend on it. The nearest nodes are found
#'   in R, over blocks of rows, on one thread: for large data this takes
#'   far longer than the mapping itself, which `neighbours = 1` leaves alone.
#' @return A data frame with one row per row of `newdata` (or of the
#'   sources, in order): `node` (the row number of the nearest node in
#'   `object$weights`), `distance` (the root mean squared difference per
#'   column to it, in the scaled data space) and,
#'   for a supervised map, the prediction of each response column in the
#'   order given: a numeric column as a number; a class column as the class
#'   (a factor) followed by one score column per level, named after the
#'   column and the level (as `Species.setosa`). A name that clashes with
#'   `node` or `distance` is made unique. After [cluster_nodes()], `cluster`
#'   follows: the cluster of the nearest node. The rows carry the row names
#'   of `newdata` when these are unique and none is missing; otherwise they
#'   are unnamed. With `values`, its columns follow.
#' @examples
#' set.seed(2)
#' rows <- sample(nrow(iris), 100)
#' map <- grow_map(iris[rows, 1:4], epochs = 20)
#' head(predict(map, iris[-rows, 1:4]))
#'
#' fit <- grow_map(iris[rows, 1:3], y = iris[rows, 4], epochs = 20)
#' predicted <- predict(fit, iris[-rows, 1:3])
#' cor(predicted$y, iris[-rows, 4])
#'
#' # Classes: the class and its scores.
#' classes <- grow_map(iris[rows, 1:4], y = data.frame(Species = iris$Species[rows]),
#'                     epochs = 20)
#' predicted <- predict(classes, iris[-rows, 1:4])
#' head(predicted)
#' mean(predicted$Species == iris$Species[-rows])
#'
#' # A map grown from a formula takes data that still hold the response.
#' by_formula <- grow_map(Species ~ ., iris[rows, ], epochs = 20)
#' head(predict(by_formula, iris[-rows, ]), 3)
#'
#' # Missing values: a row is compared on its observed columns.
#' holes <- iris[-rows, 1:4]
#' holes[1, "Petal.Length"] <- NA
#' holes[2, ] <- NA
#' head(predict(classes, holes), 3)
#'
#' # Extra columns are ignored; a vector is one row.
#' predict(classes, iris[-rows, ][1:2, ])
#' predict(classes, c(Sepal.Length = 5, Sepal.Width = 3.4, Petal.Length = 1.5,
#'                    Petal.Width = 0.2))
#'
#' # A property of the training rows, carried through the nodes.
#' nearby <- predict(map, iris[-rows, 1:4], values = iris$Species[rows])
#' mean(nearby$values == iris$Species[-rows])
#'
#' # Train on a sample, map everything, here on two threads.
#' set.seed(3)
#' big <- iris[sample(nrow(iris), 5000, replace = TRUE), 1:4] +
#'   rnorm(20000, sd = 0.1)
#' map <- grow_map(big[sample(nrow(big), 500), ], epochs = 10, threads = 2)
#' mapped <- predict(map, big, threads = 2)
#' table(mapped$node)[1:5]
#'
#' # The same result in chunks, across the workers of a future plan.
#' if (requireNamespace("future.apply", quietly = TRUE)) {
#'   oplan <- future::plan(future::sequential)  # or future::multisession
#'   set.seed(4)
#'   a <- predict(map, big, chunk_size = 2000)
#'   set.seed(4)
#'   b <- predict(map, big)
#'   stopifnot(identical(a, b))
#'
#'   # The workers read the rows themselves, here from two files.
#'   files <- c(tempfile(fileext = ".rds"), tempfile(fileext = ".rds"))
#'   saveRDS(big[1:2000, ], files[1])
#'   saveRDS(big[2001:5000, ], files[2])
#'   set.seed(4)
#'   d <- predict(map, sources = files)
#'   stopifnot(identical(d$node, b$node), identical(d$distance, b$distance))
#'   unlink(files)
#'   future::plan(oplan)
#' }
#' @export
predict.quillane_map <- function(object, newdata, ..., values = NULL,
                                 threads = default_threads(), chunk_size = NULL,
                                 sources = NULL, reader = readRDS, neighbours = 5) {
  check_no_dots("predict", c("object", "newdata", "values", "threads", "chunk_size", "sources",
                             "reader", "neighbours"), ...)
  check_map(object)
  check_number(neighbours, "neighbours", 1, 1000, whole = TRUE)
  chunk_size <- check_chunk_size(chunk_size)
  if (!is.null(sources)) check_sources(sources, reader, !missing(newdata), chunk_size)
  by_default <- missing(threads)
  # A chunk or a source is one future's work: one thread each, unless told
  # otherwise, as the plan's workers share the machines.
  threads <- if ((!is.null(chunk_size) || !is.null(sources)) && by_default) 1L
             else check_threads(threads, by_default = by_default)
  node_values <- if (!is.null(values)) node_means(object, values)
  near <- NULL
  if (!is.null(sources)) {
    mapped <- map_sources(object, sources, reader, threads, neighbours)
    near <- attr(mapped, "near")
    attr(mapped, "near") <- NULL
  } else if (missing(newdata)) {
    mapped <- object$mapping
  } else {
    rows <- prepare_rows(object, newdata, allow_empty = TRUE)
    if (is.null(chunk_size)) {
      threads <- threads_for_call(threads, by_default, nrow(rows$data), object)
    }
    row_names <- usable_row_names(newdata)
    mapped <- if (nrow(rows$data) == 0L) {
      list(node = integer(), distance = double())
    } else if (is.null(chunk_size)) {
      run_map(rows$data, object, threads = threads, profile = rows$profile)
    } else {
      map_in_chunks(rows$data, object, chunk_size, threads)
    }
    mapped <- data.frame(node = mapped$node, distance = mapped$distance)
    if (!is.null(row_names) && nrow(mapped) > 0L) rownames(mapped) <- row_names
  }
  if (!is.null(object$response_weights)) {
    if (neighbours > 1 && is.null(sources) && !missing(newdata) && nrow(mapped) > 0L) {
      near <- nearest_nodes_response(object, rows$data, neighbours)
    }
    mapped <- add_columns(mapped, response_predictions(object, mapped$node, near))
  }
  if (!is.null(object$clusters)) {
    mapped[[make.unique(c(names(mapped), "cluster"))[ncol(mapped) + 1L]]] <-
      object$clusters[mapped$node]
  }
  if (!is.null(node_values)) {
    mapped <- add_columns(mapped, lapply(node_values, `[`, mapped$node))
  }
  mapped
}

# `mapped` with the columns of the list `columns` added after its own, their
# names made unique against those before them.
add_columns <- function(mapped, columns) {
  out_names <- make.unique(c(names(mapped), names(columns)))
  columns <- as.data.frame(columns, row.names = rownames(mapped), optional = TRUE)
  mapped <- cbind(mapped, columns)
  names(mapped) <- out_names
  mapped
}
