#' Train a self-organising map with a growing grid
#'
#' Trains a map whose hexagonal or rectangular node grid grows at its border
#' where error accumulates. Training starts from four nodes whose weights are
#' rows drawn from the data. In the growing phase a node whose accumulated
#' error passes the growth threshold either passes error on to its neighbours
#' (when all its grid positions are taken) or gets new nodes at its free grid
#' positions, and nodes that win no sample in an epoch are removed. A smoothing
#' phase with a fixed node set and a falling radius and learning rate follows;
#' the switch comes when the node count has not grown over four epochs, and at
#' half of the epochs at the latest.
#'
#' With `y`, training is supervised: every node also carries response weights,
#' which move with the data weights towards the sample's response row. The
#' nodes are chosen on `x` alone, so the grid grows exactly as it does without
#' `y`, and [predict.quillane_map()] gives the response of a new row as the
#' response weights of its nearest node.
#'
#' Runs are reproducible: the starting rows and every random draw of the
#' library come from R's generator, so [set.seed()] fixes the whole run.
#'
#' With `threads` above 1, the search for each sample's nearest node is split
#' over the threads once the map is large enough for the other threads to
#' take 2,000 of its nodes or more (from 4,000 nodes on two threads, from
#' about 2,300 on eight): for smaller maps, waking the threads for every
#' sample costs more than they save, and training runs on one thread. The
#' mapping of the training rows and the quality measures at the end use all
#' the threads. The map is the same, to the last bit, for every number of
#' threads.
#'
#' @section Distances and errors: All distances are measured in the scaled
#'   data space (see `scale`) as the root mean squared difference per column
#'   between a row and a node. A node's error is the mean of this distance
#'   over the samples it won in the last epoch.
#'
#' @section Ties: A sample's winning node is found by scanning the nodes in
#'   order while keeping a reference distance. A node more than 0.01\% nearer
#'   than the reference takes over outright; nodes whose distances lie within
#'   0.01\% of each other tie, and ties are broken by draws from R's random
#'   stream: the later of two tied nodes takes over, the \eqn{k}-th tie since
#'   the last strict improvement takes over with probability \eqn{1/k}, and
#'   the band follows the last tied node (each tied node, whether it takes
#'   over or not, moves the reference to its own distance). Exactly equal
#'   distances are common with repeated rows or symmetric data.
#'   [predict.quillane_map()] breaks ties in the same way, so [set.seed()]
#'   makes its results reproducible as well.
#'
#' @param x Training data: a numeric matrix, a data frame of numeric columns,
#'   or a numeric vector (one column). At least two rows; no missing or
#'   infinite values, and none above 1e100 in magnitude once scaled (see
#'   `scale`), so that distances cannot overflow. Column names, where given,
#'   are how [predict.quillane_map()] finds the columns in new data; repeated
#'   names are made unique with [make.unique()]. Columns with a class are
#'   read by value through [as.double()]: a bit64 `integer64` column gives its
#'   integers (rounded, with a warning, beyond \eqn{2^{53}}{2^53}). Dates and
#'   times are refused (convert them with [as.numeric()] if their numeric
#'   value is meant), and so is a `"dist"` object: give the data themselves.
#' @param y Optional response for supervised training: a numeric vector,
#'   matrix or data frame with one row per row of `x`, without missing or
#'   infinite values and none above 1e100 in magnitude. `NULL` (the default)
#'   trains without a response.
#' @param spread_factor Controls how far the map grows, strictly between 0 and
#'   1: larger values give more nodes. A node grows the map once its
#'   accumulated error passes the growth threshold, which is
#'   \eqn{-D \ln(SF)}{-D ln(SF)} for \eqn{D} data columns.
#' @param topology `"hexagonal"` (six neighbours per node) or `"rectangular"`
#'   (four neighbours per node).
#' @param epochs Number of passes over the data; each epoch draws as many
#'   rows, at random with replacement, as the data have. The growing phase
#'   takes at most the first half of the epochs. A whole number from 1 on;
#'   the samples of the whole run, `epochs` times the rows, must number less
#'   than \eqn{2^{31}}{2^31}.
#' @param learning_rate Learning rate at the start of each growing epoch and
#'   after each growth, above 0 and at most 1. The smoothing phase uses its
#'   own rate, falling from 0.05 to 0.01.
#' @param rate_decay Factor, above 0 and at most 1, by which the growing-phase
#'   learning rate falls from sample to sample, together with the factor
#'   \eqn{1 - 3.8/n} for a map of \eqn{n} nodes. That factor is negative for
#'   three nodes or fewer, which is why a map starts with four.
#' @param radius Neighbourhood radius, in grid steps, of the growing phase;
#'   in the smoothing phase it falls linearly over the run. The nodes \eqn{k}
#'   rings away from the winner move by the factor
#'   \eqn{(\lfloor r \rfloor - k + 1)/(r + 1)}{(floor(r) - k + 1)/(r + 1)} of
#'   the winner's step, once for every path to them through the rings (a node
#'   touching two nodes of the ring inside it moves twice), so from a radius
#'   of about 5 on, the outer nodes move further per sample than the winner.
#'   Keep it at 3 or less; it can be from 0 to 1000. A whole number lets a
#'   surrounded node pass its error on to its neighbours; with a fractional
#'   radius a node over the threshold always tries to grow.
#' @param distribution_factor Error distribution factor, from 0 to 1: when a
#'   surrounded node passes its error on, its neighbours' errors are
#'   multiplied by `1 + distribution_factor` (and its own is halved).
#' @param max_nodes Node capacity. `NULL` (the default) lets the map grow as
#'   far as the data allow: the capacity is seven nodes per data row, which
#'   the map can never exhaust, but at most 50000 and within the bound below
#'   for very wide data. A number sets a limit: a whole number of at least 10
#'   and at most 1e7, and small enough that the widest node matrix (one row
#'   per node, one column per data or response column) holds fewer than
#'   \eqn{2^{31}}{2^31} values. When the map needs to grow beyond the limit,
#'   training stops with the error "Number of nodes exceeded maximum
#'   capacity. Consider adjusting max gridsize or reducing Spreading Factor."
#'   Growth is refused once fewer than six places are free, because a single
#'   growth can add six nodes.
#' @param scale Centre each column on its mean and divide it by its standard
#'   deviation before training (constant columns are only centred). The
#'   centre and scale are kept and applied to new data. The response is never
#'   scaled.
#' @param verbose Print one dot per epoch while training.
#' @param threads Number of threads for training and for mapping the
#'   training rows at its end: a whole number from 1 to 1024. The default is
#'   the option `quillane.threads` when set, otherwise half the cores of the
#'   machine (at least one). The result is the same, to the last bit, for
#'   every number of threads. Training splits the search for each sample's
#'   nearest node over the threads only for large maps, where that pays
#'   (see Details); the mapping at the end always uses them.
#'
#' @return An object of class `"quillane_map"`, a list with
#' \describe{
#'   \item{`weights`}{node weights on the data's own scale, one row per node,
#'     one column per data column;}
#'   \item{`scaled_weights`}{the same on the scale that training used;}
#'   \item{`response_weights`}{for a supervised map, the response weights
#'     of every node on the response's own scale, else `NULL`;}
#'   \item{`grid`}{grid coordinates of the nodes (columns `x`, `y`); grid
#'     neighbours are one step apart along a row, and on the hexagonal grid
#'     half a step aside and 0.75 up or down;}
#'   \item{`hits`}{samples won by each node in the last epoch;}
#'   \item{`node_error`}{mean error of each node over the samples it won in
#'     the last epoch (0 for a node without hits);}
#'   \item{`progress`}{a data frame with one row per epoch: `epoch`, `phase`
#'     (1 growing, 2 smoothing), `error` (the square root of the sum over the
#'     epoch's samples of the squared distance per column, divided by the
#'     number of rows), `nodes` (node count at the end of the epoch, before
#'     nodes without hits are removed), `growth_events` (samples that grew
#'     the map) and `rms_distance` (the root mean square of the samples'
#'     distances, `error` times the square root of the number of rows);}
#'   \item{`smoothing_from`}{first epoch of the smoothing phase, `NA` if
#'     there was none;}
#'   \item{`mapping`}{a data frame with the nearest node and its distance for
#'     every training row;}
#'   \item{`quality`}{quantization and topographic error on the training data
#'     (see [summary.quillane_map()]);}
#'   \item{`scaling`}{the `center` and `scale` applied to the data, or `NULL`;}
#'   \item{`topology`, `parameters`, `call`}{the grid type, the parameters
#'     used (with the growth threshold and the capacity) and the call, in
#'     which values passed as such rather than by name (as [do.call()] passes
#'     them) are replaced by a short description like `<150 x 4 matrix>`, so
#'     that the map holds no copy of the data;}
#'   \item{`format_version`}{the layout version of the object. The methods
#'     check a map before they use it and refuse one whose fields do not fit
#'     together or whose layout this version of Quillane does not know.}
#' }
#'
#' @seealso [predict.quillane_map()], [summary.quillane_map()],
#'   [plot.quillane_map()]
#' @examples
#' set.seed(1)
#' map <- grow_map(iris[, 1:4], epochs = 20)
#' map
#' summary(map)
#' head(predict(map, iris[, 1:4]))
#'
#' # Supervised: petal width from the other three measurements.
#' set.seed(1)
#' fit <- grow_map(iris[, 1:3], y = iris$Petal.Width, epochs = 20)
#' head(predict(fit, iris[, 1:3]))
#' @export
grow_map <- function(x, y = NULL, spread_factor = 0.5,
                     topology = c("hexagonal", "rectangular"), epochs = 40,
                     learning_rate = 0.5, rate_decay = 0.5, radius = 2,
                     distribution_factor = 0.5, max_nodes = NULL, scale = TRUE,
                     verbose = FALSE, threads = default_threads()) {
  call <- match.call()
  threads <- check_threads(threads, by_default = missing(threads))
  prepared <- prepare_data(x)
  data <- prepared$data
  response <- prepare_response(y, nrow(data))
  topology <- check_choice(topology, "topology", c("hexagonal", "rectangular"))
  params <- check_parameters(spread_factor, epochs, learning_rate, rate_decay,
                             radius, distribution_factor, max_nodes, nrow(data),
                             node_matrix_width(data, response))
  params$topology <- topology
  scale <- check_flag(scale, "scale")
  verbose <- check_flag(verbose, "verbose")

  scaling <- if (scale) column_scaling(data) else NULL
  check_magnitude(data, "x", scaling)
  params$growth_threshold <- -ncol(data) * log(params$spread_factor)
  capacity <- params$max_nodes %||%
    default_capacity(nrow(data), node_matrix_width(data, response))
  params$capacity <- capacity

  start <- start_map(data, response, topology, scaling)
  run <- run_trainer(data, response, start, params, capacity, verbose, scaling, threads)

  data_names <- colnames(data)
  scaled_weights <- run$weights
  colnames(scaled_weights) <- data_names
  weights <- unapply_scaling(scaled_weights, scaling)
  grid <- run$grid
  colnames(grid) <- c("x", "y")
  response_weights <- NULL
  if (!is.null(response)) {
    response_weights <- run$y_weights
    colnames(response_weights) <- colnames(response)
  }

  map <- structure(list(
    weights = weights,
    scaled_weights = scaled_weights,
    response_weights = response_weights,
    grid = grid,
    hits = run$hits,
    node_error = run$node_error,
    progress = progress_frame(run$progress, nrow(data)),
    smoothing_from = NA_integer_,
    mapping = NULL,
    quality = NULL,
    scaling = scaling,
    topology = topology,
    parameters = params[c("spread_factor", "growth_threshold", "epochs",
                          "learning_rate", "rate_decay", "radius",
                          "distribution_factor", "max_nodes", "capacity")],
    data_names = data_names,
    named_columns = prepared$named,
    n_rows = nrow(data),
    call = call_without_data(call),
    format_version = map_format_version), class = "quillane_map")
  smoothing <- which(map$progress$phase != 1)
  if (length(smoothing) > 0) map$smoothing_from <- min(smoothing)

  map$mapping <- data.frame(node = run$mapping$node, distance = run$mapping$distance)
  map$quality <- run$mapping$quality
  map
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# Checks the numeric parameters of grow_map() and returns them as a list.
# `width` is the widest node matrix (see node_matrix_width()).
check_parameters <- function(spread_factor, epochs, learning_rate, rate_decay,
                             radius, distribution_factor, max_nodes, n_rows, width) {
  check_number(spread_factor, "spread_factor", 0, 1, lower_open = TRUE,
               upper_open = TRUE)
  # The library counts all samples of a run, and R the progress matrix of five
  # columns, in 32-bit integers.
  max_epochs <- floor(.Machine$integer.max / max(n_rows, 5L))
  check_number(epochs, "epochs", 1, max_epochs, whole = TRUE)
  check_number(learning_rate, "learning_rate", 0, 1, lower_open = TRUE)
  check_number(rate_decay, "rate_decay", 0, 1, lower_open = TRUE)
  check_number(radius, "radius", 0, Inf)
  if (radius > largest_radius) {
    stop_arg("`radius` must be at most ", largest_radius, "; got ", describe_value(radius), ".")
  }
  check_number(distribution_factor, "distribution_factor", 0, 1)
  if (!is.null(max_nodes)) {
    check_number(max_nodes, "max_nodes", nrow(start_grid("hexagonal")) + 6,
                 largest_capacity(width), whole = TRUE)
    max_nodes <- as.integer(max_nodes)
  }
  list(spread_factor = as.double(spread_factor), epochs = as.integer(epochs),
       learning_rate = as.double(learning_rate), rate_decay = as.double(rate_decay),
       radius = as.double(radius), distribution_factor = as.double(distribution_factor),
       max_nodes = max_nodes)
}

# Every sample builds one ring of neighbours per whole grid step of the
# radius; a thousand rings reach across any map that trains in reasonable
# time, and the ring count stays a small integer.
largest_radius <- 1000

# Columns of the widest node matrix: the weights, the response weights or the
# two grid coordinates.
node_matrix_width <- function(data, response) {
  max(ncol(data), if (is.null(response)) 0L else ncol(response), 2L)
}

# Largest node capacity: the library indexes node matrices of `width` columns
# with 32-bit integers, and R passes no longer vectors to it.
largest_capacity <- function(width) {
  min(1e7, floor(.Machine$integer.max / width))
}

# Capacity that the map cannot exhaust: an epoch starts with at most as many
# nodes as rows (nodes without hits are removed at each growing epoch's end)
# or the four starting nodes, each of its samples adds at most six nodes, and
# growth needs six free places. Bounded so that large data do not allocate
# huge node matrices.
default_capacity <- function(n_rows, width) {
  as.integer(min(max(nrow(start_grid("hexagonal")), n_rows) + 6 * n_rows, 50000,
                 largest_capacity(width)))
}

# Column centres and scales, computed in the library in plain double
# arithmetic so that they have the same bits on every platform; a constant
# column keeps scale 1.
column_scaling <- function(data) {
  scaling <- .Call(C_quillane_column_scaling, as_double_matrix(data))
  names(scaling$center) <- names(scaling$scale) <- colnames(data)
  scaling
}

# Scales a few rows (the starting weights) as the library scales the data.
apply_scaling <- function(data, scaling) {
  if (is.null(scaling)) return(data)
  sweep(sweep(data, 2L, scaling$center, "-"), 2L, scaling$scale, "/")
}

unapply_scaling <- function(data, scaling) {
  if (is.null(scaling)) return(data)
  sweep(sweep(data, 2L, scaling$scale, "*"), 2L, scaling$center, "+")
}

# The library's progress matrix as a data frame.
progress_frame <- function(progress, n_rows) {
  error <- progress[, 3]
  data.frame(epoch = as.integer(progress[, 1]),
             phase = as.integer(progress[, 2]),
             error = error,
             nodes = as.integer(progress[, 4]),
             growth_events = as.integer(progress[, 5]),
             rms_distance = error * sqrt(n_rows))
}
