// Test-facing side of the printing stand-in: what the print dialog answers, the documents printed
// (as PDF), faults to inject and the misuse seen.
#pragma once

#include <string>
#include <vector>

#include "print/print.h"

namespace plat::print {

// Forgets documents, answers, faults and misuse; frees open device contexts and fonts.
void reset();

struct Printer {
    std::string driver, device, port;
};
// One answer of the print dialog: the printer chosen, a cancel, or a failure with its extended error.
struct DialogAnswer {
    enum What { choose, cancel, fail } what;
    Printer printer;
    DWORD error;
};
DialogAnswer choose(Printer printer);
DialogAnswer cancel();
DialogAnswer fail(DWORD error);
// The print dialog's answers in turn; once they are used up it is cancelled.
void answer_print_dialogs(std::vector<DialogAnswer> answers);
size_t print_dialogs_shown();

// The next SetAbortProc fails.
void fail_set_abort_proc();

struct Document {
    std::string name, device;
    int pages;
    std::string pdf;  // the document's pages, when it ended with EndDoc
};
std::vector<Document> documents();

// The text of a document's PDF as pdftotext reads it (with its layout kept); empty when it cannot.
std::string pdf_text(const std::string& pdf);

size_t open_dcs();
std::vector<std::string> errors();
void clear_errors();

// The fixed creation date every PDF carries, so that the same pages give the same bytes.
inline constexpr char kCreationDate[] = "2000-01-01T00:00:00Z";

}  // namespace plat::print
