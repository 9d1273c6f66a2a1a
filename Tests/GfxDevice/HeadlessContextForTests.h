#pragma once
// Makes a headless OpenGL ES context for a test: skips the test when this
// machine has no surfaceless display, fails it when one exists but the context
// could not be made. Use in a test body or SetUp (it returns from there).
#include "PlatformDependent/Linux/GlesContext.h"

#include <gtest/gtest.h>

#include <string>

#define VELTO_CREATE_TEST_CONTEXT(target, settings)                                                                    \
    do                                                                                                                 \
    {                                                                                                                  \
        std::string contextError_;                                                                                     \
        (target) = HeadlessGlesContext::Create((settings), &contextError_);                                            \
        if (!(target))                                                                                                 \
        {                                                                                                              \
            std::string skipReason_;                                                                                   \
            if (!IsHeadlessGlesAvailable(&skipReason_))                                                                \
                GTEST_SKIP() << "no headless OpenGL ES here: " << skipReason_;                                         \
            FAIL() << "a surfaceless display exists but the context failed: " << contextError_;                        \
        }                                                                                                              \
    } while (0)
