// Built with -mfpmath=387 and without core/strict_fp.h.
#include "loose_canaries.h"
#define LOOSE_PROBES extended_probes
#include "loose_canaries.inc"
