// The registry of service applications and in-process service objects, under svc_obj_mutex.
#include "ddc_app.h"
#include "ddc_booked.h"
#include "ddc_print.h"
#include "ddc_task.h"

// A failed allocation returns null with nothing queued and no timer started. The record's fields
// are complete before the lock is taken, so a walker of the queue never meets one half set.
DdcSvcAppInfo* Ddc::regSvcAppInfo(uint8_t svc_id, uint32_t ip, uint16_t port) {
    DdcSvcAppInfo* s = ddc_booked_new<DdcSvcAppInfo>(__func__, __LINE__, svc_id, ip, port);
    if (s == nullptr)
        return nullptr;
    s->device_identifier_type = device_identifier_type;
    MwLockGuard lock(*svc_obj_mutex);
    svc_app_info.fifo_put(s);
    start_T_SVC_ECHO(s);
    return s;
}

// Id, address and port must all match, so a peer can remove only the entry it registered and not
// another one under the same service id.
void Ddc::deregSvcAppInfo(uint8_t svc_id, uint32_t ip, uint16_t port, uint8_t is_print) {
    char text[16];
    MwLockGuard lock(*svc_obj_mutex);
    for (DdcSvcAppInfo* s = svc_app_info.first(); s != nullptr;
         s = MwQueue<DdcSvcAppInfo>::next_of(s)) {
        if (s->_svc_id != svc_id || s->_u_peer_ip != ip || s->_peer_port != port)
            continue;
        // The timer was started for this record, so it is stopped while the record still exists.
        stop_T_SVC_ECHO(s, __func__, __LINE__);
        svc_app_info.fifo_del(s);
        if (is_print)
            ddc_print(DDC_MASK_REG, "%s] svc_id=0x%x ip=%s port=%d delete\n", __func__, svc_id,
                      ddc_ip_text(ip, text), port);
        ddc_booked_delete(s, __func__, __LINE__);
        // The walk must end here: s is freed, and the loop step would read its link.
        return;
    }
    if (is_print)
        ddc_print(MW_MASK_ABN, "%s] svc_id=0x%x ip=%s port=%d not exist\n", __func__, svc_id,
                  ddc_ip_text(ip, text), port);
}

// Matches on the service id alone and gives the first entry in queue order. The pointer outlives
// the lock, so it holds only until deregSvcAppInfo deletes that record.
DdcSvcAppInfo* Ddc::isSvcAppInfo(uint8_t svc_id, uint8_t is_print) {
    MwLockGuard lock(*svc_obj_mutex);
    for (DdcSvcAppInfo* s = svc_app_info.first(); s != nullptr;
         s = MwQueue<DdcSvcAppInfo>::next_of(s)) {
        if (s->_svc_id != svc_id)
            continue;
        if (is_print) {
            char text[16];
            ddc_print(MW_MASK_ABN, "%s] svc_id=0x%x ip=%s port=%d already exist\n", __func__,
                      svc_id, ddc_ip_text(s->_u_peer_ip, text), s->_peer_port);
        }
        return s;
    }
    return nullptr;
}

// Copies the value out under the lock, so the caller holds no pointer into the queue.
uint8_t Ddc::NamingOfSvcApp(uint8_t svc_id, uint32_t ip, uint16_t port) {
    MwLockGuard lock(*svc_obj_mutex);
    for (DdcSvcAppInfo* s = svc_app_info.first(); s != nullptr;
         s = MwQueue<DdcSvcAppInfo>::next_of(s)) {
        if (s->_svc_id == svc_id && s->_u_peer_ip == ip && s->_peer_port == port)
            return s->device_identifier_type;
    }
    return DDC_NAMING_OF_LINK;
}

ddc_svc_obj_t* Ddc::IsSvcObj(uint8_t svc_id, uint8_t is_print) {
    MwLockGuard lock(*svc_obj_mutex);
    for (QueueElem* e = svc_obj_q.head; e != nullptr; e = e->next) {
        // The cast relies on q_elem being the first member of ddc_svc_obj_t; moving that member
        // would break this walk.
        ddc_svc_obj_t* o = reinterpret_cast<ddc_svc_obj_t*>(e);
        if (o->svc_id != svc_id)
            continue;
        if (is_print)
            ddc_print(MW_MASK_ABN, "%s] svc_id=0x%x already exist\n", __func__, svc_id);
        return o;
    }
    return nullptr;
}

// The lock is held over all the sends, so no record can leave the queue during the walk; text is
// rewritten for each peer.
void Ddc::sndRegInd_toSvcAppInfo(uint16_t rnti, uint8_t svc_type, uint8_t tier_depth) {
    char text[16];
    MwLockGuard lock(*svc_obj_mutex);
    for (DdcSvcAppInfo* s = svc_app_info.first(); s != nullptr;
         s = MwQueue<DdcSvcAppInfo>::next_of(s))
        m_appInterface->sndRegInd(rnti, svc_type, tier_depth, ddc_ip_text(s->_u_peer_ip, text),
                                  s->_peer_port, s->device_identifier_type);
}

void Ddc::sndDeregInd_toSvcAppInfo(uint16_t rnti) {
    char text[16];
    MwLockGuard lock(*svc_obj_mutex);
    for (DdcSvcAppInfo* s = svc_app_info.first(); s != nullptr;
         s = MwQueue<DdcSvcAppInfo>::next_of(s))
        m_appInterface->sndDeregInd(rnti, ddc_ip_text(s->_u_peer_ip, text), s->_peer_port, "SVC",
                                    s->device_identifier_type);
}
