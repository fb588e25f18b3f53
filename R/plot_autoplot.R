#' Draw a map with ggplot2
#'
#' The views of [plot.quillane_map()] that fill each node's cell with one
#' value, as a ggplot: hexagonal (or square) cells drawn with
#' [ggplot2::geom_polygon()] at the nodes' grid positions, filled by the
#' value on a continuous scale, or by class for the class column of a class
#' response. The plot can be changed as any ggplot (titles, scales,
#' themes). Needs the package ggplot2.
#'
#' @param object A map trained by [grow_map()].
#' @param type What to draw: `"counts"` (the default), `"hits"`, `"error"`,
#'   `"component"`, `"response"`, `"umatrix"` or `"property"`, as in
#'   [plot.quillane_map()].
#' @param column,property,newdata As in [plot.quillane_map()].
#' @param ... Not used.
#' @return A ggplot object; its data hold, per vertex of every cell, `node`,
#'   the drawing coordinates `x` and `y`, and the node's `value`.
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   set.seed(1)
#'   fit <- grow_map(iris[, 1:4], y = iris$Species, epochs = 20)
#'   ggplot2::autoplot(fit, type = "response")
#'   ggplot2::autoplot(fit, type = "component", column = "Petal.Length")
#' }
#' @rawNamespace S3method(ggplot2::autoplot, quillane_map)
autoplot.quillane_map <- function(object, type = c("counts", "hits", "error", "component",
                                                   "response", "umatrix", "property"),
                                  column = 1, property = NULL, newdata = NULL, ...) {
  check_no_dots("autoplot", c("object", "type", "column", "property", "newdata"), ...)
  check_map(object, "object")
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    stop_arg("autoplot() draws through the package ggplot2, which is not installed: ",
             "install it, or draw with plot().")
  }
  type <- check_choice(type, "type", c("counts", "hits", "error", "component", "response",
                                       "umatrix", "property"))
  view <- node_view(object, type, column, property, newdata)
  if (!is.null(view$class)) {
    col <- view$class
    view <- list(values = pick_class(object$response_weights[, col$columns, drop = FALSE],
                                     col$levels),
                 main = paste("Classes:", col$name), key_title = col$name)
  }
  cells <- cell_polygons(object, view$values)
  fill_scale <- if (is.factor(cells$value)) {
    ggplot2::scale_fill_manual(values = category_fill_palette(nlevels(cells$value)),
                               na.value = no_value_colour, drop = FALSE)
  } else {
    ggplot2::scale_fill_gradientn(colours = default_palette(64), na.value = no_value_colour)
  }
  # The columns of `cells` by name, as symbols that ggplot2 finds in them.
  mapping <- do.call(ggplot2::aes, lapply(c(x = "x", y = "y", group = "node", fill = "value"),
                                          as.name))
  ggplot2::ggplot(cells, mapping) +
    ggplot2::geom_polygon(colour = "white") +
    fill_scale +
    ggplot2::coord_equal() +
    ggplot2::labs(title = view$main, fill = view$key_title) +
    ggplot2::theme_void()
}

# The cells of the map as polygons in drawing coordinates (see
# cell_centres()), one row per vertex, with the node's value.
cell_polygons <- function(map, values) {
  centres <- cell_centres(map$grid, map$topology)
  shape <- cell_shape(map$topology)
  corners <- nrow(shape)
  node <- rep(seq_len(nrow(centres)), each = corners)
  data.frame(node = node,
             x = centres[node, 1] + shape[, 1],
             y = centres[node, 2] + shape[, 2],
             value = values[node])
}
