// MwMsgQueue: a doubly linked queue of message blocks, linked through the blocks' own links,
// with message, byte and length counters. The locking operations hold the queue's mutex for
// their whole run; those whose names begin with an underscore are for an owner that holds it.
#pragma once

#include <stdint.h>

#include "mw_config.h"
#include "mw_msg_block.h"
#include "mw_mutex.h"

class MwMsgQueue {
public:
    // An empty queue with a mutex of its own.
    explicit MwMsgQueue(uint32_t maxBytes = MW_QUEUE_MAX_BYTES);
    // An empty queue guarded by the owner's mutex (not destroyed with the queue).
    MwMsgQueue(MwMutex* mutex, uint32_t maxBytes);
    ~MwMsgQueue();
    MwMsgQueue(const MwMsgQueue&) = delete;
    MwMsgQueue& operator=(const MwMsgQueue&) = delete;

    // Releases every queued block with its chain; the number released.
    int flush();
    // Appends new_item (and any run linked behind it through its next link); the new count, or
    // -1 for a null block.
    int enqueue_tail(MwMsgBlock* new_item);
    // Takes the head into dequeued; the remaining count, or -1 (dequeued untouched) when empty.
    int dequeue_head(MwMsgBlock*& dequeued);

    // Puts new_item before target_item (at the tail for a null target); new_item or null.
    MwMsgBlock* _insert(MwMsgBlock* target_item, MwMsgBlock* new_item);
    // Unlinks mblk, sets it to its successor and returns the removed block, or null.
    MwMsgBlock* _erase(MwMsgBlock*& mblk);

    MwMsgBlock* begin();
    MwMsgBlock* _begin() const { return _head; }
    MwMsgBlock* _last() const { return _tail; }
    uint32_t message_count();
    uint32_t message_count_locked() const { return _count; }
    // Counters, read under the lock.
    uint32_t message_bytes();
    uint32_t message_length();
    MwMutex* mutex() const { return _mutex; }

private:
    MwMsgBlock* _head = nullptr;
    MwMsgBlock* _tail = nullptr;
    uint32_t _count = 0;
    uint32_t _bytes = 0;
    uint32_t _length = 0;
    uint32_t _maxBytes;
    MwMutex* _mutex;
    bool _ownsMutex;
};
