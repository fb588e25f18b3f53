#' Quillane: self-organising maps with a growing node grid
#'
#' Train a map with [grow_map()], apply it to new data with
#' [predict.quillane_map()], judge it with [summary.quillane_map()] and draw
#' it with [plot.quillane_map()]. Read its nodes with
#' [as.data.frame.quillane_map()], group them with [cluster_nodes()] and
#' measure steps along the grid with [grid_distances()]. Fill missing cells
#' with [impute()]; `fitted()`, `residuals()`, `nobs()` and `update()` work
#' as for R's models (see [map_model_methods]), `tidy()`, `glance()` and
#' `augment()` as for broom's (see [map_tidiers]), and
#' [autoplot()][autoplot.quillane_map] draws with ggplot2. The vignette
#' (`vignette("quillane")`) walks through an analysis.
#'
#' @keywords internal
#' @useDynLib Quillane, .registration = TRUE, .fixes = "C_"
#' @importFrom stats predict fitted residuals nobs update
"_PACKAGE"
