/*
 * Drives the printing calls the way a program does and checks both their results and what the
 * test-facing side recorded. open queues one printer choice and takes the device context from the
 * dialog; print_page then runs a whole one-page job on it. The tests cover the PDF's text and
 * bytes, font extents, the abort procedure, the dialog's answers and misuse. The fixture resets
 * the machine before each test and fails it on leftover reports, so a test that provokes one
 * clears it before ending.
 */
#include <gtest/gtest.h>

#include "plat/print.h"
#include "plat/testing/machine.h"

namespace {

using plat::print::Printer;
const Printer kFax{"winspool", "Microsoft Shared Fax", "SHRFAX:"};

class Printing : public plat::testing::Machine {
protected:
    // The print dialog's choice with a device context.
    HDC open(const Printer& p = kFax) {
        plat::print::answer_print_dialogs({plat::print::choose(p)});
        PRINTDLGA d{};
        d.lStructSize = sizeof d;
        d.Flags = PD_RETURNDC;
        if (!PrintDlgA(&d)) return nullptr;
        // The names block belongs to the caller once the dialog succeeds, and these tests only
        // need the context.
        GlobalFree(d.hDevNames);
        return d.hDC;
    }
    // Returns void because the ASSERT macros leave the function with a plain return. A failure
    // therefore ends only this helper, not the test that called it.
    static void print_page(HDC dc, const char* name, std::initializer_list<const char*> lines) {
        DOCINFOA doc{sizeof(DOCINFOA), name, nullptr, nullptr, 0};
        ASSERT_GT(StartDocA(dc, &doc), 0);
        ASSERT_GT(StartPage(dc), 0);
        int y = 72;
        for (const char* l : lines) {
            EXPECT_TRUE(TextOutA(dc, 72, y, l, static_cast<int>(strlen(l))));
            y += 20;
        }
        ASSERT_GT(EndPage(dc), 0);
        ASSERT_GT(EndDoc(dc), 0);
    }
};

TEST_F(Printing, PagesBecomeAPdfWhoseTextIsWhatWasDrawn) {
    HDC dc = open();
    ASSERT_NE(dc, nullptr);
    // 0xAE is the registered sign in Latin-1, and the search below expects it as U+00AE. The space
    // after it ends the hex escape.
    print_page(dc, "Form", {"First line", "Second \xAE line"});
    print_page(dc, "Form", {"First line", "Second \xAE line"});
    EXPECT_TRUE(DeleteDC(dc));
    auto docs = plat::print::documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].name, "Form");
    EXPECT_EQ(docs[0].device, "Microsoft Shared Fax");
    EXPECT_EQ(docs[0].pages, 1);
    std::string text = plat::print::pdf_text(docs[0].pdf);
    auto first = text.find("First line"), second = text.find("Second \u00AE line");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    // The same pages give the same bytes, with the fixed creation date.
    EXPECT_EQ(docs[0].pdf, docs[1].pdf);
    EXPECT_NE(docs[0].pdf.find("/CreationDate ("), std::string::npos);
    EXPECT_NE(docs[0].pdf.find("20000101000000"), std::string::npos);
}

TEST_F(Printing, ExtentsFollowTheSelectedFont) {
    HDC dc = open();
    ASSERT_NE(dc, nullptr);
    SIZE narrow{}, wide{}, empty{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "iiii", 4, &narrow));
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "WWWW", 4, &wide));
    // A count of 0 measures nothing even though the text is not empty.
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "WWWW", 0, &empty));
    EXPECT_LT(narrow.cx, wide.cx);
    EXPECT_EQ(narrow.cy, wide.cy);
    EXPECT_EQ(empty.cx, 0);
    TEXTMETRICA m{};
    ASSERT_TRUE(GetTextMetricsA(dc, &m));
    EXPECT_EQ(m.tmHeight, wide.cy);
    EXPECT_GE(m.tmHeight, m.tmAscent);

    HFONT big = CreateFontA(24, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Serif");
    HGDIOBJ old = SelectObject(dc, big);
    ASSERT_NE(old, nullptr);
    SIZE large{};
    GetTextExtentPoint32A(dc, "WWWW", 4, &large);
    // The context starts with a 12-point font, so 24 should double the height. The margin of 2
    // allows for the other family's proportions and for rounding.
    EXPECT_NEAR(large.cy, 2 * wide.cy, 2);
    EXPECT_GT(large.cx, wide.cx);
    EXPECT_FALSE(DeleteObject(big));  // still selected
    // The refused delete left a report, which would fail the test at its end.
    plat::print::clear_errors();
    EXPECT_EQ(SelectObject(dc, old), big);
    EXPECT_TRUE(DeleteObject(big));
    EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
    DeleteDC(dc);
}

BOOL CALLBACK stop(HDC, int) { return FALSE; }
BOOL CALLBACK go_on(HDC, int) { return TRUE; }

TEST_F(Printing, AbortProcedureDecidesAfterEachPage) {
    for (bool stops : {false, true}) {
        // Each round starts with no documents, so the count checked below is that round's alone.
        plat::print::reset();
        HDC dc = open();
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(SetAbortProc(dc, stops ? stop : go_on), 1);
        DOCINFOA doc{sizeof(DOCINFOA), "Job", nullptr, nullptr, 0};
        ASSERT_GT(StartDocA(dc, &doc), 0);
        StartPage(dc);
        EXPECT_EQ(EndPage(dc), stops ? SP_APPABORT : 1);
        // After a stop the document is already gone, and EndDoc would fail and add a report.
        if (!stops) {
            EXPECT_GT(EndDoc(dc), 0);
        }
        EXPECT_EQ(plat::print::documents().size(), stops ? 0u : 1u);
        DeleteDC(dc);
    }
    HDC dc = open();
    plat::print::fail_set_abort_proc();
    EXPECT_EQ(SetAbortProc(dc, go_on), SP_ERROR);
    EXPECT_EQ(SetAbortProc(dc, go_on), 1);  // the fault is for one call
    DeleteDC(dc);
}

TEST_F(Printing, PrintDialogAnswersInTurnWithThePrintersNames) {
    // One call per answer: the cancel has extended error 0, the failure carries its code, and only
    // the choice fills in the block.
    plat::print::answer_print_dialogs({plat::print::cancel(), plat::print::fail(CDERR_MEMALLOCFAILURE),
                                       plat::print::choose({"pdrv", "Laser 5", "LPT1:"})});
    PRINTDLGA d{};
    d.lStructSize = sizeof d;
    d.Flags = PD_RETURNDC;
    EXPECT_FALSE(PrintDlgA(&d));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_FALSE(PrintDlgA(&d));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_MEMALLOCFAILURE));
    ASSERT_TRUE(PrintDlgA(&d));
    ASSERT_NE(d.hDC, nullptr);
    SIZE_T size = GlobalSize(d.hDevNames);
    auto* base = static_cast<const char*>(GlobalLock(d.hDevNames));
    ASSERT_NE(base, nullptr);
    auto* names = reinterpret_cast<const DEVNAMES*>(base);
    ASSERT_LT(names->wOutputOffset, size);
    EXPECT_STREQ(base + names->wDriverOffset, "pdrv");
    EXPECT_STREQ(base + names->wDeviceOffset, "Laser 5");
    EXPECT_STREQ(base + names->wOutputOffset, "LPT1:");
    GlobalUnlock(d.hDevNames);
    EXPECT_EQ(GlobalFree(d.hDevNames), nullptr);
    EXPECT_EQ(GlobalSize(d.hDevNames), 0u);  // gone
    // Used up: cancelled from now on; a block too small is refused.
    EXPECT_FALSE(PrintDlgA(&d));
    d.lStructSize = 4;
    EXPECT_FALSE(PrintDlgA(&d));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
    // Three queued answers and one cancel after they ran out make 4; the refused block is not
    // counted.
    EXPECT_EQ(plat::print::print_dialogs_shown(), 4u);
    // d.hDC is still the context from the third dialog, as the later calls did not touch it.
    DeleteDC(d.hDC);
}

TEST_F(Printing, MisuseIsReported) {
    HDC dc = open();
    ASSERT_NE(dc, nullptr);
    EXPECT_FALSE(TextOutA(dc, 0, 0, "x", 1));  // no page
    EXPECT_EQ(StartPage(dc), SP_ERROR);       // no document
    DOCINFOA doc{sizeof(DOCINFOA), "Job", nullptr, nullptr, 0};
    StartDocA(dc, &doc);
    EXPECT_EQ(StartDocA(dc, &doc), SP_ERROR);
    EXPECT_EQ(plat::print::open_dcs(), 1u);
    DeleteDC(dc);  // with the document open
    EXPECT_FALSE(DeleteDC(dc));
    // One report each for the text without a page, the page without a document, the second
    // StartDocA, the DeleteDC with a document open and the DeleteDC on the closed handle.
    EXPECT_EQ(plat::print::errors().size(), 5u);
    plat::print::clear_errors();
    EXPECT_EQ(plat::print::open_dcs(), 0u);
}

}  // namespace
