#' Draw a map with ggplot2
#'
#' Every view of [plot.quillane_map()] as a ggplot: the nodes' hexagonal (or
#' square) cells drawn with [ggplot2::geom_polygon()] at their grid
#' positions in drawing coordinates (those of [plot.quillane_map()]), filled
#' by the view's value on a continuous scale (an ordered factor on a
#' sequential one, a factor or the class column of a class response by
#' category); the rows as points in their cells (`"mapping"`); the nodes'
#' weights as wedges, profiles or tiles (`"codes"`); the clusters with their
#' borders (`"clusters"`); or the node count and the root-mean-square
#' distance by epoch in two panels (`"progress"`). The rows, the borders of
#' groups of nodes and the node numbers go over any view of cells as in
#' [plot.quillane_map()]. The plot can be changed as any ggplot (titles,
#' scales, themes). Needs the package ggplot2.
#'
#' Component planes of several columns (`type = "component"` with a vector
#' `column`) are drawn as one panel per column, each on a colour scale of
#' its own: the fill runs from the column's lowest node weight to its
#' highest, and the panel's title gives the column and that range.
#'
#' As in [plot.quillane_map()], an argument that the view does not use is
#' ignored with a warning.
#'
#' @param object A map trained by [grow_map()].
#' @param type What to draw, as in [plot.quillane_map()]; `"counts"` by
#'   default.
#' @param column For `"component"`: one or several data columns, by name or
#'   number; for `"response"` one response column, as in
#'   [plot.quillane_map()].
#' @param property,newdata,classes,labels,style,rows,boundaries,node_numbers
#'   As in [plot.quillane_map()].
#' @param ... Not used.
#' @return A ggplot object. For the views of cells its data hold, per vertex
#'   of every cell, `node`, the drawing coordinates `x` and `y`, and the
#'   node's `value` (for several component planes also the `panel`, and
#'   `value` rescaled to 0 to 1 within it); for `"progress"` one row per
#'   epoch and measure (`epoch`, `measure`, `value`).
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   set.seed(1)
#'   fit <- grow_map(iris[, 1:4], y = iris$Species, epochs = 20)
#'   ggplot2::autoplot(fit, type = "response")
#'   ggplot2::autoplot(fit, type = "component", column = 1:4)
#'   ggplot2::autoplot(fit, type = "mapping", classes = iris$Species, node_numbers = TRUE)
#'   ggplot2::autoplot(cluster_nodes(fit, 3), type = "codes", boundaries = TRUE)
#'   ggplot2::autoplot(fit, type = "progress")
#' }
#' @rawNamespace S3method(ggplot2::autoplot, quillane_map)
autoplot.quillane_map <- function(object, type = c("counts", "hits", "error", "component",
                                                   "response", "umatrix", "property",
                                                   "mapping", "codes", "clusters",
                                                   "progress"),
                                  column = 1, property = NULL, newdata = NULL,
                                  classes = NULL, labels = NULL, style = NULL, ...,
                                  rows = FALSE, boundaries = NULL, node_numbers = FALSE) {
  check_no_dots("autoplot", c("object", "type", "column", "property", "newdata", "classes",
                              "labels", "style", "rows", "boundaries", "node_numbers"), ...)
  check_map(object, "object")
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    stop_arg("autoplot() draws through the package ggplot2, which is not installed: ",
             "install it, or draw with plot().")
  }
  type <- check_choice(type, "type", view_types)
  rows <- check_flag(rows, "rows")
  node_numbers <- check_flag(node_numbers, "node_numbers")
  warn_unused_arguments(type, c(
    column = !missing(column), property = !is.null(property),
    classes = !is.null(classes), labels = !is.null(labels), style = !is.null(style),
    rows = rows, boundaries = !is.null(boundaries), node_numbers = node_numbers), rows)
  if (type == "progress") return(gg_progress(object))
  check_newdata_used(type, newdata, rows)
  gp <- split_dots(list())
  drawn <- switch(type,
    mapping = gg_view(cell_polygons(object, NA), "white",
                      if (is.null(newdata)) "Training rows on their nodes" else
                        "Rows of the new data on their nodes"),
    codes = gg_codes(object, style),
    clusters = gg_clusters(object),
    gg_node_values(object, type, column, property, newdata))
  row_layer <- if (rows || type == "mapping") {
    row_layer(object, newdata, classes, labels, category_point_palette, "class", gp)
  }
  drawn + gg_layers(object, row_layer, boundary_groups(object, boundaries), node_numbers,
                    over_fill = type != "mapping")
}

# The views that fill each cell with one value; several component planes
# as panels of their own colour scale.
gg_node_values <- function(map, type, column, property, newdata) {
  if (type == "component" && length(column) > 1L) return(gg_planes(map, column))
  view <- node_view(map, type, column, property, newdata)
  if (!is.null(view$class)) {
    col <- view$class
    view <- list(values = pick_class(map$response_weights[, col$columns, drop = FALSE],
                                     col$levels),
                 main = paste("Classes:", col$name), key_title = col$name)
  }
  cells <- cell_polygons(map, unname(view$values))
  gg_view(cells, gg_fill_scale(cells$value), view$main, view$key_title)
}

# The plot of `cells` with its fill: a fill scale, or one colour for all.
gg_view <- function(cells, fill, main, key_title = NULL) {
  base <- ggplot2::ggplot(cells, gg_aes(x = "x", y = "y", group = "node"))
  base <- if (is.character(fill)) {
    base + ggplot2::geom_polygon(fill = fill, colour = "grey40")
  } else {
    base + ggplot2::geom_polygon(gg_aes(fill = "value"), colour = "white") + fill
  }
  base + ggplot2::coord_equal() + ggplot2::labs(title = main, fill = key_title) +
    ggplot2::theme_void() + ggplot2::theme(plot.margin = ggplot2::margin(6, 6, 6, 6))
}

# Aesthetics from the names of data columns, as symbols that ggplot2 finds
# in the layer's data.
gg_aes <- function(...) do.call(ggplot2::aes, lapply(list(...), as.name))

gg_fill_scale <- function(values) {
  if (is.ordered(values)) {
    ggplot2::scale_fill_manual(values = ordered_fill_palette(nlevels(values)),
                               na.value = no_value_colour, drop = FALSE)
  } else if (is.factor(values)) {
    ggplot2::scale_fill_manual(values = category_fill_palette(nlevels(values)),
                               na.value = no_value_colour, drop = FALSE)
  } else {
    ggplot2::scale_fill_gradientn(colours = default_palette(64), na.value = no_value_colour)
  }
}

# Component planes of several numeric columns, a panel each; every panel's
# fill runs from its column's lowest node weight (0) to its highest (1).
gg_planes <- function(map, column) {
  plane <- given_weights(map)
  picked <- vapply(column, function(one) pick_column(plane, one, "data"), integer(1))
  numeric <- vapply(picked, function(j) is.numeric(plane[, j]), logical(1))
  if (!all(numeric)) {
    stop_arg("Several component planes are drawn on numeric scales; draw the factor ",
             "column ", paste0("`", colnames(plane)[picked[!numeric]], "`", collapse = ", "),
             " alone (`column = \"", colnames(plane)[picked[!numeric]][1], "\"`).")
  }
  panels <- lapply(picked, function(j) {
    values <- unname(plane[, j])
    limits <- range(values)
    span <- if (limits[2] > limits[1]) diff(limits) else 1
    cells <- cell_polygons(map, (values - limits[1]) / span)
    cells$panel <- sprintf("%s: %s to %s", colnames(plane)[j], format(signif(limits[1], 3)),
                           format(signif(limits[2], 3)))
    cells
  })
  cells <- do.call(rbind, panels)
  cells$panel <- factor(cells$panel, unique(cells$panel))
  gg_view(cells, ggplot2::scale_fill_gradientn(colours = default_palette(64),
                                               limits = c(0, 1), breaks = c(0, 1),
                                               labels = c("lowest", "highest")),
          "Component planes", "node weight\nin its column") +
    ggplot2::facet_wrap("panel")
}

# The codes view: a wedge per column, a profile, or a square of tiles.
gg_codes <- function(map, style) {
  w <- unname(map$scaled_weights)
  columns <- map$data_names
  if (is.null(style)) style <- if (length(columns) <= 12L) "segments" else "strip"
  style <- check_choice(style, "style", c("segments", "lines", "strip"))
  centres <- cell_centres(map$grid, map$topology)
  room <- if (map$topology == "hexagonal") 0.46 else 0.48
  low <- apply(w, 2L, min)
  span <- apply(w, 2L, max) - low
  scaled <- sweep(sweep(w, 2L, low, "-"), 2L, ifelse(span > 0, span, 1), "/")
  scaled[, span == 0] <- 1
  base <- gg_view(cell_polygons(map, NA), "white", "Codes: the weights of every node")
  n_nodes <- nrow(w)
  if (style == "segments") {
    n_columns <- length(columns)
    arc <- max(2L, ceiling(24 / n_columns))
    wedges <- do.call(rbind, lapply(seq_len(n_columns), function(j) {
      angles <- pi / 2 - 2 * pi * (j - 1 + seq(0, 1, length.out = arc)) / n_columns
      radius <- room * (0.1 + 0.9 * scaled[, j])
      node <- rep(seq_len(n_nodes), each = arc + 1L)
      data.frame(node = node, column = factor(columns[j], columns),
                 wedge = paste(node, j),
                 x = centres[node, 1] + c(0, cos(angles)) * radius[node],
                 y = centres[node, 2] + c(0, sin(angles)) * radius[node])
    }))
    return(base +
      ggplot2::geom_polygon(gg_aes(group = "wedge", fill = "column"),
                            data = wedges, colour = "grey30", linewidth = 0.2) +
      ggplot2::scale_fill_manual(values = category_point_palette(n_columns)) +
      ggplot2::labs(fill = "columns"))
  }
  if (style == "lines") {
    limits <- range(w)
    if (limits[1] == limits[2]) limits <- limits + c(-0.5, 0.5)
    across <- if (ncol(w) == 1L) 0 else seq(-room, room, length.out = ncol(w))
    height <- 0.75 * room
    node <- rep(seq_len(n_nodes), each = ncol(w))
    profiles <- data.frame(node = node,
                           x = centres[node, 1] + across,
                           y = centres[node, 2] - height +
                             2 * height * (as.vector(t(w)) - limits[1]) / diff(limits))
    return(base + ggplot2::geom_path(gg_aes(group = "node"), data = profiles,
                                     colour = "grey10") +
      ggplot2::labs(caption = sprintf("Profiles: %s (left) to %s (right)", columns[1],
                                      columns[length(columns)])))
  }
  tiles <- strip_tiles(length(columns), map$topology)
  tw <- tiles$side / tiles$across
  th <- tiles$side / tiles$down
  node <- rep(seq_len(n_nodes), length(columns))
  j <- rep(seq_along(columns), each = n_nodes)
  left <- centres[node, 1] - tiles$side / 2 + tiles$column[j] * tw
  top <- centres[node, 2] + tiles$side / 2 - tiles$row[j] * th
  strip <- data.frame(node = node, column = columns[j], xmin = left, xmax = left + tw,
                      ymin = top - th, ymax = top, value = as.vector(scaled))
  base + ggplot2::geom_rect(gg_aes(xmin = "xmin", xmax = "xmax", ymin = "ymin",
                                   ymax = "ymax", fill = "value"),
                            data = strip, inherit.aes = FALSE) +
    ggplot2::scale_fill_gradientn(colours = default_palette(64), limits = c(0, 1),
                                  breaks = c(0, 1), labels = c("lowest", "highest")) +
    ggplot2::labs(fill = "node weight\nin its column",
                  caption = strip_caption(columns))
}

# The caption that names the strip view's tiles: every column, or past 24
# columns the runs of names that differ by a trailing number (see
# column_key()).
strip_caption <- function(columns) {
  key <- column_key(columns)
  named <- if (length(columns) <= 24L) key$lines else key$runs
  paste(strwrap(paste("Tiles by rows from the top left:", paste(named, collapse = ", ")),
                80), collapse = "\n")
}

gg_clusters <- function(map) {
  clusters <- checked_clusters(map)
  groups <- factor(clusters)
  cells <- cell_polygons(map, groups)
  gg_view(cells, ggplot2::scale_fill_manual(values = category_fill_palette(nlevels(groups)),
                                            na.value = no_value_colour),
          sprintf("Clusters of the node weights (%d)", nlevels(groups)), "cluster") +
    gg_borders(map, clusters)
}

# The borders between cells of different groups, a black line on a white
# one.
gg_borders <- function(map, groups) {
  sides <- as.data.frame(border_segments(cell_centres(map$grid, map$topology),
                                         grid_neighbours(map$grid, map$topology), groups,
                                         map$topology))
  if (nrow(sides) == 0L) return(list())
  ends <- gg_aes(x = "x0", y = "y0", xend = "x1", yend = "y1")
  list(ggplot2::geom_segment(ends, data = sides, inherit.aes = FALSE, colour = "white",
                             linewidth = 2, lineend = "butt"),
       ggplot2::geom_segment(ends, data = sides, inherit.aes = FALSE, colour = "black",
                             linewidth = 1, lineend = "butt"))
}

# The layers any view of cells can have on top: the rows in their cells,
# the borders of groups of nodes and the node numbers.
gg_layers <- function(map, rows, groups, node_numbers, over_fill) {
  centres <- cell_centres(map$grid, map$topology)
  layers <- list()
  if (!is.null(rows)) {
    # Labels stand one below the other in their cells, points on a spiral.
    spread <- if (is.null(rows$labels)) {
      spread_rows(rows$node, centres, cell_room(map$topology))
    } else {
      stack_rows(rows$node, centres, cell_room(map$topology))
    }
    points <- data.frame(x = spread[, 1], y = spread[, 2])
    points$class <- rows$classes %||% factor(rep("rows", nrow(points)))
    keep <- !is.na(points$x)
    points <- points[keep, , drop = FALSE]
    place <- gg_aes(x = "x", y = "y")
    if (!is.null(rows$labels)) {
      points$label <- rows$labels[keep]
      layers <- c(layers, ggplot2::geom_text(
        gg_aes(x = "x", y = "y", label = "label", colour = "class"),
        data = points, inherit.aes = FALSE, size = 2.5, key_glyph = "point"))
    } else {
      # A dark rim under every point, so that it shows on fills of its own
      # colour too.
      if (over_fill) {
        layers <- c(layers, ggplot2::geom_point(place, data = points, inherit.aes = FALSE,
                                                colour = "grey15", size = 1.8))
      }
      layers <- c(layers, ggplot2::geom_point(
        gg_aes(x = "x", y = "y", colour = "class"),
        data = points, inherit.aes = FALSE, size = 1.2))
    }
    layers <- c(layers, list(
      if (is.null(rows$classes)) {
        ggplot2::scale_colour_manual(values = "black", guide = "none")
      } else {
        ggplot2::scale_colour_manual(values = category_point_palette(nlevels(rows$classes)),
                                     na.value = "grey50", drop = FALSE)
      }))
  }
  if (!is.null(groups)) layers <- c(layers, gg_borders(map, groups))
  if (node_numbers) {
    # Over rows the numbers go to the cells' top, clear of the rows.
    y <- if (is.null(rows)) centres[, 2] else
      node_number_places(centres, map$topology, 1, 1, 1)$y
    numbers <- data.frame(x = centres[, 1], y = y,
                          label = as.character(seq_len(nrow(centres))))
    # On a pale label, so that a number reads on dark fills and light ones.
    layers <- c(layers, ggplot2::geom_label(
      gg_aes(x = "x", y = "y", label = "label"), data = numbers, inherit.aes = FALSE,
      size = 2.3, colour = "grey10", fill = grDevices::adjustcolor("white", 0.7),
      label.size = 0, label.padding = ggplot2::unit(0.08, "lines")))
  }
  layers
}

# The progress: node count and root-mean-square distance per column by
# epoch, a panel each, with the start of the smoothing phase marked.
gg_progress <- function(map) {
  progress <- map$progress
  long <- data.frame(epoch = rep(progress$epoch, 2L),
                     measure = factor(rep(c("nodes", "RMS distance per column"),
                                          each = nrow(progress)),
                                      c("nodes", "RMS distance per column")),
                     value = c(progress$nodes, progress$rms_distance))
  drawn <- ggplot2::ggplot(long, gg_aes(x = "epoch", y = "value")) +
    ggplot2::geom_line() + ggplot2::geom_point(size = 1) +
    ggplot2::facet_wrap("measure", ncol = 1L, scales = "free_y") +
    ggplot2::labs(title = "Training progress", x = "Epoch", y = NULL) +
    ggplot2::theme_bw()
  if (!is.na(map$smoothing_from)) {
    drawn <- drawn + ggplot2::geom_vline(xintercept = map$smoothing_from - 0.5,
                                         linetype = 3, colour = "grey40")
  }
  drawn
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
