// The DirectDraw module this build does not carry: the video port. It answers as a device without the feature, so DirectDraw offers none of it.
#include "gastrel/ddraw/ddraw.h"

BOOL bVPInitializeCaps(PDEV*) { return FALSE; }
