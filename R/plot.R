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
#'     data's own scale; for a factor column the level of every node, and for
#'     an ordered factor that level on a sequential scale (light to dark in
#'     the order of the levels);}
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
#'     cell's rim), with a key of the columns' colours; with `style = "strip"`
#'     a square of tiles, one per column by rows from the top left, each
#'     coloured from the column's lowest node weight to its highest, with a
#'     key of the tiles' columns (readable for many columns); with
#'     `style = "lines"` a profile of the weights in the scaled data space,
#'     the columns from left to right on one scale for all nodes;}
#'   \item{`"clusters"`}{the nodes coloured by the clusters that
#'     [cluster_nodes()] found, with the borders between cells of different
#'     clusters drawn thick;}
#'   \item{`"progress"`}{node count (the epoch's largest, before the nodes that
#'     won nothing are pruned; left axis) and root-mean-square distance
#'     per column (right axis) by epoch, with the start of the smoothing phase
#'     marked.}
#' }
#'
#' Three layers go over every view but `"progress"`: `rows = TRUE` draws
#' the training rows (or the rows of `newdata`) in their nodes' cells as the
#' `"mapping"` view places them, coloured by `classes` (with a second
#' legend) or drawn as `labels`; `boundaries` draws thick borders between
#' the cells of different groups of nodes, the map's clusters for `TRUE`
#' (see [cluster_nodes()]) or any grouping given per node; `node_numbers =
#' TRUE` writes every node's number (its row in `x$weights`) in its cell.
#' An argument that the view drawn does not use (for example `classes`
#' for `"counts"` without `rows = TRUE`, or `style` for any view but
#' `"codes"`) is ignored with a warning.
#'
#' Graphical parameters in `...` reach the drawing: `xlim` and `ylim` (in
#' grid coordinates, those of `x$grid`) frame the cells, `mar` sets the
#' margins while the map is drawn (narrow by default, since the cells have
#' no axes; the margins are restored afterwards), `cex` scales points,
#' labels and the legend, `border`, `lwd` and `lty` style the cell outlines,
#' `pch` and `col` the points of `"mapping"` and of `rows = TRUE`, `sub`,
#' `cex.main`, `col.main` and `font.main` go to [graphics::title()], and the
#' rest to [graphics::plot.window()]. For `"progress"` they go to
#' [graphics::plot()] and replace its defaults.
#'
#' On the hexagonal grid the drawing stretches the grid's `y` coordinates by
#' \eqn{2/\sqrt{3}}{2/sqrt(3)}, so that the cells are regular hexagons; the
#' points that `"mapping"` returns are in these drawing coordinates. After
#' `plot()` the user coordinates are the drawing's, and the margins are the
#' ones in force before: points, text or [graphics::identify()] at the cell
#' centres (`x$grid`, its `y` stretched on the hexagonal grid) land on the
#' cells, nearest the edges too, while the next plot gets the margins it
#' would have had.
#'
#' @param x A map trained by [grow_map()].
#' @param type What to draw, one of the types below; `"counts"` by default.
#' @param column For `"component"` and `"response"`: the column, by name or
#'   number. The first column by default. With a class response,
#'   `"response"` counts the response columns as given to [grow_map()], and
#'   a class score column can be named too.
#' @param property For `"property"`: one value per node, in the order of
#'   `x$weights`.
#' @param newdata For `"counts"`, `"error"`, `"mapping"` and the rows of
#'   `rows = TRUE`: data to map instead of the training rows, in the form that [grow_map()] accepts.
#'   Mapping new data can draw from R's random generator to break ties (see
#'   [predict.quillane_map()]).
#' @param classes For `"mapping"` and the rows of `rows = TRUE`: a factor
#'   (or a vector taken as one) with one value per row; the points get a
#'   colour per class and a legend.
#' @param labels For `"mapping"` and the rows of `rows = TRUE`: text to draw
#'   for every row in place of its point: a node's labels stand one below
#'   the other in its cell, as large as the longest fits across the cell
#'   and the busiest cell's fit down it.
#' @param style For `"codes"`: `"segments"`, `"strip"` or `"lines"`; by
#'   default segments for up to 12 data columns and the strip of tiles for
#'   more.
#' @param palette Colours: a function that returns `n` colours, a vector of
#'   colours, or the name of a palette of [grDevices::hcl.colors()]. Numeric
#'   values run from the first colour (low) to the last (high). By default
#'   `"viridis"` for values and qualitative colours for categories, classes
#'   and columns.
#' @param main Title; a description of the type by default.
#' @param key_title Title of the colour scale or legend; by default what the
#'   values are.
#' @param ... Graphical parameters, see Details.
#' @param rows Draw the rows in their nodes' cells over the view.
#' @param boundaries Borders between groups of nodes over the view: `TRUE`
#'   for the map's clusters (after [cluster_nodes()]), or one group per node
#'   (for example `map$clusters`, or clusters of another map of the same
#'   grid); `NULL` for none.
#' @param node_numbers Write every node's number in its cell.
#' @param col The colour of the points of `"mapping"` and `rows = TRUE`
#'   without `classes`, or of the lines of `"codes"` with
#'   `style = "lines"`; for `"progress"` it goes to [graphics::plot()].
#' @param interactive `TRUE` for the map's interactive page instead of a
#'   static plot: `plot(x, interactive = TRUE, ...)` returns
#'   [map_widget()]`(x, ...)`, opened on the view `type` (with `column`)
#'   and given `newdata`, `classes` and `labels`; `...` then goes to
#'   [map_widget()] (`width`, `height`, `elementId`). The arguments that
#'   only style static plots are ignored with a warning.
#' @return Invisibly, what was drawn: the values (one per node) for the
#'   types that fill cells; for `"mapping"` a data frame with the `row`,
#'   its `node` and the point's (or label's) drawing coordinates `x` and `y`; for
#'   `"codes"` the weights drawn (one row per node); for `"clusters"` the
#'   clusters; for `"progress"` the progress data frame. With
#'   `interactive = TRUE`, the page: an htmlwidget (see [map_widget()]),
#'   shown when printed.
#' @seealso [cluster_nodes()], [as.data.frame.quillane_map()], [map_widget()]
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
#'
#' # Views that combine: the rows over the U-matrix with the clusters'
#' # borders and the node numbers; text at the cell centres afterwards.
#' map <- cluster_nodes(map, 3)
#' plot(map, type = "umatrix", rows = TRUE, classes = iris$Species,
#'      boundaries = TRUE, node_numbers = TRUE)
#' plot(map, type = "component", column = "Sepal.Width", boundaries = map$clusters)
#' centres <- cbind(map$grid[, "x"], map$grid[, "y"] * 2 / sqrt(3))
#' text(centres, labels = round(map$weights[, "Sepal.Width"], 1), cex = 0.6)
#' plot(map, type = "error", main = "Node error", cex = 1.2, palette = "Blues 3")
#' plot(map, type = "progress")
#'
#' # A class response: each node in the colour of its class.
#' set.seed(1)
#' fit <- grow_map(iris[, 1:4], y = iris$Species, epochs = 20)
#' plot(fit, type = "response")
#'
#' # The interactive page, opened on a component plane.
#' if (requireNamespace("htmlwidgets", quietly = TRUE)) {
#'   page <- plot(fit, interactive = TRUE, type = "component",
#'                column = "Petal.Length", classes = iris$Species)
#'   if (interactive()) print(page)
#' }
#' @export
plot.quillane_map <- function(x, type = c("counts", "hits", "error", "component",
                                          "response", "umatrix", "property",
                                          "mapping", "codes", "clusters",
                                          "progress"),
                              column = 1, property = NULL, newdata = NULL,
                              classes = NULL, labels = NULL, style = NULL,
                              palette = NULL, main = NULL, key_title = NULL, ...,
                              rows = FALSE, boundaries = NULL, node_numbers = FALSE,
                              col = NULL, interactive = FALSE) {
  check_map(x, "x")
  if (check_flag(interactive, "interactive")) {
    return(plot_interactive(x, if (!missing(type)) type, if (!missing(column)) column,
                            newdata, classes, labels, list(...), c(
      property = !is.null(property), style = !is.null(style),
      palette = !is.null(palette), main = !is.null(main),
      key_title = !is.null(key_title), rows = !isFALSE(rows),
      boundaries = !is.null(boundaries), node_numbers = !isFALSE(node_numbers),
      col = !is.null(col))))
  }
  type <- check_choice(type, "type", view_types)
  rows <- check_flag(rows, "rows")
  node_numbers <- check_flag(node_numbers, "node_numbers")
  warn_unused_arguments(type, c(
    column = !missing(column), property = !is.null(property),
    classes = !is.null(classes), labels = !is.null(labels), style = !is.null(style),
    palette = !is.null(palette), key_title = !is.null(key_title), rows = rows,
    boundaries = !is.null(boundaries), node_numbers = node_numbers), rows)
  palette <- check_palette(palette)
  # `col` is a formal argument of its own, after the dots, so that it is not
  # taken for a shortened `column`.
  dots <- c(list(...), if (!is.null(col)) list(col = col))
  if (type == "progress") {
    return(invisible(do.call(plot_progress, c(list(x, main), dots), quote = TRUE)))
  }
  check_newdata_used(type, newdata, rows)
  gp <- split_dots(dots)
  layers <- list(
    rows = if (rows && type != "mapping") {
      row_layer(x, newdata, classes, labels, category_point_palette, "class", gp)
    },
    boundaries = boundary_groups(x, boundaries),
    node_numbers = node_numbers)
  switch(type,
    mapping = plot_mapping(x, newdata, classes, labels, palette, main, key_title, gp,
                           layers),
    codes = plot_codes(x, style, palette, main, key_title, gp, layers),
    clusters = plot_clusters(x, palette, main, key_title, gp, layers),
    plot_node_values(x, type, column, property, newdata, palette, main, key_title,
                     gp, layers))
}

view_types <- c("counts", "hits", "error", "component", "response", "umatrix",
                "property", "mapping", "codes", "clusters", "progress")

# The views that use each optional argument of plot() and autoplot(), with
# what it does there; an argument given to a view that does not use it is
# ignored with a warning, so that a mistaken call does not pass for a right
# one. `classes` and `labels` also serve the rows that `rows = TRUE` draws.
argument_views <- local({
  cells <- setdiff(view_types, "progress")
  list(column = list(c("component", "response"), "picks the column of"),
       property = list("property", "gives the values of"),
       classes = list("mapping", "colours the rows of"),
       labels = list("mapping", "labels the rows of"),
       style = list("codes", "chooses the drawing of"),
       palette = list(cells, "colours"),
       key_title = list(cells, "titles the legend of"),
       rows = list(cells, "draws the rows over"),
       boundaries = list(cells, "draws borders over"),
       node_numbers = list(cells, "numbers the cells of"))
})

# Warns once for every argument that was given (`given`, a named logical
# vector) but that view `type` does not use.
warn_unused_arguments <- function(type, given, rows) {
  for (name in names(given)[given]) {
    uses <- argument_views[[name]]
    if (type %in% uses[[1]]) next
    if (rows && name %in% c("classes", "labels")) next
    views <- if (length(uses[[1]]) > 2L) "the views of cells" else
      paste0("the view", if (length(uses[[1]]) > 1L) "s", " ",
             paste0("\"", uses[[1]], "\"", collapse = " and "))
    also <- if (name %in% c("classes", "labels")) ", or of any view with `rows = TRUE`"
    warning("`", name, "` is ignored: the view \"", type, "\" does not use it (it ",
            uses[[2]], " ", views, also, ").", call. = FALSE)
  }
}

check_newdata_used <- function(type, newdata, rows) {
  if (!is.null(newdata) && !rows && !type %in% c("counts", "error", "mapping")) {
    stop_arg("`newdata` is used by the types \"counts\", \"error\" and \"mapping\", ",
             "and by the rows that `rows = TRUE` draws; not by \"", type, "\".")
  }
}

# The groups of the nodes whose borders `boundaries` asks for: the map's
# clusters for TRUE (see cluster_nodes()), or one value per node; NULL for
# none.
boundary_groups <- function(map, boundaries) {
  n_nodes <- nrow(map$weights)
  if (is.null(boundaries) || isFALSE(boundaries)) return(NULL)
  if (isTRUE(boundaries)) {
    if (is.null(map$clusters)) {
      stop_arg("`boundaries = TRUE` draws the borders of the map's clusters, and it ",
               "has none: run `map <- cluster_nodes(map, k)` first, or give one ",
               "group per node.")
    }
    boundaries <- map$clusters
  }
  ok <- is.atomic(boundaries) && is.null(dim(boundaries)) &&
    length(boundaries) == n_nodes
  if (!ok) {
    stop_arg("`boundaries` must be TRUE (the map's clusters) or one group per node (",
             n_nodes, "), e.g. `map$clusters` after cluster_nodes(); got ",
             describe_value(boundaries), ".")
  }
  as.integer(factor(boundaries))
}

# The views that fill each cell with one value of its node.
plot_node_values <- function(x, type, column, property, newdata, palette, main,
                             key_title, gp, layers) {
  view <- node_view(x, type, column, property, newdata)
  if (!is.null(view$class)) {
    return(invisible(plot_classes(x, view$class, palette, main, key_title, gp, layers)))
  }
  draw_value_cells(x, unname(view$values), palette, main %||% view$main,
                   key_title %||% view$key_title, view$no_value, gp, layers)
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
  on_new_data <- !is.null(newdata) && type %in% c("counts", "error")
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
