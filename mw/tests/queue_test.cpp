// Intrusive lists and their typed front.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mw_queue.h"
#include "support/mw_test_support.h"

namespace {

// A null base marks an element as in no list, as the checks after each removal show, so a new Item
// starts with it null and can be put at once.
struct Item : QueueElem {
    explicit Item(int v) : value(v) {
        prev = next = nullptr;
        key = 0;
        base = nullptr;
    }
    int value;
};

// Walks the next links from the head, so a broken forward chain shows as a wrong sequence. It sees
// neither prev, tail nor size, which the tests check apart. The cast is unchecked: the list may
// hold nothing but Items.
std::vector<int> values(const QBASE& b) {
    std::vector<int> out;
    for (QELEM* e = b.head; e; e = e->next)
        out.push_back(static_cast<Item*>(e)->value);
    return out;
}

TEST(IntrusiveList, AppendTakeAndOrderedInsert) {
    QBASE b;
    q_base_init(&b);
    EXPECT_EQ(q_fifo_get_fl(&b), nullptr);
    Item one(1), two(2), three(3), four(4);
    EXPECT_EQ(q_fifo_put_fl(&b, &two), &two);
    EXPECT_EQ(q_fifo_put_fl(&b, &four), &four);
    EXPECT_EQ(_q_insert_before_fl(&b, &two, &one), &one);       // new head
    EXPECT_EQ(_q_insert_before_fl(&b, &four, &three), &three);  // middle
    EXPECT_EQ(values(b), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(b.size, 4u);
    EXPECT_EQ(b.tail, &four);
    EXPECT_EQ(four.prev, &three);
    Item five(5);
    EXPECT_EQ(_q_insert_before_fl(&b, nullptr, &five), &five);  // null anchor: the tail
    EXPECT_EQ(b.tail, &five);
    Item zero(0);
    EXPECT_EQ(_q_insert_after_fl(&b, nullptr, &zero), &zero);  // null anchor: the head
    EXPECT_EQ(values(b), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // The element inserted last comes out first because it went in front of the head. Its base is
    // cleared on the way out, which leaves it free for another list.
    EXPECT_EQ(q_fifo_get_fl(&b), &zero);
    EXPECT_EQ(zero.base, nullptr);
}

TEST(IntrusiveList, RemovedElementKeepsItsLinksButLeavesTheList) {
    QBASE b;
    q_base_init(&b);
    Item a(1), m(2), z(3);
    q_fifo_put_fl(&b, &a);
    q_fifo_put_fl(&b, &m);
    q_fifo_put_fl(&b, &z);
    EXPECT_EQ(q_fifo_del_fl(&b, &m), &m);
    EXPECT_EQ(m.base, nullptr);
    EXPECT_EQ(m.next, &z);  // a walker can go on from it
    EXPECT_EQ(values(b), (std::vector<int>{1, 3}));
    EXPECT_EQ(q_fifo_del_fl(&b, &a), &a);
    // With m and a gone, z is both head and tail, so this removal must clear both ends and bring
    // size from 1 to 0.
    EXPECT_EQ(q_fifo_del_fl(&b, &z), &z);
    EXPECT_EQ(b.head, nullptr);
    EXPECT_EQ(b.tail, nullptr);
    EXPECT_EQ(b.size, 0u);
    EXPECT_EQ(q_fifo_del_fl(&b, nullptr), nullptr);
}

TEST(IntrusiveList, RefusalsLeaveBothListsUnchanged) {
    QBASE b1, b2;
    q_base_init(&b1);
    q_base_init(&b2);
    Item a(1), b(2), c(3), loose(9);
    q_fifo_put_fl(&b1, &a);
    q_fifo_put_fl(&b1, &b);
    q_fifo_put_fl(&b2, &c);
    struct Case {
        const char* what;
        // The lambdas hold the lists and items by reference and run when called in the loop, so
        // the output of each can be captured on its own.
        std::function<QELEM*()> op;
    };
    const Case cases[] = {
        {"put of an element in another list", [&] { return q_fifo_put_fl(&b2, &a); }},
        {"put of an element already in this list", [&] { return q_fifo_put_fl(&b1, &b); }},
        {"insert after an anchor of another list",
         [&] { return _q_insert_after_fl(&b1, &c, &loose); }},
        {"insert before an anchor of another list",
         [&] { return _q_insert_before_fl(&b2, &a, &loose); }},
        {"insert before an anchor in no list",
         [&] { return _q_insert_before_fl(&b1, &loose, &loose); }},
        {"delete of an element of another list", [&] { return q_fifo_del_fl(&b2, &a); }},
        {"delete of a loose element", [&] { return q_fifo_del_fl(&b1, &loose); }},
    };
    for (const Case& k : cases) {
        // Starts as a non-null marker that is never dereferenced, so the null checked below must
        // have come from the call.
        QELEM* r = reinterpret_cast<QELEM*>(1);
        std::string out = Captured([&] { r = k.op(); });
        EXPECT_EQ(r, nullptr) << k.what;
        // rfind with position 0 can match only at the start, so the refusal must be the first
        // thing printed.
        EXPECT_EQ(out.rfind("QBASE Check at(e=0x", 0), 0u) << k.what << ": " << out;
        // The lists are not rebuilt between cases, so each case relies on the one before having
        // changed nothing.
        EXPECT_EQ(values(b1), (std::vector<int>{1, 2})) << k.what;
        EXPECT_EQ(values(b2), (std::vector<int>{3})) << k.what;
        EXPECT_EQ(b1.size, 2u);
        EXPECT_EQ(b2.size, 1u);
        EXPECT_EQ(loose.base, nullptr) << k.what;
        EXPECT_EQ(a.base, &b1);
    }
    // The delete refusal names the element, its list and the list asked.
    char want[128];
    // The address printed for e is that of the QELEM part, hence the cast before the conversion to
    // a number. Here a is in b1 while the call asks b2, so e->base and b must differ in the text.
    snprintf(want, sizeof(want), "QBASE Check at(e=0x%lx e->base=0x%lx b=0x%lx)\n",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(static_cast<QELEM*>(&a))),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&b1)),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&b2)));
    EXPECT_EQ(Captured([&] { q_fifo_del_fl(&b2, &a); }), want);
}

// A record whose list element is not its first part.
struct Header {
    // The known values sit in front of the list element. Links written at the record's address
    // instead of the element's would overwrite them, which the tag and weight checks would show.
    int tag = 0x55;
    double weight = 1.5;
};
struct Context : Header, QueueElem {
    explicit Context(int v) : id(v) {
        prev = next = nullptr;
        key = 0;
        base = nullptr;
    }
    int id;
};

TEST(MwQueueT, ElementPartAnywhereInTheRecord) {
    // An empty base could take no space, which would leave the element at offset 0 and the test
    // without its point.
    static_assert(sizeof(Header) > 0, "");
    MwQueue<Context> q;
    EXPECT_EQ(q.fifo_get(), nullptr);
    EXPECT_EQ(q.first(), nullptr);
    Context a(1), b(2), c(3);
    // Both sides go through void* because comparing a QELEM* with a Context* would convert the
    // latter and find them equal at any offset.
    ASSERT_NE(static_cast<void*>(static_cast<QELEM*>(&a)), static_cast<void*>(&a));
    EXPECT_EQ(q.fifo_put(&a), &a);
    EXPECT_EQ(q.fifo_put(&b), &b);
    EXPECT_EQ(q.fifo_put(&c), &c);
    EXPECT_EQ(q.size, 3u);
    std::vector<int> ids;
    for (Context* e = q.first(); e; e = MwQueue<Context>::next_of(e))
        ids.push_back(e->id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    // head points at the element part; the static_cast moves back to the start of the record,
    // where tag lies.
    EXPECT_EQ(static_cast<Context*>(q.head)->tag, 0x55);
    EXPECT_EQ(q.remove(&b), &b);
    EXPECT_EQ(q.fifo_del(&b), nullptr);  // no longer in the list (prints the refusal)
    EXPECT_EQ(q.fifo_get(), &a);
    // b left from the middle, so c, with id 3, follows a.
    EXPECT_EQ(q.fifo_get()->id, 3);
    EXPECT_EQ(q.fifo_get(), nullptr);
    EXPECT_EQ(a.tag, 0x55);
    EXPECT_EQ(a.weight, 1.5);
}

}  // namespace
