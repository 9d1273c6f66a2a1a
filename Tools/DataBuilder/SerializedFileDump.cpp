#include "Tools/DataBuilder/SerializedFileDump.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Utilities/LogAssert.h"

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
    const std::string text = DescribeSerializedFile(file);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    return 0;
}
