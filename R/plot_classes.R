# The response plot of a class column: every node's cell in the colour of
# its class (the level with the highest score), with a legend of the
# classes. plot.quillane_map() hands a "response" plot here when its
# `column` picks a class column.

# What `column` of plot(type = "response") picks on a map with a class
# response: the response columns as the user gave them, by name or number,
# or by name one of the trained columns (a class's score). Returns
# list(class = the class column or NULL, column = the trained column to draw
# otherwise). On other maps `column` picks among the trained columns as it
# always has.
response_plot_target <- function(map, column) {
  if (!has_classes(map)) return(list(class = NULL, column = column))
  columns <- response_columns(map)
  names <- vapply(columns, function(col) col$name, character(1))
  picked <- NA_integer_
  if (length(column) == 1L && !is.na(column)) {
    if (is.character(column)) {
      if (column %in% colnames(map$response_weights) && !column %in% names) {
        return(list(class = NULL, column = column))
      }
      picked <- match(column, names)
    } else if (is.numeric(column) && column == round(column) && column >= 1 &&
               column <= length(names)) {
      picked <- as.integer(column)
    }
  }
  if (is.na(picked)) {
    stop_arg("`column` must name one response column (", paste(names, collapse = ", "),
             ") or give its number, 1 to ", length(names), ", or name a class score (",
             paste(colnames(map$response_weights), collapse = ", "), "); got ",
             describe_value(column), ".")
  }
  col <- columns[[picked]]
  if (is.null(col$levels)) return(list(class = NULL, column = col$columns))
  list(class = col, column = NULL)
}

# Draws the nodes' classes of class column `col`, with a legend of the
# classes; returns them, a factor with one element per node.
plot_classes <- function(map, col, palette, main, key_title, gp, layers) {
  classes <- pick_class(map$response_weights[, col$columns, drop = FALSE], col$levels)
  if (is.null(main)) main <- paste("Classes:", col$name)
  draw_value_cells(map, classes, palette, main, key_title %||% col$name, "no class", gp, layers)
  classes
}
