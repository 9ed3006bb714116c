// The video-bridge control request's sub-functions, reply sizes and the handlers of its larger ones.
#pragma once

#include "orvane/src/orvane.h"

#define TOVESC_GETINFO 0
#define TOVESC_BANDWIDTHFACTOR 1
#define TOVESC_GETRATE 2
#define TOVESC_TVPOSITION 3
#define TOVESC_GAMMARAMP 4
#define TovESC_TVMode 5
#define TOVESC_TVFILTER 6
#define TOVESC_TVSCALE 7
#define TOVESC_VIDEOCOLOR 8
#define TOVESC_DRIVERMODE 9
#define TOVESC_RWREGISTRY 10
#define TOVESC_BANDWIDTHFACTOR_EX 14
#define TOVESC_SWITCHDEVICE 15
#define TOVESC_GETCONNECTEDDEVICES 16
#define TOVESC_SETTVOPTIONS 17
#define TOVESC_CURSOROVERRIDE 18
#define TOVESC_QUERYEXTERNALTV 19

#define TOVESC_GETINFO_SIZE 802
#define TOVESC_BANDWIDTHFACTOR_SIZE 3596
#define TOVESC_BANDWIDTHFACTOR_EX_SIZE 4170

// Input first, then output; on a short side Information is that side's size and the status 122.
bool VbNeedLengths(PVIDEO_REQUEST_PACKET rp, ULONG in, ULONG out, VP_STATUS* status);

VP_STATUS VBBandwidthFactor(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp);
VP_STATUS VBBandwidthFactorEx(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp);
VP_STATUS VBRWRegistry(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp);
