# The views that draw more than one value per cell: the rows mapped to each
# node, the nodes' weights, and clusters with their borders.

# Largest distance of a point or a drawing from its cell's centre: inside the
# circle that the cell encloses, with a margin.
cell_room <- function(topology) if (topology == "hexagonal") 0.38 else 0.4

# The mapping view: the rows as points (or labels) in white cells.
plot_mapping <- function(x, newdata, classes, labels, palette, main, key_title, gp,
                         layers) {
  if (is.null(main)) {
    main <- if (is.null(newdata)) "Training rows on their nodes" else
      "Rows of the new data on their nodes"
  }
  layers$rows <- row_layer(x, newdata, classes, labels,
                           palette %||% category_point_palette, key_title %||% "class", gp,
                           over_fill = FALSE)
  drawn <- draw_cell_view(x, "white", NULL, main, gp, layers = layers)
  invisible(data.frame(row = seq_along(layers$rows$node), node = layers$rows$node,
                       x = drawn$rows[, 1], y = drawn$rows[, 2]))
}

# The rows to draw in their nodes' cells: the training rows or those of
# `newdata`, with their nodes, a colour each (by `classes`, with a legend
# titled `key_title`, or `gp$col`), and the `labels` to draw in place of
# points; `over_fill` tells that the cells beneath are filled.
row_layer <- function(x, newdata, classes, labels, palette, key_title, gp,
                      over_fill = TRUE) {
  mapped <- mapped_rows(x, newdata)
  n_rows <- nrow(mapped)
  classes <- check_row_values(classes, n_rows, "classes")
  labels <- check_row_values(labels, n_rows, "labels")
  if (!is.null(classes)) classes <- as.factor(classes)
  if (!is.null(classes) && all(is.na(classes))) {
    stop_arg("`classes` holds no class: all its ", n_rows, " values are missing. ",
             "Give the rows' classes, or leave `classes` out.")
  }
  layer <- list(node = mapped$node, colour = rep_len(gp$col %||% "black", n_rows),
                over_fill = over_fill,
                labels = if (!is.null(labels)) as.character(labels), classes = classes)
  if (!is.null(classes)) {
    scale <- category_scale(classes, palette, key_title, "no class",
                            symbol = gp$pch %||% 16)
    layer$legend <- scale$legend
    layer$colour <- scale$fill
  }
  layer
}

# Draws the rows of a row layer in their cells (spread by spread_rows()), the
# points as large as the busiest cell leaves room for; returns their places.
draw_rows <- function(frame, layer, gp) {
  room <- cell_room(frame$topology)
  busiest <- max(c(1L, tabulate(layer$node[!is.na(layer$node)])))
  if (!is.null(layer$labels)) {
    # Labels are text to read: one below the other in their cell, as large
    # as the longest fits across it and the busiest cell's fit down it.
    spread <- stack_rows(layer$node, frame$centres, room)
    cex <- label_cex(layer$labels, busiest, room) * gp$cex
    graphics::text(spread[, 1], spread[, 2], layer$labels, col = layer$colour, cex = cex)
    return(spread)
  }
  spread <- spread_rows(layer$node, frame$centres, room)
  # Room per point in the busiest cell, in inches; a point of cex 1 is about
  # a tenth of an inch across.
  room_in <- room * sqrt(pi / busiest) / frame$per_inch
  cex <- min(1.2, max(0.25, 0.7 * room_in / 0.1)) * gp$cex
  # Over filled cells a point is a disc with a dark rim, which shows on
  # fills of its own colour too.
  pch <- gp$pch %||% if (layer$over_fill) 21 else 16
  rim <- if (pch %in% 21:25 && layer$over_fill) "grey15" else layer$colour
  graphics::points(spread[, 1], spread[, 2], pch = pch, col = rim, bg = layer$colour,
                   cex = cex, lwd = rim_width(cex))
  spread
}

# Places every node's rows one below the other in its cell: the k-th of a
# node's n rows (in row order) at height room * (1 - (2k - 1) / n) above
# the centre, so that the lines fill the cell's middle evenly; rows
# without a node get NA.
stack_rows <- function(node, centres, room) {
  has_node <- !is.na(node)
  k <- integer(length(node))
  k[has_node] <- stats::ave(seq_along(node)[has_node], node[has_node], FUN = seq_along)
  n <- tabulate(node[has_node], nrow(centres))[node]
  cbind(x = centres[node, 1], y = centres[node, 2] + room * (1 - (2 * k - 1) / n))
}

# The text size of row labels (in the current plot's user coordinates) at
# which the widest label fits across a cell (2 * room) and `busiest` lines
# fit down it, at most 1.
label_cex <- function(labels, busiest, room) {
  labels <- labels[!is.na(labels)]
  if (length(labels) == 0L) return(1)
  wide <- max(graphics::strwidth(labels, cex = 1))
  high <- 1.2 * graphics::strheight("Mg", cex = 1)
  min(1, 2 * room / wide, 2 * room / (busiest * high))
}

# The width of a point's rim: a rim of full width would cover all of a
# small point's colour, so it narrows with points below cex 0.8.
rim_width <- function(cex) min(1, max(0.3, (cex / 0.8)^2))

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

plot_codes <- function(x, style, palette, main, key_title, gp, layers) {
  w <- unname(x$scaled_weights)
  columns <- x$data_names
  if (is.null(style)) style <- if (length(columns) <= 12L) "segments" else "strip"
  style <- check_choice(style, "style", c("segments", "lines", "strip"))
  if (is.null(main)) main <- "Codes: the weights of every node"
  room <- if (x$topology == "hexagonal") 0.46 else 0.48
  if (style == "lines") {
    limits <- range(w)
    if (limits[1] == limits[2]) limits <- limits + c(-0.5, 0.5)
    drawn <- w
    legends <- list(list(kind = "text", title = key_title %||% "profile",
                         lines = c(paste("left:", columns[1]),
                                   paste("right:", columns[length(columns)]),
                                   sprintf("%s %s to %s",
                                           if (is.null(x$scaling)) "weights" else
                                             "scaled weights",
                                           format(signif(limits[1], 3)),
                                           format(signif(limits[2], 3))),
                                   if (limits[1] < 0 && limits[2] > 0) "grey line: 0")))
  } else {
    # Each column from its lowest node weight (0) to its highest (1).
    low <- apply(w, 2L, min)
    span <- apply(w, 2L, max) - low
    drawn <- sweep(sweep(w, 2L, low, "-"), 2L, ifelse(span > 0, span, 1), "/")
    drawn[, span == 0] <- 1
  }
  if (style == "segments") {
    scale <- category_scale(factor(columns, columns), palette %||% category_point_palette,
                            key_title %||% "columns", NULL)
    legends <- list(scale$legend)
  }
  if (style == "strip") {
    tiles <- strip_tiles(length(columns), x$topology)
    colours <- palette_colours(palette %||% default_palette, 64L, interpolate = TRUE)
    legends <- list(
      list(kind = "bar", colours = colours, limits = c(0, 1), ticks = c(0, 1),
           tick_labels = c("lowest", "highest"), title = key_title %||% "node weight",
           height_in = strip_bar_in),
      list(kind = "layout", title = "columns", tiles = tiles),
      column_key(columns))
  }
  draw_cell_view(x, "white", legends, main, gp, function(frame) {
    switch(style,
      segments = draw_segments(frame$centres, drawn, legends[[1]]$colours, room),
      lines = draw_profiles(frame$centres, drawn, limits, room, gp$col %||% "grey10",
                            gp$lwd),
      strip = draw_strips(frame$centres, drawn, colours, tiles))
  }, layers = layers)
  invisible(drawn)
}

# The key of the strip view's tile numbers: a line per column, "number
# name"; where the height beside the map holds fewer lines than columns,
# runs of columns whose names differ only by a trailing number (time points,
# say) share a line, and what still does not fit is named by its numbers.
# It goes below the other legends, which fit_key_lines() leaves room for.
column_key <- function(columns) {
  stems <- sub("[_.]?[0-9]+$", "", columns)
  runs <- rle(stems)
  last <- cumsum(runs$lengths)
  first <- last - runs$lengths + 1L
  run_lines <- ifelse(runs$lengths >= 3L,
                      sprintf("%d-%d %s ... %s", first, last, columns[first], columns[last]),
                      NA_character_)
  # A short run keeps a line per column.
  lines <- unlist(lapply(seq_along(first), function(k) {
    if (!is.na(run_lines[k])) run_lines[k] else
      paste(first[k]:last[k], columns[first[k]:last[k]])
  }))
  starts <- unlist(lapply(seq_along(first), function(k) {
    if (!is.na(run_lines[k])) first[k] else first[k]:last[k]
  }))
  list(kind = "text", title = NULL, lines = paste(seq_along(columns), columns),
       runs = lines, run_starts = starts, n_columns = length(columns), fit = TRUE)
}

# The lines of a column key that fit in `rows` lines: every column, or the
# runs of columns, or as many runs as fit with a last line for the rest.
fit_key_lines <- function(legend, rows) {
  rows <- max(1L, rows)
  if (length(legend$lines) <= rows) return(legend$lines)
  if (length(legend$runs) <= rows) return(legend$runs)
  kept <- max(0L, rows - 1L)
  rest <- legend$run_starts[kept + 1L]
  c(utils::head(legend$runs, kept),
    sprintf("%d-%d: see x$data_names", rest, legend$n_columns))
}

# Height of the strip view's colour bar, in inches.
strip_bar_in <- 0.7

# Where the tiles of `n_columns` columns lie in a strip view's square: a
# grid of about as many rows as columns of tiles, filled by rows from the
# top left; `side` is the square's side, inside the cell.
strip_tiles <- function(n_columns, topology) {
  across <- ceiling(sqrt(n_columns))
  down <- ceiling(n_columns / across)
  j <- seq_len(n_columns) - 1L
  list(across = across, down = down, column = j %% across, row = j %/% across,
       side = if (topology == "hexagonal") 0.62 else 0.86)
}

# A square of tiles in every cell, one per column, each tile coloured by the
# node's weight from the column's lowest node weight to its highest.
draw_strips <- function(centres, drawn, colours, tiles) {
  side <- tiles$side
  w <- side / tiles$across
  h <- side / tiles$down
  n_nodes <- nrow(drawn)
  left <- rep(centres[, 1] - side / 2, ncol(drawn)) + rep(tiles$column * w, each = n_nodes)
  top <- rep(centres[, 2] + side / 2, ncol(drawn)) - rep(tiles$row * h, each = n_nodes)
  index <- pmin(floor(as.vector(drawn) * length(colours)) + 1, length(colours))
  graphics::rect(left, top - h, left + w, top, col = colours[index], border = NA)
  graphics::rect(centres[, 1] - side / 2, centres[, 2] - side / 2, centres[, 1] + side / 2,
                 centres[, 2] + side / 2, border = "grey40", lwd = 0.5)
}

# The key of the strip view: the square of tiles, each with its column's
# number, `size` wide, its top left corner at (left, top).
draw_layout_key <- function(legend, left, top, size, tc) {
  tiles <- legend$tiles
  w <- size / tiles$across
  h <- size / tiles$down
  x0 <- left + tiles$column * w
  y1 <- top - tiles$row * h
  graphics::rect(x0, y1 - h, x0 + w, y1, col = "grey95", border = "grey40")
  graphics::text(x0 + w / 2, y1 - h / 2, seq_along(tiles$column),
                 cex = min(tc, 0.8 * tc * 6 / tiles$across))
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

plot_clusters <- function(x, palette, main, key_title, gp, layers) {
  clusters <- checked_clusters(x)
  groups <- factor(clusters)
  if (is.null(main)) main <- sprintf("Clusters of the node weights (%d)", nlevels(groups))
  scale <- category_scale(groups, palette %||% category_fill_palette,
                          key_title %||% "cluster", "no cluster")
  draw_cell_view(x, scale$fill, scale$legend, main, gp, function(frame) {
    draw_cluster_borders(frame, grid_neighbours(x$grid, x$topology), clusters, 3 * gp$lwd)
  }, layers = layers)
  invisible(clusters)
}

# The map's clusters (see cluster_nodes()), one per node.
checked_clusters <- function(x) {
  clusters <- x$clusters
  if (is.null(clusters)) {
    stop_arg("`type` \"clusters\" needs clusters of the nodes: run ",
             "`map <- cluster_nodes(map, k)` first.")
  }
  if (length(clusters) != nrow(x$weights)) {
    stop_arg("The map's `clusters` must hold one cluster per node (", nrow(x$weights),
             "); it holds ", length(clusters), ". Run cluster_nodes() again.")
  }
  clusters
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
  # A black line on a white one shows on dark fills and light ones.
  for (line in list(list(lwd = lwd + 2, col = "white"), list(lwd = lwd, col = "black"))) {
    graphics::segments(sides[, "x0"], sides[, "y0"], sides[, "x1"], sides[, "y1"],
                       lwd = line$lwd, col = line$col, lend = 1)
  }
}
