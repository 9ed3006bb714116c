// A module for the module-rule tests. Built as clean kernel code, and once per fault the rule must
// catch: a call into the C heap, which no kernel stand-in offers; a call into the kernel stand-in's
// test-facing side; the maths library; thread-local storage; a global object whose destructor is
// registered with the C run time.
#include <cmath>
#include <cstdlib>

#include "nt/kernel.h"
#ifdef USE_TEST_FACING
#include "plat/nt.h"
#endif

// Kept in volatiles so the optimiser cannot drop the calls.
#ifdef USE_C_HEAP
static void* volatile g_block;
#endif
#ifdef USE_MATHS
static volatile double g_value = 2.0;
#endif
#ifdef USE_TLS
static thread_local volatile int g_per_thread;
#endif
#ifdef USE_ATEXIT
struct Registered {
    ~Registered() { ExFreePool(block); }
    PVOID block = nullptr;
};
static Registered g_registered;
#endif

DRVEXPORT NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING) {
    PVOID q = ExAllocatePoolWithTag(NonPagedPool, 16, MakePoolTag("Test"));
    ExFreePool(q);
#ifdef USE_C_HEAP
    g_block = std::malloc(16);
    std::free(g_block);
#endif
#ifdef USE_TEST_FACING
    plat::nt::reset();
#endif
#ifdef USE_MATHS
    g_value = std::exp(g_value);
#endif
#ifdef USE_TLS
    g_per_thread = g_per_thread + 1;
#endif
#ifdef USE_ATEXIT
    g_registered.block = nullptr;
#endif
    return STATUS_SUCCESS;
}
