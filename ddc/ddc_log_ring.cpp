/*
 * A circular text buffer with a mutex around its positions: writers append at the head, the reader
 * takes from the tail. Equal positions mean a full ring, so emptiness has its own tail value,
 * LOG_RING_EMPTY, and whatever moves a position has to keep that distinction. Allocate has to
 * succeed and SetRunning has to be called before Put stores text. Trace lines written under the
 * lock go through ddc_log_trace, which does not come back into the ring.
 */
#include "ddc_log_ring.h"

#include <string.h>

#include "ddc_log_trace.h"
#include "ddc_print.h"
#include "mw_alloc.h"

DdcLogRing::~DdcLogRing() {
    if (m_pLogData != nullptr)
        i_free(m_pLogData, LOG_RING_SIZE, __func__, __LINE__);
}

// A second call keeps the buffer already there and returns 0.
int DdcLogRing::Allocate() {
    {
        MwLockGuard lock(log_send_sem);
        if (m_pLogData == nullptr)
            m_pLogData = static_cast<char*>(i_malloc(LOG_RING_SIZE, __func__, __LINE__));
        if (m_pLogData != nullptr)
            return 0;
    }
    // Printed after the lock's scope has ended, since a printed line can come back through
    // putLogData into Put, which takes the same mutex.
    ddc_print(MW_MASK_ERR, "m_pLogData mallc error len=%d\n", static_cast<int>(LOG_RING_SIZE));
    return -1;
}

// The caller holds log_send_sem; taking it here would lock it twice, as Put, Get and Length
// already have it.
uint32_t DdcLogRing::UsedLocked() const {
    if (m_nTailPos == LOG_RING_EMPTY)
        return 0;
    if (m_nHeadPos > m_nTailPos)
        return m_nHeadPos - m_nTailPos;
    // Head equal to tail with text queued: the ring is full.
    return m_nHeadPos - m_nTailPos + LOG_RING_SIZE;
}

int DdcLogRing::Put(const char* text, unsigned int length) {
    if (!IsRunning())
        return -1;
    MwLockGuard lock(log_send_sem);
    const uint32_t used = UsedLocked();
    ddc_log_trace(DDC_MASK_LOG, "%s] len=%d\n", "putLogData", static_cast<int>(used));
    // Past this check at least 0x200000 - 0x1FB000 = 0x5000 (20480) bytes are free, so only a
    // longer text can be cut.
    if (used > LOG_RING_QUEUE_MAX || m_pLogData == nullptr || text == nullptr)
        return 0;
    // Only the room in front of the oldest queued byte is written.
    uint32_t n = LOG_RING_SIZE - used;
    if (length < n)
        n = length;
    // Has to come before the tail is set: an empty ring given tail equal to head without any text
    // would count as full.
    if (n == 0)
        return 1;
    if (used == 0)
        m_nTailPos = m_nHeadPos;
    // Split where the buffer ends: with head at 0x1FFFFE, 5 bytes go as 2 at the end and 3 at the
    // start, and head becomes 3.
    const uint32_t first = n < LOG_RING_SIZE - m_nHeadPos ? n : LOG_RING_SIZE - m_nHeadPos;
    memcpy(m_pLogData + m_nHeadPos, text, first);
    memcpy(m_pLogData, text + first, n - first);
    m_nHeadPos = (m_nHeadPos + n) % LOG_RING_SIZE;
    return 1;
}

unsigned int DdcLogRing::Get(unsigned char* buffer, unsigned int max) {
    MwLockGuard lock(log_send_sem);
    const uint32_t used = UsedLocked();
    ddc_log_trace(DDC_MASK_LOG, "%s] len=%d\n", "getLogData", static_cast<int>(used));
    uint32_t n = max < used ? max : used;
    // With a null buffer the text stays queued.
    if (n == 0 || buffer == nullptr)
        return 0;
    // A full ring is drained like any other: its text is the oldest the peer is owed.
    const uint32_t first = n < LOG_RING_SIZE - m_nTailPos ? n : LOG_RING_SIZE - m_nTailPos;
    memcpy(buffer, m_pLogData + m_nTailPos, first);
    memcpy(buffer + first, m_pLogData, n - first);
    m_nTailPos = (m_nTailPos + n) % LOG_RING_SIZE;
    // At least one byte was taken, so equal positions here mean drained; without the empty mark
    // UsedLocked would report a full ring.
    if (m_nTailPos == m_nHeadPos) {
        m_nTailPos = LOG_RING_EMPTY;
        m_nHeadPos = 0;
    }
    return n;
}

unsigned int DdcLogRing::Length() {
    MwLockGuard lock(log_send_sem);
    return UsedLocked();
}

uint32_t DdcLogRing::HeadPos() {
    MwLockGuard lock(log_send_sem);
    return m_nHeadPos;
}

// LOG_RING_EMPTY when nothing is queued, so the result is not always an index into the buffer.
uint32_t DdcLogRing::TailPos() {
    MwLockGuard lock(log_send_sem);
    return m_nTailPos;
}

// The buffer stays allocated, so SetRunning alone is enough to take text again.
void DdcLogRing::Reset() {
    MwLockGuard lock(log_send_sem);
    m_nHeadPos = 0;
    m_nTailPos = LOG_RING_EMPTY;
    log_send_is_running.store(0, std::memory_order_release);
}

DdcLogRing& ddc_log_ring() {
    static DdcLogRing* ring = new DdcLogRing();
    return *ring;
}

int putLogData(const char* text, int length) {
    // Refused before the cast, which would turn -1 into 4294967295 and make Put read far beyond
    // the text.
    if (length < 0)
        return 0;
    return ddc_log_ring().Put(text, static_cast<unsigned int>(length));
}

unsigned int getLogDataLen() {
    return ddc_log_ring().Length();
}
