# Progress of training as R users expect it. The library hands every
# epoch's figures to the reporter made here (report "host"), which
#
# - signals them through progressr, when it is installed, so that
#   progressr's handlers (with_progress(), handlers(global = TRUE)) show
#   them, relayed from future workers too; without a handler a signal shows
#   nothing;
# - with `verbose`, writes them as messages (standard error, silenced by
#   suppressMessages()): one line rewritten in place where the console
#   shows a carriage return as one, else a line at each quarter of the run
#   that comes at least `interval` seconds after the line before, and one
#   line at the end.

# TRUE while a reporter runs, inside a training call (see call_native()).
progress_state <- new.env(parent = emptyenv())
progress_state$reporting <- FALSE

# Whether messages reach a console that rewrites a line after "\r": a
# terminal, or the RStudio console, with messages not diverted by sink().
console_rewrites_lines <- function() {
  if (sink.number(type = "message") != 2L) return(FALSE)
  isatty(stderr()) || (interactive() && identical(Sys.getenv("RSTUDIO"), "1"))
}

# A duration as "12.3 s", "4 min 05 s" or "2 h 03 min".
format_duration <- function(seconds) {
  seconds <- max(0, seconds)
  if (seconds < 60) return(sprintf("%.1f s", seconds))
  whole <- floor(seconds)
  if (whole < 3600) return(sprintf("%d min %02d s", whole %/% 60, whole %% 60))
  sprintf("%d h %02d min", whole %/% 3600, (whole %% 3600) %/% 60)
}

# The node counts of one epoch. A growing epoch's close removes nodes that
# won no sample: the count before it (the epoch's largest, as the progress
# data frame and view show it) and after it.
epoch_nodes_text <- function(growing, grown, kept) {
  if (growing && grown != kept) {
    sprintf("%d nodes grown, %d kept", grown, kept)
  } else {
    paste(kept, plural(kept, "node"))
  }
}

# One epoch's line, from the library's figures `v`:
# c(epoch, epochs, growing, nodes_grown, nodes, error, elapsed_seconds).
epoch_progress_text <- function(v) {
  epoch <- v[[1L]]
  epochs <- v[[2L]]
  growing <- v[[3L]] == 1
  left <- v[[7L]] / epoch * (epochs - epoch)
  sprintf("epoch %d of %d, %s, %s, error %.4g, %s elapsed, %s left",
          as.integer(epoch), as.integer(epochs), if (growing) "growing" else "smoothing",
          epoch_nodes_text(growing, as.integer(v[[4L]]), as.integer(v[[5L]])), v[[6L]],
          format_duration(v[[7L]]), format_duration(left))
}

# The last line of a run.
finish_progress_text <- function(v) {
  sprintf("trained %d epochs in %s: %s, error %.4g", as.integer(v[[2L]]),
          format_duration(v[[7L]]), paste(as.integer(v[[5L]]), plural(v[[5L]], "node")), v[[6L]])
}

# The reporter for a run of `epochs` epochs, or NULL when nothing would see
# it (no `verbose` and no progressr). `in_place` and `interval` choose the
# form of the messages (see above); `progressr` whether to signal through
# progressr.
progress_reporter <- function(verbose, epochs, in_place = console_rewrites_lines(),
                              interval = 1,
                              progressr = requireNamespace("progressr", quietly = TRUE)) {
  if (epochs < 1L || (!verbose && !progressr)) return(NULL)
  signal <- if (progressr) progressr::progressor(steps = epochs, envir = parent.frame())
  width <- 0L
  last_line <- 0
  quarters <- unique(ceiling(epochs * c(0.25, 0.5, 0.75)))
  function(v) {
    progress_state$reporting <- TRUE
    on.exit(progress_state$reporting <- FALSE)
    epoch <- v[[1L]]
    if (!is.null(signal)) signal(message = epoch_progress_text(v))
    if (!verbose) return(invisible())
    if (in_place) {
      text <- epoch_progress_text(v)
      pad <- max(0L, width - nchar(text))
      width <<- nchar(text)
      message("\r", text, strrep(" ", pad), appendLF = epoch == v[[2L]])
    } else if (epoch == v[[2L]]) {
      message(finish_progress_text(v))
    } else if (epoch %in% quarters && v[[7L]] - last_line >= interval) {
      last_line <<- v[[7L]]
      message(epoch_progress_text(v))
    }
    invisible()
  }
}
