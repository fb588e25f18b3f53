// Built with -ffp-contract=fast -mfma and without core/strict_fp.h.
#include "loose_canaries.h"
#define LOOSE_PROBES fused_probes
#include "loose_canaries.inc"
