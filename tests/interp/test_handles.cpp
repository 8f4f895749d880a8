/*
 * Checks the handle registry: new records get nonzero, distinct, increasing ids that Handle_Lookup
 * resolves until HandleRecord_Free, after which the id is gone for good. A second test makes 2000
 * records from four threads and checks the ids and Handle_LiveCount.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "interp/handles.h"

namespace {

TEST(HandleRegistry, IdsAreUniqueAndNeverReused) {
    int object = 0;
    HandleRecord* a = HandleRecord_New(4, &object);
    HandleRecord* b = HandleRecord_New(12, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, 0u);
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(Handle_Lookup(a->id), a);
    EXPECT_EQ(Handle_Lookup(b->id)->kind, 12);
    uint32_t oldId = a->id;
    HandleRecord_Free(a);
    EXPECT_EQ(Handle_Lookup(oldId), nullptr);  // a freed record is gone
    HandleRecord* c = HandleRecord_New(4, &object);
    EXPECT_NE(c->id, oldId);  // and its id is never issued again
    EXPECT_GT(c->id, b->id);
    EXPECT_EQ(Handle_Lookup(0), nullptr);
    EXPECT_EQ(Handle_Lookup(0xdeadbeefu), nullptr);
    HandleRecord_Free(b);
    HandleRecord_Free(c);
    // Freeing null must be harmless.
    HandleRecord_Free(nullptr);
}

TEST(HandleRegistry, ConcurrentCreation) {
    // The count is taken first so only this test's records are measured.
    uint32_t before = Handle_LiveCount();
    std::vector<std::vector<HandleRecord*>> made(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&made, t] {
            // Each thread writes only its own vector, so the registry is the only shared state.
            for (int i = 0; i < 500; ++i) made[t].push_back(HandleRecord_New(t, nullptr));
        });
    for (auto& th : threads) th.join();
    std::set<uint32_t> ids;
    for (auto& v : made)
        for (HandleRecord* r : v) {
            ids.insert(r->id);
            EXPECT_EQ(Handle_Lookup(r->id), r);
        }
    // A duplicate id across threads would leave fewer than 2000 set entries.
    EXPECT_EQ(ids.size(), 2000u);
    EXPECT_EQ(Handle_LiveCount(), before + 2000);
    for (auto& v : made)
        for (HandleRecord* r : v) HandleRecord_Free(r);
    EXPECT_EQ(Handle_LiveCount(), before);
}

}  // namespace
