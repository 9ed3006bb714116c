/*
 * Runs the registration wizard as a user would and checks its pages, the data it keeps, the form
 * it prints and the messages it shows. A test queues one step for each page; the driver hands
 * every dialog that opens to the next step, which types, chooses and presses a button, and the
 * wizard then opens the page that follows. The wizard's data lives as long as the loaded module,
 * so runs within one test start from what the earlier ones left, and several tests depend on that.
 * Print and message box answers must be arranged before the button that needs them is pressed.
 */
#include <deque>
#include <functional>

#include "fixture.h"
#include "plat/print.h"

namespace nestal_test {
namespace {

using plat::console::ModalDialog;
using Step = std::function<void(ModalDialog&)>;

// Repeats the numbers of the wizard's header, because the module is driven only from outside. Most
// follow by counting on from the first of a row, so kRelationship is 1027 and kCountry 1028; a
// control inserted in one list must go into the other at the same place.
enum : WORD {
    kBack = 1001, kNext = 1002, kByFax = 1010, kOnline = 1011, kNotNow = 1012,
    kFirstName = 1020, kLastName, kAddress1, kAddress2, kCity, kState, kZip, kRelationship, kCountry,
    kHeard = 1030, kIndustry, kSoftware, kUsers, kBoard, kIndustryText, kSoftwareText,
    kCompany = 1040, kEmail, kPhoneArea, kPhone, kFaxArea, kFax, kSerial,
    kAddToAddressBook = 1050,
};
// The three texts are driver, device and port, and the wizard's message about the chosen printer
// repeats them.
const plat::print::Printer kFaxPrinter{"winspool", "Microsoft Shared Fax", "SHRFAX:"};

// The result points into the dialog passed in and lives only as long as it does. It is null when
// no control has the number.
const plat::console::Control* find(const plat::console::Dialog& d, WORD id) {
    for (auto& c : d.controls)
        if (c.id == id) return &c;
    return nullptr;
}
bool enabled(const ModalDialog& d, WORD id) {
    // Kept in a variable because the pointer from find refers into it. A control that is not there
    // counts as disabled.
    auto tree = d.dialog();
    auto* c = find(tree, id);
    return c && c->enabled;
}
// Here too a missing control gives false, so a check for an unchecked box does not prove that the
// box exists.
bool checked(const ModalDialog& d, WORD id) {
    auto tree = d.dialog();
    auto* c = find(tree, id);
    return c && c->checked;
}

// Plays the user: steps_ holds what to do on the coming pages and titles_ records the pages that
// came.
class Wizard : public Nestal {
protected:
    Wizard() {
        // The wizard reads WEB when registering online and CONTACT for the address book. Tests
        // hide either one to see it missing.
        plat::nt::registry_set_string(kSnapInKey, "WEB", "https://www.wrenhollow.example/register");
        plat::nt::registry_set_string(kSnapInKey, "CONTACT", "C:\\Program Files\\Wrenhollow\\Wrenhollow.vcf");
        act_as_user();
    }

    // Each dialog shown gets the next step; with none left it is closed.
    void act_as_user() {
        plat::console::drive_modal_dialogs([this](ModalDialog& d) {
            // Recorded before the step runs, so a page that is closed for want of a step is listed
            // too.
            titles_.push_back(d.dialog().title);
            // Closing a page nobody planned for ends the wizard instead of leaving the test
            // waiting in a modal dialog.
            if (steps_.empty()) return d.close();
            // Taken off the queue before it runs, so that the queue then holds only the steps
            // still to come.
            Step s = std::move(steps_.front());
            steps_.pop_front();
            s(d);
        });
    }

    DWORD run(std::vector<Step> steps) {
        // Replaces the queue, so steps that an earlier run did not reach cannot slip into this
        // one.
        steps_.assign(steps.begin(), steps.end());
        auto f = reinterpret_cast<DWORD(WINAPI*)()>(GetProcAddress(module_, "DllRegistration"));
        // Keeps a missing export apart from the wizard's own result, which is 0.
        if (!f) return 0xFFFFFFFF;
        DWORD result = f();
        // Catches a wizard that ended too early. Pages beyond the steps are not reported here;
        // they show only in titles_.
        EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps not reached";
        return result;
    }

    // A value of another type counts as missing.
    static void hide(const char* value) { plat::nt::registry_set(kSnapInKey, value, REG_DWORD, {1, 0, 0, 0}); }
    // The number is captured by value, because the step runs after this function has returned.
    static Step press(WORD id) {
        return [id](ModalDialog& d) { EXPECT_TRUE(d.press(id)) << d.dialog().title << ": " << id; };
    }
    // Fills in every required entry and leaves Address #2 empty, which the printed form shows as
    // "Not Entered". The button can be changed to leave the page backwards with its data.
    static Step contact(WORD then = kNext) {
        return [then](ModalDialog& d) {
            d.type(kFirstName, "Ada");
            d.type(kLastName, "Quill");
            // Entry 3 is "End User"; entry 0 is the prompt and counts as no choice.
            d.choose(kRelationship, 3);
            d.type(kAddress1, "12 Harbour Lane");
            d.type(kCity, "Portmere");
            d.type(kState, "Kent");
            d.type(kZip, "CT1 2AB");
            // The country list has no prompt, so its index 0 is already a country. Entry 100 is
            // "United Kingdom".
            d.choose(kCountry, 100);
            EXPECT_TRUE(d.press(then));
        };
    }
    static Step survey(WORD then = kNext) {
        return [then](ModalDialog& d) {
            d.choose(kHeard, 6);
            // Entry 12 is "Other, please specify". It has to be chosen before the text is typed,
            // since the edit is disabled until then and refuses input.
            d.choose(kIndustry, 12);
            d.type(kIndustryText, "Shipbuilding");
            d.choose(kSoftware, 5);
            d.choose(kUsers, 4);
            d.choose(kBoard, 2);
            EXPECT_TRUE(d.press(then));
        };
    }
    static Step company(WORD then = kNext) {
        return [then](ModalDialog& d) {
            d.type(kCompany, "Quill Shipyards");
            d.type(kEmail, "ada@quill.example");
            // The brackets here and the dash in the next number are refused by the digits-only
            // edits, which leaves "01227" and "5550143", as the printed form shows.
            d.type(kPhoneArea, "0(12)27");
            d.type(kPhone, "555-0143");
            d.type(kFaxArea, "01227");
            d.type(kFax, "5550144");
            d.type(kSerial, "SX200-00417");
            EXPECT_TRUE(d.press(then));
        };
    }
    // From the first page to the send page with the data above.
    std::vector<Step> to_send_page() { return {press(kNext), contact(), survey(), company(), press(kNext)}; }

    // The front step belongs to the page that opens next.
    std::deque<Step> steps_;
    // Grows over all runs of a test, so a test that looks at one run clears it first.
    std::vector<std::string> titles_;
};

TEST_F(Wizard, WalkedThroughItPrintsTheFormWithTheEnteredData) {
    // One answer is queued for the one print dialog that Send opens.
    plat::print::answer_print_dialogs({plat::print::choose(kFaxPrinter)});
    auto steps = to_send_page();
    steps.push_back(press(kNext));  // "&Send"
    steps.push_back(press(kNext));  // "&Finish"
    EXPECT_EQ(run(steps), 0u);
    // Fixes the full order of the seven pages, each shown once.
    EXPECT_EQ(titles_, (std::vector<std::string>{"Wrenhollow Product Registration Wizard", "Registration Form (1 of 3)",
                                                 "Registration Form (2 of 3)", "Registration Form (3 of 3)",
                                                 "Adding Wrenhollow Information to Your System",
                                                 "Sending your Registration Form", "Thank you for registering!"}));
    // The address book box starts checked: the contact document opens once.
    auto shell = plat::console::shell_requests();
    // Exactly one request also shows that registering by fax does not open the web page.
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].verb, "open");
    EXPECT_EQ(shell[0].file, "C:\\Program Files\\Wrenhollow\\Wrenhollow.vcf");

    auto docs = plat::print::documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].name, "Wrenhollow Registration Form");
    EXPECT_EQ(docs[0].device, "Microsoft Shared Fax");
    EXPECT_EQ(docs[0].pages, 1);
    std::string text = plat::print::pdf_text(docs[0].pdf);
    // Each line is looked for on its own, so their order on the form is not checked. The software
    // specification reads "Not Entered" because entry 5 is not "Other", and "Sent on " is checked
    // without what follows it, which changes.
    for (const char* line : {"Wrenhollow Customer Survey and Registration Form",
                             "Client heard about Wrenhollow\u00AE Fax Board: Web / Internet",
                             "Fax Software: Fax Service on Windows XP Professional",
                             "Fax Software Specification: Not Entered",
                             "20-49 users are on the network of the client",
                             "Board purchased: Sorfax 200",
                             "Serial Number: SX200-00417",
                             "Client: Ada Quill",
                             "Relation with Wrenhollow: End User",
                             "Industry: Other, please specify",
                             "Industry Specification: Shipbuilding",
                             "Company Name: Quill Shipyards",
                             "Address #1: 12 Harbour Lane",
                             "Address #2: Not Entered",
                             "City: Portmere",
                             "State or Province: Kent",
                             "Zip/Post Code: CT1 2AB",
                             "Country: United Kingdom",
                             "Phone Number: 01227 - 5550143",
                             "Fax Number: 01227 - 5550144",
                             "E-mail address: ada@quill.example",
                             "Sent on "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_TRUE(plat::console::message_boxes().empty());
}

TEST_F(Wizard, ContactPageNextOnlyWithEveryRequiredEntry) {
    struct Case {
        const char* what;
        // Zero matches no control, so in such a row all the edits are filled.
        WORD edit;           // left empty; 0 for none
        int relationship;    // 0 is the prompt
        bool next;
    } cases[] = {
        {"all filled", 0, 1, true},           {"prompt relationship", 0, 0, false},
        {"no first name", kFirstName, 1, false}, {"no last name", kLastName, 1, false},
        {"no address 1", kAddress1, 1, false},   {"no city", kCity, 1, false},
        {"no state", kState, 1, false},          {"no zip", kZip, 1, false},
        {"no address 2 is fine", kAddress2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool next = false;
        run({press(kNext), [&](ModalDialog& d) {
                 // Every edit is written in every row, the empty one too, because the wizard may
                 // still show what an earlier row typed.
                 for (WORD id : {kFirstName, kLastName, kAddress1, kAddress2, kCity, kState, kZip})
                     d.type(id, id == c.edit ? "" : "x");
                 // The country is not chosen here and Next still becomes available, so its list
                 // must open on an entry that counts as a choice.
                 d.choose(kRelationship, c.relationship);
                 next = enabled(d, kNext);
                 d.press(IDCANCEL);
             }});
        EXPECT_EQ(next, c.next);
    }
}

TEST_F(Wizard, OtherPleaseSpecifyEnablesItsTextEdits) {
    run({press(kNext), contact(), [](ModalDialog& d) {
             EXPECT_FALSE(enabled(d, kSoftwareText));
             // Typing reports failure on a disabled edit, which shows that the edit is really
             // locked.
             EXPECT_FALSE(d.type(kSoftwareText, "refused while disabled"));
             // Entry 8 is the software list's "Other". It must free its own edit and leave the
             // industry's edit locked.
             d.choose(kSoftware, 8);
             EXPECT_TRUE(enabled(d, kSoftwareText));
             EXPECT_FALSE(enabled(d, kIndustryText));
             d.choose(kSoftware, 3);
             EXPECT_FALSE(enabled(d, kSoftwareText));
             d.choose(kIndustry, 12);
             EXPECT_TRUE(enabled(d, kIndustryText));
             d.choose(kIndustry, 1);
             EXPECT_FALSE(enabled(d, kIndustryText));
             // Every list is required.
             d.choose(kIndustry, 2);
             d.choose(kHeard, 1);
             d.choose(kUsers, 1);
             // Four lists now have a choice and only the board still stands on its prompt, which
             // is enough to hold Next back.
             EXPECT_FALSE(enabled(d, kNext));
             d.choose(kBoard, 1);
             EXPECT_TRUE(enabled(d, kNext));
             // Returning to the prompt must take Next away again, so the page has to check at
             // every change and not only once.
             d.choose(kBoard, 0);
             EXPECT_FALSE(enabled(d, kNext));
             d.press(IDCANCEL);
         }});
}

TEST_F(Wizard, GoingBackAndForthKeepsEveryEntryAndThePlace) {
    RECT moved{};
    run({press(kNext), contact(), survey(),
         [&](ModalDialog& d) {
             // Only one of the required entries is filled. Going back must keep it all the same,
             // since Back does not wait for a complete page.
             d.type(kCompany, "Quill Shipyards");
             d.move(40, 30);
             moved = d.place();
             d.press(kBack);
         },
         [&](ModalDialog& d) {
             // The page shown now is another dialog, so the place has to travel through the
             // wizard's data.
             EXPECT_EQ(d.place().left, moved.left);
             EXPECT_EQ(d.place().top, moved.top);
             EXPECT_EQ(d.text(kHeard), "Web / Internet");
             EXPECT_EQ(d.text(kIndustryText), "Shipbuilding");
             // The enabled state is not part of what is kept; it has to be worked out again from
             // the restored industry choice when the page opens.
             EXPECT_TRUE(enabled(d, kIndustryText));
             EXPECT_TRUE(enabled(d, kNext));
             d.press(kBack);
         },
         [&](ModalDialog& d) {
             EXPECT_EQ(d.text(kFirstName), "Ada");
             EXPECT_EQ(d.text(kZip), "CT1 2AB");
             EXPECT_EQ(d.text(kRelationship), "End User");
             EXPECT_EQ(d.text(kCountry), "United Kingdom");
             EXPECT_TRUE(enabled(d, kNext));
             d.press(kNext);
         },
         press(kNext),
         [&](ModalDialog& d) {
             EXPECT_EQ(d.text(kCompany), "Quill Shipyards");
             EXPECT_FALSE(enabled(d, kNext));  // the rest of the page is still empty
             d.close();
         }});
    // The path is method, contact, survey, company, then back to survey and contact, and forward
    // to survey and company, which makes eight.
    EXPECT_EQ(titles_.size(), 8u);
}

TEST_F(Wizard, FirstPageChoosesHowToRegister) {
    struct Case {
        const char* what;
        WORD choice;
        bool web;
        // The text is compared without the "&" that marks the shortcut key.
        const char* next_text;
        // Two pages by fax, because the contact page opens and is closed for want of a step.
        size_t pages;  // shown before the wizard ended
        size_t boxes;
        size_t shell;
    } cases[] = {
        {"by fax goes on", kByFax, true, "Next >>", 2, 0, 0},
        {"online opens the web page", kOnline, true, "Next >>", 1, 0, 1},
        {"online without the address stays", kOnline, false, "Next >>", 1, 1, 0},
        {"not now ends", kNotNow, true, "Finish", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        titles_.clear();
        plat::console::reset();
        // The reset also clears the console's recorded requests and boxes; the driver is installed
        // again after it so that the next run has a user.
        act_as_user();
        if (!c.web) hide("WEB");
        // The centred place works out as 334 * 6 / 4 = 501 pixels of width, and (1024 - 501) / 2 =
        // 261 for the left edge on a screen 1024 wide. A horizontal dialog unit is a quarter of
        // the average character width, 6 here.
        run({[&](ModalDialog& d) {
            // The first page is centred and the next button is the default.
            EXPECT_EQ(d.place().left, (1024 - 334 * 6 / 4) / 2);
            d.press(c.choice);
            EXPECT_EQ(d.text(kNext), c.next_text);
            d.press(kNext);
            // Without a web address the page stays open after Next, so it has to be cancelled or
            // the run would not end.
            if (!d.ended()) d.press(IDCANCEL);
        }});
        EXPECT_EQ(titles_.size(), c.pages);
        EXPECT_EQ(plat::console::message_boxes().size(), c.boxes);
        auto shell = plat::console::shell_requests();
        ASSERT_EQ(shell.size(), c.shell);
        if (c.shell) {
            EXPECT_EQ(shell[0].file, "https://www.wrenhollow.example/register");
        }
        if (c.boxes) {
            EXPECT_EQ(plat::console::message_boxes()[0].text, "Unable to retrieve WEB page address");
        }
        // Undoes hide() for the rows that follow.
        plat::nt::registry_set_string(kSnapInKey, "WEB", "https://www.wrenhollow.example/register");
    }
    // The method chosen last is checked when the wizard starts again.
    run({[](ModalDialog& d) {
        // Relies on "not now" being the last row of the table. The button text must also match the
        // restored choice before anything is clicked.
        EXPECT_TRUE(checked(d, kNotNow));
        EXPECT_EQ(d.text(kNext), "Finish");
        d.close();
    }});
}

TEST_F(Wizard, AddressBookDocumentOnlyWhenChecked) {
    // Unchecked: no document, and the page keeps the state on the next run.
    auto steps = to_send_page();
    // The last step of to_send_page() is the address book page, so replacing it changes only what
    // happens there.
    steps.back() = [](ModalDialog& d) {
        // The box starts checked, so one press unchecks it.
        d.press(kAddToAddressBook);
        d.press(kNext);
    };
    steps.push_back(press(IDCANCEL));
    run(steps);
    EXPECT_TRUE(plat::console::shell_requests().empty());
    // Four plain presses reach the address book page because the first run's entries are still
    // there and leave Next enabled on each form page.
    run({press(kNext), press(kNext), press(kNext), press(kNext), [](ModalDialog& d) {
             EXPECT_FALSE(checked(d, kAddToAddressBook));
             d.press(IDCANCEL);
         }});
    // Checked without the installation's document: the user is told and the wizard goes on.
    hide("CONTACT");
    steps = to_send_page();
    steps.back() = [](ModalDialog& d) {
        // The kept state is unchecked by now, so the same press checks the box this time.
        d.press(kAddToAddressBook);
        d.press(kNext);
    };
    steps.push_back(press(IDCANCEL));
    titles_.clear();
    run(steps);
    // Shows that the missing document did not stop the wizard: the send page came after the
    // message.
    EXPECT_EQ(titles_.back(), "Sending your Registration Form");
    auto boxes = plat::console::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to retrieve WEB page address");
    EXPECT_EQ(boxes[0].caption, "Information");
}

TEST_F(Wizard, PrintingRetriesGivesUpAndFails) {
    using plat::print::DialogAnswer;
    const std::string kHint = "Choose Microsoft Shared Fax as your printer to send your registration form.";
    // Compared character for character, line breaks and the missing space after "Port Name:"
    // included.
    const std::string kNamed =
        "The device chosen was \nDriverName: winspool\nDevice Name: Microsoft Shared Fax\nPort Name:SHRFAX:\n\n" + kHint;
    // The rows must stay in this order. The module remembers the printer chosen last, so the short
    // hint can be seen only before the first successful choice, and the later rows expect the
    // printer's name in front of it.
    struct Case {
        const char* what;
        std::vector<DialogAnswer> answers;
        // The loop uses the first entry as the answer to the message boxes, and IDOK when there is
        // none.
        std::vector<int> box_answers;  // one per message box shown
        bool abort_proc_fails;
        std::vector<std::string> boxes;
        size_t printed;
    } cases[] = {
        {"nothing chosen yet, given up", {plat::print::cancel()}, {IDCANCEL}, false, {kHint}, 0},
        {"dialog fails: memory", {plat::print::fail(CDERR_MEMALLOCFAILURE)}, {}, false,
         {"Not enough memory to complete the registration.\nClose some applications and try again."}, 0},
        {"chosen at once", {plat::print::choose(kFaxPrinter)}, {}, false, {}, 1},
        // From here on the message names the printer chosen before.
        {"cancelled, retried, chosen",
         {plat::print::cancel(), plat::print::choose(kFaxPrinter)}, {IDRETRY}, false, {kNamed}, 1},
        {"dialog fails otherwise", {plat::print::fail(PDERR_PRINTERNOTFOUND)}, {IDCANCEL}, false, {kNamed}, 0},
        {"abort procedure refused", {plat::print::choose(kFaxPrinter)}, {}, true,
         {"Internal Error occurred when trying to set the fax transmission\n Try again later."}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the documents and answers of the row before, but not the wizard's own memory,
        // which stays with the loaded module.
        plat::print::reset();
        plat::console::reset();
        act_as_user();
        plat::print::answer_print_dialogs(c.answers);
        if (c.abort_proc_fails) plat::print::fail_set_abort_proc();
        auto steps = to_send_page();
        steps.push_back([&](ModalDialog& d) {
            // Set just before Send is pressed, so the answer is ready when a print message comes
            // up.
            plat::console::answer_message_boxes(c.box_answers.empty() ? IDOK : c.box_answers[0]);
            d.press(kNext);
        });
        steps.push_back(press(IDCANCEL));
        titles_.clear();
        run(steps);
        // Whatever printing did, the wizard goes on to its last page.
        EXPECT_EQ(titles_.back(), "Thank you for registering!");
        std::vector<std::string> texts;
        for (auto& b : plat::console::message_boxes()) texts.push_back(b.text);
        EXPECT_EQ(texts, c.boxes);
        EXPECT_EQ(plat::print::documents().size(), c.printed);
        // No path may leave a printer device context open, including the one where the abort
        // procedure is refused after a printer was chosen.
        EXPECT_EQ(plat::print::open_dcs(), 0u);
    }
}

TEST_F(Wizard, CancelledPrintDialogNamesThePrinterLastChosen) {
    // A first run prints on another printer; the second run's cancel names it.
    plat::print::answer_print_dialogs({plat::print::choose({"pdrv", "Laser 5", "LPT1:"}), plat::print::cancel()});
    plat::console::answer_message_boxes(IDCANCEL);
    for (int i = 0; i < 2; ++i) {
        auto steps = to_send_page();
        steps.push_back(press(kNext));
        steps.push_back(press(IDCANCEL));
        run(steps);
    }
    // The only document is the first run's, and the only box the second run's, whose Cancel answer
    // ends the attempt.
    EXPECT_EQ(plat::print::documents().size(), 1u);
    auto boxes = plat::console::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "The device chosen was \nDriverName: pdrv\nDevice Name: Laser 5\nPort Name:LPT1:\n\nChoose Microsoft "
              "Shared Fax as your printer to send your registration form.");
    EXPECT_EQ(boxes[0].caption, "Sending your Registration Form");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONWARNING));
}

TEST_F(Wizard, TextsAreBoundedByTheirFields) {
    // 300 is past the 255 characters that fit a 256-byte field with its closing zero.
    std::string long_name(300, 'n');
    // Leaving by Back stores a complete contact page, so Next is already enabled when the page is
    // opened again and the long names are put in.
    run({press(kNext), contact(kBack), press(kNext),
         [&](ModalDialog& d) {
             // Typing stops at the edit's limit; a text put in past it is cut when it is read.
             d.type(kFirstName, long_name);
             EXPECT_EQ(d.text(kFirstName).size(), 255u);
             // The edit's limit holds for typing only. Setting the text directly gets past it, so
             // the wizard must cut it when it reads the field.
             SetDlgItemTextA(d.window(), kLastName, long_name.c_str());
             d.press(kNext);
         },
         press(kBack),
         [&](ModalDialog& d) {
             // Read after moving on and coming back, so these are the texts the wizard kept and
             // not what the edits held before.
             EXPECT_EQ(d.text(kFirstName), std::string(255, 'n'));
             EXPECT_EQ(d.text(kLastName), std::string(255, 'n'));
             d.close();
         }});
}

TEST_F(Wizard, EmptyOptionalFieldsPrintNotEntered) {
    plat::print::answer_print_dialogs({plat::print::choose(kFaxPrinter)});
    run({press(kNext), contact(),
         [](ModalDialog& d) {
             // Entry 1 is the first real one after the prompt. None of the lists stands on
             // "Other", so both specification edits stay disabled and empty.
             for (WORD id : {kHeard, kIndustry, kSoftware, kUsers, kBoard}) d.choose(id, 1);
             d.press(kNext);
         },
         company(), press(kNext), press(kNext), press(kNext)});
    auto docs = plat::print::documents();
    ASSERT_EQ(docs.size(), 1u);
    std::string text = plat::print::pdf_text(docs[0].pdf);
    for (const char* line : {"Address #2: Not Entered", "Industry Specification: Not Entered",
                             "Fax Software Specification: Not Entered", "1-5 users are on the network of the client"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(Wizard, RegisterNowOnThePageRunsTheWizard) {
    EXPECT_EQ(call("DllRegisterServer"), S_OK);
    // Filled directly instead of through run(), because here the page's button starts the wizard
    // and not the export.
    steps_ = {press(IDCANCEL)};
    auto sheet = provider_node();
    ASSERT_EQ(sheet.result(), S_OK);
    // 1008 is the page's Register Now button. The press returns only after the modal wizard has
    // ended, so titles_ can be checked at once.
    EXPECT_TRUE(sheet.press(1008));
    EXPECT_EQ(titles_, std::vector<std::string>{"Wrenhollow Product Registration Wizard"});
    EXPECT_TRUE(steps_.empty());
}

TEST_F(Wizard, WithoutAnyoneToShowItToTheWizardEnds) {
    // Takes the driver away, so no dialog can be shown. The wizard must take that as its end and
    // return 0 instead of trying page after page.
    plat::console::drive_modal_dialogs(nullptr);
    EXPECT_EQ(run({}), 0u);
    EXPECT_TRUE(titles_.empty());
}

}  // namespace
}  // namespace nestal_test
