# The front end's .Call entry points: a settings list whose fields are all
# required, each with one type and length. A fault in it is an internal error
# that names the field, raised before any work (and any draw) is done.

call_train <- function(settings, x = iris_x, y = NULL) {
  .Call(Quillane:::C_quillane_train, settings, x, y)
}

good_settings <- function() {
  c(list(epochs = 2L, learning_rate = 0.5, rate_decay = 0.5, radius = 2,
         distribution_factor = 0.5, growth_threshold = 1, capacity = 100L,
         growth_cap = 94L, topology = "hexagonal", report = "silent", progress_function = NULL,
         allow_missing = FALSE,
         start_grid = hex_patch, start_weights = iris_x[1:4, ],
         start_response_weights = NULL, center = NULL, scale = NULL, threads = 1L,
         min_nodes_to_split = NULL, lookahead = 0L, min_nodes_to_look_ahead = NA_integer_,
         smoothing_start = 0, owned_slices = FALSE, min_nodes_per_owner = NA_integer_),
    # The by-pointer entry points follow the library's own rules.
    library_rules)
}

# A run that grows for some epochs and then smooths with up to three rings.
growing_settings <- function() {
  s <- good_settings()
  s$epochs <- 12L
  s$radius <- 3
  s$growth_threshold <- 2
  s$capacity <- 400L
  s$growth_cap <- 394L
  s
}

test_that("a complete settings list trains and returns the live nodes", {
  set.seed(1)
  run <- call_train(good_settings())
  expect_named(run, c("weights", "response_weights", "grid", "hits", "node_error",
                      "progress", "mapping", "split_searches"))
  n <- nrow(run$grid)
  expect_identical(dim(run$weights), c(n, 4L))
  expect_length(run$hits, n)
  expect_null(run$response_weights)
  expect_identical(dim(run$progress), c(2L, 5L))
  expect_length(run$mapping$node, nrow(iris_x))
})

test_that("every fault in the settings names the field", {
  with_field <- function(name, value) {
    s <- good_settings()
    s[name] <- list(value)
    s
  }
  without <- function(name) good_settings()[setdiff(names(good_settings()), name)]
  cases <- list(
    list(without("radius"), "has no field `radius`"),
    list(c(good_settings(), list(workers = 2L)), "unknown field `workers`"),
    list(with_field("threads", 0L), "field `threads` must be 1 or more"),
    list(with_field("min_nodes_to_split", 0L), "field `min_nodes_to_split` must be NULL or 1"),
    list(with_field("epochs", 2), "field `epochs` of the training settings must be of type integer"),
    list(with_field("capacity", c(10L, 20L)), "field `capacity` .* must have length 1, not 2"),
    list(with_field("allow_missing", NA), "field `allow_missing` .* must be TRUE or FALSE"),
    list(with_field("report", "chatty"), "field `report` must be \"silent\", \"dots\""),
    list(with_field("growth_cap", 95L), "field `growth_cap` must lie from the start map's 4"),
    list(with_field("growth_cap", 3L), "field `growth_cap` must lie from the start map's 4"),
    list(with_field("topology", "square"), "field `topology` must be \"hexagonal\" or"),
    list(with_field("prune", "never"), "field `prune` must be \"connected\", \"border\" or \"unwon\""),
    list(with_field("smoothing_start", -1), "field `smoothing_start` must lie from 0 to 1000"),
    list(with_field("fill_bays", NA), "field `fill_bays` .* must be TRUE or FALSE"),
    list(with_field("final_radius", -1), "field `final_radius` must lie from 0 to 1000"),
    list(with_field("supervision_weight", NaN), "field `supervision_weight` must lie from 0"),
    list(with_field("start_weights", iris_x[1:4, 1:2]), "start map does not fit"),
    list(c(good_settings()[-1], list(epochs = 2L, epochs = 3L)), "field `epochs` 2 times"))
  for (case in cases) {
    set.seed(3)
    expect_error(call_train(case[[1]]), paste0("internal error in Quillane: .*", case[[2]]))
    # Nothing was drawn before the error.
    after <- runif(1)
    set.seed(3)
    expect_identical(after, runif(1))
  }
  expect_error(.Call(Quillane:::C_quillane_map,
                     list(weights = iris_x[1:3, ], allow_missing = FALSE, extra = 1), iris_x),
               "unknown field `extra`")
})

test_that("supervised errors come back on the plain scale", {
  s <- good_settings()
  s$start_response_weights <- matrix(iris$Petal.Width[1:4])
  y <- matrix(iris$Petal.Width)
  set.seed(5)
  supervised <- call_train(s, y = y)
  set.seed(5)
  plain <- call_train(good_settings())
  # The nodes are chosen on x alone, so both runs grow the same map; only the
  # reported errors could differ by the supervised distance factor.
  expect_identical(supervised$grid, plain$grid)
  expect_identical(supervised$node_error, plain$node_error)
  expect_identical(supervised$progress, plain$progress)
})

test_that("the front end's entry trains as the by-pointer one does, to the bit", {
  # Growing epochs, then smoothing epochs with up to three rings, where this
  # entry moves each node once per path in a row and polls only now and then.
  s <- growing_settings()
  args <- train_args(data = iris_x, topology = 1L, positions = hex_patch,
                     start_weights = iris_x[1:4, ], max_nodes = 400L, epochs = 12L,
                     learn_rate = 0.5, rate_decay = 0.5, distrib_factor = 0.5,
                     grow_threshold = 2, radius = 3, phase = 1L)
  set.seed(11)
  front <- call_train(s)
  front_next <- runif(1)
  set.seed(11)
  by_pointer <- native_train(args)
  expect_identical(runif(1), front_next)
  n <- by_pointer$n_nodes
  expect_gt(n, 4L)
  expect_identical(front$weights, live_weights(by_pointer))
  expect_identical(front$grid, live_weights(by_pointer, "node_pos"))
  expect_identical(front$hits, by_pointer$hits[seq_len(n)])
  expect_identical(front$node_error, by_pointer$node_error[seq_len(n)])
  expect_identical(front$progress, progress_matrix(by_pointer))
  expect_true(any(front$progress[, 2] == 2))
})

test_that("supervised, the front end's entry under the library's rules trains as the by-pointer one", {
  s <- growing_settings()
  y <- cbind(iris$Petal.Width, as.double(iris$Species == "setosa"))
  s$start_response_weights <- y[1:4, ]
  # The front end reports errors on the plain scale, the by-pointer entry
  # on the supervised one: its thresholds and errors are a quarter.
  args <- train_xy_args(data = iris_x, y = y, y_start = y[1:4, ], topology = 1L,
                        positions = hex_patch, start_weights = iris_x[1:4, ],
                        max_nodes = 400L, epochs = 12L, learn_rate = 0.5, rate_decay = 0.5,
                        distrib_factor = 0.5, grow_threshold = 2 * 0.25, radius = 3,
                        phase = 1L)
  set.seed(12)
  front <- call_train(s, y = y)
  set.seed(12)
  by_pointer <- native_train_xy(args)
  n <- by_pointer$n_nodes
  expect_gt(n, 4L)
  expect_identical(front$weights, live_weights(by_pointer))
  expect_identical(front$response_weights, live_weights(by_pointer, "y_weights"))
  expect_identical(front$grid, live_weights(by_pointer, "node_pos"))
  expect_identical(front$hits, by_pointer$hits[seq_len(n)])
  expect_identical(front$node_error, by_pointer$node_error[seq_len(n)] / 0.25)
})

test_that("a time limit still stops a long run at a poll, and R's stream moves on", {
  s <- good_settings()
  s$epochs <- 100000L
  s$growth_threshold <- 1e300
  s$report <- "dots"
  set.seed(21)
  first_draws <- runif(5)
  set.seed(21)
  seed_before <- get(".Random.seed", envir = globalenv())
  out <- local({
    on.exit(setTimeLimit(), add = TRUE)
    console_and_error({
      setTimeLimit(elapsed = 0.2, transient = TRUE)
      call_train(s)
    })
  })
  expect_match(out$error, "elapsed time limit")
  expect_lt(nchar(gsub("[^.]", "", out$console)), s$epochs)
  expect_false(identical(get(".Random.seed", envir = globalenv()), seed_before))
  expect_false(any(runif(5) %in% first_draws))
})
