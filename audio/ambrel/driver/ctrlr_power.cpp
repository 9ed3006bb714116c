// The controller's adapter power management.
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"

// Moves the controller and its codec between device power states and tells the system which device
// state goes with which sleep state. PowerChangeState does the work, using the saved global
// control value, ResetAcLink and the shared ready flags; QueryPowerChangeState only tests
// beforehand whether a wake-up from D3 can succeed.
static const char STR_MODULENAME[] = "ZEB ctrlr: ";
static const char STR_FILENAME[] = "ctrlr";

void CController::PowerChangeState(POWER_STATE NewState) {
    PAGED_CODE();
    DEVICE_POWER_STATE state = NewState.DeviceState;
    if (state == m_PowerState) {
        DOUT(DBG_POWER, ("New controller device state equals old state."));
        return;
    }
    // PowerDeviceD0 has the value 1, so one is subtracted to print the D number.
    DOUT(DBG_POWER, ("Changing controller device state to D%d.", (int)state - 1));
    if (state < PowerDeviceD0 || state > PowerDeviceD3) {
        DOUT(DBG_ERR, ("Unknown device state: D%d.", (int)state - 1));
        return;
    }
    // The restore precedes ResetAcLink, which reads this register to choose between a cold and a
    // warm reset.
    if (state == PowerDeviceD0 && m_PowerState == PowerDeviceD3) {
        if (!NT_SUCCESS(WriteBMCtrl(GLOB_CNT, m_ulSavedGlobalControl)))
            DERR("Failed to restore the global control register!");
    }
    // Saved on each real change, including the one into D3, so that a later return to D0 has a
    // value to restore.
    if (!NT_SUCCESS(ReadBMCtrl(GLOB_CNT, &m_ulSavedGlobalControl))) DERR("Failed to get the global control register!");

    // The flags must be fresh before the codec is called, since they decide whether its register
    // accesses are allowed. A missing codec can cost a second here.
    m_bPrimaryReady = NT_SUCCESS(ResetAcLink(PRIMARY_CODEC_READY));
    m_bSecondaryReady = NT_SUCCESS(ResetAcLink(SECONDARY_CODEC_READY));

    // A codec failure is only logged; the controller still records the new state.
    if (m_pCodec && !NT_SUCCESS(m_pCodec->PowerChangeState(state))) DERR("Failed to set codec power state!");

    m_PreviousPowerState = m_PowerState;
    m_PowerState = state;
    DOUT(DBG_POWER, ("Entering D%d, was in D%d", (int)m_PowerState - 1, (int)m_PreviousPowerState - 1));
}

NTSTATUS CController::QueryPowerChangeState(POWER_STATE NewStateQuery) {
    PAGED_CODE();
    if (m_PowerState == PowerDeviceD3 && NewStateQuery.DeviceState == PowerDeviceD0) {
        // Only codecs that were ready after the last change must answer, so one that was never
        // fitted cannot block the wake-up.
        if (m_bPrimaryReady && !NT_SUCCESS(ResetAcLink(PRIMARY_CODEC_READY))) {
            DOUT(DBG_ERR, ("QueryPowerChangeState failing on primary codec"));
            return STATUS_UNSUCCESSFUL;
        }
        if (m_bSecondaryReady && !NT_SUCCESS(ResetAcLink(SECONDARY_CODEC_READY))) {
            DOUT(DBG_ERR, ("QueryPowerChangeState failing on secondary codec"));
            return STATUS_UNSUCCESSFUL;
        }
    }
    return STATUS_SUCCESS;
}

static void PrintMappings(PDEVICE_CAPABILITIES pCaps) {
    static const char* const names[] = {"S0", "S1", "S2", "S3", "S4", "S5"};
    // The system states are consecutive from PowerSystemWorking, so index 5 reaches
    // PowerSystemShutdown.
    for (int i = 0; i < 6; ++i)
        DOUT(DBG_POWER, ("\t%s = D%d", names[i], (int)pCaps->DeviceState[PowerSystemWorking + i] - 1));
}

NTSTATUS CController::QueryDeviceCapabilities(PDEVICE_CAPABILITIES pCaps) {
    PAGED_CODE();
    DOUT(DBG_POWER, ("Default SxD state mappings, as supplied by PortClass:"));
    PrintMappings(pCaps);
    // S1 and S2 keep the mappings supplied by PortClass.
    pCaps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
    pCaps->DeviceState[PowerSystemSleeping3] = PowerDeviceD3;
    pCaps->DeviceState[PowerSystemHibernate] = PowerDeviceD3;
    pCaps->DeviceState[PowerSystemShutdown] = PowerDeviceD3;
    DOUT(DBG_POWER, ("Modified SxD state mappings:"));
    PrintMappings(pCaps);
    return STATUS_SUCCESS;
}
