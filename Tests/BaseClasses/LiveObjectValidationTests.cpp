// With the validation switch on, the main thread checks each pending
// registration it folds into the main table: an identifier is live in one
// table only. Built only with VELTO_VALIDATE.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr const char* kInvariant = "Validation failed: live-object tables hold an identifier once";

Object* CreateLight(int32_t instanceID, int32_t mode)
{
    return Object::CreateByClassID(CLASS_Light, instanceID, nullptr, mode);
}
} // namespace

TEST(LiveObjectValidationDeathTest, AnIdentifierPendingAndLiveInTheMainTableAborts)
{
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    InitializeEngineClassesForTests(&RegisterCoreClasses);
    EXPECT_DEATH(
        {
            Object* live = CreateLight(0, kCreateObjectDefault);
            // Read for the same identifier, as a loading thread would, and
            // registered past the test that the identifier is free.
            Object* second = CreateLight(live->GetInstanceID(), kCreateObjectFromLoadingThread);
            live_object_detail::AddPendingRegistrationForTesting(live->GetInstanceID(), second);
            Object::LookupInstanceID(live->GetInstanceID());
        },
        kInvariant);
}

// The legal neighbour: another thread destroys an object of the main table and
// registers a new one under its identifier before the main thread folds either
// in. The removal goes first, so the identifier is held once.
TEST(LiveObjectValidation, AnIdentifierFreedAndTakenAgainOffTheMainThreadMergesOnce)
{
    InitializeEngineClassesForTests(&RegisterCoreClasses);
    Object* first = CreateLight(0, kCreateObjectDefault);
    const int32_t instanceID = first->GetInstanceID();
    Object* second = nullptr;
    std::thread loading([&] {
        Object::DeleteLocked(first);
        second = CreateLight(instanceID, kCreateObjectFromLoadingThread);
        Object::RegisterInstanceIDLocked(second);
    });
    loading.join();

    EXPECT_EQ(Object::LookupInstanceID(instanceID), second);
    Object::Destroy(second);
    EXPECT_EQ(Object::LookupInstanceID(instanceID), nullptr);
}
