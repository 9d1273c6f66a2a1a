#include "Tests/Managed/ManagedTestRunner.h"

#include "Classes/ShellServices.h"
#include "PlatformDependent/Linux/GameCenterBridge/GameCenterBridge.h"
#include "PlatformDependent/Linux/PreferencesStore.h"
#include "PlatformDependent/iPhonePlayer/DeviceServices.h"
#include "PlatformDependent/iPhonePlayer/NativeMessageQueue.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInputImpl.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Export/RandomBindings.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/Clock.h"

#include <mono/metadata/blob.h>
#include <mono/metadata/tokentype.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>

namespace
{
ManagedTestRunner* gRunner = nullptr;

void ClearManagedLogCallback()
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoImage* engine = manager ? manager->GetEngineImage() : nullptr;
    MonoClass* application = engine ? mono_class_from_name(engine, "VeltoEngine", "Application") : nullptr;
    MonoClassField* field = application ? mono_class_get_field_from_name(application, "s_LogCallback") : nullptr;
    MonoVTable* vtable = field ? mono_class_vtable(GetMonoRootDomain(), application) : nullptr;
    if (vtable)
        mono_field_static_set_value(vtable, field, nullptr);
}

// A static field of an engine class, set by name; nothing when the class or
// field is missing.
void SetEngineStaticField(const char* className, const char* fieldName, void* value)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoImage* engine = manager ? manager->GetEngineImage() : nullptr;
    MonoClass* klass = engine ? mono_class_from_name(engine, "VeltoEngine", className) : nullptr;
    MonoClassField* field = klass ? mono_class_get_field_from_name(klass, fieldName) : nullptr;
    MonoVTable* vtable = field ? mono_class_vtable(GetMonoRootDomain(), klass) : nullptr;
    if (vtable)
        mono_field_static_set_value(vtable, field, value);
}

// The GUI's process-wide state: no hot or keyboard control, no tooltips, no
// text field holding the keyboard, no focused window; the manager's queue
// dispatched away, no script holding keyboard focus or passing it on.
void ResetGUIState()
{
    int32_t zero = 0;
    int32_t none = -1;
    SetEngineStaticField("GUIUtility", "s_HotControl", &zero);
    SetEngineStaticField("GUIUtility", "s_KeyboardControl", &zero);
    MonoString* empty = mono_string_new(GetMonoRootDomain(), "");
    SetEngineStaticField("GUI", "s_ScriptTooltip", empty);
    SetEngineStaticField("GUI", "s_MouseTooltip", empty);
    SetEngineStaticField("GUI", "s_KeyboardTooltip", empty);
    SetEngineStaticField("GUI", "s_HotTextField", &none);
    SetEngineStaticField("GUI", "s_FocusedWindow", &none);
    if (GUIManager* gui = GetGUIManagerPtr())
    {
        gui->ProcessInputEvents();
        gui->SetKeyboardScriptInstanceID(0);
        gui->SetKeyboardDirection(0);
    }
}

// Takes every message as delivered without delivering it: the queue empties
// and nothing prints.
class DroppingNativeMessageDispatcher : public NativeMessageDispatcher
{
public:
    Result Dispatch(const NativeMessage&) override { return kDelivered; }
};

// The store each test writes its preferences to: a new empty one over a
// removed file, so no test sees another's keys.
std::unique_ptr<PreferencesStore> gTestPreferences;

void StartEmptyPreferences()
{
    const std::string path = GetDefaultPreferencesPath();
    if (path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    auto fresh = std::make_unique<PreferencesStore>(path);
    SetPreferencesStore(fresh.get());
    gTestPreferences = std::move(fresh);
}

// Process-wide state every test starts from, restored after each test in
// this order. Later subsystems add their rows.
void (*const kResetList[])(ManagedTestRunner&) = {
    [](ManagedTestRunner& runner) {
        if (SteppedClockSource* clock = runner.GetShell().GetSteppedClock())
            clock->SetStep(kDefaultClockStep);
    },
    [](ManagedTestRunner&) {
        if (TimeManager* time = GetTimeManager())
            time->SetTimeScale(1.0f);
    },
    // The script's handler goes with the native hook, so the next test's
    // registration starts from nothing.
    [](ManagedTestRunner&) {
        SetScriptLogCallback(nullptr, false);
        ClearManagedLogCallback();
    },
    // Scripts' random draws start again from the clock's calendar, as at
    // start-up: on the runner's stepped clock the same tests draw the same numbers.
    [](ManagedTestRunner&) { SeedScriptRandom(static_cast<uint32_t>(GetCalendarSeconds())); },
    [](ManagedTestRunner&) {
        if (InputManager* input = GetInputManager())
            input->SetShouldQuit(false);
    },
    // Every shader may use its best subshader again.
    [](ManagedTestRunner&) { Shader::SetGlobalMaximumLOD(INT_MAX); },
    // No finger stays down into the next test. A lifted touch shows as ended
    // for one input frame, one that began in the same frame a frame later:
    // those frames pass here, so the next test sees no touch at all, and the
    // GUI's reset below takes the mouse events they queue.
    [](ManagedTestRunner& runner) {
        ShellServices& shell = runner.GetShell();
        const int lifted = shell.LiftTouches();
        if (lifted == 0 && GetTouchCount() == 0)
            return;
        for (int frame = 0; frame < 3; ++frame)
            shell.AdvanceInputFrame();
        if (InputManager* input = GetInputManager())
            input->InputEndFrame();
    },
    // No on-screen keyboard.
    [](ManagedTestRunner&) { ShutdownKeyboard(); },
    // The host machine's model again.
    [](ManagedTestRunner&) { SetDeviceModelOverride(""); },
    [](ManagedTestRunner&) { ResetGUIState(); },
    // The host's own network interfaces again.
    [](ManagedTestRunner&) { ResetLinkTestCalls(); },
    // The game-center bridge as at start: no answers pending, nothing signed
    // in, its configuration read again from the (runner's empty) home, no scores.
    [](ManagedTestRunner&) { ResetGameCenterBridge(nullptr, false); },
    [](ManagedTestRunner&) { StartEmptyPreferences(); },
    // No native message of this test (posted by it or by the bridge before
    // its reset above) reaches the next one.
    [](ManagedTestRunner&) {
        DroppingNativeMessageDispatcher dropping;
        GetNativeMessageQueue().Deliver(dropping);
    },
    // No in-game windows and no renumbering pending.
    [](ManagedTestRunner&) {
        MonoBoolean unchanged = 0;
        SetEngineStaticField("GUI", "s_InGameWindowList", nullptr);
        SetEngineStaticField("GUI", "s_LayersChanged", &unchanged);
    },
};

// A managed object held across engine frames: the collector moves objects,
// so it is pinned and read back through its handle.
class PinnedObject
{
public:
    explicit PinnedObject(MonoObject* object) : m_Handle(object ? mono_gchandle_new(object, true) : 0) {}
    ~PinnedObject()
    {
        if (m_Handle)
            mono_gchandle_free(m_Handle);
    }
    PinnedObject(const PinnedObject&) = delete;
    PinnedObject& operator=(const PinnedObject&) = delete;
    MonoObject* Get() const { return m_Handle ? mono_gchandle_get_target(m_Handle) : nullptr; }

private:
    uint32_t m_Handle;
};

const char* LogTypeName(LogType type)
{
    switch (type)
    {
    case kLogTypeError: return "Error";
    case kLogTypeAssert: return "Assert";
    case kLogTypeWarning: return "Warning";
    case kLogTypeLog: return "Log";
    case kLogTypeException: return "Exception";
    }
    return "?";
}

bool FailsATest(LogType type)
{
    return type == kLogTypeError || type == kLogTypeAssert || type == kLogTypeException;
}

std::string FullClassName(MonoClass* klass)
{
    if (MonoClass* outer = mono_class_get_nesting_type(klass))
        return FullClassName(outer) + "." + mono_class_get_name(klass);
    const std::string nameSpace = mono_class_get_namespace(klass);
    return nameSpace.empty() ? mono_class_get_name(klass) : nameSpace + "." + mono_class_get_name(klass);
}

// A generic class, or one nested in a generic class (which shares its type
// parameters): the compiler gives a generic class's name its arity.
bool IsGenericDefinition(MonoClass* klass)
{
    for (; klass; klass = mono_class_get_nesting_type(klass))
    {
        if (std::string(mono_class_get_name(klass)).find('`') != std::string::npos)
            return true;
    }
    return false;
}

bool HasAttribute(MonoCustomAttrInfo* attributes, MonoClass* attribute)
{
    if (!attributes)
        return false;
    const bool has = mono_custom_attrs_has_attr(attributes, attribute);
    mono_custom_attrs_free(attributes);
    return has;
}

// A failure names the test's own line, not the support assembly's check.
std::string WithoutSupportFrames(const std::string& stackTrace)
{
    std::istringstream lines(stackTrace);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.compare(0, sizeof(kSupportNamespace) - 1, kSupportNamespace) != 0)
            kept += line + "\n";
    }
    return kept;
}

class ManagedTestCase final : public testing::Test
{
public:
    ManagedTestCase(ManagedTestRunner& runner, ManagedTestMethod test) : m_Runner(runner), m_Test(std::move(test)) {}
    void TestBody() override { m_Runner.Run(m_Test); }

private:
    ManagedTestRunner& m_Runner;
    ManagedTestMethod m_Test;
};
} // namespace

ManagedTestRunner* GetManagedTestRunner()
{
    return gRunner;
}

ManagedTestRunner::ManagedTestRunner(ShellServices& shell) : m_Shell(shell)
{
    gRunner = this;
    SetLogObserver(&ManagedTestRunner::ObserveLog);
}

ManagedTestRunner::~ManagedTestRunner()
{
    SetLogObserver(nullptr);
    gRunner = nullptr;
}

std::vector<ManagedTestMethod> ManagedTestRunner::FindTests()
{
    m_Enumerator = mono_class_from_name(mono_get_corlib(), "System.Collections", "IEnumerator");
    m_MoveNext = mono_class_get_method_from_name(m_Enumerator, "MoveNext", 0);
    m_GetCurrent = mono_class_get_method_from_name(m_Enumerator, "get_Current", 0);
    std::vector<ManagedTestMethod> tests;
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* testAttribute = manager ? manager->FindClass(kSupportNamespace, "TestAttribute") : nullptr;
    MonoImage* engine = manager ? manager->GetEngineImage() : nullptr;
    MonoClass* engineObject = engine ? mono_class_from_name(engine, "VeltoEngine", "Object") : nullptr;
    if (!testAttribute)
        return tests;
    const int assemblies = static_cast<int>(manager->GetAssemblyNames().size());
    for (int index = MonoManager::kFirstGameAssembly; index < assemblies; ++index)
    {
        MonoImage* image = manager->GetScriptImage(index);
        if (!image)
            continue;
        // Row 1 of the type table is the module's own pseudo-class.
        const int rows = mono_image_get_table_rows(image, MONO_TABLE_TYPEDEF);
        for (int row = 2; row <= rows; ++row)
        {
            MonoClass* klass = mono_class_get(image, MONO_TOKEN_TYPE_DEF | static_cast<uint32_t>(row));
            if (!klass)
                continue;
            void* iterator = nullptr;
            while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
            {
                if (!HasAttribute(mono_custom_attrs_from_method(method), testAttribute))
                    continue;
                ManagedTestMethod test;
                test.klass = klass;
                test.method = method;
                test.suite = FullClassName(klass);
                test.name = mono_method_get_name(method);
                const uint32_t flags = mono_method_get_flags(method, nullptr);
                test.isStatic = (flags & MONO_METHOD_ATTR_STATIC) != 0;
                MonoMethodSignature* signature = mono_method_signature(method);
                MonoType* returnType = mono_signature_get_return_type(signature);
                test.returnsEnumerator = mono_type_get_type(returnType) != MONO_TYPE_VOID &&
                                         mono_class_from_mono_type(returnType) == m_Enumerator;
                if ((flags & MONO_METHOD_ATTR_ACCESS_MASK) != MONO_METHOD_ATTR_PUBLIC)
                    test.problem = "a test method must be public";
                else if (mono_signature_get_param_count(signature) != 0)
                    test.problem = "a test method takes no parameters";
                else if (mono_type_get_type(returnType) != MONO_TYPE_VOID && !test.returnsEnumerator)
                    test.problem = "a test method returns void or System.Collections.IEnumerator";
                else if (IsGenericDefinition(klass))
                    test.problem = "a test class cannot be generic: nothing gives its type parameters";
                else if (!test.isStatic && (mono_class_get_flags(klass) & MONO_TYPE_ATTR_ABSTRACT))
                    test.problem = "the class of an instance test cannot be abstract";
                else if (!test.isStatic && engineObject && mono_class_is_subclass_of(klass, engineObject, false))
                    test.problem = "the class of an instance test is made with new, so it cannot be an engine "
                                   "object (VeltoEngine.Object)";
                tests.push_back(std::move(test));
            }
        }
    }
    return tests;
}

void RegisterManagedTests(ManagedTestRunner& runner, const std::vector<ManagedTestMethod>& tests)
{
    for (const ManagedTestMethod& test : tests)
        testing::RegisterTest(test.suite.c_str(), test.name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [&runner, test]() -> testing::Test* { return new ManagedTestCase(runner, test); });
}

void ManagedTestRunner::Run(const ManagedTestMethod& test)
{
    std::vector<int32_t> before;
    Object::FindAllDerivedObjects(CLASS_Object, &before, true);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.clear();
        m_Expected.clear();
        m_Capturing = true;
    }
    if (!test.problem.empty())
        ADD_FAILURE() << test.problem;
    else
        RunMethod(test);
    CheckLogEntries();
    DestroyObjectsMadeSince(before);
    for (auto reset : kResetList)
        reset(*this);
}

void ManagedTestRunner::RunMethod(const ManagedTestMethod& test)
{
    MonoObject* exception = nullptr;
    // A new instance of the class for each test, as the test's own fixture.
    PinnedObject instance(test.isStatic ? nullptr : mono_object_new(GetMonoRootDomain(), test.klass));
    InvokeDefaultConstructor(instance.Get(), &exception);
    if (exception)
        return ReportException(exception);
    MonoObject* result = mono_runtime_invoke(test.method, instance.Get(), nullptr, &exception);
    if (exception)
        return ReportException(exception);
    if (test.returnsEnumerator)
        StepEnumerator(result);
}

void ManagedTestRunner::StepEnumerator(MonoObject* returned)
{
    if (!returned)
    {
        ADD_FAILURE() << "the test returned a null enumerator";
        return;
    }
    PinnedObject enumerator(returned);
    MonoMethod* moveNext = mono_object_get_virtual_method(returned, m_MoveNext);
    MonoMethod* getCurrent = mono_object_get_virtual_method(returned, m_GetCurrent);
    for (;;)
    {
        MonoObject* exception = nullptr;
        MonoObject* more = mono_runtime_invoke(moveNext, enumerator.Get(), nullptr, &exception);
        if (exception)
            return ReportException(exception);
        if (!*static_cast<MonoBoolean*>(mono_object_unbox(more)))
            return;
        MonoObject* current = mono_runtime_invoke(getCurrent, enumerator.Get(), nullptr, &exception);
        if (exception)
            return ReportException(exception);
        int32_t frames = 1;
        if (current)
        {
            if (mono_object_get_class(current) != mono_get_int32_class())
            {
                ADD_FAILURE() << "the test yielded a " << FullClassName(mono_object_get_class(current))
                              << ": a test yields null (one frame) or a number of frames";
                return;
            }
            frames = *static_cast<int32_t*>(mono_object_unbox(current));
            if (frames < 0)
            {
                ADD_FAILURE() << "the test yielded " << frames << " frames";
                return;
            }
        }
        for (int32_t i = 0; i < frames; ++i)
        {
            if (!StepFrame())
                return;
        }
    }
}

bool ManagedTestRunner::StepFrame()
{
    // The frame would end the process with status 0 after running the
    // shutdown hooks: a test that quits must not end the run as a success.
    InputManager* input = GetInputManager();
    if (input && input->GetShouldQuit())
    {
        input->SetShouldQuit(false);
        ADD_FAILURE() << "the test asked the player to quit (the quit-requested flag was set before a frame); "
                         "the runner cleared the flag and ended the test";
        return false;
    }
    m_Shell.GetController().RepaintDisplayLink();
    return true;
}

void ManagedTestRunner::ReportException(MonoObject* exception)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Reporting = true;
        m_Reported = CapturedEntry();
    }
    // Prints the message and the processed stack trace on the console too.
    LogManagedException(exception);
    CapturedEntry reported;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Reporting = false;
        reported = m_Reported;
    }
    if (reported.message.empty())
        reported.message = FullClassName(mono_object_get_class(exception));
    std::string file;
    int32_t line = 0;
    ExtractFileAndLine(WithoutSupportFrames(reported.stackTrace).c_str(), line, file);
    if (file.empty())
        ADD_FAILURE() << reported.message;
    else
        ADD_FAILURE_AT(file.c_str(), line) << reported.message;
}

void ManagedTestRunner::DeclareExpectedLog(LogType type, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Expected.push_back({type, text});
}

void ManagedTestRunner::ObserveLog(const LogEntryView& entry)
{
    ManagedTestRunner* runner = gRunner;
    if (!runner)
        return;
    std::lock_guard<std::mutex> lock(runner->m_Mutex);
    if (runner->m_Reporting && CurrentThreadIsMainThread())
    {
        runner->m_Reported = {entry.message, entry.stackTrace, entry.file, entry.line, entry.type};
        return;
    }
    if (runner->m_Capturing)
        runner->m_Entries.push_back(
            {entry.message, entry.stackTrace, entry.file, entry.line, entry.type, entry.mode, entry.contextInstanceID});
}

bool ManagedTestRunner::FindLoggedEntry(const std::string& message, LoggedEntry& found)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto entry = m_Entries.rbegin(); entry != m_Entries.rend(); ++entry)
    {
        if (entry->message == message)
        {
            found = {entry->file, entry->line, entry->mode, entry->contextInstanceID};
            return true;
        }
    }
    return false;
}

void ManagedTestRunner::CheckLogEntries()
{
    std::vector<CapturedEntry> entries;
    std::vector<ExpectedEntry> expected;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Capturing = false;
        entries.swap(m_Entries);
        expected.swap(m_Expected);
    }
    std::vector<bool> taken(entries.size(), false);
    for (const ExpectedEntry& wanted : expected)
    {
        bool found = false;
        for (size_t i = 0; i < entries.size() && !found; ++i)
        {
            if (!taken[i] && entries[i].type == wanted.type && entries[i].message == wanted.text)
                taken[i] = found = true;
        }
        if (!found)
            ADD_FAILURE() << "a declared " << LogTypeName(wanted.type) << " log entry never came: \"" << wanted.text
                          << "\"";
    }
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (taken[i] || !FailsATest(entries[i].type))
            continue;
        std::ostringstream message;
        message << "an undeclared " << LogTypeName(entries[i].type) << " log entry: \"" << entries[i].message << "\"";
        // An exception's entry names the top frame, which for a failed check
        // is the support assembly's: its trace gives the script's own line.
        std::string file = entries[i].file;
        int32_t line = entries[i].line;
        if (!entries[i].stackTrace.empty())
        {
            std::string traced;
            int32_t tracedLine = 0;
            ExtractFileAndLine(WithoutSupportFrames(entries[i].stackTrace).c_str(), tracedLine, traced);
            if (!traced.empty())
            {
                file = traced;
                line = tracedLine;
            }
        }
        if (file.empty())
            ADD_FAILURE() << message.str();
        else
            ADD_FAILURE_AT(file.c_str(), line) << message.str();
    }
}

void ManagedTestRunner::DestroyObjectsMadeSince(const std::vector<int32_t>& before)
{
    // The GUI's text layout cache owns hidden meshes it made during the test:
    // it lets them go itself, before they are destroyed under it.
    TextMeshGenerator2::Flush();
    std::vector<int32_t> now;
    Object::FindAllDerivedObjects(CLASS_Object, &now, true);
    std::vector<int32_t> made;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(made));
    // Objects read from files meanwhile stay: they belong to the data, not to
    // the test; so do the managers of a level the test loaded, which stand
    // in for the runner's own until the next load (without the level's scene
    // manager no renderer made later would ever be culled, nor seen). Game
    // objects go first, each with its components and children (and with them
    // their invokes and coroutines), then whatever is left.
    for (bool gameObjects : {true, false})
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
        {
            Object* object = Object::LookupInstanceID(*it);
            if (object && !object->IsPersistent() && !Object::IsDerivedFrom(object, CLASS_LevelGameManager) &&
                Object::IsDerivedFrom(object, CLASS_GameObject) == gameObjects)
                DestroyObjectChecked(object, true);
        }
    }
}
