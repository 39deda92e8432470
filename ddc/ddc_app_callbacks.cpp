// The callbacks of an in-process application: DDC's confirmations and indications handed to
// the callbacks the stack API registered, in the task and in the in-process service objects.
#include "ddc_app.h"
#include "ddc_app_count.h"
#include "ddc_print.h"
#include "ddc_svc_app_info.h"
#include "ddc_task.h"
#include "mw_mutex.h"

namespace {

// The meter list of a confirmation: the bearer ids sent up with their results, every result
// 1 when failed.
uint8_t meter_list(const Ddc* d, uint8_t meter_num, bool failed, vorel_meter_eb_id_item_t* items) {
    // The callers' arrays hold DDC_MAX_METER items, so a larger meter_num is cut to that and the
    // count returned is the one to pass on.
    const uint8_t n = meter_num <= DDC_MAX_METER ? meter_num : DDC_MAX_METER;
    for (int i = 0; i < n; i++) {
        items[i].eb_id = d->toup_meter_eb_id[i];
        // A failure as a whole overrides the stored results, so no meter is reported as successful
        // then.
        items[i].result = failed ? 1 : static_cast<uint8_t>(d->toup_meter_result[i]);
    }
    return n;
}

// The in-process service object of svc_id; the caller holds svc_obj_mutex.
ddc_svc_obj_t* svc_obj_of(Ddc* d, uint8_t svc_id) {
    // The cast from link to object holds only while the queue link is at the very start of
    // ddc_svc_obj_t. The first object with the id wins, and null means none has it.
    for (QueueElem* e = d->svc_obj_q.head; e != nullptr; e = e->next) {
        ddc_svc_obj_t* o = reinterpret_cast<ddc_svc_obj_t*>(e);
        if (o->svc_id == svc_id)
            return o;
    }
    return nullptr;
}

}  // namespace

// The task's own callback is told of any result, the service objects only of a success. The meter
// list carries the stored result of each meter even when proc_result is a failure, unlike in
// cbDeregCnf.
void DdcApp::cbRegCnf(uint8_t proc_result, uint8_t meter_num) {
    Ddc* d = m_ddcInstance;
    vorel_meter_eb_id_item_t items[DDC_MAX_METER];
    const uint8_t n = meter_list(d, meter_num, false, items);
    if (d->_cbRegCnf != nullptr)
        d->_cbRegCnf(proc_result, n, items);
    else
        ddc_print(MW_MASK_ABN, "%s] cbRegCnf=NULL\n", __func__);
    if (proc_result != VOREL_E_SUCCESS)
        return;
    // Taken only after the task's callback has returned, then held through the walk and so through
    // every service callback as well.
    MwLockGuard lock(*d->svc_obj_mutex);
    for (QueueElem* e = d->svc_obj_q.head; e != nullptr; e = e->next) {
        ddc_svc_obj_t* o = reinterpret_cast<ddc_svc_obj_t*>(e);
        if (o->_cbRegCnf != nullptr)
            o->_cbRegCnf();
    }
}

// Any non-zero proc_result marks every meter in the list as failed. Service objects are not called
// here.
void DdcApp::cbDeregCnf(uint8_t proc_result, uint8_t meter_num) {
    Ddc* d = m_ddcInstance;
    vorel_meter_eb_id_item_t items[DDC_MAX_METER];
    const uint8_t n = meter_list(d, meter_num, proc_result != 0, items);
    if (d->_cbDeregCnf != nullptr)
        d->_cbDeregCnf(proc_result, n, items);
    else
        ddc_print(MW_MASK_ABN, "%s] _cbDeregCnf=NULL\n", __func__);
}

void DdcApp::cbStopInd() {
    if (m_ddcInstance->_cbStopInd != nullptr)
        m_ddcInstance->_cbStopInd();
    else
        ddc_print(MW_MASK_ABN, "%s] _cbStopInd=NULL\n", __func__);
}

// The task's callback comes first, outside the mutex; then each service object that registered a
// callback is told, whatever its service id. A missing service callback is passed over without a
// log line.
void DdcApp::cbDisconnectInd() {
    Ddc* d = m_ddcInstance;
    if (d->_cbDisconnectInd != nullptr)
        d->_cbDisconnectInd();
    else
        ddc_print(MW_MASK_ABN, "%s] _cbDisconnectInd=NULL\n", __func__);
    MwLockGuard lock(*d->svc_obj_mutex);
    for (QueueElem* e = d->svc_obj_q.head; e != nullptr; e = e->next) {
        ddc_svc_obj_t* o = reinterpret_cast<ddc_svc_obj_t*>(e);
        if (o->_cbDisconnectInd != nullptr)
            o->_cbDisconnectInd();
    }
}

// Service id 0 means the task's own callback and its meter counters; another id goes to the
// service object that holds it. The transmit counters are raised before that choice, so they
// include confirmations nobody takes.
void DdcApp::cbDataCnf(uint8_t svc_id, int8_t eb_id, uint8_t msg_type, uint8_t cnf_result) {
    Ddc* d = m_ddcInstance;
    const bool ok = cnf_result == VOREL_E_SUCCESS;
    count_app_tx(d, &ddc_tl_stat__app_tx_t::data_cnf_cnt);
    // Failures are counted on top of data_cnf_cnt, not instead of it: three confirmations with one
    // failed give 3 and 1.
    if (!ok)
        count_app_tx(d, &ddc_tl_stat__app_tx_t::data_cnf_fail_cnt);
    // Only a success advances the confirmed count kept per service and message type.
    if (ok)
        d->seqInfo__cnf_cnt(svc_id, msg_type);
    if (svc_id == 0) {
        // A bearer id inside the meter range, both ends included, counts as meter data; any other
        // id counts under the ond counters.
        const bool meter = eb_id >= DDC_METER_EB_ID_MIN && eb_id <= DDC_METER_EB_ID_MAX;
        if (meter)
            ok ? d->data_cnf__meter_cnt++ : d->data_cnf__err_meter_cnt++;
        else
            ok ? d->data_cnf__meter_ond_cnt++ : d->data_cnf__err_meter_ond_cnt++;
        // The callback gets 1 and the bearer id for meter data, but 0 and -1 for the rest, so an
        // id outside the range never reaches the application.
        if (d->_cbDataCnf != nullptr)
            d->_cbDataCnf(meter ? 1 : 0, meter ? eb_id : -1, msg_type, cnf_result);
        else
            ddc_print(MW_MASK_ABN, "%s] _cbDataCnf=NULL\n", __func__);
        return;
    }
    // Held from the look-up until the callback returns, since svc_obj_of requires it and the
    // object found is used right after.
    MwLockGuard lock(*d->svc_obj_mutex);
    ddc_svc_obj_t* o = svc_obj_of(d, svc_id);
    if (o == nullptr)
        ddc_print(MW_MASK_ABN, "%s] svc_id=0x%x not exist\n", __func__, svc_id);
    else if (o->_cbDataCnf == nullptr)
        ddc_print(MW_MASK_ABN, "%s] svc_id=0x%x _cbDataCnf=NULL\n", __func__, svc_id);
    else
        o->_cbDataCnf(msg_type, cnf_result);
}

void DdcApp::cbDataInd(uint8_t svc_id, uint8_t* data, uint16_t leng) {
    Ddc* d = m_ddcInstance;
    // Counted before the receiver is looked up, so data that finds no callback is in the count
    // too.
    count_app_tx(d, &ddc_tl_stat__app_tx_t::data_ind_cnt);
    if (svc_id == 0) {
        if (d->_cbDataInd != nullptr)
            d->_cbDataInd(data, leng);
        else
            ddc_print(MW_MASK_ABN, "%s] _cbDataInd=NULL\n", __func__);
        return;
    }
    // The same look-up under the mutex as for a confirmation; an unknown service or a missing
    // callback is logged and the data goes no further.
    MwLockGuard lock(*d->svc_obj_mutex);
    ddc_svc_obj_t* o = svc_obj_of(d, svc_id);
    if (o == nullptr)
        ddc_print(MW_MASK_ABN, "%s] svc_id=0x%x not exist\n", __func__, svc_id);
    else if (o->_cbDataInd == nullptr)
        ddc_print(MW_MASK_ABN, "%s] svc_id=0x%x _cbDataInd=NULL\n", __func__, svc_id);
    else
        o->_cbDataInd(data, leng);
}
