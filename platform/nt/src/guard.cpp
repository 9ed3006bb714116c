// Exception guards by setjmp/longjmp: driver code is C-like and compiled without exceptions, so an
// abandoned body has no destructors to run.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "internal.h"
#include "plat/nt.h"

namespace {
struct Frame {
    std::jmp_buf jump;
    NTSTATUS code = 0;
};
std::vector<Frame*>& frames() {
    static std::vector<Frame*> f;
    return f;
}
}  // namespace

namespace plat::nt::detail {
void reset_guards() { frames().clear(); }
}  // namespace plat::nt::detail

extern "C" LONG NTAPI PlatGuardedCall(PLAT_GUARDED_ROUTINE body, PLAT_EXCEPTION_FILTER filter,
                                      PLAT_GUARDED_ROUTINE handler, PVOID context) {
    Frame frame;
    frames().push_back(&frame);
    if (setjmp(frame.jump) == 0) {
        const LONG result = body(context);
        frames().pop_back();
        return result;
    }
    // frames() no longer holds this guard: the raise took it off.
    if (filter(frame.code, context) == EXCEPTION_EXECUTE_HANDLER) return handler(context);
    ExRaiseStatus(frame.code);
}

extern "C" VOID NTAPI ExRaiseStatus(NTSTATUS status) {
    if (frames().empty()) {
        // A fault no guard takes stops the machine, as on the real system.
        std::fprintf(stderr, "unhandled exception 0x%08lX outside every guard\n", static_cast<unsigned long>(status));
        std::abort();
    }
    Frame* top = frames().back();
    frames().pop_back();
    top->code = status;
    std::longjmp(top->jump, 1);
}
