// The one wording of an internal error: a fault of the library itself that
// no input of the caller's can cause (a broken invariant of the core, or a
// front end that calls its own native code wrongly), worded so that the user
// knows to report it. Every internal error, in the core and in the front
// end, is written through this macro around a string literal.
#ifndef QUILLANE_CORE_INTERNAL_ERROR_H
#define QUILLANE_CORE_INTERNAL_ERROR_H

#define QUILLANE_INTERNAL_ERROR(what) "internal error in Quillane: " what "; please report"

#endif
