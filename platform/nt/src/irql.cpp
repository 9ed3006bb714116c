/*
 * Keeps the simulated interrupt level and the list of kernel errors that other sources report
 * into. Raising only changes the level, while lowering also releases the work it held back. A move
 * in the wrong direction is reported but still carried out.
 */
#include <vector>

#include "internal.h"
#include "plat/nt.h"

namespace plat::nt {
namespace {
KIRQL g_irql = PASSIVE_LEVEL;
std::vector<std::string> g_errors;
unsigned g_breakpoints = 0;
}  // namespace

const std::vector<std::string>& kernel_errors() { return g_errors; }
void clear_kernel_errors() { g_errors.clear(); }
unsigned breakpoints() { return g_breakpoints; }

namespace detail {
void report_kernel_error(std::string what) {
    // Breakpoints are counted besides being listed, so clear_kernel_errors drops the entries but
    // not the count.
    if (what == "breakpoint") ++g_breakpoints;
    g_errors.push_back(std::move(what));
}
void reset_irql() {
    g_irql = PASSIVE_LEVEL;
    g_errors.clear();
    g_breakpoints = 0;
}
}  // namespace detail
}  // namespace plat::nt

using namespace plat::nt;

extern "C" KIRQL NTAPI KeGetCurrentIrql(VOID) { return g_irql; }

extern "C" VOID NTAPI KeRaiseIrql(KIRQL new_irql, PKIRQL old_irql) {
    if (new_irql < g_irql)
        detail::report_kernel_error("KeRaiseIrql to " + std::to_string(new_irql) + " below the current level " +
                                    std::to_string(g_irql));
    *old_irql = g_irql;
    g_irql = new_irql;
}

extern "C" VOID NTAPI KeLowerIrql(KIRQL new_irql) {
    if (new_irql > g_irql)
        detail::report_kernel_error("KeLowerIrql to " + std::to_string(new_irql) + " above the current level " +
                                    std::to_string(g_irql));
    g_irql = new_irql;
    // Runs after the new level is stored, since that level decides what may be delivered. Deferred
    // work follows, and only below dispatch level.
    detail::deliver_held_interrupts();
    if (g_irql < DISPATCH_LEVEL) detail::drain_deferred();
}

extern "C" KIRQL NTAPI KeRaiseIrqlToDpcLevel(VOID) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

extern "C" VOID NTAPI PlatCheckPageableCode(VOID) {
    if (g_irql > APC_LEVEL) {
        DbgPrint("EX: Pageable code called at IRQL %d\n", g_irql);
        detail::report_kernel_error("pageable code called at IRQL " + std::to_string(g_irql));
    }
}
