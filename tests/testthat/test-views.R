# The views of plot(): every type draws on both grids, graphical parameters
# reach the drawing, cells are regular and touch their neighbours, and the
# mapping view places rows without draws.

view_maps <- local({
  supervised <- data.frame(w = three_blobs[, 1])
  list(hexagonal = cluster_nodes(small_map(three_blobs, y = supervised, epochs = 6), 3),
       rectangular = cluster_nodes(small_map(three_blobs, y = supervised, epochs = 6,
                                             topology = "rectangular"), 3))
})
blob_class <- factor(ifelse(three_blobs[, 1] > 2.5, "right",
                            ifelse(three_blobs[, 2] > 2.5, "top", "left")))

test_that("every view draws on both grids, with the graphical parameters it is given", {
  draws <- list(
    counts = function(map) plot(map),
    counts_new = function(map) plot(map, newdata = three_blobs[1:20, ]),
    hits = function(map) plot(map, type = "hits"),
    error = function(map) plot(map, type = "error", palette = "Blues 3"),
    component = function(map) plot(map, type = "component", column = "v"),
    response = function(map) plot(map, type = "response", palette = c("white", "red")),
    umatrix = function(map) plot(map, type = "umatrix", main = "U", key_title = "d"),
    property = function(map) plot(map, type = "property", property = seq_len(nrow(map$grid))),
    property_factor = function(map) plot(map, type = "property",
                                         property = map$grid[, "x"] > 0),
    mapping = function(map) plot(map, type = "mapping"),
    mapping_classes = function(map) plot(map, type = "mapping", classes = blob_class,
                                         pch = 1, cex = 2),
    mapping_labels = function(map) plot(map, type = "mapping", classes = blob_class,
                                        labels = substr(blob_class, 1, 1)),
    mapping_new = function(map) plot(map, type = "mapping", newdata = three_blobs[1:9, ],
                                     col = "red"),
    segments = function(map) plot(map, type = "codes"),
    lines = function(map) plot(map, type = "codes", style = "lines", col = "blue"),
    clusters = function(map) plot(map, type = "clusters", palette = grDevices::rainbow),
    parameters = function(map) plot(map, main = "m", sub = "s", cex = 0.7, xlim = c(-1, 2),
                                    ylim = c(-1, 1.5), border = "red", lwd = 2, lty = 2,
                                    col.main = "blue", cex.main = 1.5, font.main = 1,
                                    asp = 2, xaxs = "r", xlab = "grid", mar = c(4, 4, 4, 4)),
    progress = function(map) plot(map, type = "progress", main = "p", xlab = "e", cex = 1,
                                  pch = 2, xlim = c(0, 10), col = "blue"),
    layers = function(map) plot(map, type = "umatrix", rows = TRUE, classes = blob_class,
                                boundaries = TRUE, node_numbers = TRUE),
    layers_codes = function(map) plot(map, type = "codes", rows = TRUE,
                                      boundaries = map$grid[, "x"] > 0, node_numbers = TRUE),
    layers_new = function(map) plot(map, type = "clusters", rows = TRUE,
                                    newdata = three_blobs[1:9, ], labels = 1:9),
    strip = function(map) plot(map, type = "codes", style = "strip", node_numbers = TRUE))
  blank <- png_size(function() graphics::plot.new())
  for (name in names(view_maps)) {
    for (type in names(draws)) {
      size <- png_size(function() draws[[type]](view_maps[[name]]))
      expect_gt(size, blank, label = paste(name, type))
    }
  }
})

test_that("xlim and ylim in grid coordinates move the window over the cells", {
  map <- view_maps$hexagonal
  on_device <- NULL
  png_size(function() {
    plot(map, xlim = c(100, 104), ylim = c(30, 33))
    on_device <<- list(x = graphics::grconvertX(c(96, 100, 104), "user", "ndc"),
                       y = graphics::grconvertY(c(30, 33) * 2 / sqrt(3), "user", "ndc"))
  })
  expect_true(on_device$x[1] < 0, label = "four units left of the window is off the page")
  expect_true(all(on_device$x[2:3] >= 0 & on_device$x[2:3] <= 1), label = "xlim on the page")
  expect_true(all(on_device$y >= 0 & on_device$y <= 1),
              label = "ylim on the page, stretched like the rows")
})

test_that("after a view, the user coordinates still map the cell centres where they were drawn", {
  map <- view_maps$hexagonal
  centres <- Quillane:::cell_centres(map$grid, map$topology)
  gp <- Quillane:::split_dots(list())
  at_drawing <- after <- NULL
  mar <- NULL
  png_size(function() {
    graphics::par(mar = c(5.1, 4.1, 4.1, 2.1))
    Quillane:::draw_cell_view(map, "white", NULL, "m", gp, function(frame) {
      at_drawing <<- cbind(graphics::grconvertX(centres[, 1], "user", "device"),
                           graphics::grconvertY(centres[, 2], "user", "device"))
      expect_identical(graphics::par("mar"), gp$mar)
    })
    after <<- cbind(graphics::grconvertX(centres[, 1], "user", "device"),
                    graphics::grconvertY(centres[, 2], "user", "device"))
    mar <<- graphics::par("mar")
  })
  expect_equal(after, at_drawing, tolerance = 1e-9)
  expect_identical(mar, c(5.1, 4.1, 4.1, 2.1), label = "the margins found are restored")
  # Through plot() too: the nodes' own cells hold the points of the mapping.
  points <- NULL
  png_size(function() {
    points <<- plot(map, type = "mapping")
    inside <- graphics::grconvertX(points$x, "user", "ndc")
    expect_true(all(inside > 0 & inside < 1))
  })
})

test_that("cells are regular, and grid neighbours' cells share a side", {
  for (topology in c("hexagonal", "rectangular")) {
    shape <- Quillane:::cell_shape(topology)
    sides <- sqrt(rowSums((shape - shape[c(2:nrow(shape), 1), ])^2))
    expect_equal(sides, rep(Quillane:::cell_side(topology), nrow(shape)), label = topology)
    grid <- Quillane:::start_grid(topology)
    centres <- Quillane:::cell_centres(grid, topology)
    edges <- Quillane:::grid_edges(Quillane:::grid_neighbours(grid, topology))
    expect_gte(nrow(edges), 4L)
    for (e in seq_len(nrow(edges))) {
      a <- centres[edges[e, 1], ]
      b <- centres[edges[e, 2], ]
      expect_equal(sqrt(sum((a - b)^2)), 1, label = paste(topology, "centre distance"))
      corners_a <- sweep(shape, 2L, a, "+")
      corners_b <- sweep(shape, 2L, b, "+")
      shared <- sum(apply(corners_a, 1L, function(p) any(colSums(abs(t(corners_b) - p)) < 1e-12)))
      expect_identical(shared, 2L, label = paste(topology, "shared corners"))
    }
  }
})

test_that("cluster borders are the sides shared by cells of different clusters", {
  for (map in view_maps) {
    centres <- Quillane:::cell_centres(map$grid, map$topology)
    neighbours <- Quillane:::grid_neighbours(map$grid, map$topology)
    sides <- Quillane:::border_segments(centres, neighbours, map$clusters, map$topology)
    edges <- Quillane:::grid_edges(neighbours)
    expect_identical(nrow(sides), sum(map$clusters[edges[, 1]] != map$clusters[edges[, 2]]))
    corners <- function(i) sweep(Quillane:::cell_shape(map$topology), 2L, centres[i, ], "+")
    is_corner <- function(p, i) any(colSums(abs(t(corners(i)) - p)) < 1e-9)
    for (s in seq_len(nrow(sides))) {
      ends <- rbind(sides[s, 1:2], sides[s, 3:4])
      cells <- which(colSums((t(centres) - colMeans(ends))^2) < 0.3)
      expect_length(cells, 2L)
      for (i in cells) for (e in 1:2) expect_true(is_corner(ends[e, ], i))
    }
  }
})

test_that("counts and error come from the final mapping, hits from the last epoch", {
  map <- view_maps$hexagonal
  n <- nrow(map$weights)
  drawn <- function(...) {
    values <- NULL
    png_size(function() values <<- plot(map, ...))
    values
  }
  expect_identical(drawn(), tabulate(map$mapping$node, n))
  expect_identical(drawn(type = "hits"), unname(map$hits))
  new_rows <- three_blobs[1:25, ]
  set.seed(3)
  expected <- tabulate(predict(map, new_rows)$node, n)
  set.seed(3)
  expect_identical(drawn(newdata = new_rows), expected)
  error <- drawn(type = "error")
  has_rows <- tabulate(map$mapping$node, n) > 0
  expect_identical(is.na(error), !has_rows)
  means <- tapply(map$mapping$distance, map$mapping$node, mean)
  expect_equal(error[as.integer(names(means))], unname(as.vector(means)))
  expect_identical(drawn(type = "property", property = 2 * seq_len(n)), 2 * seq_len(n))
})

test_that("the mapping view places every row in its own cell, the same way every time", {
  for (map in view_maps) {
    place <- function() {
      points <- NULL
      png_size(function() points <<- plot(map, type = "mapping", classes = blob_class))
      points
    }
    set.seed(1)
    first <- place()
    set.seed(2)
    expect_identical(place(), first)
    centres <- Quillane:::cell_centres(map$grid, map$topology)
    expect_identical(first$node, map$mapping$node)
    off_centre <- sqrt(rowSums((as.matrix(first[, c("x", "y")]) - centres[first$node, ])^2))
    expect_true(all(off_centre < 0.45))
    for (rows in split(seq_len(nrow(first)), first$node)) {
      if (length(rows) < 2L) next
      expect_gt(min(dist(first[rows, c("x", "y")])), 0.03)
    }
  }
})

test_that("plot() rejects what does not fit the view before opening a device", {
  map <- view_maps$hexagonal
  plain <- small_map(three_blobs, epochs = 6)
  n <- nrow(map$weights)
  cases <- list(
    list(quote(plot(map, type = "property")), "`property` must be a vector with one value per node"),
    list(quote(plot(map, type = "property", property = 1:2)), paste0("per node (", n, "); got")),
    list(quote(plot(map, type = "mapping", classes = blob_class[1:5])),
         "`classes` has 5 values but needs one per row mapped: 90."),
    list(quote(plot(map, type = "mapping", classes = factor(rep(NA, 90), levels = "a"))),
         "`classes` holds no class: all its 90 values are missing."),
    list(quote(plot(map, type = "mapping", labels = 1:3, newdata = three_blobs[1:4, ])),
         "`labels` has 3 values but needs one per row mapped: 4."),
    list(quote(plot(map, type = "codes", style = "bars")),
         "`style` must be one of \"segments\", \"lines\", \"strip\"; got \"bars\"."),
    list(quote(plot(plain, type = "clusters")),
         "`type` \"clusters\" needs clusters of the nodes: run `map <- cluster_nodes(map, k)` first."),
    list(quote(plot(map, type = "umatrix", newdata = three_blobs)),
         "`newdata` is used by the types \"counts\", \"error\" and \"mapping\", and by the rows"),
    list(quote(plot(map, boundaries = 1:3)), "`boundaries` must be TRUE (the map's clusters) or one group per node"),
    list(quote(plot(plain, boundaries = TRUE)), "`boundaries = TRUE` draws the borders of the map's clusters"),
    list(quote(plot(map, rows = "yes")), "`rows` must be TRUE or FALSE"),
    list(quote(plot(map, rows = TRUE, classes = 1:2)), "`classes` has 2 values but needs one per row mapped: 90."),
    list(quote(plot(map, xlim = c(3, 1))), "`xlim` must be two increasing finite numbers"),
    list(quote(plot(map, ylim = NA)), "`ylim` must be two increasing finite numbers"),
    list(quote(plot(map, cex = -1)), "`cex` must be a positive number; got -1."),
    list(quote(plot(map, mar = 1)), "`mar` must be four margins in lines, none below 0; got 1."),
    list(quote(plot(map, "counts", , NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 2)),
         "Graphical parameters in `...` must be named"),
    list(quote(plot(map, "red")), "`type` must be one of"))
  devices <- grDevices::dev.list()
  for (case in cases) {
    message <- interface_error(eval(case[[1]]))
    expect_true(startsWith(message, case[[2]]) || grepl(case[[2]], message, fixed = TRUE),
                label = paste(deparse1(case[[1]]), "said", message))
    expect_identical(grDevices::dev.list(), devices)
  }
})

test_that("an argument that the view does not use is ignored with a warning that says so", {
  map <- view_maps$hexagonal
  cases <- list(
    list(quote(plot(map, classes = blob_class)), "`classes` is ignored: the view \"counts\""),
    list(quote(plot(map, type = "umatrix", labels = blob_class)), "`labels` is ignored"),
    list(quote(plot(map, type = "hits", column = "u")), "`column` is ignored"),
    list(quote(plot(map, type = "codes", column = 2)), "`column` is ignored"),
    list(quote(plot(map, type = "component", property = 1)), "`property` is ignored"),
    list(quote(plot(map, type = "mapping", style = "lines")), "`style` is ignored"),
    list(quote(plot(map, type = "progress", palette = "Blues")), "`palette` is ignored"),
    list(quote(plot(map, type = "progress", boundaries = TRUE)), "`boundaries` is ignored"),
    list(quote(plot(map, type = "progress", node_numbers = TRUE)), "`node_numbers` is ignored"))
  for (case in cases) {
    warned <- character()
    withCallingHandlers(png_size(function() eval(case[[1]])), warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_length(warned, 1L)
    expect_match(warned, case[[2]], fixed = TRUE, label = deparse1(case[[1]]))
  }
  # Used, so no warning: classes of rows drawn over a view, a column picked
  # by its partial name's neighbour `col` (a colour, not a column).
  expect_no_warning(png_size(function() plot(map, rows = TRUE, classes = blob_class)))
  expect_no_warning(png_size(function() plot(map, type = "mapping", col = "red")))
  expect_no_warning(png_size(function() plot(map, type = "component", column = 2)))
})

test_that("an ordered factor is drawn on a sequential scale in the order of its levels", {
  levels <- c("low", "mid", "high", "top")
  values <- factor(levels[c(4, 1, 3, 2, 1)], levels = levels, ordered = TRUE)
  scale <- Quillane:::category_scale(values, Quillane:::ordered_fill_palette, "v", "none",
                                     interpolate = TRUE)
  expect_identical(scale$legend$labels, levels)
  luminance <- colSums(grDevices::col2rgb(scale$legend$colours) * c(0.299, 0.587, 0.114))
  expect_true(all(diff(luminance) < 0), label = "each level darker than the one before")
  expect_identical(scale$fill, scale$legend$colours[as.integer(values)])
  # The component view of an ordered column takes that scale.
  data <- data.frame(u = three_blobs[, 1],
                     size = cut(three_blobs[, 2], c(-Inf, 1, 3, Inf), ordered_result = TRUE))
  map <- small_map(data, epochs = 6)
  drawn <- NULL
  png_size(function() drawn <<- plot(map, type = "component", column = "size"))
  expect_true(is.ordered(drawn))
  expect_identical(levels(drawn), levels(data$size))
})

test_that("borders, node numbers and rows go over any view of cells", {
  map <- view_maps$rectangular
  groups <- ifelse(map$grid[, "x"] > stats::median(map$grid[, "x"]), "east", "west")
  centres <- Quillane:::cell_centres(map$grid, map$topology)
  neighbours <- Quillane:::grid_neighbours(map$grid, map$topology)
  expect_identical(Quillane:::boundary_groups(map, groups), as.integer(factor(groups)))
  expect_identical(Quillane:::boundary_groups(map, TRUE), as.integer(factor(map$clusters)))
  expect_null(Quillane:::boundary_groups(map, NULL))
  sides <- Quillane:::border_segments(centres, neighbours,
                                      Quillane:::boundary_groups(map, groups), map$topology)
  edges <- Quillane:::grid_edges(neighbours)
  expect_identical(nrow(sides), sum(groups[edges[, 1]] != groups[edges[, 2]]))
  # The rows over a view sit where the mapping view puts them.
  on_mapping <- NULL
  png_size(function() on_mapping <<- plot(map, type = "mapping"))
  layer <- Quillane:::row_layer(map, NULL, blob_class, NULL,
                                Quillane:::category_point_palette, "class",
                                Quillane:::split_dots(list()))
  expect_identical(layer$node, on_mapping$node)
  expect_identical(levels(layer$classes), levels(blob_class))
  expect_identical(layer$legend$labels, levels(blob_class))
})

test_that("autoplot() draws every view as a ggplot, with the layers asked for", {
  skip_if_not_installed("ggplot2")
  map <- view_maps$hexagonal
  n <- nrow(map$weights)
  cases <- list(
    list(type = "counts"), list(type = "hits"), list(type = "error"),
    list(type = "component", column = "v"), list(type = "response"),
    list(type = "umatrix", rows = TRUE, classes = blob_class),
    list(type = "property", property = factor(map$grid[, "x"] > 0)),
    list(type = "mapping", classes = blob_class, node_numbers = TRUE),
    list(type = "mapping", newdata = three_blobs[1:9, ], labels = 1:9),
    list(type = "codes", boundaries = TRUE), list(type = "codes", style = "lines"),
    list(type = "codes", style = "strip"), list(type = "clusters"),
    list(type = "progress"))
  # A layer with its own legend key has a geom of an unnamed subclass.
  geoms <- function(drawn) vapply(drawn$layers, function(l) setdiff(class(l$geom), "")[1],
                                  character(1))
  for (case in cases) {
    label <- paste(unlist(case[c("type", "style")]), collapse = " ")
    drawn <- do.call(ggplot2::autoplot, c(list(map), case))
    expect_s3_class(drawn, "ggplot")
    built <- ggplot2::ggplot_build(drawn)
    expect_gt(length(built$data), 0L, label = label)
    if (case$type == "progress") {
      expect_identical(nrow(drawn$data), 2L * nrow(map$progress))
      next
    }
    expect_identical(nrow(drawn$data), 6L * n, label = label)
    expect_identical(geoms(drawn)[1], "GeomPolygon", label = label)
    if (isTRUE(case$rows) || case$type == "mapping") {
      expect_true("GeomPoint" %in% geoms(drawn) || "GeomText" %in% geoms(drawn), label = label)
    }
    if (isTRUE(case$node_numbers)) expect_true("GeomLabel" %in% geoms(drawn), label = label)
    if (isTRUE(case$boundaries) || case$type == "clusters") {
      expect_true("GeomSegment" %in% geoms(drawn), label = label)
    }
  }
  expect_warning(ggplot2::autoplot(map, type = "umatrix", classes = blob_class),
                 "`classes` is ignored", fixed = TRUE)
  expect_error(ggplot2::autoplot(map, palette = "Blues"), "unknown argument `palette`",
               fixed = TRUE)
})

test_that("autoplot() gives every component plane a colour scale of its own", {
  skip_if_not_installed("ggplot2")
  map <- view_maps$rectangular
  drawn <- ggplot2::autoplot(map, type = "component", column = c("v", "u"))
  cells <- drawn$data
  expect_identical(levels(cells$panel)[1], sprintf(
    "v: %s to %s", format(signif(min(map$weights[, "v"]), 3)),
    format(signif(max(map$weights[, "v"]), 3))))
  for (panel in split(cells, cells$panel)) {
    expect_equal(range(panel$value), c(0, 1))
  }
  u <- cells$value[cells$panel == levels(cells$panel)[2]][!duplicated(cells$node[
    cells$panel == levels(cells$panel)[2]])]
  weights <- unname(map$weights[, "u"])
  expect_equal(u, (weights - min(weights)) / diff(range(weights)))
  mixed <- small_map(data.frame(u = three_blobs[, 1], f = factor(three_blobs[, 2] > 2)),
                     epochs = 4)
  expect_error(ggplot2::autoplot(mixed, type = "component", column = c("u", "f")),
               "draw the factor column `f` alone", fixed = TRUE)
})

test_that("the strip view's column key fits the height beside the map", {
  series <- c("a", "b", paste0("t", 1:20), paste0("u_", 1:6), "z")
  key <- Quillane:::column_key(series)
  fit <- function(rows) Quillane:::fit_key_lines(key, rows)
  # Room for every column: a line each.
  expect_identical(fit(29), paste(seq_along(series), series))
  # Less room: runs of names that differ by a trailing number share a line,
  # short runs and single names keep theirs.
  runs <- c("1 a", "2 b", "3-22 t1 ... t20", "23-28 u_1 ... u_6", "29 z")
  expect_identical(fit(10), runs)
  expect_identical(fit(5), runs)
  # Still less: the runs that fit, and the rest by their numbers.
  expect_identical(fit(3), c("1 a", "2 b", "3-29: see x$data_names"))
  expect_identical(fit(1), "1-29: see x$data_names")
  expect_identical(fit(0), "1-29: see x$data_names")
  short <- Quillane:::column_key(c("x1", "x2", "y"))
  expect_identical(Quillane:::fit_key_lines(short, 2), c("1 x1", "2-3: see x$data_names"))
})

test_that("node numbers in cells that hold rows or drawings leave their middle free", {
  for (topology in c("hexagonal", "rectangular")) {
    centres <- cbind(c(0, 1), c(0, 0))
    # Wide numbers and tall ones: the size follows the tighter.
    for (size in list(c(0.5, 0.1), c(0.1, 0.3))) {
      places <- Quillane:::node_number_places(centres, topology, size[1], size[2], cex = 1)
      # The number's box (its width and height at this size, with a margin)
      # stands inside the cell, above the room of rows and drawings.
      half_w <- size[1] * places$cex / 2 + 0.3 * size[2] * places$cex
      half_h <- 0.7 * size[2] * places$cex
      corners <- expand.grid(x = places$x[1] + c(-1, 1) * half_w,
                             y = places$y[1] - half_h)
      expect_true(all(sp_inside(corners, Quillane:::cell_shape(topology))),
                  info = topology)
      expect_gt(places$y[1] - half_h, 0.38)
    }
  }
  # Points keep their colour: the rim narrows with small points.
  expect_equal(Quillane:::rim_width(1), 1)
  expect_lt(Quillane:::rim_width(0.3), 0.5)
})

test_that("row labels stand one below the other, as large as the cells allow", {
  map <- view_maps$hexagonal
  centres <- Quillane:::cell_centres(map$grid, map$topology)
  node <- map$mapping$node
  places <- Quillane:::stack_rows(node, centres, 0.38)
  # Each node's labels share its centre's x and fill its middle evenly, in
  # row order from the top.
  expect_equal(unname(places[, 1]), unname(centres[node, 1]))
  for (i in unique(node)) {
    y <- unname(places[node == i, 2] - centres[i, 2])
    n <- length(y)
    expect_equal(y, 0.38 * (1 - (2 * seq_len(n) - 1) / n))
  }
  # The size: the widest label fits across the cell, the busiest cell's
  # lines fit down it, and short labels in quiet cells stay at full size.
  png_size(function() {
    plot(map, type = "mapping")
    long <- c("Cadillac Fleetwood", "Fiat")
    cex <- Quillane:::label_cex(long, 3, 0.38)
    expect_lte(max(strwidth(long, cex = cex)), 2 * 0.38 * 1.05)
    many <- Quillane:::label_cex("a", 6, 0.38)
    expect_lt(many, 1)
    # Text sizes come in whole steps on the device: within a tenth.
    expect_lte(6 * 1.2 * strheight("Mg", cex = many), 2 * 0.38 * 1.1)
    expect_equal(Quillane:::label_cex("a", 1, 0.38), 1)
  })
  labelled <- NULL
  png_size(function() labelled <<- plot(map, type = "mapping", labels = seq_along(node)))
  expect_equal(as.matrix(labelled[, c("x", "y")]), places, ignore_attr = TRUE)
})

test_that("autoplot() stacks row labels, lifts node numbers over rows, names many tiles", {
  skip_if_not_installed("ggplot2")
  map <- view_maps$hexagonal
  centres <- Quillane:::cell_centres(map$grid, map$topology)
  layer_data <- function(drawn, geom) {
    k <- which(vapply(drawn$layers, function(l) inherits(l$geom, geom), logical(1)))
    drawn$layers[[k[1]]]$data
  }
  drawn <- ggplot2::autoplot(map, type = "mapping", labels = seq_len(nrow(three_blobs)),
                             node_numbers = TRUE)
  text <- layer_data(drawn, "GeomText")
  places <- Quillane:::stack_rows(map$mapping$node, centres, 0.38)
  expect_equal(text$y, unname(places[, 2]))
  numbers <- layer_data(drawn, "GeomLabel")
  expect_equal(numbers$y, unname(centres[, 2]) + 0.46)
  plain <- layer_data(ggplot2::autoplot(map, node_numbers = TRUE), "GeomLabel")
  expect_equal(plain$y, unname(centres[, 2]))
  many <- c(paste0("t", 1:30), "z")
  expect_identical(Quillane:::strip_caption(many),
                   "Tiles by rows from the top left: 1-30 t1 ... t30, 31 z")
  expect_match(Quillane:::strip_caption(c("a", "b")), "left: 1 a, 2 b$")
})
