# Drawing a map as cells: geometry of the cells, the plot frame with room for
# a legend on its right, cell fills and the legends (colour bar, categories,
# text key).

# The hexagonal grid's rows are 0.75 apart in grid coordinates, while
# neighbours along a row are 1 apart. Stretching y by 2 / sqrt(3) for drawing
# puts every neighbour 1 apart, so that regular hexagons tile the grid.
row_stretch <- function(topology) {
  if (topology == "hexagonal") 2 / sqrt(3) else 1
}

# Cell centres in drawing coordinates, one row per node.
cell_centres <- function(grid, topology) {
  cbind(grid[, 1], grid[, 2] * row_stretch(topology))
}

# Outline of one cell around (0, 0) in drawing coordinates: a regular hexagon
# standing on a vertex, 1 wide across its flat sides, or a unit square. Cells
# of grid neighbours share a side.
cell_shape <- function(topology) {
  if (topology == "hexagonal") {
    r <- 1 / sqrt(3)
    cbind(c(0, 0.5, 0.5, 0, -0.5, -0.5), c(r, r / 2, -r / 2, -r, -r / 2, r / 2))
  } else {
    cbind(c(-0.5, 0.5, 0.5, -0.5), c(-0.5, -0.5, 0.5, 0.5))
  }
}

# Length of a cell's side, shared with a neighbour.
cell_side <- function(topology) {
  if (topology == "hexagonal") 1 / sqrt(3) else 1
}

no_value_colour <- "grey85"

# Splits the graphical parameters given to plot() by where they go: `xlim`
# and `ylim` (grid coordinates) frame the cells, `mar` sets the margins
# (narrow by default: the cells have no axes), `cex` scales symbols and
# text, `border`, `lwd` and `lty` style the cell outlines, `pch` and `col`
# the points of the mapping view, title parameters go to title(), and the
# rest to plot.window().
split_dots <- function(dots) {
  names <- names(dots) %||% character(length(dots))
  if (any(names == "")) {
    stop_arg("Graphical parameters in `...` must be named, e.g. `cex = 0.8`.")
  }
  title_names <- c("sub", "xlab", "ylab", "cex.main", "col.main", "font.main",
                   "cex.sub", "col.sub", "font.sub", "cex.lab", "col.lab", "font.lab",
                   "line", "adj", "family")
  own <- c("xlim", "ylim", "cex", "border", "lwd", "lty", "pch", "col", "asp", "mar",
           title_names)
  cex <- dots$cex %||% 1
  if (!is.numeric(cex) || length(cex) != 1L || !is.finite(cex) || cex <= 0) {
    stop_arg("`cex` must be a positive number; got ", describe_value(cex), ".")
  }
  for (lim in c("xlim", "ylim")) {
    value <- dots[[lim]]
    if (!is.null(value) && !(is.numeric(value) && length(value) == 2L &&
                             all(is.finite(value)) && value[1] < value[2])) {
      stop_arg("`", lim, "` must be two increasing finite numbers (grid ",
               "coordinates); got ", describe_value(value), ".")
    }
  }
  mar <- dots$mar %||% c(if (is.null(dots$sub)) 1 else 3, 1, 3, 1)
  if (!is.numeric(mar) || length(mar) != 4L || !all(is.finite(mar)) || any(mar < 0)) {
    stop_arg("`mar` must be four margins in lines, none below 0; got ",
             describe_value(mar), ".")
  }
  list(xlim = dots$xlim, ylim = dots$ylim, cex = cex, mar = mar,
       border = dots$border %||% "grey40", lwd = dots$lwd %||% 1,
       lty = dots$lty %||% 1, pch = dots$pch, col = dots$col,
       title = dots[names %in% title_names],
       window = dots[!names %in% own])
}

# Opens a plot for the cells of `grid` with room for the `legends` (a list)
# on the right, both at an aspect ratio of 1, and draws the title. Returns the
# cell centres, the part of the window that shows cells (`map_x`, `map_y`)
# and the place and scale of the legend.
open_map_frame <- function(grid, topology, legends, main, gp) {
  centres <- cell_centres(grid, topology)
  shape <- cell_shape(topology)
  xlim <- gp$xlim %||% (range(centres[, 1]) + range(shape[, 1]))
  ylim <- if (is.null(gp$ylim)) {
    range(centres[, 2]) + range(shape[, 2])
  } else {
    gp$ylim * row_stretch(topology)
  }
  graphics::plot.new()
  legend_in <- legend_width(legends, gp$cex)
  pin <- graphics::par("pin")
  # Units per inch on both axes: the cells fill the height or the width left
  # beside the legend, whichever is the tighter.
  room <- max(pin[1] - legend_in, 0.4 * pin[1])
  per_inch <- max(diff(xlim) / room, diff(ylim) / pin[2])
  window_x <- c(xlim[1], xlim[2] + legend_in * per_inch)
  # Quoted: a call given as `main` or `sub` is drawn as it reads, never run.
  do.call(graphics::plot.window,
          utils::modifyList(list(xaxs = "i", yaxs = "i", xlim = window_x, ylim = ylim,
                                 asp = 1), gp$window), quote = TRUE)
  do.call(graphics::title, c(list(main = main), gp$title), quote = TRUE)
  usr <- graphics::par("usr")
  list(centres = centres, shape = shape, topology = topology,
       map_x = c(max(xlim[1], usr[1]), min(xlim[2], usr[2])),
       map_y = c(max(ylim[1], usr[3]), min(ylim[2], usr[4])),
       legend_x = xlim[2], per_inch = per_inch, usr = usr)
}

# Draws the outlines of the cells, filled with `fill` (one colour per node),
# clipped to the part of the window that shows cells.
draw_cell_polygons <- function(frame, fill, gp) {
  centres <- frame$centres
  shape <- frame$shape
  px <- as.vector(rbind(outer(shape[, 1], centres[, 1], "+"), NA))
  py <- as.vector(rbind(outer(shape[, 2], centres[, 2], "+"), NA))
  clip_to_cells(frame)
  graphics::polygon(px, py, col = fill, border = gp$border, lwd = gp$lwd, lty = gp$lty)
}

clip_to_cells <- function(frame) {
  graphics::clip(frame$map_x[1], frame$map_x[2], frame$map_y[1], frame$map_y[2])
}

unclip <- function(frame) {
  graphics::clip(frame$usr[1], frame$usr[2], frame$usr[3], frame$usr[4])
}

# Colours of a palette given as a function of n or as a vector of colours.
palette_colours <- function(palette, n, interpolate) {
  if (is.function(palette)) return(palette(n))
  if (interpolate) grDevices::colorRampPalette(palette)(n) else rep_len(palette, n)
}

# A palette as given (a function of n, or a vector of colours), or the
# name of a palette of hcl.colors() turned into a function.
check_palette <- function(palette) {
  if (is.null(palette) || is.function(palette)) return(palette)
  if (is.character(palette) && length(palette) == 1L && !is.na(palette)) {
    simple <- function(s) tolower(gsub("[^[:alnum:]]", "", s))
    named <- grDevices::hcl.pals()[match(simple(palette), simple(grDevices::hcl.pals()))]
    if (!is.na(named)) return(function(n) grDevices::hcl.colors(n, named))
  }
  is_colour <- function(colour) {
    tryCatch({
      grDevices::col2rgb(colour)
      TRUE
    }, error = function(e) FALSE)
  }
  ok <- is.character(palette) && length(palette) >= 1L && !anyNA(palette) &&
    all(vapply(palette, is_colour, logical(1)))
  if (!ok) {
    stop_arg("`palette` must be a function that returns n colours, a vector of ",
             "colours or the name of a palette of hcl.colors(); got ",
             describe_value(palette), ".")
  }
  palette
}

default_palette <- function(n) grDevices::hcl.colors(n, "viridis")

# Light colours for filling cells by category, distinct colours for points.
category_fill_palette <- function(n) grDevices::hcl.colors(n, "Set 2")
category_point_palette <- function(n) grDevices::hcl.colors(n, "Dark 3")
# Ordered levels on a sequential scale, light (first level) to dark; the
# scale's palest colour is left out, as it hardly shows on white.
ordered_fill_palette <- function(n) grDevices::hcl.colors(n + 1L, "YlGnBu", rev = TRUE)[-1]

# A colour scale for numeric values: the fill of every node and the legend
# that explains it. Values that are not finite get the no-value colour, which
# the legend names `no_value`.
numeric_scale <- function(values, palette, title, no_value) {
  n_colours <- 64L
  colours <- palette_colours(palette, n_colours, interpolate = TRUE)
  finite <- values[is.finite(values)]
  limits <- if (length(finite) > 0) range(finite) else c(0, 1)
  if (limits[1] == limits[2]) limits <- limits + c(-0.5, 0.5)
  index <- floor((values - limits[1]) / (limits[2] - limits[1]) * n_colours) + 1
  index <- pmin(pmax(index, 1), n_colours)
  fill <- ifelse(is.finite(values), colours[index], no_value_colour)
  ticks <- pretty(limits)
  ticks <- ticks[ticks >= limits[1] & ticks <= limits[2]]
  list(fill = fill,
       legend = list(kind = "bar", colours = colours, limits = limits, ticks = ticks,
                     title = title,
                     no_value = if (any(!is.finite(values))) no_value))
}

# A colour per category for a factor of node values; missing values get the
# no-value colour, named `no_value` in the legend.
category_scale <- function(groups, palette, title, no_value, symbol = "box",
                           interpolate = FALSE) {
  groups <- as.factor(groups)
  colours <- palette_colours(palette, nlevels(groups), interpolate = interpolate)
  fill <- colours[as.integer(groups)]
  fill[is.na(fill)] <- no_value_colour
  list(fill = fill,
       legend = list(kind = "categories", labels = levels(groups), colours = colours,
                     title = title, symbol = symbol,
                     no_value = if (anyNA(groups)) no_value))
}

# Legend geometry, in inches at text size cex.
legend_gap_in <- 0.15
legend_box_in <- 0.16
legend_layout_in <- 0.9
line_in <- function(cex) graphics::par("cin")[2] * cex

legend_text_cex <- function(cex) 0.8 * cex

# Inches the legends (a list, drawn one below the other) need beside the
# cells.
legend_width <- function(legends, cex) {
  if (length(legends) == 0L) return(0.1)
  tc <- legend_text_cex(cex)
  text_w <- function(s) if (length(s) == 0L) 0 else
    max(graphics::strwidth(s, units = "inches", cex = tc))
  widths <- vapply(legends, function(legend) {
    title_w <- text_w(legend$title)
    no_value_w <- if (is.null(legend$no_value)) 0 else
      legend_box_in + 0.08 + text_w(legend$no_value)
    body_w <- switch(legend$kind,
      bar = 0.2 + 0.06 + 0.04 + text_w(tick_labels(legend)),
      categories = user_width_in(category_legend(legend, 0, 1, cex, plot = FALSE)$rect$w),
      text = text_w(if (isTRUE(legend$fit)) {
        c(legend$lines, legend$runs, fit_key_lines(legend, 1L))
      } else legend$lines),
      layout = legend_layout_in)
    max(title_w, body_w, no_value_w)
  }, numeric(1))
  legend_gap_in + max(widths) + 0.1
}

tick_labels <- function(legend) legend$tick_labels %||% format(legend$ticks)

# Height in inches of a legend's title, missing-value box and body; a colour
# bar's body takes whatever height is left (0 here).
legend_height_in <- function(legend, cex) {
  line <- line_in(legend_text_cex(cex))
  title <- if (is.null(legend$title)) 0 else 1.5 * line
  no_value <- if (is.null(legend$no_value)) 0 else legend_box_in + line
  body <- switch(legend$kind,
    bar = legend$height_in %||% 0,
    categories = category_legend(legend, 0, 1, cex, plot = FALSE)$rect$h /
      diff(graphics::par("usr")[3:4]) * graphics::par("pin")[2],
    text = length(legend$lines) * 1.3 * line,
    layout = legend_layout_in)
  title + no_value + body
}

# A width in user coordinates in inches.
user_width_in <- function(width) {
  width / diff(graphics::par("usr")[1:2]) * graphics::par("pin")[1]
}

# Columns that a category legend needs to fit the plot's height, less the
# inches that the legends above it reserve (`reserve_in`).
category_columns <- function(legend, cex) {
  height <- graphics::par("pin")[2] - (legend$reserve_in %||% 0)
  rows_fit <- max(1, floor(height / (1.3 * line_in(legend_text_cex(cex)))) -
                    if (is.null(legend$title)) 1 else 3)
  ceiling(length(legend$labels) / rows_fit)
}

# Draws the legends one below the other beside the cells, from the top of
# the cells down: each takes the height it needs, and a colour bar without
# a height of its own (`height_in`) what is left (at least an inch).
draw_legends <- function(legends, frame, cex) {
  if (length(legends) == 0L) return(invisible())
  unclip(frame)
  # The legend's text may reach past the window's edge.
  old <- graphics::par(xpd = NA)
  on.exit(graphics::par(old))
  unit <- frame$per_inch
  top <- frame$map_y[2]
  bottom <- frame$map_y[1]
  # At least two inches of height for the legends, within the window.
  if (top - bottom < 2 * unit) {
    middle <- (top + bottom) / 2
    top <- min(frame$usr[4], middle + unit)
    bottom <- max(frame$usr[3], middle - unit)
  }
  gap <- line_in(legend_text_cex(cex))
  heights <- vapply(legends, legend_height_in, numeric(1), cex = cex)
  bars <- vapply(legends, function(legend) {
    legend$kind == "bar" && is.null(legend$height_in)
  }, logical(1))
  # A key that fits itself takes the lines that the height left holds, down
  # to the figure's lower edge (it is drawn last, below the others).
  figure_bottom <- graphics::grconvertY(0.01, "nfc", "user")
  for (i in which(vapply(legends, function(legend) isTRUE(legend$fit), logical(1)))) {
    room <- (top - min(bottom, figure_bottom)) / unit - sum(heights[-i]) -
      gap * (length(legends) - 1L)
    line <- 1.3 * line_in(legend_text_cex(cex))
    legends[[i]]$lines <- fit_key_lines(legends[[i]], floor(room / line))
    heights[i] <- legend_height_in(legends[[i]], cex)
  }
  left_over <- (top - bottom) / unit - sum(heights) - gap * (length(legends) - 1L)
  heights[bars] <- heights[bars] + max(1, left_over / max(1, sum(bars)))
  for (i in seq_along(legends)) {
    draw_legend(legends[[i]], frame, top, top - heights[i] * unit, cex)
    top <- top - (heights[i] + gap) * unit
  }
  invisible()
}

# Draws one legend between `top` and `bottom` (user coordinates).
draw_legend <- function(legend, frame, top, bottom, cex) {
  tc <- legend_text_cex(cex)
  unit <- frame$per_inch
  line <- line_in(tc) * unit
  left <- frame$legend_x + legend_gap_in * unit
  if (!is.null(legend$title)) {
    graphics::text(left, top - 0.5 * line, legend$title, adj = c(0, 0.5), cex = tc,
                   font = 2)
    top <- top - 1.5 * line
  }
  if (!is.null(legend$no_value)) {
    box <- legend_box_in * unit
    graphics::rect(left, bottom, left + box, bottom + box, col = no_value_colour,
                   border = "grey40")
    graphics::text(left + box + 0.08 * unit, bottom + box / 2, legend$no_value,
                   adj = c(0, 0.5), cex = tc)
    bottom <- bottom + box + line
  }
  switch(legend$kind,
    bar = draw_colour_bar(legend, left, bottom, top, unit, tc),
    categories = category_legend(legend, left, top, cex),
    text = graphics::text(left, top - (seq_along(legend$lines) - 0.5) * 1.3 * line,
                          legend$lines, adj = c(0, 0.5), cex = tc),
    layout = draw_layout_key(legend, left, top, legend_layout_in * unit, tc))
  invisible()
}

draw_colour_bar <- function(legend, left, bottom, top, unit, tc) {
  width <- 0.2 * unit
  colours <- legend$colours
  limits <- legend$limits
  steps <- seq(bottom, top, length.out = length(colours) + 1L)
  graphics::rect(left, steps[-length(steps)], left + width, steps[-1],
                 col = colours, border = NA)
  graphics::rect(left, bottom, left + width, top, border = "grey40")
  tick_y <- bottom + (legend$ticks - limits[1]) / diff(limits) * (top - bottom)
  graphics::segments(left + width, tick_y, left + width + 0.06 * unit, tick_y)
  graphics::text(left + width + 0.06 * unit, tick_y, tick_labels(legend), pos = 4,
                 offset = 0.2, cex = tc)
}

# The category legend, drawn by graphics::legend() with its top left corner
# at (left, top): a box in each category's colour (or a point of the
# legend's symbol) beside its label, in as many columns as the plot's
# height needs. With `plot = FALSE` it only measures: `rect` gives its size.
category_legend <- function(legend, left, top, cex, plot = TRUE) {
  # A box is a filled square symbol with a grey outline.
  boxes <- identical(legend$symbol, "box")
  graphics::legend(left, top, legend = legend$labels, ncol = category_columns(legend, cex),
                   pch = if (boxes) 22 else legend$symbol,
                   col = if (boxes) "grey40" else legend$colours, pt.bg = legend$colours,
                   pt.cex = if (boxes) 1.8 else 1.3, cex = legend_text_cex(cex), bty = "n",
                   xjust = 0, yjust = 1, x.intersp = 1.1, y.intersp = 1.3, plot = plot)
}

# Draws `values` (one per node) as filled cells with a colour bar, or a
# factor of node values as cells coloured by category: an ordered factor on
# a sequential scale in the order of its levels, so that the order reads.
draw_value_cells <- function(map, values, palette, main, key_title, no_value, gp,
                             layers = NULL) {
  scale <- if (is.numeric(values)) {
    numeric_scale(values, palette %||% default_palette, key_title, no_value)
  } else if (is.ordered(values)) {
    category_scale(values, palette %||% ordered_fill_palette, key_title, no_value,
                   interpolate = TRUE)
  } else {
    category_scale(values, palette %||% category_fill_palette, key_title, no_value)
  }
  draw_cell_view(map, scale$fill, scale$legend, main, gp, layers = layers)
}

# Every cell view's frame: the margins of `gp`, the window with room for
# `legend` (one legend, or a list of them drawn one below the other) and the
# legend of the rows' classes, and the title `main`, the
# cells filled with `fill` (a colour per node, or one for all), then
# `draw_inside(frame)` clipped to the cells for what the view draws in them,
# the `layers` that any view can have on top (the rows, the borders of
# groups of nodes, the node numbers), and the legends.
#
# The margins are restored on the way out, with the drawing's coordinates
# kept: the window is re-set over the restored plot region so that every
# point keeps its place on the device, and the clipping region is the whole
# drawing. So points(), text() and identify() at the cell centres (see
# cell_centres()) land on the cells after plot(), and the next plot has the
# margins it had before.
#
# Returns the frame and the places of the rows drawn (NULL without rows).
draw_cell_view <- function(map, fill, legend, main, gp, draw_inside = NULL,
                           layers = NULL) {
  old <- graphics::par(mar = gp$mar)
  drawn <- FALSE
  on.exit(if (!drawn) graphics::par(old))
  if (!is.null(legend$kind)) legend <- list(legend)
  legends <- Filter(Negate(is.null), c(legend, list(layers$rows$legend)))
  # A key that fits itself to the height left goes below the others.
  fits <- vapply(legends, function(legend) isTRUE(legend$fit), logical(1))
  legends <- c(legends[!fits], legends[fits])
  frame <- open_map_frame(map$grid, map$topology, legends, main, gp)
  draw_cell_polygons(frame, fill, gp)
  clip_to_cells(frame)
  if (!is.null(draw_inside)) draw_inside(frame)
  spread <- NULL
  if (!is.null(layers$rows)) spread <- draw_rows(frame, layers$rows, gp)
  if (!is.null(layers$boundaries)) {
    draw_cluster_borders(frame, grid_neighbours(map$grid, map$topology),
                         layers$boundaries, 3 * gp$lwd)
  }
  if (isTRUE(layers$node_numbers)) {
    draw_node_numbers(frame, fill, gp$cex,
                      crowded = !is.null(draw_inside) || !is.null(layers$rows))
  }
  draw_legends(legends, frame, gp$cex)
  keep_coordinates(old, frame)
  drawn <- TRUE
  invisible(list(frame = frame, rows = spread))
}

# Where the numbers of crowded cells go: centred near the cell's top, above
# the room that rows and drawings take (cell_room(), within 0.38 of the
# centre), at a size at which the widest number (`widest` user units wide at
# cex 1, `high` high) stands on that room in the cell's top corner (on the
# hexagon its pale box may reach over the top vertex).
node_number_places <- function(centres, topology, widest, high, cex) {
  hexagonal <- topology == "hexagonal"
  top <- if (hexagonal) 0.46 else 0.455
  tall <- if (hexagonal) 0.11 else 0.1
  list(x = centres[, 1], y = centres[, 2] + top,
       cex = min(0.8, 0.24 / widest, tall / high) * cex)
}

# Restores the margins `old` while the user coordinates keep mapping every
# point of the drawing to the same place on the device, and leaves the
# clipping region at the drawing's window.
keep_coordinates <- function(old, frame) {
  plt <- graphics::par("plt")
  usr <- frame$usr
  graphics::par(old)
  new_plt <- graphics::par("plt")
  per_x <- diff(usr[1:2]) / diff(plt[1:2])
  per_y <- diff(usr[3:4]) / diff(plt[3:4])
  graphics::par(usr = c(usr[1] + (new_plt[1:2] - plt[1]) * per_x,
                        usr[3] + (new_plt[3:4] - plt[3]) * per_y))
  graphics::clip(usr[1], usr[2], usr[3], usr[4])
}

# Writes every node's number at its cell's centre, as large as the widest
# number fits across a cell, in white on dark cells and black on light ones.
# Where the cells hold rows or drawings (`crowded`), the numbers are smaller
# and sit at the cell's top on a pale box (see node_number_places()),
# so that they hide little of what the cell holds and stay readable over it.
draw_node_numbers <- function(frame, fill, cex, crowded = FALSE) {
  n <- nrow(frame$centres)
  numbers <- as.character(seq_len(n))
  fill <- rep_len(fill, n)
  widest <- max(graphics::strwidth(numbers, cex = 1))
  if (crowded) {
    places <- node_number_places(frame$centres, frame$topology, widest,
                                 graphics::strheight("0", cex = 1), cex)
    w <- graphics::strwidth(numbers, cex = places$cex)
    h <- graphics::strheight("0", cex = places$cex)
    graphics::rect(places$x - w / 2 - 0.3 * h, places$y - 0.7 * h,
                   places$x + w / 2 + 0.3 * h, places$y + 0.7 * h,
                   col = grDevices::adjustcolor("white", 0.8), border = NA)
    graphics::text(places$x, places$y, numbers, cex = places$cex, col = "black")
    return(invisible())
  }
  size <- min(1, 0.7 / widest) * cex
  rgb <- grDevices::col2rgb(fill)
  dark <- colSums(rgb * c(0.299, 0.587, 0.114)) < 120
  graphics::text(frame$centres[, 1], frame$centres[, 2], numbers, cex = size,
                 col = ifelse(dark, "white", "black"))
}
