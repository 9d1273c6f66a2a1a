#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdint>
#include <memory>

namespace
{
struct DestroyObject
{
    void operator()(Object* object) const { Object::Destroy(object); }
};
typedef std::unique_ptr<Object, DestroyObject> OwnedObject;

bool IsBuiltClass(int32_t classID)
{
    const EngineClassInfo* info = FindEngineClassInfo(classID);
    return info && info->declareClass != nullptr;
}

bool MakeWriter(bool includePlaceholderClasses, SerializedFileWriter& writer, std::vector<OwnedObject>& objects,
                std::string& error)
{
    for (const BuiltinResourceEntry& entry : GetBuiltinResourceEntries())
    {
        const int32_t classID = Object::ClassIDForName(entry.className);
        if (!Object::FindClassRecord(classID))
        {
            error = FormatString("Built-in resource %s has the unknown class %s", entry.name, entry.className);
            return false;
        }
        if (!includePlaceholderClasses && !IsBuiltClass(classID))
            continue;
        OwnedObject object(Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault));
        if (!object)
        {
            error = FormatString("Built-in resource %s: no object of class %s can be made", entry.name,
                                 entry.className);
            return false;
        }
        object->ResetToDefaults();
        object->SetName(entry.name);
        if (!writer.AddObject(*object, entry.pathID))
        {
            error = FormatString("Built-in resource %s cannot take path identifier %d", entry.name, entry.pathID);
            return false;
        }
        objects.push_back(std::move(object));
    }
    return true;
}
} // namespace

bool BuildBuiltinResourcesFile(bool includePlaceholderClasses, std::vector<uint8_t>& bytes, std::string& error)
{
    SerializedFileWriter writer(BuiltinResourceManager::kResourceFileName);
    std::vector<OwnedObject> objects;
    if (!MakeWriter(includePlaceholderClasses, writer, objects, error))
        return false;
    bytes = writer.WriteToMemory();
    return true;
}

bool WriteBuiltinResourcesFile(const std::string& path, bool includePlaceholderClasses, std::string& error)
{
    SerializedFileWriter writer(BuiltinResourceManager::kResourceFileName);
    std::vector<OwnedObject> objects;
    if (!MakeWriter(includePlaceholderClasses, writer, objects, error))
        return false;
    if (!writer.WriteToFile(path))
    {
        error = "The built-in resources file could not be written to " + path;
        return false;
    }
    return true;
}
