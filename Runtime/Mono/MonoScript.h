#pragma once
// A script asset: names a script class (assembly, namespace, class name) and
// its execution order. When loaded it finds its managed class and builds the
// script method table that every script component bound to it borrows.

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/ScriptMethodTable.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <string>

// The networking layer's remote-call registration: while a script's method
// table is built, called with the name of every method of the class that
// carries the RPC attribute. Null, the default, registers nothing. May be
// called on the loading thread.
typedef void (*ScriptRPCRegistrationHook)(const char* methodName);
void SetScriptRPCRegistrationHook(ScriptRPCRegistrationHook hook);
ScriptRPCRegistrationHook GetScriptRPCRegistrationHook();

class MonoScript : public TextAsset
{
    VELTO_DECLARE_CLASS(MonoScript, TextAsset)
    VELTO_DECLARE_TRANSFER(MonoScript)
public:
    // What the class is good for; -1 until the table is built.
    enum ScriptKind : int32_t
    {
        kScriptKindUnset = -1,
        kBehaviourScript = 0,
        kScriptableObjectScript = 1,
        kInvalidScriptClass = 2,
        kEditorScriptableObjectScript = 3,
        kScriptClassNotFound = 4,
        kAbstractScriptClass = 5,
    };

    MonoScript(BaseAllocator* allocator, int32_t mode);
    // Releases the instances of the script components still bound to it.
    ~MonoScript() override;

    // Rebuilds the table, unless the loading thread already did (mode 3).
    void AfterLoad(int32_t mode) override;
    void AfterLoadThreaded() override;
    std::string GetScriptClassName() const override { return m_ClassName; }

    void InitFromClass(const std::string& className, const std::string& nameSpace, const std::string& assemblyName,
                       uint32_t propertiesHash, bool isEditorScript);
    // Finds the class by assembly, namespace and name, and builds the table.
    void Rebuild();
    void BuildMethodTable(MonoClass* klass);

    // The method of that name from the name map; null while there is no class.
    MonoMethod* FindMethod(const char* name) const;

    MonoClass* GetClass() const { return m_Class; }
    int32_t GetScriptKind() const { return m_ScriptKind; }
    ScriptMethodTable& GetMethodTable() { return m_Methods; }
    const ScriptMethodTable& GetMethodTable() const { return m_Methods; }

    int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }
    uint32_t GetPropertiesHash() const { return m_PropertiesHash; }
    // Scripts stay loaded once reached; what they reference is not reached through them.
    bool SkipInReferenceMarking() const override { return true; }
    const std::string& GetClassName() const { return m_ClassName; }
    const std::string& GetNameSpace() const { return m_Namespace; }
    const std::string& GetAssemblyName() const { return m_AssemblyName; }
    bool IsEditorScript() const { return m_IsEditorScript; }
    // Namespace, a dot and the class name; the class name alone without a namespace.
    std::string GetScriptFullClassName() const;

    // Signature checks of methods the engine calls with arguments; each logs
    // its own error and answers whether the method is usable.
    bool CheckOneParameter(MonoMethod* method, MonoClass* required, const char* requiredName);
    bool CheckTwoParameters(MonoMethod* method, MonoClass* a, const char* aName, MonoClass* b, const char* bName);

private:
    void LogScriptError(const std::string& message);
    MonoMethod* CheckedFixedEntry(int32_t index, const char* name, MonoClass* enumerator);
    MonoMethod* CheckedMessageEntry(int32_t messageID, MonoMethod* method);

    int32_t m_ExecutionOrder = 0;
    uint32_t m_PropertiesHash = 0;
    std::string m_ClassName;
    std::string m_Namespace;
    std::string m_AssemblyName;
    bool m_IsEditorScript = false;

    MonoClass* m_Class = nullptr;
    int32_t m_ScriptKind = kScriptKindUnset;
    ScriptMethodTable m_Methods;
};

// A new run-time script asset for a class that no loaded script names, with its table built.
MonoScript* CreateScriptForClass(MonoClass* klass);

// The script manager's script set as a lookup cache. Each find walks the set
// in ascending instance-identifier order (run-time scripts first), drops every
// reference that no longer resolves, and returns the first match or null.
namespace ScriptLookupCache
{
void Add(MonoScript* script);
MonoScript* FindByClassName(const std::string& className);
MonoScript* FindByClass(MonoClass* klass);
MonoScript* FindByAssemblyNamespaceClass(const std::string& assemblyName, const std::string& nameSpace,
                                         const std::string& className);
} // namespace ScriptLookupCache
