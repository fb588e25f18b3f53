#' Quillane: self-organising maps with a growing node grid
#'
#' Train a map with [grow_map()], apply it to new data with
#' [predict.quillane_map()], judge it with [summary.quillane_map()] and draw
#' it with [plot.quillane_map()].
#'
#' @keywords internal
#' @useDynLib Quillane, .registration = TRUE, .fixes = "C_"
#' @importFrom stats predict
"_PACKAGE"
