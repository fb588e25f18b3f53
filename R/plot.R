#' Plot a trained map
#'
#' Draws the map as cells at the nodes' grid positions: regular hexagons (or
#' squares on the rectangular grid) that touch their grid neighbours, so that
#' the gaps of a map in several islands (trained with `prune = "unwon"`)
#' show as gaps. A cell is filled by one
#' property of its node with a titled colour scale beside the map, or holds
#' the node's weights or its training rows; or the course of training is
#' drawn.
#'
#' The types:
#' \describe{
#'   \item{`"counts"`}{rows per node: the training rows whose nearest node
#'     it is at the end of training (or the rows of `newdata`);}
#'   \item{`"hits"`}{samples won by each node in the last epoch of training,
#'     whose rows were random draws (with replacement) from the training
#'     data; it differs from `"counts"`, and a node with training rows can
#'     have no hits;}
#'   \item{`"error"`}{mean distance of each node's rows (the training rows,
#'     or those of `newdata`) to it; cells without rows are grey;}
#'   \item{`"component"`}{the weight of one data column (`column`), on the
#'     data's own scale;}
#'   \item{`"response"`}{the response weight of one response column
#'     (`column`) of a supervised map; for a class column (a factor `y`),
#'     each node's class, with a legend;}
#'   \item{`"umatrix"`}{each node's mean distance to its grid neighbours, in
#'     the scaled data space: high values mark borders between clusters;
#'     nodes without neighbours (on a map of islands, see `prune` in
#'     [grow_map()]) are grey;}
#'   \item{`"property"`}{any values given per node in `property`: numbers on
#'     a colour scale, or a factor (or character or logical vector) with a
#'     colour per level; missing values are grey;}
#'   \item{`"mapping"`}{the training rows (or the rows of `newdata`) as
#'     points inside their node's cell, spread on a fixed spiral so that they
#'     do not overlap (the same call always gives the same points), coloured
#'     by `classes` and drawn as `labels` where given;}
#'   \item{`"codes"`}{every node's weights inside its cell: with
#'     `style = "segments"` a wedge per data column whose radius runs from
#'     the column's lowest node weight (a small wedge) to its highest (the
#'     cell's rim), with a key of the columns' colours; with `style = "lines"`
#'     a profile of the weights in the scaled data space, the columns from left
#'     to right on one scale for all nodes;}
#'   \item{`"clusters"`}{the nodes coloured by the clusters that
#'     [cluster_nodes()] found, with the borders between cells of different
#'     clusters drawn thick;}
#'   \item{`"progress"`}{node count (the epoch's largest, before the nodes that
#'     won nothing are pruned; left axis) and root-mean-square distance
#'     per column (right axis) by epoch, with the start of the smoothing phase
#'     marked.}
#' }
#'
#' Graphical parameters in `...` reach the drawing: `xlim` and `ylim` (in
#' grid coordinates, those of `x$grid`) frame the cells, `mar` sets the
#' margins while the map is drawn (narrow by default, since the cells have
#' no axes; the margins are restored afterwards), `cex` scales points,
#' labels and the legend, `border`, `lwd` and `lty` style the cell outlines,
#' `pch` and `col` the points of `"mapping"`, `sub`, `cex.main`, `col.main`
#' and `font.main` go to [graphics::title()], and the rest to
#' [graphics::plot.window()]. For `"progress"` they go to [graphics::plot()]
#' and replace its defaults.
#'
#' On the hexagonal grid the drawing stretches the grid's `y` coordinates by
#' \eqn{2/\sqrt{3}}{2/sqrt(3)}, so that the cells are regular hexagons; the
#' points that `"mapping"` returns are in these drawing coordinates.
#'
#' @param x A map trained by [grow_map()].
#' @param type What to draw, one of the types below; `"counts"` by default.
#' @param column For `"component"` and `"response"`: the column, by name or
#'   number. The first column by default. With a class response,
#'   `"response"` counts the response columns as given to [grow_map()], and
#'   a class score column can be named too.
#' @param property For `"property"`: one value per node, in the order of
#'   `x$weights`.
#' @param newdata For `"counts"`, `"error"` and `"mapping"`: data to map
#'   instead of the training rows, in the form that [grow_map()] accepts.
#'   Mapping new data can draw from R's random generator to break ties (see
#'   [predict.quillane_map()]).
#' @param classes For `"mapping"`: a factor (or a vector taken as one) with
#'   one value per row; the points get a colour per class and a legend.
#' @param labels For `"mapping"`: text to draw for every row in place of its
#'   point.
#' @param style For `"codes"`: `"segments"` or `"lines"`; by default
#'   segments for up to 12 data columns and lines for more.
#' @param palette Colours: a function that returns `n` colours, a vector of
#'   colours, or the name of a palette of [grDevices::hcl.colors()]. Numeric
#'   values run from the first colour (low) to the last (high). By default
#'   `"viridis"` for values and qualitative colours for categories, classes
#'   and columns.
#' @param main Title; a description of the type by default.
#' @param key_title Title of the colour scale or legend; by default what the
#'   values are.
#' @param ... Graphical parameters, see Details.
#' @return Invisibly, what was drawn: the values (one per node) for the
#'   types that fill cells; for `"mapping"` a data frame with the `row`,
#'   its `node` and the point's drawing coordinates `x` and `y`; for
#'   `"codes"` the weights drawn (one row per node); for `"clusters"` the
#'   clusters; for `"progress"` the progress data frame.
#' @seealso [cluster_nodes()], [as.data.frame.quillane_map()]
#' @examples
#' set.seed(1)
#' map <- grow_map(iris[, 1:4], y = iris[, 4], epochs = 20)
#' plot(map)
#' plot(map, type = "hits")
#' plot(map, type = "component", column = "Petal.Length")
#' plot(map, type = "umatrix")
#' plot(map, type = "response")
#' plot(map, type = "mapping", classes = iris$Species)
#' plot(map, type = "codes")
#' plot(map, type = "codes", style = "lines")
#' plot(map, type = "property", property = map$grid[, "x"], key_title = "x")
#' plot(cluster_nodes(map, 3), type = "clusters")
#' plot(map, type = "error", main = "Node error", cex = 1.2, palette = "Blues 3")
#' plot(map, type = "progress")
#'
#' # A class response: each node in the colour of its class.
#' set.seed(1)
#' fit <- grow_map(iris[, 1:4], y = iris$Species, epochs = 20)
#' plot(fit, type = "response")
#' @export
plot.quillane_map <- function(x, type = c("counts", "hits", "error", "component",
                                          "response", "umatrix", "property",
                                          "mapping", "codes", "clusters",
                                          "progress"),
                              column = 1, property = NULL, newdata = NULL,
                              classes = NULL, labels = NULL, style = NULL,
                              palette = NULL, main = NULL, key_title = NULL, ...) {
  check_map(x, "x")
  type <- check_choice(type, "type", c("counts", "hits", "error", "component",
                                       "response", "umatrix", "property", "mapping",
                                       "codes", "clusters", "progress"))
  palette <- check_palette(palette)
  if (type == "progress") return(invisible(plot_progress(x, main, ...)))
  gp <- split_dots(list(...))
  switch(type,
    mapping = plot_mapping(x, newdata, classes, labels, palette, main, key_title, gp),
    codes = plot_codes(x, style, palette, main, key_title, gp),
    clusters = plot_clusters(x, palette, main, key_title, gp),
    plot_node_values(x, type, column, property, newdata, palette, main, key_title,
                     gp))
}

# The views that fill each cell with one value of its node.
plot_node_values <- function(x, type, column, property, newdata, palette, main,
                             key_title, gp) {
  view <- node_view(x, type, column, property, newdata)
  if (!is.null(view$class)) {
    return(invisible(plot_classes(x, view$class, palette, main, key_title, gp)))
  }
  draw_value_cells(x, unname(view$values), palette, main %||% view$main,
                   key_title %||% view$key_title, view$no_value, gp)
  invisible(unname(view$values))
}

# One value per node for a view that fills each cell (every type of
# plot.quillane_map() but "mapping", "codes", "clusters" and "progress"),
# with its default title and key title and what a missing value means. For
# the class column of a class response, `class` is that column instead.
node_view <- function(x, type, column, property, newdata) {
  if (type == "response" && is.null(x$response_weights)) {
    stop_arg("`type` \"response\" needs a supervised map; this one was ",
             "trained without a response.")
  }
  if (type == "response") {
    target <- response_plot_target(x, column)
    if (!is.null(target$class)) return(list(class = target$class))
    column <- target$column
  }
  plane <- switch(type, component = given_weights(x), response = x$response_weights)
  if (!is.null(plane)) {
    picked <- pick_column(plane, column, if (type == "component") "data" else "response")
  }
  on_new_data <- !is.null(newdata)
  if (on_new_data && !type %in% c("counts", "error")) {
    stop_arg("`newdata` is used by the types \"counts\", \"error\" and \"mapping\"; ",
             "not by \"", type, "\".")
  }
  rows <- if (type %in% c("counts", "error")) {
    node_row_summary(mapped_rows(x, newdata), nrow(x$weights))
  }
  values <- switch(type,
    counts = rows$counts,
    hits = x$hits,
    error = rows$error,
    component = ,
    response = plane[, picked],
    umatrix = umatrix(x),
    property = check_property(property, nrow(x$weights)))
  whose <- if (on_new_data) "new data" else "training"
  main <- switch(type,
    counts = if (on_new_data) "Rows of the new data per node" else "Training rows per node",
    hits = "Hits: random draws won in the last epoch",
    error = paste0("Mean distance of the ", whose, " rows to their node"),
    component = paste("Component:", colnames(plane)[picked]),
    response = paste("Response:", colnames(plane)[picked]),
    umatrix = "U-matrix: mean distance to the grid neighbours",
    property = "Property")
  key_title <- switch(type, counts = "rows", hits = "draws", error = "distance",
                      component = , response = colnames(plane)[picked],
                      umatrix = "distance", property = "value")
  no_value <- switch(type, error = "no rows", umatrix = "no neighbours", "missing")
  list(values = values, main = main, key_title = key_title, no_value = no_value)
}

# Nearest node and distance of every training row, or of every row of
# `newdata`.
mapped_rows <- function(map, newdata) {
  if (is.null(newdata)) return(map$mapping)
  stats::predict(map, newdata)
}

check_property <- function(property, n_nodes) {
  ok <- !is.null(property) && is.atomic(property) && is.null(dim(property)) &&
    length(property) == n_nodes
  if (!ok) {
    stop_arg("`property` must be a vector with one value per node (", n_nodes,
             "); got ", describe_value(property), ".")
  }
  if (is.numeric(property)) as.double(property) else as.factor(property)
}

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

plot_progress <- function(map, main, ...) {
  progress <- map$progress
  if (is.null(main)) main <- "Training progress"
  old <- graphics::par(mar = c(4.5, 4.5, 3, 4.5))
  on.exit(graphics::par(old))
  args <- utils::modifyList(
    list(x = progress$epoch, y = progress$nodes, type = "o", pch = 16, cex = 0.7,
         xlab = "Epoch", ylab = "Nodes", main = main),
    list(...))
  # The values are passed as they are, never evaluated as arguments.
  do.call(graphics::plot, args, quote = TRUE)
  if (!is.na(map$smoothing_from)) {
    graphics::abline(v = map$smoothing_from - 0.5, lty = 3, col = "grey40")
    graphics::mtext("smoothing", side = 3, at = map$smoothing_from - 0.5, adj = -0.05,
                    line = 0.1, cex = 0.8, col = "grey40")
  }
  graphics::par(new = TRUE)
  graphics::plot(progress$epoch, progress$rms_distance, type = "o", pch = 1,
                 cex = 0.7, lty = 2, col = "firebrick", axes = FALSE, xlab = "",
                 ylab = "", xlim = args$xlim)
  graphics::axis(4, col.axis = "firebrick")
  graphics::mtext("RMS distance per column", side = 4, line = 3, col = "firebrick")
  graphics::legend("topright", legend = c("nodes", "RMS distance"), lty = c(1, 2),
                   pch = c(16, 1), col = c("black", "firebrick"), bty = "n", cex = 0.8)
  progress
}
