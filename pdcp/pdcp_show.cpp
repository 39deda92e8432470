// The "pdcp" shell command: the task's objects, one line per context and the full dump of one.
#include <stdlib.h>

#include <string>

#include "mw_number.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "pdcp_drb_am.h"
#include "pdcp_task.h"
#include "rlc_text.h"

namespace {

// Ruled off above and below each heading of the dump.
const char* const kRule = "==========================\n";

// Renders n entries as cells four characters wide, so rows whose titles have equal length line up
// column by column. An entry of -1, no lcid mapped, shows as X: the values 3, -1, 12 give "  3   X
// 12 ".
std::string map_entries(const char* title, const int8_t* lcid, int n) {
    std::string s = title;
    // The longest int8_t cell is "-128 ", five characters and the terminator, so it fits.
    char cell[8];
    for (int i = 0; i < n; i++) {
        if (lcid[i] == -1)
            snprintf(cell, sizeof(cell), "  X ");
        else
            snprintf(cell, sizeof(cell), "%3d ", lcid[i]);
        s += cell;
    }
    return s;
}

// While one lives, what the calling thread prints is appended to a text instead, printed by the
// caller once it holds no lock: the "pdcp" thread takes mutex_rnti_q for every message, so the
// dump copies under it and writes after it.
thread_local std::string* t_copy = nullptr;

// The divert callback: t_copy is thread_local, so it appends to the text of the calling thread
// alone.
void copy_text(const char* text) {
    if (t_copy != nullptr)
        *t_copy += text;
}

class TextCopy {
public:
    // The previous divert and target are read in the initialiser list, before the body replaces
    // them, so one copy can nest inside another. The target is set before the divert, so copy_text
    // has somewhere to write from its first call.
    explicit TextCopy(std::string& text) : saved_(mw_puts_divert_of_thread()), outer_(t_copy) {
        t_copy = &text;
        mw_puts_divert_thread(copy_text);
    }
    // Undone in reverse: the old divert returns before t_copy stops pointing at this text.
    ~TextCopy() {
        mw_puts_divert_thread(saved_);
        t_copy = outer_;
    }
    // A copied object would restore the divert and the target a second time.
    TextCopy(const TextCopy&) = delete;
    TextCopy& operator=(const TextCopy&) = delete;

private:
    MwPutsDivert saved_;
    std::string* outer_;
};

}  // namespace

void Pdcp::RegisterCommand() {
    // The command reaches the task through the singleton, which outlives any one object.
    MwShell::Instance()->RegisterCommand(nullptr, &Pdcp::shell_pdcp, "pdcp", "");
}

void Pdcp::shell_pdcp(void*, int argc, char** argv) {
    // Tests gPdcp rather than calling Instance(), which would create the task just to show it.
    if (gPdcp == nullptr)
        return;
    const char* usage = "usage: pdcp [rnti] [detail] (ex pdcp [0x1] [1])\n";
    if (argc < 1)
        mw_printf("%s", usage);
    long long rnti = 0, detail = 0;
    if (!mw_cmd_arg("pdcp", usage, "rnti", argc, argv, 0, 16, 0, UINT16_MAX, 0, &rnti) ||
        !mw_cmd_arg("pdcp", usage, "detail", argc, argv, 1, 10, 0, UINT8_MAX, 0, &detail))
        return;
    gPdcp->show_info(static_cast<uint16_t>(rnti), static_cast<uint8_t>(detail));
}

// Prints rnti and link, then the parked count of each AM data bearer: lcid 3 with 2 parked adds
// "[3= 2]". The caller holds mutex_rnti_q.
void Pdcp::show_context_line(PdcpRntiContext* ctxt) {
    std::string line;
    char part[48];
    snprintf(part, sizeof(part), "%s   r=0x%03x l=%s ", "    ", ctxt->rnti,
             get_rlc_link(ctxt->link));
    line += part;
    for (int lc = 0; lc < PDCP_MAX_LCID; lc++) {
        PdcpEntity* e = ctxt->entity[lc];
        // The entity_type test is what makes the cast to PdcpDrbAm below valid.
        if (e == nullptr || e->entity_type != pdpc_entity__drb_am)
            continue;
        snprintf(part, sizeof(part), "[%d=%2d]", lc,
                 static_cast<int>(static_cast<PdcpDrbAm*>(e)->parked_count()));
        line += part;
    }
    mw_printf("%s\n", line.c_str());
}

void Pdcp::show_info(uint16_t rnti, uint8_t detail) {
    mw_printf("%s", kRule);
    mw_printf(" pdcp info\n");
    mw_printf("%s", kRule);
    mw_printf(
        "_instance        =%p\nm_rrcInterface   =%p\nm_rlcInterface   =%p\nm_timerInterface "
        "=%p\nm_appInterface   =%p\nmutex_rnti_q  =%p\nrnti_q        =%p\n",
        static_cast<void*>(_instance), static_cast<void*>(m_rrcInterface),
        static_cast<void*>(m_rlcInterface), static_cast<void*>(m_timerInterface),
        static_cast<void*>(m_ddcInterface), static_cast<void*>(mutex_rnti_q),
        static_cast<void*>(&m_rnti_q));
    m_reorder_pdu_pool->show_info("reorder_pdu");
    std::string text;
    {
        // Declared before the lock guard, so at the closing brace the mutex is released first and
        // the divert is undone next; mw_puts then writes with neither in force.
        TextCopy copy(text);
        MwLockGuard hold(*mutex_rnti_q);
        mw_printf("%s size=%d\n", "    ", static_cast<int>(m_rnti_q.count()));
        for (pdcp_rnti_context_t* e = m_rnti_q.first(); e != nullptr; e = m_rnti_q.next_of(e))
            show_context_line(e->rnti_ctxt);
        // An rnti of 0 asks for the list alone.
        if (rnti != 0)
            show_info__rnti_context(rnti, 4, detail);
    }
    mw_puts(text.c_str());
}

// Runs with mutex_rnti_q held, its text copied (show_info).
void Pdcp::show_info__rnti_context(uint16_t rnti, uint8_t indent_num, uint8_t detail) {
    (void)detail;
    PdcpRntiContext* ctxt = nullptr;
    for (pdcp_rnti_context_t* e = m_rnti_q.first(); e != nullptr; e = m_rnti_q.next_of(e)) {
        // Compares rnti without link, so the first listed context with that rnti is the one
        // dumped.
        if (e->rnti_ctxt->rnti == rnti) {
            ctxt = e->rnti_ctxt;
            break;
        }
    }
    if (ctxt == nullptr)
        return;
    mw_printf("%s", kRule);
    mw_printf(" pdcp rnti context\n");
    mw_printf("%s", kRule);
    mw_printf("%4s %4s\n", "rnti", "link");
    mw_printf("%4d %4s\n", ctxt->rnti, get_rlc_link(ctxt->link));
    // A heading row of the indices 0 to PDCP_MAX_EB_ID - 1, printed above the two maps.
    int8_t idx[PDCP_MAX_EB_ID];
    for (int i = 0; i < PDCP_MAX_EB_ID; i++)
        idx[i] = static_cast<int8_t>(i);
    mw_printf("%s\n", map_entries("        idx=", idx, PDCP_MAX_EB_ID).c_str());
    mw_printf("%s\n", map_entries("srb -> lcid=", ctxt->srbid_to_lcid, PDCP_MAX_SRB_ID).c_str());
    mw_printf("%s\n", map_entries(" eb -> lcid=", ctxt->ebid_to_lcid, PDCP_MAX_EB_ID).c_str());
    for (PdcpEntity* e : ctxt->entity)
        if (e != nullptr)
            e->show_info(indent_num);
    mw_printf("%s", kRule);
}
