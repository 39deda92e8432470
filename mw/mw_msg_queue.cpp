// Message queues over the blocks' own links.
#include "mw_msg_queue.h"

#include "mw_alloc.h"
#include "mw_core_log.h"

MwMsgQueue::MwMsgQueue(uint32_t maxBytes)
    : _maxBytes(maxBytes), _mutex(new MwMutex()), _ownsMutex(true) {
    i_new(_mutex, sizeof(MwMutex), __FILE__, __func__, __LINE__);
}

// The owner's mutex must outlive the queue, since the destructor locks it through flush().
MwMsgQueue::MwMsgQueue(MwMutex* mutex, uint32_t maxBytes)
    : _maxBytes(maxBytes), _mutex(mutex), _ownsMutex(false) {}

// flush() locks the mutex, so it comes before the delete, and the queue must not be destroyed by a
// thread holding that mutex, which is not recursive.
MwMsgQueue::~MwMsgQueue() {
    flush();
    if (_ownsMutex) {
        i_delete(_mutex, sizeof(MwMutex), __func__, __LINE__);
        delete _mutex;
    }
}

int MwMsgQueue::flush() {
    MwLockGuard guard(*_mutex);
    int n = 0;
    MwMsgBlock* mb = _head;
    while (mb) {
        // The successor is read before the release, after which the block is the pool's again and
        // its links may no longer be used.
        MwMsgBlock* next = mb->Next();
        mb->Next(nullptr);
        mb->Prev(nullptr);
        mb->Release();
        mb = next;
        n++;
    }
    _head = _tail = nullptr;
    _count = _bytes = _length = 0;
    return n;
}

int MwMsgQueue::enqueue_tail(MwMsgBlock* new_item) {
    if (!new_item)
        return -1;
    MwLockGuard guard(*_mutex);
    MwMsgBlock* prev = _tail;
    MwMsgBlock* last = new_item;
    // Forward links inside the run already exist, so only the back links are set, and each block
    // is counted with its chain. A run of 3 added to a queue of 2 returns 5. A stale next link
    // would pull in foreign blocks.
    for (MwMsgBlock* b = new_item; b; b = b->Next()) {
        b->Prev(prev);
        prev = b;
        last = b;
        _count++;
        b->TotalSizeAndLength(_bytes, _length);
    }
    if (_tail) {
        _tail->Next(new_item);
    } else {
        _head = new_item;
    }
    _tail = last;
    return static_cast<int>(_count);
}

// Returns 0 when the last block was taken, so success has to be tested against -1 and not against
// 0.
int MwMsgQueue::dequeue_head(MwMsgBlock*& dequeued) {
    MwLockGuard guard(*_mutex);
    if (!_head)
        return -1;
    MwMsgBlock* mb = _head;
    _head = mb->Next();
    if (_head) {
        _head->Prev(nullptr);
    } else {
        _tail = nullptr;
    }
    mb->DecreaseTotalSizeAndLength(_bytes, _length);
    _count--;
    // Cleared so that the block can be enqueued again alone, as enqueue_tail follows the next
    // link.
    mb->Next(nullptr);
    mb->Prev(nullptr);
    dequeued = mb;
    return static_cast<int>(_count);
}

// Links new_item alone: its next link is overwritten, so a run behind it is not taken in as
// enqueue_tail would do. The caller holds the mutex, and target_item must be in this queue.
MwMsgBlock* MwMsgQueue::_insert(MwMsgBlock* target_item, MwMsgBlock* new_item) {
    if (!new_item)
        return nullptr;
    if (!target_item) {
        new_item->Prev(_tail);
        new_item->Next(nullptr);
        if (_tail) {
            _tail->Next(new_item);
        } else {
            _head = new_item;
        }
        _tail = new_item;
    } else {
        MwMsgBlock* before = target_item->Prev();
        new_item->Prev(before);
        new_item->Next(target_item);
        target_item->Prev(new_item);
        if (before) {
            before->Next(new_item);
        } else {
            _head = new_item;
        }
    }
    _count++;
    new_item->TotalSizeAndLength(_bytes, _length);
    return new_item;
}

// Moving mblk on lets a loop erase while it walks: with A, B, C queued and mblk at B, the call
// returns B and leaves mblk at C, or null after the tail.
MwMsgBlock* MwMsgQueue::_erase(MwMsgBlock*& mblk) {
    if (!mblk) {
        mw_core_printf("mblk is NULL\n");
        return nullptr;
    }
    MwMsgBlock* mb = mblk;
    MwMsgBlock* before = mb->Prev();
    MwMsgBlock* after = mb->Next();
    if (before) {
        before->Next(after);
    } else {
        _head = after;
    }
    if (after) {
        after->Prev(before);
    } else {
        _tail = before;
    }
    mb->DecreaseTotalSizeAndLength(_bytes, _length);
    _count--;
    mb->Next(nullptr);
    mb->Prev(nullptr);
    mblk = after;
    return mb;
}

// The lock ends with the return, so the block stays valid only while no other thread can take it
// out; _begin() serves an owner holding the mutex.
MwMsgBlock* MwMsgQueue::begin() {
    MwLockGuard guard(*_mutex);
    return _head;
}

uint32_t MwMsgQueue::message_count() {
    MwLockGuard guard(*_mutex);
    return _count;
}

uint32_t MwMsgQueue::message_bytes() {
    MwLockGuard guard(*_mutex);
    return _bytes;
}

uint32_t MwMsgQueue::message_length() {
    MwLockGuard guard(*_mutex);
    return _length;
}
