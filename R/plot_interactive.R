#' An interactive page of a map
#'
#' Draws the map as an HTML widget: the cells of the hexagonal or rectangular
#' grid in SVG, with a menu that switches between the views of
#' [plot.quillane_map()] that fill cells (rows per node, their mean distance
#' to it, the U-matrix, hits, a component plane per data column, each
#' response column, the rows' classes and the clusters), the mapping view
#' (the rows as points in their nodes' cells, coloured by `classes`) and the
#' codes view (every node's weights as wedges, or as a square of tiles for
#' more than 12 columns), and a box that follows the pointer over a cell with
#' what its node holds: its number, its rows (how many, and which where
#' `labels` are given), their mean distance to it, the mix of their
#' `classes`, the response and the weights of every data column on the
#' data's own scale. Over a row's point the box gives the row's number, its
#' label, node and class; ticking "rows" draws the points over any view.
#'
#' The widget is built on the package htmlwidgets: printed, it opens in
#' RStudio's viewer or a browser; in an R Markdown document it becomes part
#' of the page; in Shiny [map_widget_output()] and [render_map_widget()]
#' show it. [save_map_page()] writes it to one HTML file that holds its
#' scripts and styles and loads nothing from elsewhere. The drawing is
#' the package's own script (in `inst/htmlwidgets`); the colours are those of
#' the static plots.
#'
#' @param map A map trained by [grow_map()].
#' @param newdata Data to map instead of the training rows, in the form that
#'   [grow_map()] accepts; the rows, their distance and their classes are
#'   then those of `newdata`. Mapping new data can draw from R's random
#'   generator to break ties (see [predict.quillane_map()]).
#' @param classes A factor (or a vector taken as one) with one value per row
#'   mapped: each cell tells the mix of its rows' classes, and the view
#'   `"classes"` colours each node by its most frequent class.
#' @param labels Text for every row mapped (row names, say): each cell lists
#'   the labels of its first rows.
#' @param view The view shown first: one of `"counts"`, `"error"`,
#'   `"umatrix"`, `"hits"`, `"component:"` followed by a data column's name,
#'   `"response:"` followed by a response column's name, `"classes"` (with
#'   `classes`), `"clusters"` (after [cluster_nodes()]), `"mapping"` and
#'   `"codes"`.
#' @param width,height The widget's size, in pixels or as CSS sizes; by
#'   default it fills the viewer or the page's width.
#' @param elementId An id for the widget's HTML element.
#' @return An htmlwidget of class `quillane_map_widget`. Its `x` holds what
#'   the page draws: `cells` (every node's cell centre in drawing
#'   coordinates, as in [plot.quillane_map()], and the cell's outline),
#'   `borders` (after [cluster_nodes()], the sides between cells of
#'   different clusters, drawn thick on the clusters view and on any view
#'   when "cluster borders" is ticked), `views` (for each view its `id`,
#'   `label`, `kind`, key `title`, the fill colour and the value text of
#'   every node, and its legend; the codes view also its `shapes`, SVG
#'   point lists with their fills), `rows` (every row with a node: its
#'   point's drawing coordinates `x` and `y`, as the static `"mapping"` view
#'   places it, its `row` number, `node`, `colour`, the `head` line of its
#'   box and its `class`, and the points' `radius`) and `info` (the lines
#'   shown for every node, of which the last `value_lines` give the data
#'   columns' weights).
#' @seealso [save_map_page()], [plot.quillane_map()]
#' @examples
#' if (requireNamespace("htmlwidgets", quietly = TRUE)) {
#'   set.seed(1)
#'   map <- grow_map(iris[, 1:4], y = iris$Petal.Width, epochs = 20)
#'   page <- map_widget(map, classes = iris$Species, view = "umatrix")
#'   print(sapply(page$x$views, `[[`, "id"))
#'   print(page$x$info[[1]])
#'   if (interactive()) print(page)
#' }
#' @export
map_widget <- function(map, newdata = NULL, classes = NULL, labels = NULL,
                       view = "counts", width = NULL, height = NULL, elementId = NULL) {
  check_map(map, "map")
  need_widget_packages()
  content <- map_widget_data(map, newdata, classes, labels)
  ids <- vapply(content$views, `[[`, character(1), "id")
  if (!is.character(view) || length(view) != 1L || is.na(view) || !view %in% ids) {
    stop_arg("`view` must be one of the views of this map: ", quote_list(ids),
             "; got ", describe_value(view), ".")
  }
  content$view <- view
  htmlwidgets::createWidget(
    name = "quillane_map_widget", x = content, width = width, height = height,
    package = "Quillane", elementId = elementId,
    sizingPolicy = htmlwidgets::sizingPolicy(defaultWidth = "100%", defaultHeight = 520,
                                             browser.fill = TRUE, viewer.fill = TRUE,
                                             knitr.figure = FALSE, padding = 8))
}

#' Show a map's interactive page in Shiny
#'
#' The output and render functions of [map_widget()] for Shiny applications.
#'
#' @param outputId The output variable to read the widget from.
#' @param width,height The widget's size, as CSS sizes.
#' @param expr An expression that returns a [map_widget()].
#' @param env The environment in which to evaluate `expr`.
#' @param quoted Whether `expr` is quoted already.
#' @return An output element, or a render function, for a Shiny app.
#' @seealso [map_widget()]
#' @export
map_widget_output <- function(outputId, width = "100%", height = "520px") {
  need_widget_packages()
  htmlwidgets::shinyWidgetOutput(outputId, "quillane_map_widget", width, height,
                                 package = "Quillane")
}

#' @rdname map_widget_output
#' @export
render_map_widget <- function(expr, env = parent.frame(), quoted = FALSE) {
  need_widget_packages()
  if (!quoted) expr <- substitute(expr)
  htmlwidgets::shinyRenderWidget(expr, map_widget_output, env, quoted = TRUE)
}

#' Save a map's interactive page as one HTML file
#'
#' Writes a [map_widget()] to a single HTML file: the widget's scripts and
#' styles are written into the page itself, so that the file opens in any
#' browser, without the network and without the files beside it that
#' `htmlwidgets::saveWidget(selfcontained = FALSE)` makes. It needs no
#' pandoc.
#'
#' @param widget A page made by [map_widget()].
#' @param file The HTML file to write.
#' @param title The page's title.
#' @return `file`, invisibly.
#' @seealso [map_widget()]
#' @examples
#' if (requireNamespace("htmlwidgets", quietly = TRUE)) {
#'   set.seed(1)
#'   map <- grow_map(iris[, 1:4], epochs = 20)
#'   file <- tempfile(fileext = ".html")
#'   save_map_page(map_widget(map, classes = iris$Species), file)
#'   print(file.size(file))
#'   unlink(file)
#' }
#' @export
save_map_page <- function(widget, file, title = "Quillane map") {
  if (!inherits(widget, "quillane_map_widget")) {
    stop_arg("`widget` must be a page made by map_widget(); it is ",
             describe_value(widget), ".")
  }
  if (!is.character(file) || length(file) != 1L || is.na(file) || file == "") {
    stop_arg("`file` must be the name of the HTML file to write; got ",
             describe_value(file), ".")
  }
  if (!is.character(title) || length(title) != 1L || is.na(title)) {
    stop_arg("`title` must be one string; got ", describe_value(title), ".")
  }
  folder <- dirname(path.expand(file))
  if (!dir.exists(folder)) {
    stop_arg("`file` is in a folder that does not exist: ", folder, ".")
  }
  need_widget_packages()
  rendered <- htmltools::renderTags(htmltools::as.tags(widget, standalone = TRUE))
  dependencies <- htmltools::resolveDependencies(rendered$dependencies)
  inlined <- unlist(lapply(dependencies, inline_dependency))
  page <- c("<!DOCTYPE html>", "<html>", "<head>", "<meta charset=\"utf-8\"/>",
            paste0("<title>", htmltools::htmlEscape(title), "</title>"),
            inlined, rendered$head, "</head>",
            "<body style=\"background-color: white; margin: 0;\">",
            rendered$html, "</body>", "</html>")
  con <- file(file, open = "w", encoding = "UTF-8")
  on.exit(close(con))
  writeLines(enc2utf8(as.character(page)), con, useBytes = TRUE)
  invisible(file)
}

# The style sheets and scripts of an HTML dependency as <style> and <script>
# elements that hold the files' text.
inline_dependency <- function(dependency) {
  dir <- dependency$src$file
  if (is.null(dir)) {
    stop_arg("The page's part \"", dependency$name, "\" is not a local file; ",
             "it cannot be written into the page.")
  }
  if (!is.null(dependency$package)) dir <- system.file(dir, package = dependency$package)
  read <- function(name) {
    paste(readLines(file.path(dir, name), encoding = "UTF-8", warn = FALSE),
          collapse = "\n")
  }
  file_names <- function(entries) {
    vapply(entries, function(e) if (is.list(e)) e$src else e, character(1))
  }
  # A closing tag inside the text would end the element early.
  styles <- vapply(file_names(dependency$stylesheet), function(name) {
    paste0("<style>", gsub("</style", "<\\/style", read(name), fixed = TRUE), "</style>")
  }, character(1))
  scripts <- vapply(file_names(dependency$script), function(name) {
    paste0("<script>", gsub("</script", "<\\/script", read(name), fixed = TRUE),
           "</script>")
  }, character(1))
  c(unname(styles), unname(scripts), dependency$head)
}

need_widget_packages <- function() {
  for (package in c("htmlwidgets", "htmltools")) {
    if (!requireNamespace(package, quietly = TRUE)) {
      stop_arg("The interactive page needs the package ", package, ": ",
               "install it with install.packages(\"", package, "\").")
    }
  }
}

# What the page draws: the cells, the views with every node's colour and
# value, and the lines that tell every node's content.
map_widget_data <- function(map, newdata, classes, labels) {
  n_nodes <- nrow(map$weights)
  mapped <- if (is.null(newdata)) map$mapping else stats::predict(map, newdata)
  n_rows <- nrow(mapped)
  classes <- check_row_values(classes, n_rows, "classes")
  labels <- check_row_values(labels, n_rows, "labels")
  if (!is.null(classes)) classes <- as.factor(classes)
  if (!is.null(labels)) labels <- as.character(labels)
  rows <- node_row_summary(mapped, n_nodes)
  nodes <- as.data.frame.quillane_map(map)
  data_names <- given_column_names(map)
  data_part <- nodes[, 3L + seq_along(data_names), drop = FALSE]
  response <- if (!is.null(map$response_weights)) {
    response_predictions(map, seq_len(n_nodes))
  }
  class_mix <- if (!is.null(classes)) {
    has_node <- !is.na(mapped$node)
    table(factor(mapped$node[has_node], seq_len(n_nodes)), classes[has_node])
  }
  whose <- if (is.null(newdata)) "training rows" else "rows of the new data"

  views <- list(
    widget_view("counts", paste("Rows per node:", whose), "rows", rows$counts, "missing"),
    widget_view("error", paste("Mean distance of the", whose, "to their node"),
                "distance", rows$error, "no rows"),
    widget_view("umatrix", "U-matrix: mean distance to the grid neighbours", "distance",
                umatrix(map), "no neighbours"),
    widget_view("hits", "Hits: random draws won in the last epoch", "draws", map$hits,
                "missing"))
  for (j in seq_along(data_names)) {
    views[[length(views) + 1L]] <- widget_view(
      paste0("component:", data_names[j]), paste("Component:", data_names[j]),
      data_names[j], data_part[[j]], "missing")
  }
  for (col in response_columns(map)) {
    values <- response[[col$name]]
    label <- if (is.null(col$levels)) "Response: " else "Classes: "
    views[[length(views) + 1L]] <- widget_view(
      paste0("response:", col$name), paste0(label, col$name), col$name, values,
      "no class")
  }
  if (!is.null(classes)) {
    counted <- rowSums(class_mix) > 0
    top <- factor(ifelse(counted, colnames(class_mix)[max.col(class_mix, "first")], NA),
                  levels = levels(classes))
    views[[length(views) + 1L]] <- widget_view(
      "classes", paste("Most frequent class of the", whose), "class", top, "no rows")
  }
  if (!is.null(map$clusters) && length(map$clusters) == n_nodes) {
    views[[length(views) + 1L]] <- widget_view(
      "clusters", "Clusters of the node weights", "cluster", factor(map$clusters),
      "no cluster")
  }
  centres <- widget_cell_centres(map$grid, map$topology)
  row_points <- widget_rows(mapped, centres, map$topology, classes, labels)
  mapping <- widget_view("mapping", paste("Mapping: the", whose, "in their nodes' cells"),
                         if (is.null(classes)) "rows" else "class", rows$counts,
                         "missing")
  mapping$kind <- "mapping"
  mapping$fill <- rep("#FFFFFF", n_nodes)
  mapping$legend <- row_points$legend
  views[[length(views) + 1L]] <- mapping
  views[[length(views) + 1L]] <- widget_codes_view(map, centres)

  info <- lapply(seq_len(n_nodes), function(i) {
    lines <- c(paste("Node", i),
               paste0("rows: ", rows$counts[i]),
               paste0("mean distance: ", widget_number(rows$error[i])))
    if (!is.null(labels)) {
      own <- labels[which(mapped$node == i)]
      if (length(own) > 0L) {
        shown <- utils::head(own, 8L)
        more <- if (length(own) > 8L) sprintf(", ... (%d more)", length(own) - 8L) else ""
        lines <- c(lines, paste0("labels: ", paste(shown, collapse = ", "), more))
      }
    }
    if (!is.null(class_mix)) {
      mix <- class_mix[i, ]
      mix <- sort(mix[mix > 0], decreasing = TRUE)
      lines <- c(lines, paste0("classes: ", if (length(mix) == 0L) "none" else
        paste(names(mix), mix, collapse = ", ")))
    }
    for (col in response_columns(map)) {
      value <- if (is.null(col$levels)) widget_number(response[[col$name]][i]) else {
        scores <- map$response_weights[i, col$columns]
        paste0(as.character(response[[col$name]][i]), " (scores: ",
               paste(col$levels, format(round(scores, 3), nsmall = 3, trim = TRUE),
                     collapse = ", "), ")")
      }
      lines <- c(lines, paste0("response ", col$name, ": ", value))
    }
    if (!is.null(map$clusters) && length(map$clusters) == n_nodes) {
      lines <- c(lines, paste0("cluster: ", map$clusters[i]))
    }
    values <- vapply(data_part, function(column) widget_number(column[i]), character(1))
    c(lines, paste0(data_names, ": ", values))
  })

  has_clusters <- !is.null(map$clusters) && length(map$clusters) == n_nodes
  list(topology = map$topology,
       cells = list(x = unname(centres[, 1]), y = unname(centres[, 2])),
       shape = widget_cell_shape(map$topology),
       borders = if (has_clusters) widget_cluster_borders(map, centres),
       rows = row_points$rows,
       views = views, info = info, value_lines = length(data_names))
}

# The rows as points in their nodes' cells, placed as the static mapping view
# places them (spread_rows()), in drawing coordinates: each with its row
# number, node, colour (by its class where `classes` are given, black
# otherwise), the head line of its box (its number and label) and its class;
# `radius` fits the points of the busiest cell. Rows without a node are left
# out. The legend is that of the classes, or a black point.
widget_rows <- function(mapped, centres, topology, classes, labels) {
  node <- mapped$node
  room <- cell_room(topology)
  placed <- spread_rows(node, centres, room)
  keep <- which(!is.na(node))
  busiest <- max(c(1L, tabulate(node[keep])))
  radius <- min(0.06, max(0.008, 0.35 * room * sqrt(pi / busiest)))
  ink <- "#1A1A1A"
  if (is.null(classes)) {
    colour <- rep(ink, length(node))
    legend <- list(colours = ink, labels = "a row", symbol = "point")
  } else {
    scale <- category_scale(classes, category_point_palette, "class", "no class")
    colour <- scale$fill
    colour[is.na(classes)] <- "#B3B3B3"
    legend <- list(colours = scale$legend$colours, labels = levels(classes),
                   symbol = "point", no_value = if (anyNA(classes)) "no class",
                   no_value_colour = "#B3B3B3")
  }
  head <- paste("Row", keep)
  # A label that only repeats the row's number (row names of a plain data
  # frame) is not shown twice.
  if (!is.null(labels)) {
    own <- labels[keep]
    head <- ifelse(is.na(own) | own == as.character(keep), head, paste0(head, ": ", own))
  }
  rows <- list(x = unname(placed[keep, 1]), y = unname(placed[keep, 2]), row = keep,
               node = node[keep], colour = unname(colour[keep]), head = head,
               class = if (!is.null(classes)) as.character(classes[keep]),
               radius = radius)
  list(rows = rows, legend = legend)
}

# The codes view: every node's weights drawn inside its cell as the static
# codes view draws them by default, a wedge per data column for up to 12
# columns and a square of tiles (one per column, by rows from the top left)
# for more. The shapes come as SVG point lists (y already pointing down, as
# SVG's does) with their fills; each node's text names its column of highest
# weight relative to the other nodes.
widget_codes_view <- function(map, centres) {
  w <- unname(map$scaled_weights)
  columns <- map$data_names
  low <- apply(w, 2L, min)
  span <- apply(w, 2L, max) - low
  drawn <- sweep(sweep(w, 2L, low, "-"), 2L, ifelse(span > 0, span, 1), "/")
  drawn[, span == 0] <- 1
  n_nodes <- nrow(w)
  svg_points <- function(px, py) {
    paste(format(round(px, 4), trim = TRUE), format(round(-py, 4), trim = TRUE),
          sep = ",", collapse = " ")
  }
  if (length(columns) <= 12L) {
    room <- if (map$topology == "hexagonal") 0.46 else 0.48
    colours <- category_point_palette(length(columns))
    arc_points <- max(2L, ceiling(24 / length(columns)))
    grid <- expand.grid(node = seq_len(n_nodes), column = seq_along(columns))
    points <- mapply(function(i, j) {
      angles <- pi / 2 - 2 * pi * (j - 1 + seq(0, 1, length.out = arc_points)) /
        length(columns)
      radius <- room * (0.1 + 0.9 * drawn[i, j])
      svg_points(c(centres[i, 1], centres[i, 1] + radius * cos(angles)),
                 c(centres[i, 2], centres[i, 2] + radius * sin(angles)))
    }, grid$node, grid$column)
    fill <- colours[grid$column]
    legend <- list(colours = colours, labels = columns, no_value_colour = "#D9D9D9")
    kind <- "codes"
    label <- "Codes: a wedge per column (lowest to highest node weight)"
    title <- "columns"
  } else {
    tiles <- strip_tiles(length(columns), map$topology)
    side <- tiles$side
    tw <- side / tiles$across
    th <- side / tiles$down
    grid <- expand.grid(node = seq_len(n_nodes), column = seq_along(columns))
    left <- centres[grid$node, 1] - side / 2 + tiles$column[grid$column] * tw
    top <- centres[grid$node, 2] + side / 2 - tiles$row[grid$column] * th
    points <- vapply(seq_len(nrow(grid)), function(k) {
      svg_points(left[k] + c(0, tw, tw, 0), top[k] - c(0, 0, th, th))
    }, character(1))
    colours <- grDevices::hcl.colors(64L, "viridis")
    index <- pmin(floor(drawn[cbind(grid$node, grid$column)] * 64) + 1, 64)
    fill <- colours[index]
    legend <- list(colours = colours, limits = c(0, 1), ticks = c(0, 1),
                   tick_labels = c("lowest", "highest"), no_value_colour = "#D9D9D9")
    kind <- "codes-strip"
    label <- sprintf("Codes: a tile per column (%d by rows from the top left)",
                     length(columns))
    title <- "node weight"
  }
  highest <- columns[max.col(drawn, "first")]
  list(id = "codes", label = label, kind = kind, title = title,
       fill = rep("#FFFFFF", n_nodes), text = paste("highest", highest),
       legend = legend, shapes = list(points = unname(points), fill = unname(fill)))
}

# The sides shared by grid neighbours in different clusters, as segments
# from (x0, y0) to (x1, y1) in drawing coordinates: neighbours' centres are
# 1 apart, and the side they share crosses the line between them at its
# middle, at a right angle.
widget_cluster_borders <- function(map, centres) {
  clusters <- map$clusters
  edges <- grid_edges(grid_neighbours(map$grid, map$topology))
  apart <- clusters[edges[, 1]] != clusters[edges[, 2]]
  edges <- edges[!is.na(apart) & apart, , drop = FALSE]
  a <- centres[edges[, 1], , drop = FALSE]
  b <- centres[edges[, 2], , drop = FALSE]
  middle <- (a + b) / 2
  side <- if (map$topology == "hexagonal") 1 / sqrt(3) else 1
  across <- cbind(a[, 2] - b[, 2], b[, 1] - a[, 1]) * side / 2
  list(x0 = middle[, 1] - across[, 1], y0 = middle[, 2] - across[, 2],
       x1 = middle[, 1] + across[, 1], y1 = middle[, 2] + across[, 2])
}

# A number as the page shows it: four significant digits, or "none".
widget_number <- function(value) {
  if (is.factor(value) || is.character(value)) {
    return(if (is.na(value)) "none" else as.character(value))
  }
  if (is.na(value)) "none" else format(signif(value, 4))
}

# One view of the page: the fill colour and the value text of every node,
# and its legend. Numbers run on 64 steps of viridis from the lowest to the
# highest value; categories get a light colour each; a node without a value
# is grey.
widget_view <- function(id, label, title, values, no_value) {
  grey <- "#D9D9D9"
  if (is.numeric(values)) {
    finite <- values[is.finite(values)]
    limits <- if (length(finite) > 0) range(finite) else c(0, 1)
    if (limits[1] == limits[2]) limits <- limits + c(-0.5, 0.5)
    colours <- grDevices::hcl.colors(64L, "viridis")
    index <- floor((values - limits[1]) / diff(limits) * 64) + 1
    index <- pmin(pmax(index, 1), 64)
    fill <- ifelse(is.finite(values), colours[index], grey)
    ticks <- pretty(limits)
    ticks <- ticks[ticks >= limits[1] & ticks <= limits[2]]
    legend <- list(colours = colours, limits = limits, ticks = ticks,
                   tick_labels = format(ticks))
    kind <- "numeric"
  } else {
    values <- as.factor(values)
    colours <- grDevices::hcl.colors(max(1L, nlevels(values)), "Set 2")[seq_len(nlevels(values))]
    fill <- colours[as.integer(values)]
    fill[is.na(fill)] <- grey
    legend <- list(colours = colours, labels = levels(values))
    kind <- "category"
  }
  legend$no_value <- if (any(is.na(values) | !is.finite(as.numeric(values)))) no_value
  legend$no_value_colour <- grey
  list(id = id, label = label, kind = kind, title = title, fill = unname(fill),
       text = vapply(seq_along(values), function(i) widget_number(values[i]), character(1)),
       legend = legend)
}

# Cell centres in drawing coordinates, the y of the hexagonal grid's rows
# stretched by 2 / sqrt(3) so that regular hexagons 1 wide tile it, as the
# static plots draw them.
widget_cell_centres <- function(grid, topology) {
  stretch <- if (topology == "hexagonal") 2 / sqrt(3) else 1
  cbind(grid[, 1], grid[, 2] * stretch)
}

# A cell's outline around (0, 0): a hexagon standing on a vertex or a unit
# square, y pointing up.
widget_cell_shape <- function(topology) {
  if (topology == "hexagonal") {
    r <- 1 / sqrt(3)
    list(x = c(0, 0.5, 0.5, 0, -0.5, -0.5), y = c(r, r / 2, -r / 2, -r, -r / 2, r / 2))
  } else {
    list(x = c(-0.5, 0.5, 0.5, -0.5), y = c(-0.5, -0.5, 0.5, 0.5))
  }
}

# plot(map, interactive = TRUE, ...): the page opened on the view that
# `type` and `column` name, with the rows, classes and labels given; the
# arguments that only style static plots are ignored with a warning.
plot_interactive <- function(map, type, column, newdata, classes, labels, dots,
                             given) {
  for (name in names(given)[given]) {
    warning("`", name, "` is ignored: the interactive page does not use it (it ",
            "styles the static plots).", call. = FALSE)
  }
  if (!is.null(dots$view)) {
    stop_arg("With `interactive = TRUE`, `type` (and `column`) choose the view ",
             "shown first; `view` is map_widget()'s name for it.")
  }
  unknown <- setdiff(names(dots) %||% rep("", length(dots)),
                     c("width", "height", "elementId"))
  if (length(dots) > 0L && length(unknown) > 0L) {
    unknown <- ifelse(unknown == "", "an unnamed argument", paste0("`", unknown, "`"))
    stop_arg("With `interactive = TRUE`, `...` takes the page's `width`, `height` ",
             "and `elementId`; not ", paste(unknown, collapse = ", "), ".")
  }
  view <- if (!is.null(type)) interactive_view_id(map, type, column)
  do.call(map_widget, c(list(map, newdata = newdata, classes = classes,
                             labels = labels), if (!is.null(view)) list(view = view),
                        dots), quote = TRUE)
}

# The page's view id for a static plot's `type` and `column`.
interactive_view_id <- function(map, type, column) {
  type <- check_choice(type, "type", view_types)
  if (type %in% c("property", "progress")) {
    stop_arg("The interactive page has no view \"", type, "\"; draw it with ",
             "plot(map, type = \"", type, "\"), or open the page on another type.")
  }
  if (type == "component") {
    weights <- given_weights(map)
    picked <- pick_column(weights, column %||% 1L, "data")
    return(paste0("component:", colnames(weights)[picked]))
  }
  if (type == "response") {
    if (is.null(map$response_weights)) {
      stop_arg("`type` \"response\" needs a supervised map; this one was ",
               "trained without a response.")
    }
    names <- vapply(response_columns(map), function(col) col$name, character(1))
    column <- column %||% 1L
    picked <- if (is.character(column) && length(column) == 1L) match(column, names) else
      if (is.numeric(column) && length(column) == 1L && !is.na(column) &&
            column %in% seq_along(names)) as.integer(column) else NA_integer_
    if (is.na(picked)) {
      stop_arg("`column` must name one response column (", paste(names, collapse = ", "),
               ") or give its number, 1 to ", length(names), "; got ",
               describe_value(column), ".")
    }
    return(paste0("response:", names[picked]))
  }
  type
}
