// The module's resources: the property page's dialog, the snap-in's icon and the wizard's pages.
#include "nestal/src/wizard.h"

namespace nestal {
namespace {

// Lays out the property page and lists it with the icon and the wizard's dialogs in one resource
// table, which the exported function hands out. Resources are matched by type and id, so the ids
// here must be the ones the dialog procedures and the wizard's page table use. The version text
// starts empty and is filled by page_procedure when the page opens.
const WIN32_DIALOG_ITEM kPageItems[] = {
    {WIN32_CONTROL_BUTTON, IDC_STATIC, BS_GROUPBOX, 7, 7, 221, 52, "Telephony Provider"},
    {WIN32_CONTROL_STATIC, IDC_STATIC, SS_LEFT, 15, 22, 205, 8, "Provider: Wrenhollow Fax Telephony Service Provider"},
    {WIN32_CONTROL_STATIC, IDC_STATIC, SS_LEFT, 15, 38, 55, 8, "Driver Version:"},
    {WIN32_CONTROL_STATIC, kVersionText, SS_LEFT, 75, 38, 145, 8, ""},
    {WIN32_CONTROL_BUTTON, IDC_STATIC, BS_GROUPBOX, 7, 67, 221, 72, "Register"},
    {WIN32_CONTROL_STATIC, IDC_STATIC, SS_LEFT, 15, 82, 205, 18, "Click the Register Now button to register the product"},
    {WIN32_CONTROL_BUTTON, kRegisterNow, BS_PUSHBUTTON | WS_TABSTOP, 15, 112, 70, 14, "Register &Now"},
    {WIN32_CONTROL_BUTTON, IDC_STATIC, BS_GROUPBOX, 7, 147, 221, 72, "Display Extra Information"},
    {WIN32_CONTROL_STATIC, IDC_STATIC, SS_LEFT, 15, 162, 205, 18,
     "Click the Help button to view extra information about the product"},
    {WIN32_CONTROL_BUTTON, kHelp, BS_PUSHBUTTON | WS_TABSTOP, 15, 192, 70, 14, "&Help"},
};
// A property page is a child of its sheet, hence WS_CHILD. The item count is computed from the
// array, so a new control needs only its row above. The group boxes fit the width: 7 + 221 + 7 =
// 235.
const WIN32_DIALOG kPage = {WS_CHILD, "Display Readme File", 235, 233, sizeof kPageItems / sizeof kPageItems[0],
                            kPageItems};
// The icon's picture is the console's concern; the stand-in keeps no pixels.
const WIN32_RESOURCE kResources[] = {
    {5, kPageDialog, &kPage, sizeof kPage},
    {3, kIcon, nullptr, 0},
    {5, wizard::kMethodDialog, &wizard::kMethodPage, sizeof(WIN32_DIALOG)},
    {5, wizard::kContactDialog, &wizard::kContactPage, sizeof(WIN32_DIALOG)},
    {5, wizard::kSurveyDialog, &wizard::kSurveyPage, sizeof(WIN32_DIALOG)},
    {5, wizard::kCompanyDialog, &wizard::kCompanyPage, sizeof(WIN32_DIALOG)},
    {5, wizard::kAddressBookDialog, &wizard::kAddressBookPage, sizeof(WIN32_DIALOG)},
    {5, wizard::kSendDialog, &wizard::kSendPage, sizeof(WIN32_DIALOG)},
    {5, wizard::kFinishDialog, &wizard::kFinishPage, sizeof(WIN32_DIALOG)},
    // The wizard picture, like the icon, keeps no pixels here.
    {2, wizard::kPicture, nullptr, 0},
    {0, 0, nullptr, 0},
};

}  // namespace
}  // namespace nestal

// No count is returned with the table; its last row, all zeros, marks the end.
NESTAL_API const WIN32_RESOURCE* WINAPI Win32ResourceTable(VOID) { return nestal::kResources; }
