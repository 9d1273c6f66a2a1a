// The run-time identifier counter, from a fresh process: nothing else may
// create objects here before it runs.
#include "Runtime/BaseClasses/BaseObject.h"

#include <gtest/gtest.h>

namespace
{
class CountedObject : public Object
{
public:
    CountedObject() : Object(nullptr, kCreateObjectDefault) {}
};

int32_t NextRunTimeID(std::vector<Object*>& created)
{
    created.push_back(Object::AssignNewInstanceID(new CountedObject));
    return created.back()->GetInstanceID();
}
} // namespace

TEST(InstanceIDCounter, CountsDownFromMinusTenAndMovesOnceTheManagersAreLoaded)
{
    std::vector<Object*> created;
    EXPECT_EQ(NextRunTimeID(created), -12);
    EXPECT_EQ(NextRunTimeID(created), -14);

    Object::ResetInstanceIDCounter();
    EXPECT_EQ(NextRunTimeID(created), -10002);
    EXPECT_EQ(NextRunTimeID(created), -10004);

    Object::ResetInstanceIDCounter(); // already below -10000: left alone
    EXPECT_EQ(NextRunTimeID(created), -10006);

    for (Object* object : created)
    {
        const int32_t instanceID = object->GetInstanceID();
        EXPECT_EQ(Object::LookupInstanceID(instanceID), object);
        Object::DeleteLocked(object);
        EXPECT_EQ(Object::LookupInstanceID(instanceID), nullptr);
    }
}
