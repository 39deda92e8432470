// The device role as a relay of child devices: a child's M6 passing down makes its contexts, the
// M6 goes down once they are configured, the child's M8 takes the relay's own tier and goes on.
// Messages of children this relay does not pass on yet are logged and dropped.
#include "device_rrc.h"
#include "rrc_print.h"
#include "rrc_text.h"

namespace {

// C-RNTIs from this one on are temporary.
constexpr uint16_t RRC_FIRST_TEMP_RNTI = 1002;

// The caller passes its own __func__, so one helper serves all the handlers below and the log
// still tells which message was dropped.
void not_relayed(const DeviceRrc::DevicePdu& pdu, const char* func) {
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x l=%s len=%d not relayed, dropped\n", func,
             pdu.rnti, get_rrc_link(pdu.link), pdu.len);
}

}  // namespace

void DeviceRrc::rcvConnectionRequest(const DevicePdu& pdu) {
    not_relayed(pdu, __func__);
}
void DeviceRrc::rcvReestablishComplete(const DevicePdu& pdu) {
    not_relayed(pdu, __func__);
}
void DeviceRrc::rcvConnectionConfigurationComplete(const DevicePdu& pdu) {
    not_relayed(pdu, __func__);
}
void DeviceRrc::rcvMeterRegisterRequest(const DevicePdu& pdu) {
    not_relayed(pdu, __func__);
}
void DeviceRrc::rcvDeviceReleaseRequired(const DevicePdu& pdu) {
    not_relayed(pdu, __func__);
}
void DeviceRrc::rcvDeviceReleaseCommand(const DevicePdu& pdu) {
    not_relayed(pdu, __func__);
}
void DeviceRrc::rcvRelayLinkRscCmd(const DevicePdu& pdu) {
    not_relayed(pdu, __func__);
}
void DeviceRrc::rcvRelayConnectionRequest(const DevicePdu& pdu) {
    not_relayed(pdu, __func__);
}
void DeviceRrc::rcvRelayConnectionConfigurationComplete(const DevicePdu& pdu) {
    not_relayed(pdu, __func__);
}

// Makes a slave and a master context for the child an M6 is meant for. If the M6 returns to this
// relay's own C-RNTI, the child is looked up by equipment id and its temporary record supplies the
// master's RNTI. Otherwise, or when this device has no context yet, both contexts are keyed by the
// return RNTI and no record is involved.
void DeviceRrc::proc_create_relay_context(const RrcConnectionConfiguration* msg) {
    if (msg == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] msg=NULL\n", __func__);
        return;
    }
    const DeviceConfig& dc = msg->m_deviceConfig;
    if (m_ctxt != nullptr && dc.m_return_rnti == m_ctxt->m_crnti) {
        RrcTcrntiContext* rec = searchTcrntiCtxt(msg->m_equipmentId);
        if (rec == nullptr) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] tcrnti_ctxt=NULL _equip_id=0x%x\n", __func__,
                     msg->m_equipmentId);
            return;
        }
        rec->Show(0);
        // An M6 that assigns this relay's own C-RNTI makes no child contexts; the temporary record
        // and its M6 wait are left as they are.
        if (dc.m_crnti == m_ctxt->m_crnti)
            return;
        // The two sides use different RNTIs here: the slave context takes the return RNTI, the
        // master context the child's temporary one.
        create_slave_ctxt(dc.m_return_rnti, rec, *msg);
        create_master_ctxt(rec->m_tcrnti, rec, *msg);
        stop_WF_M6(rec);
        // The removal comes last because the three calls above still work on rec; do not use rec
        // after it.
        delTcrntiCtxt(msg->m_equipmentId);
        return;
    }
    create_slave_ctxt(dc.m_return_rnti, nullptr, *msg);
    create_master_ctxt(dc.m_return_rnti, nullptr, *msg);
}

void DeviceRrc::proc_relayConnectionConfiguration(RrcContext* end_dev_ctxt) {
    // Besides a context, the M6 stored in it is required, because its return RNTI is read next.
    if (end_dev_ctxt == nullptr || end_dev_ctxt->m_rrcConnectionConfiguration == nullptr)
        return;
    // A return RNTI below the temporary range belongs to a device that is already connected: 1001
    // gives "dcch", 1002 gives "ccch".
    const bool grandchild =
        end_dev_ctxt->m_rrcConnectionConfiguration->m_deviceConfig.m_return_rnti <
        RRC_FIRST_TEMP_RNTI;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x %s M6 not passed down\n", __func__,
             end_dev_ctxt->m_crnti, grandchild ? "dcch" : "ccch");
}

void DeviceRrc::proc_relayMeterRegisterResponse(RrcContext* end_dev_ctxt,
                                                MeterRegisterResponse* msg) {
    if (end_dev_ctxt == nullptr || msg == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x M8 not passed down\n", __func__,
             end_dev_ctxt->m_crnti);
}

// Returns -1 on every call, so a caller can tell that nothing was sent; a null context is accepted
// and logged as RNTI 0.
int DeviceRrc::relayDeviceSpsResultInfo(RrcContext* ctxt, RrcDeviceSpsResultInformation& msg) {
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x child=0x%x SPS result not passed down\n",
             __func__, ctxt != nullptr ? ctxt->m_crnti : 0, msg.m_crnti);
    return -1;
}
