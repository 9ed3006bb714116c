// The co-installer's message table and its event-log entries.
#include "quennet/src/quennet.h"

namespace quennet {
namespace {

constexpr char kSource[] = "Wrenhollow Device Coinstaller";
#define QUENNET_SUPPORT_PAGE "https://www.wrenhollow.example/support/shared_fax/"
#define QUENNET_SUPPORT_ROOT "https://www.wrenhollow.example/support/shared_fax"
#define QUENNET_REGISTRATION_PAGE "https://www.wrenhollow.example/products/shared_fax/registration"

const WIN32_MESSAGE kMessages[] = {
    {kOldDriverHalted,
     "The installation of the Wrenhollow WFAX 4.3.2 driver was halted because the software found an earlier "
     "version of the driver in the system.Consult the fax service application vendor before you uninstall the "
     "old driver and enable the installation of the new driver. If you were using a fax server application "
     "prior to upgrade it may not function if you uninstall the old driver. Microsoft Fax Server component can "
     "discover and use the Wrenhollow fax board only with the new version of the driver.  For more information "
     "and instructions on how to uninstall the old driver and other frequently asked questions on this topic, "
     "visit:\r\n" QUENNET_SUPPORT_PAGE "\r\n"},
    {kUpgraded,
     "The previous installation of the Wrenhollow driver has been upgraded to version 4.3.2. If you have "
     "upgraded from Windows 2000 to Windows 2003 and your fax applications stopped working, please remove the "
     "Windows Fax Service by going on the control panel and selecting add/remove programs then add/remove "
     "Windows components. For more information, visit " QUENNET_SUPPORT_ROOT ".\r\n"},
    {kSnapInFailed,
     "Wrenhollow Snap-in for Microsoft Fax Manager could not be registered correctly. Please register the "
     "application at: " QUENNET_REGISTRATION_PAGE ".\r\n"},
    {kFaxProviderFailed,
     "Wrenhollow Fax Service Provider could not be installed correctly. Please refer to " QUENNET_SUPPORT_PAGE
     " to acquire extra information about the product.\r\n"},
    {kTelephonyFailed,
     "Wrenhollow Telephony Service Provider could not be installed correctly. Please refer to " QUENNET_SUPPORT_PAGE
     " to acquire extra information about the product\r\n"},
    // Written when the telephony provider is taken back, so the stack is not left registered in part.
    {kTelephonyUndone,
     "Wrenhollow Telephony Service Provider was removed again because Wrenhollow Fax Service Provider could not "
     "be installed with it. Install the board again to register both.\r\n"},
    {0, nullptr},
};

struct Kind {
    WORD type, category;
};

Kind kind(Message id) {
    switch (id) {
    case kOldDriverHalted: return {EVENTLOG_WARNING_TYPE, 1};
    case kUpgraded:
    case kTelephonyUndone: return {EVENTLOG_INFORMATION_TYPE, 2};
    default: return {EVENTLOG_ERROR_TYPE, 2};
    }
}

}  // namespace

void report(Message id) {
    HANDLE log = RegisterEventSourceA(nullptr, kSource);
    if (!log) return;
    Kind k = kind(id);
    ReportEventA(log, k.type, k.category, id, nullptr, 0, 0, nullptr, nullptr);
    DeregisterEventSource(log);
}

}  // namespace quennet

QUENNET_API const WIN32_MESSAGE* WINAPI Win32MessageTable(VOID) { return quennet::kMessages; }
