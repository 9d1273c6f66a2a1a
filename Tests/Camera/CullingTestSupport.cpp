// The culling tests' renderer class, shared with the whole-engine tests.
#include "Tests/Camera/CullingTestSupport.h"

namespace camera_tests
{
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(TestRenderer, nullptr, &TestRenderer::PostInitializeClass, nullptr)

void TestRenderer::PostInitializeClass()
{
    RegisterMessageHandler<TestRenderer, &TestRenderer::WillRenderObject>(kOnWillRenderObject);
}

void DeclareCullingTestClasses()
{
    TestRenderer::DeclareClass();
}
} // namespace camera_tests
