// What the overlay asks of the video ports during autoflip.
#include "cordix/ddraw/vport.h"

// This build starts no video port (the video-port engine is not offered), so no surface is one of
// a port's and no port shows fields.
LONG lOVBufferIndexOfSurface(PDEV*, DD_SURFACE_LOCAL*) { return -1; }

BOOL bGetVPFieldFlag(PDEV*, ULONG* pulField) {
    *pulField = 0;
    return TRUE;
}
