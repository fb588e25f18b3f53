# Batch training: grow_map(method = "batch"). Every epoch maps all the
# training rows onto the epoch's weights at once and moves each node to the
# mean of the rows of the nodes around it (see the section in grow_map()'s
# help); the library does the work, this file checks the settings.

# Checks `method` and `batch_size` against the response `response` and
# returns them as parameters.
check_method <- function(method, batch_size, response) {
  method <- check_choice(method, "method", c("online", "batch"))
  if (!is.null(batch_size)) {
    if (method != "batch") {
      stop_arg("`batch_size` sets the rows of a mini-batch of `method = \"batch\"`; ",
               "leave it out for online training.")
    }
    check_number(batch_size, "batch_size", 1, .Machine$integer.max, whole = TRUE)
    batch_size <- as.integer(batch_size)
  }
  if (method == "batch" && !is.null(response)) {
    stop_arg("`method = \"batch\"` trains without a response: leave out `y`, or train ",
             "online (the default).")
  }
  list(method = method, batch_size = batch_size)
}

# The batch settings of the library's batch entry, or NULL for online
# training. The rows `x` that train must be complete.
batch_request <- function(params, x) {
  if (!identical(params$method, "batch")) return(NULL)
  if (anyNA(x)) {
    stop_arg("`method = \"batch\"` trains on complete rows: ", sum(!stats::complete.cases(x)),
             " training rows of `x` have missing cells. Remove them (say with ",
             "`na.omit()`), or train online (the default), which trains them on their ",
             "observed cells.")
  }
  list(batch_size = params$batch_size %||% 0L)
}
