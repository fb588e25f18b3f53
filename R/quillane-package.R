#' Quillane: self-organising maps with a growing node grid
#'
#' Train a map with [grow_map()], apply it to new data with
#' [predict.quillane_map()], judge it with [summary.quillane_map()] and draw
#' it with [plot.quillane_map()]. Read its nodes with
#' [as.data.frame.quillane_map()], group them with [cluster_nodes()] and
#' measure steps along the grid with [grid_distances()]. The vignette
#' (`vignette("quillane")`) walks through an analysis.
#'
#' @keywords internal
#' @useDynLib Quillane, .registration = TRUE, .fixes = "C_"
#' @importFrom stats predict
"_PACKAGE"
