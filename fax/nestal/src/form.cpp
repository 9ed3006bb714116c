// The registration form, printed to the printer the user chooses so that the fax service sends it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nestal/src/wizard.h"
#include "print/print.h"

namespace nestal::wizard {
namespace {

// Lets the user pick a printer and prints the registration data on it as a single page of text.
// print_form runs the whole job: choose_printer supplies the device context, draw_form writes the
// lines that form_lines builds from data(), and the document is then ended or aborted. A
// successful choice is copied into g_last, which outlives the call, so that a later dialog that
// ends without a printer can name the earlier one. The device context belongs to print_form from
// the moment it is returned.
constexpr char kPrinterHint[] = "Choose Microsoft Shared Fax as your printer to send your registration form.";
constexpr char kDashes[] = "-----------------------------------------------";
// The array size includes the terminator, hence the minus one; the assertion pins the rule at 47
// dashes.
static_assert(sizeof kDashes - 1 == 47);

// GDI calls this during the job. Pumping messages keeps the windows responsive, and the constant
// TRUE means printing is not cancelled from here.
BOOL CALLBACK abort_procedure(HDC, int) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return TRUE;
}

// The printer last chosen, kept for the life of the module to name it when a later choice fails.
struct Chosen {
    // Copies, not pointers: the block they come from is freed before choose_printer returns.
    std::string driver, device, port;
};
Chosen g_last;
bool g_chosen = false;

// The names inside the block the dialog handed back, never past its end.
void remember_choice(HGLOBAL names) {
    SIZE_T size = names ? GlobalSize(names) : 0;
    const auto* base = static_cast<const char*>(names ? GlobalLock(names) : nullptr);
    if (!base) return;
    // A block too small for the header leaves the previous choice as it was.
    if (size >= sizeof(DEVNAMES)) {
        const auto* n = reinterpret_cast<const DEVNAMES*>(base);
        auto name = [&](WORD offset) -> std::string {
            // Offsets count from the start of the block, so one that points into the header or
            // past the end gives an empty name.
            if (offset < sizeof(DEVNAMES) || offset >= size) return "";
            // The terminator is not relied on: with a block of 100 bytes and an offset of 90, at
            // most 10 bytes are read.
            return std::string(base + offset, strnlen(base + offset, std::min<SIZE_T>(size - offset, kField - 1)));
        };
        g_last = {name(n->wDriverOffset), name(n->wDeviceOffset), name(n->wOutputOffset)};
        g_chosen = true;
    }
    // This only undoes the lock; choose_printer still owns the handle and frees it.
    GlobalUnlock(names);
}

// Before the first successful choice there is no device to name, so the hint stands alone.
std::string not_chosen_text() {
    if (!g_chosen) return kPrinterHint;
    char text[1024];
    std::snprintf(text, sizeof text, "The device chosen was \nDriverName: %s\nDevice Name: %s\nPort Name:%s\n\n%s",
                  g_last.driver.c_str(), g_last.device.c_str(), g_last.port.c_str(), kPrinterHint);
    return text;
}

// The print dialog until a printer is chosen; null when the user gives up or memory is short.
HDC choose_printer(HWND page) {
    PRINTDLGA d{};
    d.lStructSize = sizeof d;
    d.hwndOwner = page;
    // PD_RETURNDC makes the dialog create the device context that is handed to the caller.
    d.Flags = PD_ALLPAGES | PD_COLLATE | PD_RETURNDC;
    d.nFromPage = 1;
    d.nToPage = 1000;
    d.nMinPage = 1;
    d.nMaxPage = 1000;
    d.nCopies = 1;
    HDC dc = nullptr;
    // The structure is kept between rounds, so a retry reopens the dialog with the handles it
    // already holds.
    for (;;) {
        if (PrintDlgA(&d)) {
            remember_choice(d.hDevNames);
            dc = d.hDC;
            break;
        }
        // A plain cancel also makes PrintDlgA return zero, but with an extended error of 0, so it
        // falls through to the retry question.
        if (CommDlgExtendedError() == CDERR_MEMALLOCFAILURE) {
            MessageBoxA(page, "Not enough memory to complete the registration.\nClose some applications and try again.",
                        "Error", MB_OK | MB_ICONERROR);
            break;
        }
        if (MessageBoxA(page, not_chosen_text().c_str(), "Sending your Registration Form",
                        MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            break;
    }
    // Both handles are the caller's to free, and every way out of the loop passes here. The device
    // context does not depend on them.
    if (d.hDevNames) GlobalFree(d.hDevNames);
    if (d.hDevMode) GlobalFree(d.hDevMode);
    return dc;
}

// The result points into the field itself or at a literal, so it must be used while the field
// still exists.
const char* or_not_entered(const Text& t) { return t[0] ? t.data() : "Not Entered"; }

// "%#c": the long date and the time.
std::string sent_on() {
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char text[96];
    // The remainders keep both indexes inside their tables: month 1 gives (1 + 11) % 12 = 0,
    // January, and month 12 gives 11, December.
    std::snprintf(text, sizeof text, "Sent on %s, %s %u, %u %02u:%02u:%02u", kDays[t.wDayOfWeek % 7],
                  kMonths[(t.wMonth + 11) % 12], t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond);
    return text;
}

// The form's lines; every value is a terminated field of at most 255 characters.
std::vector<std::string> form_lines() {
    const Data& d = data();
    std::vector<std::string> lines;
    auto line = [&](const char* format, auto... values) {
        // Two full names of 255 characters with their label take 519 characters, so the buffer
        // holds the longest line; snprintf would cut anything longer.
        char text[1024];
        std::snprintf(text, sizeof text, format, values...);
        lines.emplace_back(text);
    };
    lines.emplace_back("Wrenhollow Customer Survey and Registration Form");
    lines.emplace_back(kDashes);
    lines.emplace_back("Customer Survey");
    lines.emplace_back(kDashes);
    // \xAE is the registered sign in the Windows ANSI code page, which suits TextOutA; the space
    // after it ends the hex escape.
    line("Client heard about Wrenhollow\xAE Fax Board: %s", d.heard.text.data());
    line("Fax Software: %s", or_not_entered(d.software.text));
    line("Fax Software Specification: %s", or_not_entered(d.software_text));
    line("%s users are on the network of the client", d.users.text[0] ? d.users.text.data() : "0");
    line("Board purchased: %s", d.board.text.data());
    line("Serial Number: %s", d.serial.data());
    lines.emplace_back(kDashes);
    lines.emplace_back("Customer Product Registration");
    lines.emplace_back(kDashes);
    // One name is enough to print the line; the fallback needs both to be empty.
    if (d.first_name[0] || d.last_name[0])
        line("Client: %s %s", d.first_name.data(), d.last_name.data());
    else
        lines.emplace_back("Client: Not Entered");
    line("Relation with Wrenhollow: %s", d.relationship.text.data());
    line("Industry: %s", d.industry.text.data());
    line("Industry Specification: %s", or_not_entered(d.industry_text));
    line("Company Name: %s", or_not_entered(d.company));
    line("Address #1: %s", or_not_entered(d.address1));
    line("Address #2: %s", or_not_entered(d.address2));
    line("City: %s", or_not_entered(d.city));
    line("State or Province: %s", or_not_entered(d.state));
    line("Zip/Post Code: %s", or_not_entered(d.zip));
    line("Country: %s", or_not_entered(d.country.text));
    // Area code and number fall back separately, so an empty pair prints as "Not Entered - Not
    // Entered".
    line("Phone Number: %s - %s", or_not_entered(d.phone_area), or_not_entered(d.phone));
    line("Fax Number: %s - %s", or_not_entered(d.fax_area), or_not_entered(d.fax));
    line("E-mail address: %s", or_not_entered(d.email));
    lines.emplace_back(kDashes);
    lines.push_back(sent_on());
    return lines;
}

void draw_form(HDC dc) {
    SIZE margin{}, one{};
    // The text is not printed; its width in the printer's own font and resolution serves as the
    // left margin.
    GetTextExtentPoint32A(dc, "Testing Printer", 15, &margin);
    GetTextExtentPoint32A(dc, "W", 1, &one);
    LONG y = 5 * one.cy;
    for (const std::string& l : form_lines()) {
        // With a line height of 16 the first line lands at 5 * 16 + 16 = 96 and the next at 115,
        // 19 units further down.
        TextOutA(dc, margin.cx, y + one.cy, l.c_str(), static_cast<int>(l.size()));
        y += one.cy + 3;
    }
}

}  // namespace

void print_form(HWND page) {
    HDC dc = choose_printer(page);
    if (!dc) return;
    // The abort procedure has to be in place before StartDocA begins the job.
    if (SetAbortProc(dc, abort_procedure) == SP_ERROR) {
        MessageBoxA(page, "Internal Error occurred when trying to set the fax transmission\n Try again later.", "Error",
                    MB_OK | MB_ICONERROR);
        DeleteDC(dc);
        return;
    }
    DOCINFOA doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = "Wrenhollow Registration Form";
    // If the document does not start there is no job to abort, and only the device context is
    // released.
    if (StartDocA(dc, &doc) > 0) {
        if (StartPage(dc) > 0) {
            draw_form(dc);
            // EndDoc hands over a completed page; after a failed EndPage or StartPage the job is
            // dropped with AbortDoc instead, so no partial form is sent.
            if (EndPage(dc) > 0)
                EndDoc(dc);
            else
                AbortDoc(dc);
        } else {
            AbortDoc(dc);
        }
    }
    DeleteDC(dc);
}

}  // namespace nestal::wizard
