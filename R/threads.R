# The number of threads that training and mapping use. Results never depend
# on it: every thread count gives the same bits.

# The default for the `threads` arguments: the option quillane.threads when
# set, otherwise half the cores of the machine (at least one), which leaves
# room for other work.
default_threads <- function() {
  option <- getOption("quillane.threads")
  if (!is.null(option)) return(option)
  cores <- parallel::detectCores()
  threads <- if (is.na(cores)) 1L else max(1L, cores %/% 2L)
  # Package checks that limit the cores (as CRAN's do) allow two.
  limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_", "")
  if (nzchar(limit) && !identical(tolower(limit), "false")) threads <- min(threads, 2L)
  threads
}

# The most threads a call may ask for.
largest_threads <- 1024L

# Checks a `threads` argument and returns it as an integer. `by_default` says
# that the value came from the default, so that a bad option is named.
check_threads <- function(threads, by_default = FALSE) {
  from_option <- by_default && !is.null(getOption("quillane.threads"))
  ok <- is.numeric(threads) && length(threads) == 1L && is.null(dim(threads)) &&
    !is.object(threads) && is.finite(threads) && threads == round(threads) &&
    threads >= 1 && threads <= largest_threads
  if (!ok) {
    stop_arg("`threads` must be a whole number from 1 to ", largest_threads, "; got ",
             describe_value(threads),
             if (from_option) " from the option quillane.threads" else "", ".")
  }
  as.integer(threads)
}
