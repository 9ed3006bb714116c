// The route of the private requests: the function number of a device-type 0x23 buffered code picks
// its group.
#include <initializer_list>

#include "hollin/miniport/src/request.h"

VP_STATUS ZanPrivateRequest(PZAN_DEVICE_EXTENSION pExt, ULONG code, ZAN_IO& io) {
    if ((code & 0xFFFFC003u) != 0x230000u) return ERROR_INVALID_FUNCTION;
    ULONG function = (code >> 2) & 0xFFF;
    if (function < 0x800) return ERROR_INVALID_FUNCTION;
    for (auto group : {ZanBoardRequest, ZanSettingsRequest, ZanDisplayRequest, ZanModeRequest, ZanLayoutRequest, ZanConfigurationRequest, ZanTvRequest, ZanHardwareRequest}) {
        VP_STATUS status = group(pExt, function, io);
        if (status != ERROR_INVALID_FUNCTION) return status;
    }
    return ERROR_INVALID_FUNCTION;
}
