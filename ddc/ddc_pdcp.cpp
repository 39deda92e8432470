#include "ddc_pdcp.h"

#include <string.h>

#include "ddc_msg.h"
#include "ddc_peer_msg.h"
#include "ddc_print.h"
#include "ddc_route.h"
#include "ddc_task.h"
#include "mw_block_pool.h"

namespace {

const DdcRoute kRoutes[] = {
    {PDCP_DDC_DATA_IND, "PDCP_DDC_DATA_IND"},
    {PDCP_DDC_REPORT_CNF, "PDCP_DDC_REPORT_CNF"},
};

const char* link_text(uint8_t link) {
    return link == 0 ? "mst" : (link == 1 ? "slv" : "unknown");
}

}  // namespace

void DdcPdcp::ReceiveHandler(MwMsgBlock* mblk) {
    ddc_route_release(kRoutes, sizeof(kRoutes) / sizeof(kRoutes[0]), mblk, "DdcPdcp");
}

int DdcPdcp::snd_ddc_pdcp_data_req(uint16_t rnti, uint8_t link, uint8_t eb_id, uint8_t eb_sn,
                                   uint16_t report_msg_type, const uint8_t* data,
                                   uint16_t data_leng, uint8_t svc_id) {
    const int32_t offset = 4;
    MwMsgBlock* mblk =
        MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, data_leng + 16, true);
    if (mblk == nullptr) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] mblk err\n" DDC_COLOR_END, __func__);
        return -1;
    }
    auto* req = static_cast<ddc_pdcp_data_req_t*>(
        mblk->AllocParam(sizeof(ddc_pdcp_data_req_t), __func__, __LINE__));
    if (req == nullptr || mblk->rd_ptr() == nullptr || mblk->wr_ptr(offset) != 0 ||
        mblk->rd_ptr(offset) != 0) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] param err\n" DDC_COLOR_END, __func__);
        mblk->Release(__func__, __LINE__);
        return -1;
    }
    memcpy(mblk->wr_ptr(), data, data_leng);
    mblk->wr_ptr(data_leng);
    mblk->SetMsgID(DDC_PDCP_DATA_REQ);
    memset(req, 0, sizeof(*req));
    req->rnti = rnti;
    req->link = link;
    req->eb_id = static_cast<int8_t>(eb_id);
    req->report_msg_type = report_msg_type;
    req->data_offset = offset;
    req->eb_sn = eb_sn;
    req->data_leng = data_leng;
    req->svc_id = svc_id;
    ddc_mix_print(DDC_MASK_DLD, req, static_cast<int>(sizeof(*req)),
                  "-> DDC_PDCP_DATA_REQ rnti=%d link=%s eb_id=%d sn=%d svc_id=0x%x len=%d", rnti,
                  link_text(link), eb_id, eb_sn, svc_id, data_leng);
    return ddc_put_to(m_ddcInstance->ports().pdcp_task, mblk, __func__);
}
