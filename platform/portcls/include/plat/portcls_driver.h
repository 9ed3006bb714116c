// Test-facing side of the port class's driver-level services: a failing adapter-driver set-up, the
// requests passed on to the port class, and the UART miniports it made.
#pragma once

#include "portcls/portcls.h"

namespace plat::portcls {

// PcInitializeAdapterDriver fails with the status (STATUS_SUCCESS clears).
void fail_initialize_adapter_driver(NTSTATUS status);
NTSTATUS initialize_adapter_driver_failure();
// Requests the adapter passed to PcDispatchIrp, by major function.
unsigned dispatched_irps(UCHAR major);
// UART miniports alive right now, and the port base the last one was given.
unsigned live_uart_miniports();
ULONG uart_port_base();

}  // namespace plat::portcls
