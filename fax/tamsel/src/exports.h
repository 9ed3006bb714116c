// The provider's entry points as the telephony service calls them.
#pragma once

#include "win32/tspi.h"
#include "win32/windows.h"

#define TSP_API extern "C" __attribute__((visibility("default")))

TSP_API LONG TSPI_providerEnumDevices(DWORD permanent_provider_id, LPDWORD lines, LPDWORD phones, HPROVIDER provider,
                                      TSPI_CALLBACK line_create, TSPI_CALLBACK phone_create);
TSP_API LONG TSPI_providerInit(DWORD version, DWORD permanent_provider_id, DWORD line_device_id_base,
                               DWORD phone_device_id_base, DWORD lines, DWORD phones, ASYNC_COMPLETION completion,
                               LPDWORD options);
TSP_API LONG TSPI_providerShutdown(DWORD version, DWORD permanent_provider_id);
