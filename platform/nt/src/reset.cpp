/*
 * Puts the simulated platform back to its starting state, one subsystem after another, with the
 * bus last, after the pool has unmapped its blocks.
 */
#include "internal.h"
#include "plat/nt.h"
#include "sim/bus.h"

namespace plat::nt {
void reset() {
    detail::reset_io_devices();
    detail::reset_pnp();
    detail::reset_hal();
    detail::reset_mm();
    detail::reset_pool();
    detail::reset_time();
    detail::reset_irql();
    detail::reset_debug();
    detail::reset_zw_handles();
    detail::reset_registry();
    detail::reset_cpu();
    detail::reset_paging();
    sim::bus().reset();
}

}  // namespace plat::nt
