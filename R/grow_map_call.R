# The call kept in a map. A call written at the console names its data
# (`grow_map(iris[, 1:4])`), but one built by do.call() or a mapping
# function carries the evaluated values themselves, and a saved map would
# hold a second copy of its training data. Values in the call are therefore
# kept only when they are small constants; anything else is replaced by a
# symbol that describes it, such as `<2000 x 4 matrix>`.

call_without_data <- function(call) {
  # do.call(grow_map, ...) puts the function itself at the head of the call,
  # and a method called by dispatch its own name.
  if (is.function(call[[1L]]) || identical(call[[1L]], as.name("grow_map.default")) ||
      identical(call[[1L]], as.name("grow_map.formula"))) {
    call[[1L]] <- as.name("grow_map")
  }
  strip_call_values(call)
}

strip_call_values <- function(expr) {
  if (is.name(expr) || is_small_constant(expr)) return(expr)
  if (!is.call(expr)) return(value_placeholder(expr))
  # Source references (kept on braces and function definitions when the
  # session keeps source) hold the environment of their source file; a map
  # holds no environments, and the code reads the same without them.
  attributes(expr) <- NULL
  # A function definition keeps its formals and body, which are part of the
  # code as written.
  if (identical(expr[[1L]], as.name("function"))) {
    expr <- expr[seq_len(min(3L, length(expr)))]
    expr[[3L]] <- strip_call_values(expr[[3L]])
    return(expr)
  }
  for (i in seq_along(expr)) {
    # Assigning NULL would drop the element; NULL is a small constant anyway.
    if (!is.null(expr[[i]])) expr[[i]] <- strip_call_values(expr[[i]])
  }
  expr
}

# Plain atomic values of a few elements (a number, a flag, a short string),
# which read as they were written.
is_small_constant <- function(value) {
  is.null(value) ||
    (is.atomic(value) && !is.object(value) && is.null(dim(value)) &&
       length(value) <= 10L &&
       (!is.character(value) || sum(nchar(value, type = "bytes", keepNA = FALSE)) <= 200L))
}

value_placeholder <- function(value) {
  text <- if (is.data.frame(value)) {
    paste(nrow(value), "x", length(value), "data frame")
  } else if (is.function(value)) {
    "function"
  } else if (length(dim(value)) == 2L && !is.object(value)) {
    paste(nrow(value), "x", ncol(value), "matrix")
  } else if (is.atomic(value) && !is.object(value)) {
    paste(typeof(value), "vector of length", length(value))
  } else {
    paste0("object of class ", quote_list(class(value)))
  }
  as.name(paste0("<", text, ">"))
}
