# The interactive page: the data the widget sends to the browser (cells,
# views, every node's lines) agrees with the map, on both grids and every
# kind of map, and the saved page is one file that holds all it needs. The
# drawing itself is checked in a browser by scripts/browser_test.sh.

skip_if_not_installed("htmlwidgets")

species <- iris$Species[c(1:20, 51:70, 101:120)]
widget_maps <- local({
  mixed <- data.frame(small_iris[, 1:3], kind = species)
  list(plain = small_map(),
       class = local({
         y <- species
         cluster_nodes(small_map(y = y, topology = "rectangular"), 3)
       }),
       numeric = small_map(small_iris[, 1:3], y = small_iris[, 4]),
       factor_column = small_map(mixed))
})

view_ids <- function(page) vapply(page$x$views, `[[`, character(1), "id")
view_of <- function(page, id) page$x$views[[match(id, view_ids(page))]]

test_that("the cells sit where the static plots draw them, one per node", {
  for (name in names(widget_maps)) {
    map <- widget_maps[[name]]
    x <- map_widget(map)$x
    stretch <- if (map$topology == "hexagonal") 2 / sqrt(3) else 1
    expect_equal(x$topology, map$topology, info = name)
    expect_equal(x$cells$x, unname(map$grid[, 1]), info = name)
    expect_equal(x$cells$y, unname(map$grid[, 2]) * stretch, info = name)
    expect_length(x$info, nrow(map$weights))
    # Cells of grid neighbours touch: every neighbour's centre is 1 away, and
    # the outline spans 1 across.
    edges <- Quillane:::grid_edges(Quillane:::grid_neighbours(map$grid, map$topology))
    steps <- sqrt((x$cells$x[edges[, 1]] - x$cells$x[edges[, 2]])^2 +
                    (x$cells$y[edges[, 1]] - x$cells$y[edges[, 2]])^2)
    expect_equal(steps, rep(1, nrow(edges)), info = name)
    expect_equal(diff(range(x$shape$x)), 1, info = name)
    expect_length(x$shape$x, if (map$topology == "hexagonal") 6L else 4L)
  }
})

test_that("the cluster borders are the sides between neighbours of different clusters", {
  clustered <- list(rectangular = widget_maps$class,
                    hexagonal = cluster_nodes(widget_maps$plain, 3))
  for (map in clustered) {
    x <- map_widget(map)$x
    edges <- Quillane:::grid_edges(Quillane:::grid_neighbours(map$grid, map$topology))
    apart <- edges[map$clusters[edges[, 1]] != map$clusters[edges[, 2]], , drop = FALSE]
    expect_gt(nrow(apart), 0)
    borders <- x$borders
    expect_length(borders$x0, nrow(apart))
    # Each border is as long as a cell's side and crosses the line between
    # the two centres at its middle, at a right angle.
    side <- if (map$topology == "hexagonal") 1 / sqrt(3) else 1
    ax <- x$cells$x[apart[, 1]]
    ay <- x$cells$y[apart[, 1]]
    bx <- x$cells$x[apart[, 2]]
    by <- x$cells$y[apart[, 2]]
    expect_equal((borders$x0 + borders$x1) / 2, (ax + bx) / 2)
    expect_equal((borders$y0 + borders$y1) / 2, (ay + by) / 2)
    expect_equal(sqrt((borders$x1 - borders$x0)^2 + (borders$y1 - borders$y0)^2),
                 rep(side, nrow(apart)))
    expect_equal((borders$x1 - borders$x0) * (bx - ax) + (borders$y1 - borders$y0) * (by - ay),
                 rep(0, nrow(apart)))
  }
  expect_null(map_widget(widget_maps$plain)$x$borders)
})

test_that("each kind of map offers its views, every view a colour and text per node", {
  expected <- list(
    plain = c("component:Sepal.Length", "component:Petal.Width"),
    class = c("response:y", "clusters"),
    numeric = "response:y",
    factor_column = "component:kind")
  for (name in names(widget_maps)) {
    map <- widget_maps[[name]]
    page <- map_widget(map, classes = species)
    ids <- view_ids(page)
    expect_true(all(c("counts", "error", "umatrix", "hits", "classes",
                      expected[[name]]) %in% ids), info = name)
    for (view in page$x$views) {
      expect_length(view$fill, nrow(map$weights))
      expect_length(view$text, nrow(map$weights))
      expect_match(view$fill, "^#[0-9A-Fa-f]{6}$")
    }
  }
  expect_false("clusters" %in% view_ids(map_widget(widget_maps$plain)))
  expect_false("classes" %in% view_ids(map_widget(widget_maps$plain)))
  expect_equal(view_of(map_widget(widget_maps$class), "response:y")$kind, "category")
  expect_equal(view_of(map_widget(widget_maps$factor_column), "component:kind")$kind,
               "category")
})

test_that("the views' colours follow their values, with grey where a node has none", {
  map <- widget_maps$plain
  # A few new rows leave most nodes without rows, so without an error.
  page <- map_widget(map, newdata = small_iris[c(1, 2, 30), ])
  counts <- tabulate(predict(map, small_iris[c(1, 2, 30), ])$node, nrow(map$weights))
  viridis <- grDevices::hcl.colors(64, "viridis")
  view <- view_of(page, "counts")
  expect_equal(view$text, as.character(counts))
  expect_equal(unique(view$fill[counts == max(counts)]), viridis[64])
  expect_equal(unique(view$fill[counts == 0]), viridis[1])
  error <- view_of(page, "error")
  expect_equal(unique(error$fill[counts == 0]), "#D9D9D9")
  expect_equal(error$legend$no_value, "no rows")
  expect_true(all(error$text[counts == 0] == "none"))
  plane <- view_of(page, "component:Petal.Length")
  weights <- map$weights[, "Petal.Length"]
  expect_equal(plane$fill[which.max(weights)], viridis[64])
  expect_equal(plane$fill[which.min(weights)], viridis[1])
  expect_equal(plane$legend$limits, range(weights))
  class_view <- view_of(map_widget(widget_maps$class), "response:y")
  expect_equal(class_view$legend$labels, levels(species))
  expect_equal(class_view$text, as.character(as.data.frame(widget_maps$class)$y))
})

test_that("a node's lines give its number, rows, class mix, response and weights", {
  map <- widget_maps$class
  labels <- paste0("r", seq_along(species))
  page <- map_widget(map, classes = species, labels = labels)
  nodes <- as.data.frame(map)
  busiest <- which.max(nodes$counts)
  lines <- page$x$info[[busiest]]
  own <- which(map$mapping$node == busiest)
  mix <- sort(table(species[own])[table(species[own]) > 0], decreasing = TRUE)
  expect_equal(lines[1:2], c(paste("Node", busiest), paste("rows:", length(own))))
  expect_true(paste0("labels: ", paste(head(labels[own], 8), collapse = ", "),
                     if (length(own) > 8) sprintf(", ... (%d more)", length(own) - 8))
              %in% lines)
  expect_true(paste("classes:", paste(names(mix), mix, collapse = ", ")) %in% lines)
  expect_true(any(startsWith(lines, paste0("response y: ", nodes$y[busiest], " (scores: "))))
  expect_true(paste("cluster:", map$clusters[busiest]) %in% lines)
  expect_true(paste0("Petal.Length: ", format(signif(nodes$Petal.Length[busiest], 4)))
              %in% lines)
  # The class view gives each node its rows' most frequent class.
  top <- view_of(page, "classes")$text[busiest]
  expect_equal(top, names(mix)[1])

  numeric <- map_widget(widget_maps$numeric)$x$info[[1]]
  expect_true(paste0("response y: ",
                     format(signif(widget_maps$numeric$response_weights[1, 1], 4)))
              %in% numeric)
  # The last lines are the data columns' weights, which the page may set in
  # columns side by side.
  page <- map_widget(widget_maps$factor_column)
  expect_equal(page$x$value_lines, 4L)
  expect_equal(utils::tail(page$x$info[[2]], 4L)[1:3],
               paste0(colnames(small_iris)[1:3], ": ",
                      format(signif(widget_maps$factor_column$weights[2, 1:3], 4))))
  kind <- map_widget(widget_maps$factor_column)$x$info[[2]]
  expect_true(paste0("kind: ", as.character(as.data.frame(widget_maps$factor_column)$kind[2]))
              %in% kind)
})

test_that("wrong arguments get messages that say what is needed", {
  map <- widget_maps$plain
  cases <- list(
    list(quote(map_widget(iris)), "`map` must be a map trained by grow_map()"),
    list(quote(map_widget(map, classes = species[1:5])),
         "`classes` has 5 values but needs one per row mapped: 60."),
    list(quote(map_widget(map, labels = matrix(1:60, 30))),
         "`labels` must be a vector with one value per row mapped (60)"),
    list(quote(map_widget(map, view = "classes")),
         "`view` must be one of the views of this map: \"counts\""),
    list(quote(save_map_page(list(), tempfile())), "`widget` must be a page made by"),
    list(quote(save_map_page(map_widget(map), NA_character_)), "`file` must be the name"),
    list(quote(save_map_page(map_widget(map), file.path(tempfile(), "page.html"))),
         "`file` is in a folder that does not exist: "))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
})

test_that("the saved page is one file with its scripts inside and loads nothing else", {
  map <- widget_maps$plain
  # Text that would end a script element early must not reach the page raw.
  labels <- rep("</script><b>x</b>", nrow(small_iris))
  file <- tempfile(fileext = ".html")
  on.exit(unlink(file))
  save_map_page(map_widget(map, labels = labels, view = "umatrix"), file, title = "A & B")
  page <- paste(readLines(file, encoding = "UTF-8"), collapse = "\n")
  expect_false(grepl("<script[^>]*\\ssrc=", page))
  expect_false(grepl("<link[^>]*\\shref=", page))
  expect_false(grepl("</script><b>", page, fixed = TRUE))
  expect_true(grepl("<title>A &amp; B</title>", page, fixed = TRUE))
  expect_true(grepl("HTMLWidgets.widget", page, fixed = TRUE))
  expect_true(grepl("name: \"quillane_map_widget\"", page, fixed = TRUE))
  expect_true(grepl(".qm-cell", page, fixed = TRUE))
  expect_equal(list.files(dirname(file), paste0("^", basename(file))), basename(file))
  expect_true(grepl("<script type=\"application/json\"", page, fixed = TRUE))
  expect_true(grepl("\"view\":\"umatrix\"", page, fixed = TRUE))
})

test_that("Shiny gets an output element for the page and a function that renders it", {
  skip_if_not_installed("shiny")
  output <- as.character(map_widget_output("nodes", height = "300px"))
  expect_match(output, "id=\"nodes\"", fixed = TRUE)
  expect_match(output, "quillane_map_widget", fixed = TRUE)
  expect_match(output, "height:300px", fixed = TRUE)
  expect_true(is.function(render_map_widget(map_widget(widget_maps$plain))))
})

test_that("plot(interactive = TRUE) is the page, opened on the view its type names", {
  map <- widget_maps$class
  page <- plot(map, interactive = TRUE, classes = species, labels = rownames(small_iris),
               height = 300)
  expect_s3_class(page, "quillane_map_widget")
  expect_identical(page$x, map_widget(map, classes = species,
                                      labels = rownames(small_iris))$x)
  expect_equal(page$height, 300)
  opened <- function(...) plot(map, interactive = TRUE, ...)$x$view
  expect_equal(opened(), "counts")
  expect_equal(opened(type = "umatrix"), "umatrix")
  expect_equal(opened(type = "component"), "component:Sepal.Length")
  expect_equal(opened(type = "component", column = "Petal.Width"), "component:Petal.Width")
  expect_equal(opened(type = "component", column = 3), "component:Petal.Length")
  expect_equal(opened(type = "response"), "response:y")
  expect_equal(opened(type = "clusters"), "clusters")
  # New data reach the page: its rows are those of the new data.
  fresh <- plot(map, interactive = TRUE, newdata = small_iris[1:5, ])
  expect_equal(sum(as.integer(view_of(fresh, "counts")$text)), 5)
  # Arguments that only style static plots are named in a warning.
  expect_warning(plot(map, interactive = TRUE, palette = "Blues 3"),
                 "`palette` is ignored: the interactive page does not use it")
  cases <- list(
    list(quote(plot(map, interactive = TRUE, type = "progress")),
         "The interactive page has no view \"progress\""),
    list(quote(plot(map, interactive = TRUE, type = "component", column = "nope")),
         "`column` must name one data column"),
    list(quote(plot(widget_maps$plain, interactive = TRUE, type = "response")),
         "`type` \"response\" needs a supervised map"),
    list(quote(plot(map, interactive = TRUE, type = "response", column = 2)),
         "`column` must name one response column (y) or give its number, 1 to 1"),
    list(quote(plot(map, interactive = TRUE, view = "umatrix")),
         "`type` (and `column`) choose the view"),
    list(quote(plot(map, interactive = NA)), "`interactive`"),
    list(quote(plot(map, interactive = TRUE, height = 300, foo = 1, cex = 2)),
         "`...` takes the page's `width`, `height` and `elementId`; not `foo`, `cex`."))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
})

test_that("the rows are points where the static mapping view puts them, by class", {
  for (name in c("plain", "class")) {
    map <- widget_maps[[name]]
    labels <- c("1", paste0("r", 2:60))
    with_classes <- replace(species, 3, NA)
    page <- map_widget(map, classes = with_classes, labels = labels)
    rows <- page$x$rows
    pdf(NULL)
    static <- plot(map, type = "mapping")
    dev.off()
    expect_equal(rows$row, static$row[!is.na(static$node)], info = name)
    expect_equal(rows$node, static$node[!is.na(static$node)], info = name)
    expect_equal(rows$x, static$x[!is.na(static$node)], info = name)
    expect_equal(rows$y, static$y[!is.na(static$node)], info = name)
    expect_equal(rows$colour[-3], grDevices::hcl.colors(3, "Dark 3")[species[-3]])
    expect_equal(rows$colour[3], "#B3B3B3")
    expect_equal(rows$class[c(1, 3, 60)], c("setosa", NA, "virginica"))
    # A label that repeats the row number is not shown twice.
    expect_equal(rows$head[1:2], c("Row 1", "Row 2: r2"))
    mapping <- view_of(page, "mapping")
    expect_equal(mapping$legend$labels, levels(species))
    expect_equal(mapping$legend$no_value, "no class")
    expect_equal(mapping$text, as.character(tabulate(map$mapping$node, nrow(map$weights))))
    # The points of the busiest cell fit inside it side by side.
    busiest <- max(tabulate(rows$node))
    expect_lte(2 * rows$radius * sqrt(busiest), 2 * 0.4)
  }
  # New data without a node for some rows: those rows have no point.
  fresh <- map_widget(widget_maps$plain, newdata = small_iris[1:4, ])$x$rows
  expect_equal(fresh$row, 1:4)
  expect_null(fresh$class)
  expect_equal(plot(widget_maps$plain, interactive = TRUE, type = "mapping")$x$view,
               "mapping")
})

test_that("the codes view draws every column of every node, tiles past 12 columns", {
  map <- widget_maps$plain
  codes <- view_of(map_widget(map, view = "codes"), "codes")
  n_nodes <- nrow(map$weights)
  expect_equal(codes$kind, "codes")
  expect_length(codes$shapes$points, 4L * n_nodes)
  expect_equal(codes$shapes$fill, rep(grDevices::hcl.colors(4, "Dark 3"), each = n_nodes))
  expect_equal(codes$legend$labels, colnames(small_iris))
  # Each node's text names its column of highest weight relative to the
  # other nodes: at the node with the longest petals, that column is at its
  # own highest too.
  largest <- which.max(map$weights[, "Petal.Length"])
  named <- sub("^highest ", "", codes$text[largest])
  expect_equal(unname(map$weights[largest, named]), max(map$weights[, named]))
  # A wedge reaches from the cell centre out to 0.1 to 1 of the room.
  first <- strsplit(strsplit(codes$shapes$points[1], " ")[[1]], ",")
  xy <- t(vapply(first, as.numeric, numeric(2)))
  centre <- c(map_widget(map)$x$cells$x[1], -map_widget(map)$x$cells$y[1])
  reach <- sqrt(rowSums(sweep(xy[-1, ], 2, centre)^2))
  expect_true(all(reach >= 0.046 - 1e-4 & reach <= 0.46 + 1e-4))

  set.seed(2)
  wide <- as.data.frame(matrix(rnorm(40 * 14), 40))
  wide_map <- small_map(wide)
  strip <- view_of(map_widget(wide_map), "codes")
  expect_equal(strip$kind, "codes-strip")
  expect_length(strip$shapes$points, 14L * nrow(wide_map$weights))
  expect_equal(strip$legend$tick_labels, c("lowest", "highest"))
  low <- apply(wide_map$scaled_weights, 2, which.min)
  viridis <- grDevices::hcl.colors(64, "viridis")
  # The tile of column j at its lowest node is the scale's first colour.
  n <- nrow(wide_map$weights)
  expect_equal(strip$shapes$fill[(seq_len(14) - 1L) * n + low], rep(viridis[1], 14))
})
