// The device registration table: one entry per registered device, found by searching, used in
// rotation, and the registration state machine NONE -> REG_TRIG -> REG_CPLT -> DEREG_TRIG.
#include <string.h>

#include "ddc_app.h"
#include "ddc_print.h"
#include "ddc_task.h"
#include "ddc_text.h"

namespace {

// An entry in DEREG_TRIG still counts as used, so its slot cannot be given to another device until
// something sets it back to NONE.
bool in_use(const ddc_rnti_reg_info_t& e) {
    return e.state != REG_STATE__NONE;
}

// A new registration starts with nothing of the entry's former occupant.
void start_afresh(ddc_rnti_reg_info_t& e) {
    // The caller fills in state, ids, tier and meter count itself; this covers what would
    // otherwise leak over from the slot's last device. The previous index starts at 255 so that it
    // differs from 0, the first index expected.
    memset(e.drb_eb_sn, 0, sizeof(e.drb_eb_sn));
    e.expect_data_seq_index = 0;
    e.prev_data_seq_index = 255;
    memset(e.on_demand_eb_tx_cnt, 0, sizeof(e.on_demand_eb_tx_cnt));
    e.data_ind_cnt = 0;
    e.data_req_cnt = 0;
    e.data_cnf_cnt = 0;
    e.reg_ind_to_app = 0;
}

}  // namespace

// Must run before the caller sets the entry to NONE, since it reads the old state and ids from it.
// Example: the entry has rnti 0x10 and equip_id 0xA, the new registration rnti 0x11 and the same
// equip_id. A receiver that names devices by equip_id sees the same id and is told nothing; one
// that names them by rnti is told that 0x10 has ended.
void Ddc::TellEndOf(const ddc_rnti_reg_info_t& e, uint16_t rnti, uint32_t equip_id) {
    // One in DEREG_TRIG was told its end already.
    if (e.state != REG_STATE__REG_TRIG && e.state != REG_STATE__REG_CPLT)
        return;
    // A copy carrying the new identity lets DeviceIdOf name both registrations the same way, while
    // the table entry keeps the old ids for the messages sent below.
    ddc_rnti_reg_info_t next = e;
    next.rnti = rnti;
    next.equip_id = equip_id;
    // A receiver to whom the new registration's indication names the same device id replaces
    // the entry itself; any other would keep it beside the new one.
    const bool app_told = e.state == REG_STATE__REG_CPLT || e.reg_ind_to_app != 0;
    if (is_gw_app_connected && app_told && DeviceIdOf(e) != DeviceIdOf(next))
        m_appInterface->sndDeregIndOf(e, app_peer_ip, app_peer_port, "REG");
    char text[16];
    // The lock spans the whole walk, sends included, so the list cannot change under the iterator.
    // Whatever sndDeregIndOf does here runs with this mutex held.
    MwLockGuard lock(*svc_obj_mutex);
    for (DdcSvcAppInfo* s = svc_app_info.first(); s != nullptr;
         s = MwQueue<DdcSvcAppInfo>::next_of(s)) {
        // Service applications may name devices differently from one another and from the link, so
        // the comparison is made again with the naming of the one at hand.
        if (DeviceIdOf(e, s->device_identifier_type) != DeviceIdOf(next, s->device_identifier_type))
            m_appInterface->sndDeregIndOf(e, ddc_ip_text(s->_u_peer_ip, text), s->_peer_port, "SVC",
                                          s->device_identifier_type);
    }
}

// Works in three passes: end whatever holds the rnti, end whatever holds the equip_id, then take a
// free entry. The first two passes keep both ids unique among the entries in use, which the
// lookups by rnti or device id rely on when they return the first match. A repeat with the same
// pair also ends the old entry, silently, and starts again with fresh counters.
void Ddc::RegTrigRntiRegInfo(uint16_t rnti, uint8_t tier, uint32_t equip_id, uint8_t num_of_meter,
                             const char* func, int line) {
    for (int i = 0; i < DDC_RNTI_REG_NUM; i++) {
        ddc_rnti_reg_info_t& e = rnti_reg_info[i];
        if (in_use(e) && e.rnti == rnti) {
            ddc_print(MW_MASK_ABN,
                      "%s] r=0x%x equip_id=0x%x rnti_reg_info[%d](r=0x%x equip_id=0x%x state=%s -> "
                      "NONE (%s:%d)\n",
                      __func__, rnti, equip_id, i, e.rnti, e.equip_id,
                      get_ddc_rnti_info_state(e.state), func, line);
            // The end is told first, because once the state is NONE TellEndOf would return without
            // sending.
            TellEndOf(e, rnti, equip_id);
            e.state = REG_STATE__NONE;
        }
    }
    for (int i = 0; i < DDC_RNTI_REG_NUM; i++) {
        ddc_rnti_reg_info_t& e = rnti_reg_info[i];
        // Catches a device that comes back under another rnti. An entry ended by the first pass is
        // NONE by now, so it is not told twice.
        if (in_use(e) && e.equip_id == equip_id) {
            ddc_print(
                MW_MASK_ABN,
                "%s] r=0x%x equip_id=0x%x  rnti_reg_info[%d](r=0x%x equip_id=0x%x state=%s -> "
                "NONE) (%s:%d)\n",
                __func__, rnti, equip_id, i, e.rnti, e.equip_id, get_ddc_rnti_info_state(e.state),
                func, line);
            TellEndOf(e, rnti, equip_id);
            e.state = REG_STATE__NONE;
        }
    }
    // The search begins at the rotating index and wraps round by the modulo. With index 5 and
    // entries 5 and 6 in use, entry 7 is taken and the index becomes 8, or 0 if 7 was the last
    // entry.
    for (int n = 0; n < DDC_RNTI_REG_NUM; n++) {
        const int i = (rnti_reg_info_index + n) % DDC_RNTI_REG_NUM;
        ddc_rnti_reg_info_t& e = rnti_reg_info[i];
        if (in_use(e))
            continue;
        e.state = REG_STATE__REG_TRIG;
        e.rnti = rnti;
        e.tier_depth = tier;
        e.equip_id = equip_id;
        e.num_of_meter = num_of_meter;
        start_afresh(e);
        // Moving past the entry just taken spreads registrations over the table, so a slot that
        // was just freed is not the first choice for the next device.
        rnti_reg_info_index = static_cast<uint16_t>((i + 1) % DDC_RNTI_REG_NUM);
        ddc_print(DDC_MASK_REG, "%s] r=0x%x state=%s rnti_reg_info_index=%d (%s:%d)\n", __func__,
                  rnti, get_ddc_rnti_info_state(e.state), rnti_reg_info_index, func, line);
        return;
    }
    // Getting here also means that neither id was in the table, since a match would have freed an
    // entry. The caller gets no return value; it notices through GetRntiInfo returning null.
    ddc_print(MW_MASK_ERR,
              DDC_RED
              "%s] r=0x%x equip_id=0x%x: all %d entries in use, not registered\n" DDC_COLOR_END,
              __func__, rnti, equip_id, DDC_RNTI_REG_NUM);
}

// Returns 1 when no entry in use has this rnti and 0 otherwise. A 0 therefore does not prove that
// the state changed: in REG_CPLT or DEREG_TRIG the entry is left as it is, so a repeated
// confirmation does not reset running counters.
int Ddc::SetRegCplt_rnti_reg_info(uint16_t rnti, const char*, int) {
    ddc_rnti_reg_info_t* e = GetRntiInfo(rnti);
    if (e == nullptr)
        return 1;
    if (e->state != REG_STATE__REG_TRIG) {
        ddc_print(MW_MASK_ABN, "%s] r=0x%x state=%s\n", __func__, rnti,
                  get_ddc_rnti_info_state(e->state));
        return 0;
    }
    e->state = REG_STATE__REG_CPLT;
    // An entry that ReregTrigRntiRegInfo took back to REG_TRIG still carries the counts from
    // before, so they restart here. on_demand_eb_tx_cnt is not touched and carries on.
    e->data_ind_cnt = 0;
    e->data_req_cnt = 0;
    e->data_cnf_cnt = 0;
    ddc_print(DDC_MASK_REG, "%s] r=0x%x state=%s\n", __func__, rnti,
              get_ddc_rnti_info_state(e->state));
    return 0;
}

// Completed registrations go back to REG_TRIG so that they are confirmed anew. Those in DEREG_TRIG
// were waiting for an answer on the former connection and are freed. An entry already in REG_TRIG
// keeps its state and just loses the mark of having been indicated.
void Ddc::ReregTrigRntiRegInfo() {
    for (ddc_rnti_reg_info_t& e : rnti_reg_info) {
        // A new connection: app has none of the registrations until they are indicated again.
        e.reg_ind_to_app = 0;
        if (e.state == REG_STATE__REG_CPLT) {
            e.state = REG_STATE__REG_TRIG;
            ddc_print(MW_MASK_ABN, "%s] r=0x%x state=REG_CPLT->%s\n", __func__, e.rnti,
                      get_ddc_rnti_info_state(e.state));
        } else if (e.state == REG_STATE__DEREG_TRIG) {
            e.state = REG_STATE__NONE;
            ddc_print(MW_MASK_ABN, "%s] r=0x%x state=DEREG_TRIG->%s\n", __func__, e.rnti,
                      get_ddc_rnti_info_state(e.state));
        }
    }
}

// Returns -1 when no entry in use has the rnti, 2 for a repeat, and 0 or 1 after a change of
// state. After 1 the caller has to follow with RegNoneRntiRegInfo, otherwise the slot stays
// occupied.
int8_t Ddc::DeregTrigRntiRegInfo(uint16_t rnti) {
    ddc_rnti_reg_info_t* e = GetRntiInfo(rnti);
    if (e == nullptr)
        return -1;
    const int idx = static_cast<int>(e - rnti_reg_info);
    if (e->state == REG_STATE__DEREG_TRIG) {
        // A repeat: its end is announced already and waits for app's answer.
        ddc_print(MW_MASK_ABN, "%s] [%d] r=0x%x state=%s already\n", __func__, idx, rnti,
                  get_ddc_rnti_info_state(e->state));
        return 2;
    }
    // Its end is announced from DEREG_TRIG; a registration that app was told of waits there
    // for app's answer, completed or not (0), one app never heard of is for the caller to end
    // once the service applications are told (1).
    const bool app_told = e->state == REG_STATE__REG_CPLT || e->reg_ind_to_app != 0;
    // The state is overwritten after app_told was worked out, because REG_CPLT is one of the two
    // signs that app knows the device.
    e->state = REG_STATE__DEREG_TRIG;
    ddc_print(DDC_MASK_DRG | MW_MASK_PRI, "%s] [%d] r=0x%x state=%s%s\n", __func__, idx, rnti,
              get_ddc_rnti_info_state(e->state), app_told ? "" : " (app not told)");
    return app_told ? 0 : 1;
}

// Frees an entry from DEREG_TRIG alone. If the same rnti has registered again in the meantime, the
// entry found is in REG_TRIG or REG_CPLT, and a late end of the old registration must not remove
// the new one.
void Ddc::RegNoneRntiRegInfo(uint16_t rnti) {
    ddc_rnti_reg_info_t* e = GetRntiInfo(rnti);
    if (e == nullptr)
        return;
    if (e->state != REG_STATE__DEREG_TRIG) {
        ddc_print(MW_MASK_ABN, "%s] r=0x%x state=%s\n", __func__, rnti,
                  get_ddc_rnti_info_state(e->state));
        return;
    }
    // The ids stay in the entry; the lookups test the state along with the id, so a freed entry is
    // not found by its old rnti.
    e->state = REG_STATE__NONE;
    ddc_print(DDC_MASK_DRG | MW_MASK_PRI, "%s] r=0x%x state=%s\n", __func__, rnti,
              get_ddc_rnti_info_state(e->state));
}

// The result is a table index, not a truth value: entry 0 gives 0, so test it against -1.
int16_t Ddc::IsRegRntiRegInfo(uint16_t rnti) {
    ddc_rnti_reg_info_t* e = GetRegCpltRntiInfo(rnti);
    if (e == nullptr)
        return -1;
    ddc_print(MW_MASK_NOR, "%s] r=0x%x state=%s\n", __func__, rnti,
              get_ddc_rnti_info_state(e->state));
    return static_cast<int16_t>(e - rnti_reg_info);
}

// First means lowest index, which need not be the oldest registration because slots are handed out
// in rotation. On false *rnti is left untouched, and cmd_ddc_report relies on that for its
// default.
bool Ddc::GetFirstRegCpltRnti(uint16_t* rnti) {
    for (const ddc_rnti_reg_info_t& e : rnti_reg_info) {
        if (e.state == REG_STATE__REG_CPLT) {
            *rnti = e.rnti;
            return true;
        }
    }
    return false;
}

namespace {

// match is a plain function pointer, so the lambdas passed in can capture nothing; what they
// compare against has to travel in key.
ddc_rnti_reg_info_t* find_entry(ddc_rnti_reg_info_t* table,
                                bool (*match)(const ddc_rnti_reg_info_t&, uint32_t), uint32_t key) {
    for (int i = 0; i < DDC_RNTI_REG_NUM; i++) {
        if (match(table[i], key))
            return &table[i];
    }
    return nullptr;
}

}  // namespace

// The data counters go through this lookup, so traffic is counted for completed registrations and
// ignored in the other states.
ddc_rnti_reg_info_t* Ddc::GetRegCpltRntiInfo(uint16_t rnti) {
    return find_entry(
        rnti_reg_info,
        [](const ddc_rnti_reg_info_t& e, uint32_t r) {
            return e.state == REG_STATE__REG_CPLT && e.rnti == r;
        },
        rnti);
}

ddc_rnti_reg_info_t* Ddc::GetDeregTrigRntiInfo(uint16_t rnti) {
    return find_entry(
        rnti_reg_info,
        [](const ddc_rnti_reg_info_t& e, uint32_t r) {
            return e.state == REG_STATE__DEREG_TRIG && e.rnti == r;
        },
        rnti);
}

ddc_rnti_reg_info_t* Ddc::GetRegRntiInfo(uint16_t rnti) {
    return find_entry(
        rnti_reg_info,
        [](const ddc_rnti_reg_info_t& e, uint32_t r) {
            return (e.state == REG_STATE__REG_TRIG || e.state == REG_STATE__REG_CPLT) &&
                   e.rnti == r;
        },
        rnti);
}

// Also finds entries in DEREG_TRIG, which is how DeregTrigRntiRegInfo recognises a repeat and
// RegNoneRntiRegInfo finds the entry to free.
ddc_rnti_reg_info_t* Ddc::GetRntiInfo(uint16_t rnti) {
    return find_entry(
        rnti_reg_info,
        [](const ddc_rnti_reg_info_t& e, uint32_t r) { return in_use(e) && e.rnti == r; }, rnti);
}

// DDC_NAMING_OF_LINK stands for the link's own device_identifier_type; other values are taken as
// they come.
uint8_t Ddc::NamingType(uint8_t naming) const {
    return naming == DDC_NAMING_OF_LINK ? device_identifier_type : naming;
}

// A naming other than equip_id falls back to the rnti, widened to 32 bits.
uint32_t Ddc::DeviceIdOf(const ddc_rnti_reg_info_t& e, uint8_t naming) const {
    return NamingType(naming) == app_vorel_device_identifier__equip_id ? e.equip_id : e.rnti;
}

// Has its own loop because the match needs both the naming and this object, which find_entry's
// function pointer cannot carry. Entries in DEREG_TRIG are passed over.
ddc_rnti_reg_info_t* Ddc::GetRegDeviceInfo(uint32_t device_id, uint8_t naming) {
    for (ddc_rnti_reg_info_t& e : rnti_reg_info) {
        if (e.state != REG_STATE__REG_TRIG && e.state != REG_STATE__REG_CPLT)
            continue;
        if (DeviceIdOf(e, naming) == device_id)
            return &e;
    }
    return nullptr;
}

ddc_rnti_reg_info_t* Ddc::GetDeregTrigDeviceInfo(uint32_t device_id) {
    for (ddc_rnti_reg_info_t& e : rnti_reg_info) {
        if (e.state == REG_STATE__DEREG_TRIG && DeviceIdOf(e) == device_id)
            return &e;
    }
    return nullptr;
}

void Ddc::dataIndCnt_rnti_reg_info(uint16_t rnti) {
    if (ddc_rnti_reg_info_t* e = GetRegCpltRntiInfo(rnti))
        e->data_ind_cnt++;
}

void Ddc::RegRntiDataCnf(uint16_t rnti) {
    if (ddc_rnti_reg_info_t* e = GetRegCpltRntiInfo(rnti))
        e->data_cnf_cnt++;
}

void Ddc::RegRntiDataReqCnt(uint16_t rnti) {
    if (ddc_rnti_reg_info_t* e = GetRegCpltRntiInfo(rnti)) {
        // Requests are booked on element 0 here, next to the general request count.
        e->on_demand_eb_tx_cnt[0]++;
        e->data_req_cnt++;
    }
}
