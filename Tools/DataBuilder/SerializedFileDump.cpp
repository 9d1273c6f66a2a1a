#include "Tools/DataBuilder/SerializedFileDump.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Utilities/LogAssert.h"

#include <map>

namespace
{
std::map<int32_t, ObjectContentDescriber>& Describers()
{
    static std::map<int32_t, ObjectContentDescriber> describers;
    return describers;
}

// Each object with a describer, read into a fresh object of its class.
std::string DescribeContents(SerializedFile& file)
{
    std::string text;
    for (const SerializedFile::ObjectInfo& info : file.GetObjects())
    {
        const auto found = Describers().find(info.classID);
        if (found == Describers().end() || info.isDestroyed)
            continue;
        Object* object = Object::CreateByClassID(info.classID, 0, nullptr, kCreateObjectDefault);
        if (!object)
            continue;
        file.ReadObject(info.pathID, object->GetInstanceID(), kCreateObjectDefault, true, object);
        text += FormatString("contents %d\n", info.pathID);
        const std::string lines = found->second(*object);
        size_t start = 0;
        while (start < lines.size())
        {
            const size_t end = lines.find('\n', start);
            const size_t stop = end == std::string::npos ? lines.size() : end;
            text += "  " + lines.substr(start, stop - start) + "\n";
            start = stop + 1;
        }
        Object::Destroy(object);
    }
    return text;
}
} // namespace

void SetObjectContentDescriber(int32_t classID, ObjectContentDescriber describer)
{
    if (describer)
        Describers()[classID] = describer;
    else
        Describers().erase(classID);
}

std::string DescribeSerializedFile(const SerializedFile& file)
{
    std::string text;
    text += FormatString("version %d\n", file.GetFileFormatVersion());
    text += "engine " + file.GetFileEngineVersion() + "\n";
    text += FormatString("platform %d\n", file.GetTargetPlatform());
    text += FormatString("objects %zu\n", file.GetObjects().size());
    text += FormatString("externals %zu\n", file.GetExternalRefs().size());
    for (const SerializedFile::ObjectInfo& info : file.GetObjects())
    {
        const std::string& name = Object::ClassNameForID(info.classID);
        text += FormatString("object %d class %d ", info.pathID, int(info.classID));
        text += name.empty() ? std::string("<unregistered>") : name;
        text += FormatString(" size %d%s\n", info.byteSize, info.isDestroyed ? " destroyed" : "");
    }
    const auto& externals = file.GetExternalRefs();
    for (size_t i = 0; i < externals.size(); ++i)
        text += FormatString("external %zu ", i + 1) + externals[i].pathName + "\n";
    return text;
}

int DumpSerializedFile(const std::string& path, FILE* out)
{
    SerializedFile file;
    if (!file.OpenFromFile(path, LoadResourceImages(path), SerializedFile::kCacheBlockSize,
                           SerializedFile::kCachedBlocksPerFile, 0))
        return 1;
    const std::string text = DescribeSerializedFile(file) + DescribeContents(file);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    return 0;
}
