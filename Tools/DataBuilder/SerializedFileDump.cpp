/*
 * Turns a serialized file into text: first the header values, the object table and the external
 * references, then indented lines for the readable objects whose class has a registered describer.
 * DumpSerializedFile opens the file and joins the two parts. For the second, DescribeContents puts
 * a DumpReferences in place as the provider of persistent objects, so that reading or describing
 * one object can pull in others through the identifiers it hands out. Describers must be
 * registered before the dump, and the objects it reads live only until DescribeContents returns.
 */
#include "Tools/DataBuilder/SerializedFileDump.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Utilities/LogAssert.h"

#include <map>
#include <memory>
#include <vector>

namespace
{
// The dump runs without the managed runtime: behaviours are read without
// their script fields, which only a script class could lay out.
constexpr uint32_t kDumpOptions = kSerializedFileWithoutScriptFields;

std::map<int32_t, ObjectContentDescriber>& Describers()
{
    // Made at the first call, so a describer can be registered even from the static initializer of
    // another source file.
    static std::map<int32_t, ObjectContentDescriber> describers;
    return describers;
}

// While a file is described, references resolve as in the player: each
// (file, path identifier) pair gets an instance identifier of its own, and the
// object it names is read when first used, from the described file or, for an
// external reference, from the file of that name beside it (a level's script
// assets live in its shared-assets file). Every object read is destroyed at
// the end.
class DumpReferences : public PersistentObjectProvider
{
public:
    DumpReferences(SerializedFile& file, const std::string& path) : m_Folder(FolderOf(path))
    {
        // The described file must stay at index 0: Described and FileReferenceToInstanceID rely on
        // it. It comes already open and stays the caller's.
        m_Files.push_back({path, &file, nullptr, false});
        m_Previous = &GetPersistentObjectProvider();
        SetPersistentObjectProvider(this);
    }
    ~DumpReferences() override
    {
        // By identifier: destroying a game object may take its components with it.
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
            if (Object* object = Object::FindByInstanceID(*it))
                Object::Destroy(object);
        SetPersistentObjectProvider(m_Previous == this ? nullptr : m_Previous);
    }
    DumpReferences(const DumpReferences&) = delete;
    DumpReferences& operator=(const DumpReferences&) = delete;

    // The object of the described file's path identifier, read now.
    Object* Described(int32_t pathID) { return LoadObjectNow(IdentifierOf(0, pathID)); }

    // Gives null for an identifier not handed out here, a file that does not open, a missing or
    // destroyed entry, or a class that cannot be created.
    Object* LoadObjectNow(int32_t instanceID) override
    {
        if (Object* live = Object::FindByInstanceID(instanceID))
            return live;
        const auto found = m_Referenced.find(instanceID);
        if (found == m_Referenced.end())
            return nullptr;
        const auto [fileIndex, pathID] = found->second;
        SerializedFile* file = Open(fileIndex);
        const SerializedFile::ObjectInfo* info = file ? Find(*file, pathID) : nullptr;
        if (!info || info->isDestroyed)
            return nullptr;
        Object* object = Object::CreateByClassID(info->classID, instanceID, nullptr, kCreateObjectDefault);
        if (!object)
            return nullptr;
        m_Made.push_back(instanceID);
        // File references inside an object are relative to the file it is stored in, so that
        // file's index is on top while it is read. A stack is needed because reading one object
        // may load another from a different file; the pop brings back the outer one.
        m_Reading.push_back(fileIndex);
        file->ReadObject(pathID, instanceID, kCreateObjectDefault, true, object);
        m_Reading.pop_back();
        return object;
    }
    Object* LoadObject(int32_t instanceID) override { return LoadObjectNow(instanceID); }
    // True once an identifier was handed out, even if its file or object later proves unreadable.
    bool IsObjectAvailable(int32_t instanceID) override { return m_Referenced.count(instanceID) != 0; }
    int32_t FileReferenceToInstanceID(int32_t fileID, int32_t pathID) override
    {
        if (pathID == 0)
            return 0;
        // Outside a read, as when a describer asks for a reference, file 0 means the described
        // file.
        const size_t reading = m_Reading.empty() ? 0 : m_Reading.back();
        if (fileID == 0)
            return IdentifierOf(reading, pathID);
        SerializedFile* file = Open(reading);
        // External references count from 1, since 0 is the file itself: with two externals, 1 and
        // 2 are valid and 3 gives the null identifier.
        if (!file || fileID < 0 || size_t(fileID) > file->GetExternalRefs().size())
            return 0;
        const std::string name = NameOf(file->GetExternalRefs()[size_t(fileID - 1)].pathName);
        if (name.empty())
            return 0;
        // One file keeps one index, whichever file refers to it. A shared-assets file that points
        // back to the level thus reaches index 0, and no second copy is opened.
        for (size_t index = 0; index < m_Files.size(); ++index)
            if (NameOf(m_Files[index].path) == name)
                return IdentifierOf(index, pathID);
        // Only noted here and opened at first use. Growing the vector moves its entries, but not
        // the SerializedFile objects they point to.
        m_Files.push_back({m_Folder + name, nullptr, nullptr, false});
        return IdentifierOf(m_Files.size() - 1, pathID);
    }

private:
    struct DumpFile
    {
        std::string path;
        SerializedFile* file;
        std::unique_ptr<SerializedFile> owned;
        // With `file` still null, this marks an open that failed, so Open does not try the file
        // again for each reference.
        bool tried;
    };

    static std::string FolderOf(const std::string& path)
    {
        const size_t slash = path.rfind('/');
        // The slash is kept so that a name can be appended: "Data/level0" gives "Data/", and
        // "level0" gives an empty folder.
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
    // The last part of a stored path: externals are looked for beside the
    // described file, never elsewhere.
    static std::string NameOf(const std::string& path)
    {
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        return name == "." || name == ".." ? std::string() : name;
    }
    static const SerializedFile::ObjectInfo* Find(const SerializedFile& file, int32_t pathID)
    {
        for (const SerializedFile::ObjectInfo& info : file.GetObjects())
            if (info.pathID == pathID)
                return &info;
        return nullptr;
    }
    SerializedFile* Open(size_t index)
    {
        DumpFile& entry = m_Files[index];
        if (entry.file || entry.tried)
            return entry.file;
        entry.tried = true;
        auto file = std::make_unique<SerializedFile>();
        if (file->OpenFromFile(entry.path, LoadResourceImages(entry.path), SerializedFile::kCacheBlockSize,
                               SerializedFile::kCachedBlocksPerFile, kDumpOptions))
        {
            entry.owned = std::move(file);
            entry.file = entry.owned.get();
        }
        return entry.file;
    }
    // Even identifiers from a high base, skipping any that a live object holds.
    int32_t IdentifierOf(size_t fileIndex, int32_t pathID)
    {
        // The same pair gets the same identifier each time, so two references to one object meet
        // in one instance.
        const auto key = std::make_pair(fileIndex, pathID);
        const auto found = m_Identifiers.find(key);
        if (found != m_Identifiers.end())
            return found->second;
        while (Object::FindByInstanceID(m_Next) || m_Referenced.count(m_Next))
            m_Next += 2;
        const int32_t identifier = m_Next;
        m_Next += 2;
        m_Identifiers[key] = identifier;
        m_Referenced[identifier] = key;
        return identifier;
    }

    std::string m_Folder;
    std::vector<DumpFile> m_Files;
    std::vector<size_t> m_Reading;
    std::map<std::pair<size_t, int32_t>, int32_t> m_Identifiers;
    std::map<int32_t, std::pair<size_t, int32_t>> m_Referenced;
    std::vector<int32_t> m_Made;
    int32_t m_Next = 0x40000000;
    PersistentObjectProvider* m_Previous = nullptr;
};

// Each object with a describer, read with its references resolving.
std::string DescribeContents(SerializedFile& file, const std::string& path)
{
    DumpReferences references(file, path);
    std::string text;
    for (const SerializedFile::ObjectInfo& info : file.GetObjects())
    {
        const auto found = Describers().find(info.classID);
        if (found == Describers().end() || info.isDestroyed)
            continue;
        Object* object = references.Described(info.pathID);
        if (!object)
            continue;
        text += FormatString("contents %d\n", info.pathID);
        const std::string lines = found->second(*object);
        size_t start = 0;
        // Indents line by line. A line break at the end adds no empty line: "a\nb\n" and "a\nb"
        // both give two indented lines. A describer that returns nothing leaves just the
        // "contents" line.
        while (start < lines.size())
        {
            const size_t end = lines.find('\n', start);
            const size_t stop = end == std::string::npos ? lines.size() : end;
            text += "  " + lines.substr(start, stop - start) + "\n";
            start = stop + 1;
        }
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
    // Numbered from 1, to match the file numbers that references in the objects use.
    for (size_t i = 0; i < externals.size(); ++i)
        text += FormatString("external %zu ", i + 1) + externals[i].pathName + "\n";
    return text;
}

int DumpSerializedFile(const std::string& path, FILE* out)
{
    SerializedFile file;
    if (!file.OpenFromFile(path, LoadResourceImages(path), SerializedFile::kCacheBlockSize,
                           SerializedFile::kCachedBlocksPerFile, kDumpOptions))
        return 1;
    // The whole text is built before anything is written, so a file that cannot be opened returns
    // 1 with no output.
    const std::string text = DescribeSerializedFile(file) + DescribeContents(file, path);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    return 0;
}
