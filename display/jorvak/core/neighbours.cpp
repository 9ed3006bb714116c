// The hooks the core calls that this device fills with nothing: no command buffer to kick or
// advance.
#include "jorvak/core/entries.h"

VOID vNoOp1(PDEV*) {}
VOID vNoOp2(PDEV*, BOOL) {}
