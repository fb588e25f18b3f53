# A map read from a file (readRDS(), load()) may come from anyone. R
# evaluates language objects wherever they are passed on as arguments
# (do.call(), data.frame() on a list, model frames), calls functions it is
# given and reaches arbitrary state through environments and external
# pointers. A map made by grow_map() holds none of these, except its `call`,
# which is language by nature and is only ever evaluated by update() at the
# user's request. So before anything else, every value in the map, its
# attributes included, is checked to be plain data: nothing in a map that
# passes can run code, whatever a method does with it later.

# Types of plain data: atomic vectors and lists of them.
plain_data_types <- c("NULL", "logical", "integer", "double", "complex", "character",
                      "raw", "list")

# The fields that hold code as written, for the reader (the kept call). They
# may also hold names, calls and the argument lists of function expressions
# written in them, but no environment: a formula kept in a map would be
# kept without its environment, which a file cannot be trusted to give.
code_fields <- "call"
call_types <- c(plain_data_types, "symbol", "language", "pairlist")

# Deeper nesting than a map ever has (its call included) is refused rather
# than walked, so that a crafted file cannot exhaust the stack.
deepest_map_nesting <- 100L

# The first value in `map` that is not plain data, described with where it
# is, or NULL. A native pass over the map answers first for the common case
# of a map with nothing in it but data; any other map is walked here.
map_code_problem <- function(map) {
  if (holds_plain_data_only(map)) return(NULL)
  # The class and names of the map itself.
  problem <- attributes_code_problem(map, NULL, 1L)
  if (!is.null(problem)) return(problem)
  map <- unclass(map)
  fields <- names(map)
  for (i in seq_along(map)) {
    field <- fields[i]
    path <- if (is.null(field) || is.na(field) || field == "") paste0("[[", i, "]]") else field
    problem <- value_code_problem(map[[i]], path, in_call = isTRUE(field %in% code_fields),
                                  1L)
    if (!is.null(problem)) return(problem)
  }
  NULL
}

# The native pass: TRUE when every value of `map` is plain data (code only in
# the code fields), FALSE when the map needs the walk below. It reads the map
# and nothing else, and cannot fail.
holds_plain_data_only <- function(map) {
  isTRUE(.Call(C_quillane_plain_map, map, code_fields))
}

# `path` is where the value is in the map, as R code would reach it
# (`progress$epoch`); paths are followed for three levels, deeper values are
# named by that.
value_code_problem <- function(value, path, in_call, depth) {
  type <- typeof(value)
  if (!type %in% (if (in_call) call_types else plain_data_types)) {
    return(paste0("`", path, "` holds ", code_type_description(type),
                  "; a map holds only data, and nothing in it is run"))
  }
  if (depth > deepest_map_nesting) {
    return(paste0("`", path, "` is nested more than ", deepest_map_nesting, " levels deep"))
  }
  problem <- attributes_code_problem(value, path, depth)
  if (!is.null(problem)) return(problem)
  if (type %in% c("list", "language", "pairlist")) {
    parts <- as.list(unclass(value))
    # Parts whose names R code can write after `$` are shown so.
    plain_name <- grepl("^[.A-Za-z][._A-Za-z0-9]*$", names(parts) %||% character(0))
    for (i in seq_along(parts)) {
      inner <- if (depth >= 3L) {
        path
      } else if (isTRUE(plain_name[i])) {
        paste0(path, "$", names(parts)[i])
      } else {
        paste0(path, "[[", i, "]]")
      }
      problem <- value_code_problem(parts[[i]], inner, in_call, depth + 1L)
      if (!is.null(problem)) return(problem)
    }
  }
  NULL
}

# Attributes are values too: a class, names, levels, dimnames and any other
# attribute must be plain data (never a call, for example, even in the
# kept call: a source reference there would hold an environment). `path` is
# NULL for the map itself.
attributes_code_problem <- function(value, path, depth) {
  attrs <- attributes(value)
  for (name in names(attrs)) {
    where <- paste0("attr(", if (is.null(path)) "map" else path, ", \"", name, "\")")
    problem <- value_code_problem(attrs[[name]], where, in_call = FALSE, depth + 1L)
    if (!is.null(problem)) return(problem)
  }
  NULL
}

code_type_description <- function(type) {
  switch(type,
    symbol = "a name (a symbol)",
    language = "a call (code)",
    expression = "an expression (code)",
    closure = , builtin = , special = "a function",
    environment = "an environment",
    externalptr = "an external pointer",
    promise = "a promise (code)",
    bytecode = "compiled code",
    pairlist = "a pairlist",
    S4 = "an S4 object",
    paste0("a value of type \"", type, "\""))
}
