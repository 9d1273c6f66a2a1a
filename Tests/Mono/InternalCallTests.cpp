// The internal-call table against the engine assembly it describes, the
// bodies the generator writes for rows without one, and the release queue
// that finalizers post native records to.

#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tools/InternalCallGenerator/InternalCallTable.h"

#include <mono/metadata/tokentype.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Generated from Tests/Mono/InternalCallsForTests.txt.
void RegisterInternalCallsForTests();

extern "C" int GeneratedBodyProbe_Add(int a, int b)
{
    return a + b;
}

namespace
{
const char* const kEngineTable = VELTO_INTERNAL_CALL_TABLE;
constexpr size_t kEngineCallCount = 456;

InternalCallTable ReadEngineTable(std::vector<std::string>& errors)
{
    std::ifstream in(kEngineTable);
    if (!in)
        errors.push_back(std::string(kEngineTable) + " cannot be read");
    return ReadInternalCallTable(in, errors);
}

struct InternalCallMethod
{
    std::string name;
    bool returnsVoid = false;
};

// "Namespace.Class::method" as the runtime looks an internal call up; a
// nested class is written "Outer/Inner".
std::string RegisteredNameOf(MonoClass* klass, MonoMethod* method)
{
    std::string className = mono_class_get_name(klass);
    MonoClass* outer = klass;
    while (MonoClass* nesting = mono_class_get_nesting_type(outer))
    {
        className = std::string(mono_class_get_name(nesting)) + "/" + className;
        outer = nesting;
    }
    const std::string nameSpace = mono_class_get_namespace(outer);
    return (nameSpace.empty() ? "" : nameSpace + ".") + className + "::" + mono_method_get_name(method);
}

// Every method of the image's types that carries the internal-call
// implementation flag; types that do not load are reported in problems.
std::vector<InternalCallMethod> InternalCallMethodsOf(MonoImage* image, std::vector<std::string>& problems)
{
    std::vector<InternalCallMethod> methods;
    const int types = mono_table_info_get_rows(mono_image_get_table_info(image, MONO_TABLE_TYPEDEF));
    for (int row = 1; row <= types; ++row)
    {
        MonoClass* klass = mono_class_get(image, MONO_TOKEN_TYPE_DEF | static_cast<uint32_t>(row));
        if (!klass)
        {
            problems.push_back("type definition " + std::to_string(row) + " does not load");
            continue;
        }
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
        {
            uint32_t implementationFlags = 0;
            mono_method_get_flags(method, &implementationFlags);
            if (!(implementationFlags & MONO_METHOD_IMPL_ATTR_INTERNAL_CALL))
                continue;
            MonoMethodSignature* signature = mono_method_signature(method);
            const bool returnsVoid =
                signature && mono_type_get_type(mono_signature_get_return_type(signature)) == MONO_TYPE_VOID;
            methods.push_back({RegisteredNameOf(klass, method), returnsVoid});
        }
    }
    return methods;
}

std::string JoinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

MonoImage* OpenAssembly(const std::string& fileName)
{
    MonoAssembly* assembly =
        mono_domain_assembly_open(GetMonoRootDomain(), (TestManagedFolder() + "/" + fileName).c_str());
    return assembly ? mono_assembly_get_image(assembly) : nullptr;
}

// What the finalizer test's handles did: posted on which thread, released on which.
struct HandleRecord
{
    int id = 0;
    std::thread::id releasedOn;
    bool runtimeGone = false;
};
std::mutex gHandleMutex;
std::vector<std::thread::id> gPostingThreads;
std::vector<int> gPostedIds;
std::vector<HandleRecord> gReleased;

void ReleaseHandleRecord(void* record)
{
    HandleRecord* handle = static_cast<HandleRecord*>(record);
    handle->releasedOn = std::this_thread::get_id();
    handle->runtimeGone = GetMonoRootDomain() == nullptr;
    std::lock_guard<std::mutex> lock(gHandleMutex);
    gReleased.push_back(*handle);
    delete handle;
}

// Posts first, so a record seen here is already in the queue.
void FinalizedHandle_PostRelease(int id)
{
    GetHandleReleaseQueue().Post(&ReleaseHandleRecord, new HandleRecord{id, {}, false});
    std::lock_guard<std::mutex> lock(gHandleMutex);
    gPostingThreads.push_back(std::this_thread::get_id());
    gPostedIds.push_back(id);
}

class InternalCallTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartMonoRuntimeForTests();
        static const bool registered = [] {
            RegisterInternalCallsForTests();
            mono_add_internal_call("FinalizedHandle::PostRelease",
                                   reinterpret_cast<const void*>(&FinalizedHandle_PostRelease));
            return true;
        }();
        (void)registered;
        scripts = OpenAssembly("VeltoTestScripts.dll");
        ASSERT_NE(scripts, nullptr);
    }

    MonoObject* CallStatic(const char* klass, const char* method, std::vector<void*> arguments = {})
    {
        MonoClass* c = mono_class_from_name(scripts, "", klass);
        MonoMethod* m = c ? mono_class_get_method_from_name(c, method, static_cast<int>(arguments.size())) : nullptr;
        EXPECT_NE(m, nullptr) << klass << "." << method;
        return m ? CallStaticMonoMethod(m, arguments.empty() ? nullptr : arguments.data()) : nullptr;
    }
    std::string StringResult(MonoObject* result)
    {
        return result ? ScriptingStringToStdString(reinterpret_cast<MonoString*>(result)) : "(null)";
    }

    MonoImage* scripts = nullptr;
};
} // namespace

// The table on its own: the engine API's 455 calls, each once, and every
// check the build runs on it passes.
TEST(InternalCallTable, HoldsEveryCallOfTheEngineApiOnce)
{
    std::vector<std::string> errors;
    const InternalCallTable table = ReadEngineTable(errors);
    CheckInternalCallTable(table, errors);
    EXPECT_TRUE(errors.empty()) << JoinedLines(errors);
    EXPECT_EQ(table.rows.size(), kEngineCallCount);
    std::set<std::string> names;
    for (const InternalCallRow& row : table.rows)
        names.insert(row.name);
    EXPECT_EQ(names.size(), kEngineCallCount);
}

// The table check: the internal-call methods VeltoEngine.dll declares and the
// table's rows are the same names, each once; a release call whose generated
// body does nothing returns void.
TEST_F(InternalCallTest, TheEngineAssemblysExternsAreExactlyTheTablesRows)
{
    std::vector<std::string> errors;
    const InternalCallTable table = ReadEngineTable(errors);
    ASSERT_TRUE(errors.empty()) << JoinedLines(errors);
    MonoImage* engine = OpenAssembly("VeltoEngine.dll");
    ASSERT_NE(engine, nullptr);

    std::vector<std::string> problems;
    const std::vector<InternalCallMethod> methods = InternalCallMethodsOf(engine, problems);
    std::map<std::string, const InternalCallMethod*> externs;
    for (const InternalCallMethod& method : methods)
    {
        if (!externs.emplace(method.name, &method).second)
            problems.push_back("declared more than once: " + method.name);
    }

    std::set<std::string> rows;
    for (const InternalCallRow& row : table.rows)
    {
        rows.insert(row.name);
        const auto declared = externs.find(row.name);
        if (declared == externs.end())
        {
            problems.push_back("row without an extern: " + row.name + " (line " + std::to_string(row.line) + ")");
            continue;
        }
        if (row.bodyKind == InternalCallRow::kDoNothing && !declared->second->returnsVoid)
            problems.push_back("generated to do nothing but returns a value: " + row.name);
    }
    for (const auto& [name, method] : externs)
    {
        if (!rows.count(name))
            problems.push_back("extern without a row: " + name);
    }

    EXPECT_EQ(externs.size(), kEngineCallCount);
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:" << JoinedLines(problems);
}

// Bodies the generator writes, reached from managed code like any call.
TEST_F(InternalCallTest, GeneratedRegistrationBindsBodiesAndMissingBodiesRaiseNamingTheCall)
{
    int a = 40, b = 2;
    MonoObject* sum = CallStatic("GeneratedBodyCalls", "Add", {&a, &b});
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(*static_cast<int*>(mono_object_unbox(sum)), 42);

    EXPECT_EQ(StringResult(CallStatic("GeneratedBodyCalls", "Missing")),
              "System.NotImplementedException: VeltoEngine.GeneratedBodyProbe::Missing has no native implementation "
              "yet");
    // A value type wider than 16 bytes comes back through a hidden result
    // pointer: the raise leaves the caller's result and argument untouched.
    EXPECT_EQ(StringResult(CallStatic("GeneratedBodyCalls", "MissingMatrix")),
              "System.NotImplementedException: VeltoEngine.GeneratedBodyProbe::INTERNAL_CALL_MissingMatrix has no "
              "native implementation yet | 42 43 | 1 2 3");
    EXPECT_EQ(StringResult(CallStatic("GeneratedBodyCalls", "Release")), "returned");
}

// A finalizer posts its record from the runtime's finalizer thread and frees
// nothing; the start of the next frame releases it on the main thread.
TEST_F(InternalCallTest, AFinalizerOnlyPostsItsRecordAndTheFrameReleasesItOnTheMainThread)
{
    InstallScriptingFrameHooks();
    int count = 20;
    CallStatic("FinalizedHandle", "AbandonAndFinalize", {&count});

    // The stack is scanned conservatively, so a handle may outlive this
    // collection and be finalized by a later one at any moment: the checks
    // below hold whatever such a late finalizer posts meanwhile.
    std::vector<int> posted;
    {
        std::lock_guard<std::mutex> lock(gHandleMutex);
        posted = gPostedIds;
        ASSERT_FALSE(posted.empty());
        for (const std::thread::id& thread : gPostingThreads)
            EXPECT_NE(thread, std::this_thread::get_id());
        EXPECT_TRUE(gReleased.empty());
    }
    EXPECT_GE(GetHandleReleaseQueue().GetPendingCount(), posted.size());

    GetFrameHooks<ScriptingFrameHooks>().ReleaseFinalizedRecords();
    std::vector<int> released;
    {
        std::lock_guard<std::mutex> lock(gHandleMutex);
        for (const HandleRecord& record : gReleased)
        {
            released.push_back(record.id);
            EXPECT_EQ(record.releasedOn, std::this_thread::get_id());
            EXPECT_FALSE(record.runtimeGone);
        }
    }
    // In posting order, each once.
    ASSERT_GE(released.size(), posted.size());
    EXPECT_TRUE(std::equal(posted.begin(), posted.end(), released.begin()));
    UninstallScriptingFrameHooks();
}

// Shutdown releases what is still posted, after the runtime is gone. Run in a
// child process: the runtime cannot start again in the process that stops it.
TEST_F(InternalCallTest, CleanupReleasesWhatIsStillPostedAsItsLastStep)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread([] {
                GetHandleReleaseQueue().Post(&ReleaseHandleRecord, new HandleRecord{7, {}, false});
            }).join();
            CleanupMonoRuntime();
            const bool releasedOnceAfterTheRuntime = gReleased.size() == 1 && gReleased[0].id == 7 &&
                                                     gReleased[0].releasedOn == std::this_thread::get_id() &&
                                                     gReleased[0].runtimeGone;
            std::_Exit(releasedOnceAfterTheRuntime ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Without the engine's registration installed the runtime refuses to start,
// rather than run managed code whose calls are all unbound; that refusal does
// not use up the process's one start. In a child process, which has installed
// nothing.
TEST(InternalCallRegistration, TheRuntimeStartsOnlyOnceTheEngineInstalledIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::internal::CaptureStdout();
            const bool startedWithout = InitializeMonoRuntime({TestManagedFolder()}, TestManagedFolder());
            const std::string output = testing::internal::GetCapturedStdout();
            RegisterEngineModules();
            testing::internal::CaptureStdout();
            const bool startedWith = InitializeMonoRuntime({TestManagedFolder()}, TestManagedFolder());
            testing::internal::GetCapturedStdout();
            const bool refusedThenStarted =
                !startedWithout && output == "InitializeMonoRuntime: no internal-call registration is installed\n" &&
                startedWith;
            std::_Exit(refusedThenStarted ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
