# The views that draw more than one value per cell: the rows mapped to each
# node, the nodes' weights, and clusters with their borders.

# Largest distance of a point or a drawing from its cell's centre: inside the
# circle that the cell encloses, with a margin.
cell_room <- function(topology) if (topology == "hexagonal") 0.38 else 0.4

plot_mapping <- function(x, newdata, classes, labels, palette, main, key_title, gp) {
  mapped <- mapped_rows(x, newdata)
  n_rows <- nrow(mapped)
  classes <- check_row_values(classes, n_rows, "classes")
  labels <- check_row_values(labels, n_rows, "labels")
  if (!is.null(classes)) classes <- as.factor(classes)
  if (!is.null(classes) && all(is.na(classes))) {
    stop_arg("`classes` holds no class: all its ", n_rows, " values are missing. ",
             "Give the rows' classes, or leave `classes` out.")
  }
  if (!is.null(labels)) labels <- as.character(labels)
  on_new_data <- !is.null(newdata)
  if (is.null(main)) {
    main <- if (on_new_data) "Rows of the new data on their nodes" else
      "Training rows on their nodes"
  }
  legend <- NULL
  colour <- rep_len(gp$col %||% "black", n_rows)
  if (!is.null(classes)) {
    scale <- category_scale(classes, palette %||% category_point_palette,
                            key_title %||% "class", "no class", symbol = gp$pch %||% 16)
    legend <- scale$legend
    colour <- scale$fill
  }
  spread <- draw_cell_view(x, "white", legend, main, gp, function(frame) {
    spread <- spread_rows(mapped$node, frame$centres, cell_room(x$topology))
    busiest <- max(c(1L, tabulate(mapped$node[!is.na(mapped$node)])))
    # Room per point in the busiest cell, in inches; a point of cex 1 is
    # about a tenth of an inch across.
    room_in <- cell_room(x$topology) * sqrt(pi / busiest) / frame$per_inch
    cex <- min(1.2, max(0.25, 0.7 * room_in / 0.1)) * gp$cex
    if (is.null(labels)) {
      graphics::points(spread[, 1], spread[, 2], pch = gp$pch %||% 16, col = colour,
                       bg = colour, cex = cex)
    } else {
      graphics::text(spread[, 1], spread[, 2], labels, col = colour, cex = cex)
    }
    spread
  })
  invisible(data.frame(row = seq_len(n_rows), node = mapped$node,
                       x = spread[, 1], y = spread[, 2]))
}

check_row_values <- function(values, n_rows, what) {
  if (is.null(values)) return(NULL)
  if (is.atomic(values) && is.null(dim(values)) && length(values) != n_rows) {
    stop_arg("`", what, "` has ", length(values), plural(length(values), " value"),
             " but needs one per row mapped: ", n_rows, ".")
  }
  if (!is.atomic(values) || !is.null(dim(values))) {
    stop_arg("`", what, "` must be a vector with one value per row mapped (", n_rows,
             "); got ", describe_value(values), ".")
  }
  values
}

# Places the rows of every node inside its cell without draws: the k-th of a
# node's n rows (in row order) sits on a sunflower spiral, at radius
# room * sqrt((k - 1/2) / n) and k golden angles round; a node's only row
# sits at its centre. Rows without a node get NA.
spread_rows <- function(node, centres, room) {
  has_node <- !is.na(node)
  k <- integer(length(node))
  k[has_node] <- stats::ave(seq_along(node)[has_node], node[has_node], FUN = seq_along)
  n <- tabulate(node[has_node], nrow(centres))[node]
  radius <- ifelse(n > 1, room * sqrt((k - 0.5) / n), 0)
  angle <- k * pi * (3 - sqrt(5))
  cbind(x = centres[node, 1] + radius * cos(angle),
        y = centres[node, 2] + radius * sin(angle))
}

plot_codes <- function(x, style, palette, main, key_title, gp) {
  w <- unname(x$scaled_weights)
  columns <- x$data_names
  if (is.null(style)) style <- if (length(columns) <= 12L) "segments" else "lines"
  style <- check_choice(style, "style", c("segments", "lines"))
  if (is.null(main)) main <- "Codes: the weights of every node"
  room <- if (x$topology == "hexagonal") 0.46 else 0.48
  if (style == "segments") {
    low <- apply(w, 2L, min)
    span <- apply(w, 2L, max) - low
    drawn <- sweep(sweep(w, 2L, low, "-"), 2L, ifelse(span > 0, span, 1), "/")
    drawn[, span == 0] <- 1
    scale <- category_scale(factor(columns, columns), palette %||% category_point_palette,
                            key_title %||% "columns", NULL)
    legend <- scale$legend
  } else {
    limits <- range(w)
    if (limits[1] == limits[2]) limits <- limits + c(-0.5, 0.5)
    drawn <- w
    legend <- list(kind = "text", title = key_title %||% "profile",
                   lines = c(paste("left:", columns[1]),
                             paste("right:", columns[length(columns)]),
                             sprintf("%s %s to %s",
                                     if (is.null(x$scaling)) "weights" else "scaled weights",
                                     format(signif(limits[1], 3)),
                                     format(signif(limits[2], 3))),
                             if (limits[1] < 0 && limits[2] > 0) "grey line: 0"))
  }
  draw_cell_view(x, "white", legend, main, gp, function(frame) {
    if (style == "segments") {
      draw_segments(frame$centres, drawn, scale$legend$colours, room)
    } else {
      draw_profiles(frame$centres, drawn, limits, room, gp$col %||% "grey10", gp$lwd)
    }
  })
  invisible(drawn)
}

# A wedge per column around every centre, clockwise from the top; the radius
# of column j at node i is a tenth of `room` plus nine tenths times
# `drawn[i, j]` (from 0 to 1).
draw_segments <- function(centres, drawn, colours, room) {
  n_columns <- ncol(drawn)
  arc_points <- max(2L, ceiling(24 / n_columns))
  for (j in seq_len(n_columns)) {
    angles <- pi / 2 - 2 * pi * (j - 1 + seq(0, 1, length.out = arc_points)) / n_columns
    radius <- room * (0.1 + 0.9 * drawn[, j])
    px <- rbind(centres[, 1], outer(cos(angles), radius) + rep(centres[, 1], each = arc_points),
                NA)
    py <- rbind(centres[, 2], outer(sin(angles), radius) + rep(centres[, 2], each = arc_points),
                NA)
    graphics::polygon(as.vector(px), as.vector(py), col = colours[j], border = "grey30",
                      lwd = 0.5)
  }
}

# A profile of every node's weights across its cell, the columns from left to
# right, all on the scale `limits`.
draw_profiles <- function(centres, drawn, limits, room, colour, lwd) {
  n_columns <- ncol(drawn)
  across <- if (n_columns == 1L) 0 else seq(-room, room, length.out = n_columns)
  height <- 0.75 * room
  level <- function(v) -height + 2 * height * (v - limits[1]) / diff(limits)
  if (limits[1] < 0 && limits[2] > 0) {
    graphics::segments(centres[, 1] - room, centres[, 2] + level(0),
                       centres[, 1] + room, centres[, 2] + level(0), col = "grey70")
  }
  px <- rbind(outer(across, centres[, 1], "+"), NA)
  py <- rbind(t(level(drawn)) + rep(centres[, 2], each = n_columns), NA)
  graphics::lines(as.vector(px), as.vector(py), col = colour, lwd = lwd,
                  type = if (n_columns == 1L) "p" else "l", pch = 16, cex = 0.5)
}

plot_clusters <- function(x, palette, main, key_title, gp) {
  clusters <- x$clusters
  if (is.null(clusters)) {
    stop_arg("`type` \"clusters\" needs clusters of the nodes: run ",
             "`map <- cluster_nodes(map, k)` first.")
  }
  if (length(clusters) != nrow(x$weights)) {
    stop_arg("The map's `clusters` must hold one cluster per node (", nrow(x$weights),
             "); it holds ", length(clusters), ". Run cluster_nodes() again.")
  }
  groups <- factor(clusters)
  if (is.null(main)) main <- sprintf("Clusters of the node weights (%d)", nlevels(groups))
  scale <- category_scale(groups, palette %||% category_fill_palette,
                          key_title %||% "cluster", "no cluster")
  draw_cell_view(x, scale$fill, scale$legend, main, gp, function(frame) {
    draw_cluster_borders(frame, grid_neighbours(x$grid, x$topology), clusters, 3 * gp$lwd)
  })
  invisible(clusters)
}

# The sides shared by neighbouring cells of different clusters, one row per
# side: the ends (x0, y0) and (x1, y1) in drawing coordinates. Neighbours'
# centres are 1 apart in drawing coordinates, and their shared side is
# perpendicular to the line between them, through its middle.
border_segments <- function(centres, neighbours, clusters, topology) {
  edges <- grid_edges(neighbours)
  edges <- edges[clusters[edges[, 1]] != clusters[edges[, 2]], , drop = FALSE]
  a <- centres[edges[, 1], , drop = FALSE]
  b <- centres[edges[, 2], , drop = FALSE]
  middle <- (a + b) / 2
  across <- cbind(-(b[, 2] - a[, 2]), b[, 1] - a[, 1]) * cell_side(topology) / 2
  cbind(x0 = middle[, 1] - across[, 1], y0 = middle[, 2] - across[, 2],
        x1 = middle[, 1] + across[, 1], y1 = middle[, 2] + across[, 2])
}

# Draws the cluster borders (within the clip to the cells that the view set).
draw_cluster_borders <- function(frame, neighbours, clusters, lwd) {
  sides <- border_segments(frame$centres, neighbours, clusters, frame$topology)
  if (nrow(sides) == 0L) return(invisible())
  graphics::segments(sides[, "x0"], sides[, "y0"], sides[, "x1"], sides[, "y1"],
                     lwd = lwd, col = "black", lend = 1)
}
