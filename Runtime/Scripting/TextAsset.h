#pragma once
// A piece of text stored in the project (VeltoEngine.TextAsset to scripts);
// also the base of script assets and of shaders, which keep their source in it.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <string>

class TextAsset : public NamedObject
{
    VELTO_DECLARE_CLASS(TextAsset, NamedObject)
    VELTO_DECLARE_TRANSFER(TextAsset)
public:
    TextAsset(BaseAllocator* allocator, int32_t mode);

    // Stores the text; unless keep is set, text that is not valid UTF-8 (which
    // scripts could not read as a string) keeps only its bytes up to 126.
    // Always true.
    virtual bool SetScriptKeepingPrintable(const std::string& text, bool keep);
    virtual void SetScript(const std::string& text);
    // Empty; script assets answer with their class name.
    virtual std::string GetScriptClassName() const;

    // Stores the text unchanged (shader sources).
    void SetScriptText(const std::string& text) { m_Script = text; }
    const std::string& GetScript() const { return m_Script; }
    const std::string& GetPathName() const { return m_PathName; }
    void SetPathName(const std::string& path) { m_PathName = path; }

protected:
    std::string m_Script;
    std::string m_PathName;
};
