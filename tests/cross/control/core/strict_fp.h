// Control build of the cross-platform check only: stands in for the core's
// header of the same name, without its pragmas, so that the compiler may
// fuse multiply-adds as its flags allow. The check must see this build's
// results differ.
#ifndef QUILLANE_CORE_STRICT_FP_H
#define QUILLANE_CORE_STRICT_FP_H
#endif
