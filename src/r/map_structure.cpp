// The first pass of the map check over a map read from a file, before R
// code reads any part of it. A file can hold what R itself never makes:
// more names than elements (R's own `$` then reads past the end of the
// list), dimensions that claim more values than a vector holds, dimnames
// that do not fit, a class that is not text, values that are code or S4
// objects, and vectors that claim billions of values without storing them
// (compact sequences and deferred strings, which R expands in full at the
// first arithmetic on them). This pass walks the whole object once, asking
// types, lengths and attributes only, never expanding a vector, and reports
// the first such value with where it is; the R side words the message. Its
// time grows with what the file decodes to, whatever its structure.
#define R_NO_REMAP
#include <Rinternals.h>

#include <cstring>

#include "r/call_entries.h"

namespace quillane::r {
namespace {

// Deeper nesting than a map ever has is refused rather than walked.
constexpr int deepest_nesting = 100;

enum class Problem { none, type, s4, deep, names, dim, dimnames, class_text, compact };

const char* problem_name(Problem problem) {
  switch (problem) {
    case Problem::type: return "type";
    case Problem::s4: return "s4";
    case Problem::deep: return "deep";
    case Problem::names: return "names";
    case Problem::dim: return "dim";
    case Problem::dimnames: return "dimnames";
    case Problem::class_text: return "class";
    case Problem::compact: return "compact";
    case Problem::none: break;
  }
  return "none";
}

// One step from a value to a part of it: an element (by its position and
// name, when it has one) or an attribute (by its name).
struct Step {
  bool attribute;
  R_xlen_t index;  // from 0
  SEXP name;       // a CHARSXP, or R_NilValue
};

// Attributes count as a level each, so a path is at most this long.
struct Path {
  Step steps[2 * deepest_nesting + 4];
  int length;
};

struct Walk {
  const char* code_field;
  Path path;
  // The first problem found, where it is, and the value's type and length.
  Problem problem;
  Path problem_path;
  int problem_type;
  R_xlen_t problem_length;
  R_xlen_t problem_detail;  // for names: how many there are (-1: not text)
  SEXP problem_dim;         // for dimensions: the dim attribute as stored
  // The longest vector whose values are stored, and the longest one whose
  // values are not (with where it is).
  R_xlen_t longest_stored;
  R_xlen_t longest_compact;
  int compact_type;
  Path compact_path;
};

bool is_vector_type(int type) {
  switch (type) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case STRSXP:
    case RAWSXP:
    case VECSXP:
      return true;
    default:
      return false;
  }
}

// The attribute `tag` of `value` as stored, without R's accessors (which
// expand compact row names, for one).
SEXP stored_attribute(SEXP value, SEXP tag) {
  for (SEXP a = ATTRIB(value); a != R_NilValue; a = CDR(a)) {
    if (TAG(a) == tag) return CAR(a);
  }
  return R_NilValue;
}

bool stop_with(Walk& walk, Problem problem, SEXP value, R_xlen_t detail = 0) {
  walk.problem = problem;
  walk.problem_path = walk.path;
  walk.problem_type = TYPEOF(value);
  walk.problem_length = is_vector_type(TYPEOF(value)) ? XLENGTH(value) : 0;
  walk.problem_detail = detail;
  walk.problem_dim = problem == Problem::dim ? stored_attribute(value, R_DimSymbol) : R_NilValue;
  return false;
}

void push(Walk& walk, bool attribute, R_xlen_t index, SEXP name) {
  walk.path.steps[walk.path.length++] = Step{attribute, index, name};
}

void pop(Walk& walk) { --walk.path.length; }

// The names, dimensions, dimnames and class of `value` fit it. Each
// attribute is already known to be plain data.
bool attributes_fit(Walk& walk, SEXP value) {
  const int type = TYPEOF(value);
  const bool vector = is_vector_type(type);
  const R_xlen_t n = vector ? XLENGTH(value) : 0;
  SEXP names = stored_attribute(value, R_NamesSymbol);
  if (names != R_NilValue) {
    // Calls and pairlists keep their names in their cells, never here.
    if (!vector || TYPEOF(names) != STRSXP) return stop_with(walk, Problem::names, value, -1);
    if (XLENGTH(names) != n) return stop_with(walk, Problem::names, value, XLENGTH(names));
  }
  SEXP dim = stored_attribute(value, R_DimSymbol);
  if (dim != R_NilValue) {
    if (!vector || TYPEOF(dim) != INTSXP || XLENGTH(dim) < 1) {
      return stop_with(walk, Problem::dim, value);
    }
    // Read element by element, which expands no compact sequence, and
    // given up once the product passes a length above 0 (no later extent
    // can then make it fit). A double product cannot overflow; it leaves
    // the exact count only beyond 2^53, far beyond any vector's length.
    double count = 1;
    const R_xlen_t n_dim = XLENGTH(dim);
    for (R_xlen_t i = 0; i < n_dim && (n == 0 || count <= static_cast<double>(n)); ++i) {
      const int extent = INTEGER_ELT(dim, i);
      if (extent == NA_INTEGER || extent < 0) return stop_with(walk, Problem::dim, value);
      count *= extent;
    }
    if (count != static_cast<double>(n)) return stop_with(walk, Problem::dim, value);
  }
  SEXP dimnames = stored_attribute(value, R_DimNamesSymbol);
  if (dimnames != R_NilValue) {
    if (dim == R_NilValue || TYPEOF(dimnames) != VECSXP || XLENGTH(dimnames) != XLENGTH(dim)) {
      return stop_with(walk, Problem::dimnames, value);
    }
    for (R_xlen_t i = 0; i < XLENGTH(dim); ++i) {
      SEXP part = VECTOR_ELT(dimnames, i);
      if (part == R_NilValue) continue;
      if (TYPEOF(part) != STRSXP || XLENGTH(part) != INTEGER_ELT(dim, i)) {
        return stop_with(walk, Problem::dimnames, value);
      }
    }
  }
  SEXP klass = stored_attribute(value, R_ClassSymbol);
  if (klass != R_NilValue && (TYPEOF(klass) != STRSXP || XLENGTH(klass) < 1)) {
    return stop_with(walk, Problem::class_text, value);
  }
  return true;
}

bool plain_value(Walk& walk, SEXP value, bool in_call, int depth);

// Every attribute value is plain data, never code, even in the kept call.
bool plain_attributes(Walk& walk, SEXP value, int depth) {
  for (SEXP a = ATTRIB(value); a != R_NilValue; a = CDR(a)) {
    if (TYPEOF(a) != LISTSXP || TYPEOF(TAG(a)) != SYMSXP) {
      return stop_with(walk, Problem::type, a);
    }
    push(walk, true, 0, PRINTNAME(TAG(a)));
    if (!plain_value(walk, CAR(a), false, depth + 1)) return false;
    pop(walk);
  }
  return attributes_fit(walk, value);
}

// The name of element `i` of `value`, whose names are known to fit.
SEXP element_name(SEXP value, R_xlen_t i) {
  SEXP names = stored_attribute(value, R_NamesSymbol);
  return names == R_NilValue ? R_NilValue : STRING_ELT(names, i);
}

bool plain_value(Walk& walk, SEXP value, bool in_call, int depth) {
  if (depth > deepest_nesting) return stop_with(walk, Problem::deep, value);
  const int type = TYPEOF(value);
  switch (type) {
    case NILSXP:
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case STRSXP:
    case RAWSXP:
    case VECSXP:
      break;
    case SYMSXP:
    case LANGSXP:
    case LISTSXP:
      if (!in_call) return stop_with(walk, Problem::type, value);
      break;
    default:
      return stop_with(walk, Problem::type, value);
  }
  if (IS_S4_OBJECT(value)) return stop_with(walk, Problem::s4, value);
  if (is_vector_type(type)) {
    const R_xlen_t n = XLENGTH(value);
    // A vector whose values are computed on demand: asking for its data
    // pointer without expanding it answers NULL.
    if (ALTREP(value) && DATAPTR_OR_NULL(value) == nullptr) {
      if (n > walk.longest_compact) {
        walk.longest_compact = n;
        walk.compact_type = type;
        walk.compact_path = walk.path;
      }
    } else if (n > walk.longest_stored) {
      walk.longest_stored = n;
    }
  }
  if (type == SYMSXP) return true;  // a symbol's own fields are R's
  if (!plain_attributes(walk, value, depth)) return false;
  const bool top = depth == 0;
  if (type == VECSXP) {
    const R_xlen_t n = XLENGTH(value);
    for (R_xlen_t i = 0; i < n; ++i) {
      SEXP name = element_name(value, i);
      push(walk, false, i, name);
      // The map's code field may hold code; nothing else may.
      const bool code = top ? (name != R_NilValue && name != NA_STRING &&
                               std::strcmp(CHAR(name), walk.code_field) == 0)
                            : in_call;
      if (!plain_value(walk, VECTOR_ELT(value, i), code, depth + 1)) return false;
      pop(walk);
    }
  } else if (type == LANGSXP || type == LISTSXP) {
    R_xlen_t i = 0;
    for (SEXP cell = value; cell != R_NilValue; cell = CDR(cell), ++i) {
      if (TYPEOF(cell) != LANGSXP && TYPEOF(cell) != LISTSXP) {
        return stop_with(walk, Problem::type, cell);
      }
      SEXP tag = TAG(cell);
      push(walk, false, i, TYPEOF(tag) == SYMSXP ? PRINTNAME(tag) : R_NilValue);
      if (!plain_value(walk, CAR(cell), in_call, depth + 1)) return false;
      pop(walk);
    }
  }
  return true;
}

// The path as three parallel vectors: whether each step is an attribute,
// the element's position (from 1) and the name (NA for none).
SEXP path_list(const Path& path) {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SEXP attribute = Rf_allocVector(LGLSXP, path.length);
  SET_VECTOR_ELT(out, 0, attribute);
  SEXP index = Rf_allocVector(REALSXP, path.length);
  SET_VECTOR_ELT(out, 1, index);
  SEXP name = Rf_allocVector(STRSXP, path.length);
  SET_VECTOR_ELT(out, 2, name);
  for (int i = 0; i < path.length; ++i) {
    const Step& step = path.steps[i];
    LOGICAL(attribute)[i] = step.attribute;
    REAL(index)[i] = static_cast<double>(step.index) + 1;
    SET_STRING_ELT(name, i, step.name == R_NilValue ? NA_STRING : step.name);
  }
  SEXP names = Rf_allocVector(STRSXP, 3);
  Rf_setAttrib(out, R_NamesSymbol, names);
  SET_STRING_ELT(names, 0, Rf_mkChar("attribute"));
  SET_STRING_ELT(names, 1, Rf_mkChar("index"));
  SET_STRING_ELT(names, 2, Rf_mkChar("name"));
  UNPROTECT(1);
  return out;
}

SEXP problem_list(const Walk& walk) {
  const char* fields[] = {"problem", "path",           "type", "length",
                          "detail",  "longest_stored", "dim",  ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, fields));
  SET_VECTOR_ELT(out, 0, Rf_mkString(problem_name(walk.problem)));
  const bool compact = walk.problem == Problem::compact;
  SET_VECTOR_ELT(out, 1, path_list(compact ? walk.compact_path : walk.problem_path));
  SET_VECTOR_ELT(out, 2, Rf_mkString(Rf_type2char(static_cast<SEXPTYPE>(walk.problem_type))));
  SET_VECTOR_ELT(out, 3, Rf_ScalarReal(static_cast<double>(
                             compact ? walk.longest_compact : walk.problem_length)));
  SET_VECTOR_ELT(out, 4, Rf_ScalarReal(static_cast<double>(walk.problem_detail)));
  SET_VECTOR_ELT(out, 5, Rf_ScalarReal(static_cast<double>(walk.longest_stored)));
  // Dimensions that are few whole numbers are shown; any other is not.
  SEXP dim = walk.problem_dim;
  if (TYPEOF(dim) == INTSXP && XLENGTH(dim) <= 8 && ATTRIB(dim) == R_NilValue) {
    SET_VECTOR_ELT(out, 6, Rf_duplicate(dim));
  }
  UNPROTECT(1);
  return out;
}

}  // namespace

SEXP quillane_map_structure(SEXP map, SEXP code_field) {
  if (TYPEOF(code_field) != STRSXP || XLENGTH(code_field) != 1 ||
      STRING_ELT(code_field, 0) == NA_STRING) {
    Rf_error("the code field must be one name");
  }
  // The walk's state is plain data: nothing here has a destructor, so the
  // allocations below may raise.
  Walk walk;
  walk.code_field = CHAR(STRING_ELT(code_field, 0));
  walk.path.length = 0;
  walk.problem = Problem::none;
  walk.problem_dim = R_NilValue;
  walk.longest_stored = 0;
  walk.longest_compact = 0;
  walk.compact_path.length = 0;
  if (plain_value(walk, map, false, 0) && walk.longest_compact > walk.longest_stored) {
    walk.problem = Problem::compact;
    walk.problem_type = walk.compact_type;
  }
  if (walk.problem == Problem::none) return R_NilValue;
  return problem_list(walk);
}

}  // namespace quillane::r
