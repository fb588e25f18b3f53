#' Plot a trained map
#'
#' Draws the map as hexagonal or square cells at the nodes' grid positions,
#' filled by one property of the nodes, with a colour scale beside it; or the
#' course of training.
#'
#' The types:
#' \describe{
#'   \item{`"hits"`}{samples won by each node in the last epoch;}
#'   \item{`"error"`}{mean error of each node in the last epoch;}
#'   \item{`"component"`}{the weight of one data column (`column`), on the
#'     data's own scale;}
#'   \item{`"response"`}{the response weight of one response column
#'     (`column`) of a supervised map;}
#'   \item{`"umatrix"`}{each node's mean distance to its grid neighbours, in
#'     the scaled data space: high values mark borders between clusters;}
#'   \item{`"progress"`}{node count (left axis) and root-mean-square distance
#'     per column (right axis) by epoch, with the start of the smoothing phase
#'     marked.}
#' }
#'
#' @param x A map trained by [grow_map()].
#' @param type What to draw, one of the types below.
#' @param column For `"component"` and `"response"`: the column, by name or
#'   number. The first column by default.
#' @param palette A function that returns `n` colours, from low to high
#'   values.
#' @param main Title; a description of the type by default.
#' @param ... Further graphical parameters passed to [graphics::plot.window()]
#'   (maps) or [graphics::plot()] (progress).
#' @return The values drawn (one per node, or the progress data frame),
#'   invisibly.
#' @examples
#' set.seed(1)
#' map <- grow_map(iris[, 1:4], y = iris[, 4], epochs = 20)
#' plot(map)
#' plot(map, type = "component", column = "Petal.Length")
#' plot(map, type = "umatrix")
#' plot(map, type = "response")
#' plot(map, type = "progress")
#' @export
plot.quillane_map <- function(x, type = c("hits", "error", "component", "response",
                                          "umatrix", "progress"),
                              column = 1, palette = default_palette, main = NULL, ...) {
  check_map(x, "x")
  type <- check_choice(type, "type", c("hits", "error", "component", "response",
                                       "umatrix", "progress"))
  if (!is.function(palette)) {
    stop_arg("`palette` must be a function that returns n colours; got ",
             describe_value(palette), ".")
  }
  if (type == "progress") return(invisible(plot_progress(x, main, ...)))
  if (type == "response" && is.null(x$response_weights)) {
    stop_arg("`type` \"response\" needs a supervised map; this one was ",
             "trained without a response.")
  }
  plane <- switch(type, component = x$weights, response = x$response_weights)
  if (!is.null(plane)) {
    picked <- pick_column(plane, column, if (type == "component") "data" else "response")
  }
  values <- switch(type,
    hits = x$hits,
    error = x$node_error,
    component = ,
    response = plane[, picked],
    umatrix = umatrix(x))
  if (is.null(main)) {
    main <- switch(type,
      hits = "Hits in the last epoch",
      error = "Mean node error",
      component = paste("Component:", colnames(plane)[picked]),
      response = paste("Response:", colnames(plane)[picked]),
      umatrix = "Mean distance to neighbours")
  }
  draw_cells(x$grid, x$topology, unname(values), palette, main, ...)
  invisible(unname(values))
}

default_palette <- function(n) grDevices::hcl.colors(n, "viridis")

pick_column <- function(weights, column, what) {
  names <- colnames(weights)
  ok <- length(column) == 1L && !is.na(column) &&
    ((is.character(column) && column %in% names) ||
       (is.numeric(column) && column == round(column) && column >= 1 &&
          column <= length(names)))
  if (!ok) {
    stop_arg("`column` must name one ", what, " column (", paste(names, collapse = ", "),
             ") or give its number, 1 to ", length(names), "; got ",
             describe_value(column), ".")
  }
  if (is.character(column)) match(column, names) else as.integer(column)
}

# Mean distance of every node to its grid neighbours (root mean squared
# difference per column, in the scaled data space); NA for a node without
# neighbours.
umatrix <- function(map) {
  adjacent <- grid_adjacency(map$grid, map$topology)
  w <- map$scaled_weights
  vapply(seq_len(nrow(w)), function(i) {
    nb <- which(adjacent[i, ])
    if (length(nb) == 0L) return(NA_real_)
    mean(sqrt(colMeans((t(w[nb, , drop = FALSE]) - w[i, ])^2)))
  }, numeric(1))
}

# Outline of one cell around (0, 0). Hexagons of width 1 and height 1 tile the
# hexagonal grid, whose rows are 0.75 apart and shifted by half a step.
cell_shape <- function(topology) {
  if (topology == "hexagonal") {
    cbind(c(0, 0.5, 0.5, 0, -0.5, -0.5), c(0.5, 0.25, -0.25, -0.5, -0.25, 0.25))
  } else {
    cbind(c(-0.5, 0.5, 0.5, -0.5), c(-0.5, -0.5, 0.5, 0.5))
  }
}

draw_cells <- function(grid, topology, values, palette, main, ...) {
  n_colours <- 64L
  colours <- palette(n_colours)
  finite <- values[is.finite(values)]
  limits <- if (length(finite) > 0) range(finite) else c(0, 1)
  if (limits[1] == limits[2]) limits <- limits + c(-0.5, 0.5)
  index <- floor((values - limits[1]) / (limits[2] - limits[1]) * n_colours) + 1
  index <- pmin(pmax(index, 1), n_colours)
  fill <- ifelse(is.finite(values), colours[index], "grey85")

  span_x <- range(grid[, 1]) + c(-0.5, 0.5)
  span_y <- range(grid[, 2]) + c(-0.5, 0.5)
  width <- diff(span_x)
  bar_gap <- max(0.3, 0.04 * width)
  bar_width <- max(0.4, 0.06 * width)
  label_room <- max(1.5, 0.2 * width)
  graphics::plot.new()
  graphics::plot.window(xlim = c(span_x[1], span_x[2] + bar_gap + bar_width + label_room),
                        ylim = span_y, asp = 1, ...)
  graphics::title(main = main)

  shape <- cell_shape(topology)
  px <- as.vector(rbind(outer(shape[, 1], grid[, 1], "+"), NA))
  py <- as.vector(rbind(outer(shape[, 2], grid[, 2], "+"), NA))
  graphics::polygon(px, py, col = fill, border = "grey40")

  # Colour scale.
  bar_left <- span_x[2] + bar_gap
  steps <- seq(span_y[1], span_y[2], length.out = n_colours + 1L)
  graphics::rect(bar_left, steps[-length(steps)], bar_left + bar_width, steps[-1],
                 col = colours, border = NA)
  graphics::rect(bar_left, span_y[1], bar_left + bar_width, span_y[2], border = "grey40")
  ticks <- pretty(limits)
  ticks <- ticks[ticks >= limits[1] & ticks <= limits[2]]
  tick_y <- span_y[1] + (ticks - limits[1]) / diff(limits) * diff(span_y)
  graphics::segments(bar_left + bar_width, tick_y, bar_left + bar_width * 1.3, tick_y)
  graphics::text(bar_left + bar_width * 1.3, tick_y, format(ticks), pos = 4, cex = 0.8)
}

plot_progress <- function(map, main, ...) {
  progress <- map$progress
  if (is.null(main)) main <- "Training progress"
  old <- graphics::par(mar = c(4.5, 4.5, 3, 4.5))
  on.exit(graphics::par(old))
  graphics::plot(progress$epoch, progress$nodes, type = "o", pch = 16, cex = 0.7,
                 xlab = "Epoch", ylab = "Nodes", main = main, ...)
  if (!is.na(map$smoothing_from)) {
    graphics::abline(v = map$smoothing_from - 0.5, lty = 3, col = "grey40")
    graphics::mtext("smoothing", side = 3, at = map$smoothing_from - 0.5, adj = -0.05,
                    line = 0.1, cex = 0.8, col = "grey40")
  }
  graphics::par(new = TRUE)
  graphics::plot(progress$epoch, progress$rms_distance, type = "o", pch = 1,
                 cex = 0.7, lty = 2, col = "firebrick", axes = FALSE, xlab = "",
                 ylab = "")
  graphics::axis(4, col.axis = "firebrick")
  graphics::mtext("RMS distance per column", side = 4, line = 3, col = "firebrick")
  graphics::legend("topright", legend = c("nodes", "RMS distance"), lty = c(1, 2),
                   pch = c(16, 1), col = c("black", "firebrick"), bty = "n", cex = 0.8)
  progress
}
