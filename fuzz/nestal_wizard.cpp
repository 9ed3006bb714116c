// nestal's registration wizard driven by any user: the installation's web and contact values
// (missing, of any type, any length), the print dialog's answers (printers of any names, cancels,
// failures), and on every page any run of actions (texts of any length typed or put straight into
// any control, list entries, buttons, the close box), each page then drawn as its picture. The
// wizard's copies must stay inside their fields and the form must print from them.
#include <string>

#include "bench.h"
#include "faxstack_input.h"
#include "nestal/src/nestal.h"
#include "plat/console.h"
#include "plat/console_picture.h"
#include "plat/nt.h"
#include "plat/print.h"
#include "plat/win32.h"

NESTAL_API const WIN32_EXPORT* WINAPI Win32ExportDirectory(VOID);
NESTAL_API const WIN32_RESOURCE* WINAPI Win32ResourceTable(VOID);
NESTAL_API BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID);

namespace {

const std::string kSnapInKey = "\\Registry\\Machine\\SOFTWARE\\Wrenhollow Technology\\Wrenhollow FSP\\SnapIn";

std::string text(fuzz::Input& in) {
    auto b = in.bytes(in.u16() % 400);
    return std::string(b.begin(), b.end());
}

// A control of the wizard's pages, or now and then any id.
WORD control(fuzz::Input& in) {
    uint8_t c = in.u8();
    return c < 240 ? static_cast<WORD>(1001 + c % 50) : in.u16();
}

void act(fuzz::Input& in, plat::console::ModalDialog& d) {
    for (int steps = in.u8() % 12; steps > 0 && !d.ended(); --steps) {
        switch (in.u8() % 6) {
        // Read in turn: a call's arguments are evaluated in the compiler's order.
        case 0: {
            const WORD id = control(in);
            d.type(id, text(in));
            break;
        }
        case 1: {
            const WORD id = control(in);
            SetDlgItemTextA(d.window(), id, text(in).c_str());
            break;
        }
        case 2: {
            const WORD id = control(in);
            d.choose(id, in.u8() % 120);
            break;
        }
        case 3: d.press(control(in)); break;
        case 4: d.close(); break;
        default: d.press(1002); break;
        }
    }
    if (d.ended()) return;
    plat::console::draw(d.dialog());
    d.close();
}

void run(fuzz::Input& in) {
    fuzz::registry_value(in, kSnapInKey, "WEB");
    fuzz::registry_value(in, kSnapInKey, "CONTACT");
    std::vector<plat::print::DialogAnswer> answers;
    for (int n = in.u8() % 4; n > 0; --n) {
        switch (in.u8() % 3) {
        case 0: answers.push_back(plat::print::choose({text(in), text(in), text(in)})); break;
        case 1: answers.push_back(plat::print::cancel()); break;
        default: answers.push_back(plat::print::fail(in.u16())); break;
        }
    }
    plat::print::answer_print_dialogs(answers);
    if (in.u8() & 1) plat::print::fail_set_abort_proc();
    // Never retry: a user who retries a cancelled print dialog for ever never ends the page.
    static const int kAnswers[] = {IDOK, IDCANCEL, IDYES, IDNO};
    plat::console::answer_message_boxes(kAnswers[in.u8() % 4]);
    plat::win32::register_module("nestal", Win32ExportDirectory, DllMain, Win32ResourceTable);
    HMODULE module = LoadLibraryA("C:\\Program Files\\Wrenhollow\\nestal.dll");
    // At most 32 pages, so a user going back and forth for ever still ends.
    int pages = 0;
    plat::console::drive_modal_dialogs([&](plat::console::ModalDialog& d) {
        if (++pages > 32) return d.close();
        act(in, d);
    });
    // Twice: the second run starts from what the first one kept.
    if (module) {
        DllRegistration();
        DllRegistration();
        FreeLibrary(module);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
