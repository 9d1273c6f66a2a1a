#pragma once
// The fixture both serialization fuzz tests run in: the transfer test classes
// registered, and the console closed while the thousands of refusal,
// corrupted-data and mismatch messages that damaged data must produce go by.
// The console's state is put back afterwards, and the tags and layers that
// damaged data may have added are reset.

#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Serialize/TransferTestClasses.h"

#include <gtest/gtest.h>

class SerializeFuzzTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializeTransferTestClasses();
        m_WasOpen = IsConsoleOpen();
        SetConsoleOpen(false);
    }
    void TearDown() override
    {
        SetConsoleOpen(m_WasOpen);
        ResetTagsAndLayers();
    }

private:
    bool m_WasOpen = false;
};
