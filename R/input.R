# Checks of user input. Each check stops with a message that names the
# argument and says what is wrong, before anything reaches the library.

# Turns `x` (numeric or logical matrix, data frame of numeric and logical
# columns, or numeric or logical vector) into a double matrix with column
# names, logical values as 0 and 1; `what` names the argument in errors.
# Columns and matrices with a class are converted by value (see
# numeric_values()), never by reading their storage.
as_numeric_matrix <- function(x, what) {
  refuse_misleading_object(x, what)
  if (is.data.frame(x)) {
    numeric_cols <- vapply(x, is_plain_number_column, logical(1))
    if (!all(numeric_cols)) refuse_columns(x[!numeric_cols], names(x)[!numeric_cols], what)
    # One copy of the data: the unlisted columns become the matrix in place.
    values <- Map(numeric_values, x, what, names(x))
    m <- as.double(unlist(values, use.names = FALSE))
    dim(m) <- c(nrow(x), ncol(x))
    dimnames(m) <- list(NULL, names(x))
  } else if (is.matrix(x)) {
    if (!is.numeric(x) && !(is.logical(x) && !is.object(x))) {
      stop_arg("`", what, "` must be numeric; it is a ",
               if (is.object(x)) paste0("matrix of class ", quote_list(class(x)))
               else paste(typeof(x), "matrix"), ".", date_time_hint(x))
    }
    if (is.object(x)) {
      m <- matrix(numeric_values(x, what), nrow(x), ncol(x),
                  dimnames = list(NULL, colnames(x)))
    } else {
      m <- x
      # Setting the mode copies the data even where it is double already.
      if (!is.double(m)) storage.mode(m) <- "double"
      # Only an actual change of the attributes makes R copy the data.
      if (!is.null(rownames(m))) rownames(m) <- NULL
    }
  } else if (is_plain_number_column(x)) {
    m <- matrix(numeric_values(x, what), ncol = 1L)
  } else {
    stop_arg("`", what, "` must be a numeric matrix, a data frame of numeric ",
             "columns or a numeric vector, not ", describe_class(x), ".",
             date_time_hint(x), character_hint(x))
  }
  m
}

# A vector that is taken as numbers: numeric, or logical (as 0 and 1).
is_plain_number_column <- function(col) {
  is.null(dim(col)) && (is.numeric(col) || (is.logical(col) && !is.object(col)))
}

# Stops for objects that are numeric but would be read as something they are
# not: a "dist" object holds the pairwise distances of some data as one long
# vector, which would be taken as a single data column.
refuse_misleading_object <- function(x, what) {
  if (inherits(x, "dist")) {
    stop_arg("`", what, "` is a \"dist\" object (pairwise distances); pass the ",
             if (what == "y") "response" else "data matrix",
             " itself, e.g. the matrix you gave to dist().")
  }
  # A table of one factor has one dimension: neither a matrix nor a vector,
  # and it has no columns to name.
  if (length(dim(x)) == 1L) {
    table <- inherits(x, "table")
    stop_arg("`", what, "` is a one-dimensional ", if (table) "table" else "array",
             "; give a matrix, a data frame or a vector: as.vector() gives its ",
             if (table) "counts, as.data.frame() its cells and their counts." else "values.")
  }
}

# The values of a numeric vector or matrix as a plain double vector. A plain
# vector is converted directly; one with a class through as.double(), which
# converts by the class's own method: the storage of a classed vector need not
# hold its values (a bit64 "integer64" vector keeps 64-bit integers in the bits
# of doubles). A warning of the conversion (such as precision lost beyond
# 2^53) is passed on naming the column.
numeric_values <- function(v, what, column = NULL) {
  if (!is.object(v)) return(as.double(v))
  label <- paste0("`", what, "`", if (!is.null(column)) paste0(" column ", column))
  if (inherits(v, "integer64") && !requireNamespace("bit64", quietly = TRUE)) {
    stop_arg(label, " holds 64-bit integers (class \"integer64\"), which need ",
             "the package bit64 to be read; install it, or convert the values ",
             "with as.numeric() where bit64 is installed.")
  }
  values <- withCallingHandlers(
    as.double(v),
    warning = function(w) {
      warning(label, " (class ", quote_list(class(v)), "): ", conditionMessage(w),
              call. = FALSE)
      invokeRestart("muffleWarning")
    })
  if (!is.double(values) || is.object(values) || length(values) != length(v)) {
    stop_arg(label, " has class ", quote_list(class(v)), " and does not convert ",
             "to numbers: as.double() gives ", describe_value(values), ".")
  }
  as.vector(values)
}

# Notes for refused data frame columns that look like numbers but are not
# taken as such.
column_hints <- function(columns) {
  is_table <- vapply(columns, function(col) !is.null(dim(col)), logical(1))
  paste0(
    date_time_hint(columns),
    character_hint(columns),
    if (any(is_table)) {
      paste0(" Columns that are matrices or data frames themselves (",
             paste(names(columns)[is_table], collapse = ", "),
             ") are not taken; give each of their columns as a column of its own.")
    })
}

# A note for dates and times (or a list of columns holding some): they are
# not taken as numbers, since which number they stand for (days, seconds
# since an origin, a duration in some unit) is the user's choice.
date_time_hint <- function(x) {
  date_classes <- c("Date", "POSIXt", "difftime")
  has_dates <- if (is.data.frame(x) || (is.list(x) && !is.object(x))) {
    any(vapply(x, inherits, logical(1), what = date_classes))
  } else {
    inherits(x, date_classes)
  }
  if (has_dates) {
    " Dates and times are not taken as numbers; convert them with as.numeric() if their numeric value is meant."
  } else {
    ""
  }
}

# A note for character strings (or a list of columns holding some): a
# factor makes categories of them.
character_hint <- function(x) {
  has_strings <- if (is.data.frame(x) || (is.list(x) && !is.object(x))) {
    any(vapply(x, is.character, logical(1)))
  } else {
    is.character(x)
  }
  if (has_strings) {
    " Character strings are not taken; convert them with factor() to use them as categories."
  } else {
    ""
  }
}

describe_class <- function(x) {
  paste0("an object of class \"", paste(class(x), collapse = "\", \""), "\"")
}

# What checking a double matrix needs, from one pass of the library over it
# (no copy): each column's finite range and each row's missing and infinite
# cells.
profile_data <- function(m) .Call(C_quillane_profile_data, as_double_matrix(m))

# Stops when `m` holds missing or infinite values, naming how many rows and
# the first few of them.
check_finite <- function(m, what, profile = profile_data(m)) {
  bad_rows <- which(profile$missing_per_row + profile$infinite_per_row > 0L)
  if (length(bad_rows) > 0) {
    stop_arg("`", what, "` has missing or infinite values in ", rows_text(bad_rows), ".")
  }
  invisible(m)
}

# Gives every column a name: the data's own, made unique, or `prefix`
# followed by the column's number where it has none. Names that need no
# change are not set again: setting them on the caller's matrix would copy it.
name_columns <- function(m, prefix) {
  if (ncol(m) == 0L) return(m)
  named <- complete_names(colnames(m), ncol(m), prefix)
  if (!identical(colnames(m), named)) colnames(m) <- named
  m
}

# Largest magnitude of a (scaled) data or response value. Distances are sums
# of squared differences over all columns, summed again over an epoch's
# samples; below this bound they stay far from overflowing even for nodes that
# growth has placed well outside the data.
largest_magnitude <- 1e100

# Stops when `m`, scaled with `scaling` (or as it is, for NULL), holds values
# beyond largest_magnitude, naming the largest.
check_magnitude <- function(m, what, scaling = NULL, profile = profile_data(m)) {
  largest <- largest_scaled_magnitude(m, scaling, profile)
  if (!(largest <= largest_magnitude)) {
    stop_arg("`", what, "` has values too large to measure distances on: the ",
             "largest magnitude", if (!is.null(scaling)) " after scaling" else "", " is ",
             format(largest), ", the limit ", format(largest_magnitude),
             ". Rescale the data.")
  }
  invisible(m)
}

# Smallest spread of the training data, once scaled: the widest range of a
# column. Below it the squared differences that distances sum underflow
# towards 0, and rows tie with every node.
smallest_spread <- 1e-100

# Stops when the columns of `m` that vary, scaled with `scaling` (or as they
# are, for NULL), all vary by less than smallest_spread, naming the widest
# range. Data without any spread are left to the callers' own checks.
check_spread <- function(m, what, scaling = NULL, profile = profile_data(m)) {
  ends <- scaled_column_ends(m, scaling, profile)
  widest <- if (ncol(ends) == 0) 0 else max(ends[2, ] - ends[1, ])
  if (widest > 0 && widest < smallest_spread) {
    stop_arg("`", what, "` has values too close together to measure distances on: the ",
             "widest range of a column", if (!is.null(scaling)) " after scaling" else "",
             " is ", format(widest), ", the least ", format(smallest_spread), ". Rescale the ",
             "data", if (is.null(scaling)) " or train with `scale = TRUE`", ".")
  }
  invisible(m)
}

# Scaling is monotonic in each column, so the largest scaled magnitude is
# that of a column's smallest or largest finite value; this finds it without
# a scaled copy of the data.
largest_scaled_magnitude <- function(m, scaling, profile = profile_data(m)) {
  ends <- scaled_column_ends(m, scaling, profile)
  if (ncol(ends) == 0) 0 else max(abs(ends))
}

# The smallest and largest finite value of every column that has one (rows
# 1 and 2), scaled with `scaling` or as they are.
scaled_column_ends <- function(m, scaling, profile = profile_data(m)) {
  if (length(m) == 0) return(matrix(0, 2L, 0L))
  ends <- rbind(profile$column_min, profile$column_max)
  kept <- is.finite(ends[1, ])
  ends <- ends[, kept, drop = FALSE]
  if (!is.null(scaling) && ncol(ends) > 0) {
    ends <- scaled_values(ends, scaling$center[kept], scaling$scale[kept])
  }
  ends
}

# The columns of `m` scaled as the library scales them: near a scale beyond
# 2^300 or below 2^-300 the terms are first divided by a power of two near
# the scale, which is exact, so that the difference of a value and the centre
# cannot overflow for values within the range of doubles.
scaled_values <- function(m, center, scale) {
  exponent <- floor(log2(scale))
  exponent[abs(exponent) <= 300] <- 0
  # In two halves, each a power of two that is a double even for a
  # subnormal scale.
  half <- 2^-floor(exponent / 2)
  rest <- 2^-(exponent - floor(exponent / 2))
  divide <- function(v) v * half * rest
  sweep(sweep(sweep(m, 2L, half, "*"), 2L, rest, "*"), 2L, divide(center), "-") |>
    sweep(2L, divide(scale), "/")
}

# The training data, checked, as a double matrix (factor columns as
# described in input_columns.R), with the descriptions of its columns (NULL
# when all are numeric or logical) and its profile.
prepare_data <- function(x) {
  if (missing(x)) stop_arg("`x` is missing: give the training data.")
  if (is.null(x)) stop_arg("`x` is NULL: give the training data.")
  refuse_misleading_object(x, "x")
  has_names <- !is.null(colnames(x))
  kinds <- NULL
  if (has_level_columns(x)) {
    expanded <- expand_training_columns(x, "x")
    m <- expanded$data
    kinds <- expanded$kinds
  } else {
    m <- as_numeric_matrix(x, "x")
  }
  if (ncol(m) < 1L) stop_arg("`x` must have at least one column.")
  if (nrow(m) < 2L) {
    stop_arg("`x` must have at least two rows; it has ", nrow(m), ".")
  }
  profile <- profile_data(m)
  check_no_infinite(m, "x", profile)
  m <- name_columns(m, "V")
  list(data = m, named = has_names, kinds = kinds, profile = profile)
}

# The training data `x` of a run from the map `init`: what prepare_data()
# gives, in the map's columns and order (see prepare_rows()), the kinds of
# column the map's own.
prepare_init_data <- function(init, x) {
  if (is.null(x)) stop_arg("`x` is NULL: give the training data.")
  rows <- prepare_rows(init, x, "x", extra_columns = "refuse")
  if (nrow(rows$data) < 2L) {
    stop_arg("`x` must have at least two rows; it has ", nrow(rows$data), ".")
  }
  list(data = rows$data, named = init$named_columns, kinds = init$column_kinds,
       profile = rows$profile)
}

# The response, checked against the rows of the data.
prepare_response <- function(y, n_rows) {
  if (is.null(y)) return(NULL)
  refuse_non_class_labels(y)
  m <- as_numeric_matrix(y, "y")
  if (is.null(dim(y)) && is.null(colnames(m))) colnames(m) <- "y"
  if (nrow(m) != n_rows) {
    stop_arg("`y` has ", nrow(m), if (nrow(m) == 1L) " row" else " rows",
             " but `x` has ", n_rows, "; they must match.")
  }
  if (ncol(m) < 1L) stop_arg("`y` must have at least one column.")
  profile <- profile_data(m)
  check_finite(m, "y", profile)
  check_magnitude(m, "y", profile = profile)
  name_columns(m, "Y")
}

# Stops for a response of labels that are not a factor: character strings
# or logical values (or data frame columns of them). A factor is what makes
# a class response; logical values are not taken as 0 and 1 here, as they
# most likely stand for two classes.
refuse_non_class_labels <- function(y) {
  columns <- if (is.data.frame(y)) y else list(y = y)
  labels <- vapply(columns, function(col) {
    (is.character(col) || is.logical(col)) && !is.object(col)
  }, logical(1))
  if (!any(labels)) return(invisible())
  kind <- if (any(vapply(columns[labels], is.character, logical(1)))) {
    "character strings"
  } else {
    "logical values"
  }
  stop_arg("`y` ", if (is.data.frame(y)) paste0("has columns of ", kind, " (",
                                                  paste(names(y)[labels], collapse = ", "), ")")
                   else paste("holds", kind),
           ": a factor gives a class response (convert with factor()), numbers a numeric ",
           "one.")
}

# A single finite number, or stop.
check_number <- function(value, what, lower, upper, lower_open = FALSE,
                         upper_open = FALSE, whole = FALSE) {
  kind <- if (whole) "a whole number" else "a number"
  ok <- is.numeric(value) && length(value) == 1L && is.null(dim(value)) &&
    is.finite(value) && (!whole || value == round(value))
  range_text <- paste0(
    if (lower_open) "above " else "at least ", format(lower),
    if (is.finite(upper)) paste0(if (upper_open) " and below " else " and at most ",
                                 format(upper)) else "")
  if (ok) {
    ok <- (if (lower_open) value > lower else value >= lower) &&
      (if (upper_open) value < upper else value <= upper)
  }
  if (!ok) {
    stop_arg("`", what, "` must be ", kind, " ", range_text, "; got ",
             describe_value(value), ".")
  }
  value
}

check_flag <- function(value, what) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    stop_arg("`", what, "` must be TRUE or FALSE; got ", describe_value(value), ".")
  }
  value
}

check_choice <- function(value, what, choices) {
  if (identical(value, choices)) return(choices[1])
  if (!is.character(value) || length(value) != 1L || is.na(value)) {
    stop_arg("`", what, "` must be one of ", quote_list(choices), "; got ",
             describe_value(value), ".")
  }
  hit <- pmatch(value, choices)
  if (is.na(hit)) {
    stop_arg("`", what, "` must be one of ", quote_list(choices), "; got \"",
             value, "\".")
  }
  choices[hit]
}

quote_list <- function(choices) paste0("\"", choices, "\"", collapse = ", ")

# A short description of a value for error messages. Objects with a class
# (factors, dates) are named by their class, since their printed value would
# pass for a plain number or string.
describe_value <- function(value) {
  if (is.null(value)) return("NULL")
  if (is.object(value)) return(describe_class(value))
  if (is.atomic(value) && length(value) == 1L && is.null(dim(value))) {
    if (is.na(value) && !(is.double(value) && is.nan(value))) return("NA")
    if (is.character(value)) return(paste0("\"", value, "\""))
    return(format(value))
  }
  if (is.atomic(value)) {
    return(paste0("a ", typeof(value), " vector of length ", length(value)))
  }
  describe_class(value)
}
