/*
 * Collects engine objects under path identifiers and turns them into a serialized file. AddObject
 * only records a pointer and a place in the build's table; BuildLayout later runs each object's
 * write pass, during which references come back through InstanceIDToFileReference to be looked up
 * in that table. The layout then goes to ComposeSerializedFile for its bytes. When files share a
 * table, the objects of all of them must be added before the first is written, or references to
 * those still absent are stored as null.
 */
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <limits>

bool BuildObjectTable::Add(int32_t instanceID, const std::string& filePathName, int32_t pathID)
{
    // emplace leaves an existing entry untouched, and its second result tells whether the object
    // was new.
    return m_Locations.emplace(instanceID, Location{filePathName, pathID}).second;
}

const BuildObjectTable::Location* BuildObjectTable::Find(int32_t instanceID) const
{
    const auto found = m_Locations.find(instanceID);
    // The pointer stays valid while other objects are added, since std::map does not move its
    // entries.
    return found == m_Locations.end() ? nullptr : &found->second;
}

// m_Table may point at the writer's own member, so a copied writer would look into another one's
// table. A table passed in is not owned and must outlive the writer.
SerializedFileWriter::SerializedFileWriter(std::string pathName, BuildObjectTable* table)
    : m_PathName(std::move(pathName)), m_Table(table ? table : &m_OwnTable)
{
}

bool SerializedFileWriter::AddExternalObject(const Object& object, const std::string& filePathName, int32_t pathID)
{
    // The test for 0 comes first, so a refused identifier never reaches the table.
    return pathID != 0 && m_Table->Add(object.GetInstanceID(), filePathName, pathID);
}

bool SerializedFileWriter::AddObject(Object& object, int32_t pathID)
{
    ErrorReturnIf(pathID == 0, "The data builder cannot store an object at path identifier 0", false);
    ErrorReturnIf(
        m_Objects.count(pathID),
        FormatString("The data builder file '%s' already holds path identifier %d", m_PathName.c_str(), pathID), false);
    // Last of the checks because it is the one that changes something: a refusal above leaves no
    // entry in the shared table.
    ErrorReturnIf(!m_Table->Add(object.GetInstanceID(), m_PathName, pathID),
                  FormatString("The data builder was given object %d twice", object.GetInstanceID()), false);
    m_Objects.emplace(pathID, &object);
    return true;
}

int32_t SerializedFileWriter::AddObject(Object& object)
{
    int32_t pathID = 1;
    if (!m_Objects.empty())
    {
        // The map is sorted, so its last key is the highest. After 7 comes 8; if only negative
        // identifiers are taken, the next is 1.
        const int32_t highest = m_Objects.rbegin()->first;
        // Past the largest identifier there is none left: 0 is refused below.
        pathID = highest == std::numeric_limits<int32_t>::max() ? 0 : std::max(highest + 1, 1);
    }
    return AddObject(object, pathID) ? pathID : 0;
}

int32_t SerializedFileWriter::AddExternalFile(const std::string& pathName)
{
    // A name already listed gives back its earlier identifier. Identifiers begin at 1 because 0 in
    // a reference means the file itself.
    for (size_t i = 0; i < m_Externals.size(); ++i)
        if (m_Externals[i].pathName == pathName)
            return static_cast<int32_t>(i + 1);
    FileIdentifier external;
    external.pathName = pathName;
    m_Externals.push_back(external);
    return static_cast<int32_t>(m_Externals.size());
}

void SerializedFileWriter::UseResourceImage(int kind)
{
    if (kind >= 0 && kind < ResourceImage::kResourceImageKindCount)
        m_UsesImage[kind] = true;
}

const std::vector<uint8_t>& SerializedFileWriter::GetResourceImage(int kind) const
{
    // Static, so the reference returned for an unknown kind stays valid after the call.
    static const std::vector<uint8_t> kNone;
    return kind >= 0 && kind < ResourceImage::kResourceImageKindCount ? m_Images[kind] : kNone;
}

FileReference SerializedFileWriter::InstanceIDToFileReference(int32_t instanceID)
{
    FileReference reference;
    // A null reference is ordinary content and is not counted as unresolved.
    if (instanceID == 0)
        return reference;
    const BuildObjectTable::Location* location = m_Table->Find(instanceID);
    if (!location)
    {
        // Recorded once per reference met, so the same identifier can appear several times.
        m_Unresolved.push_back(instanceID);
        return reference;
    }
    // Files are told apart by the exact text of their path names; a different spelling of this
    // file's name would make it an external of itself.
    reference.fileID = location->filePathName == m_PathName ? 0 : AddExternalFile(location->filePathName);
    reference.pathID = location->pathID;
    return reference;
}

SerializedFileLayout SerializedFileWriter::BuildLayout()
{
    // Every build starts these results afresh, so building twice does not double them. The
    // externals are kept, which keeps the local file identifiers already handed out unchanged.
    m_Unresolved.clear();
    for (std::vector<uint8_t>& image : m_Images)
        image.clear();
    SerializedFileLayout layout;
    // std::map keeps the path identifiers ascending, as the reader's bisection needs.
    for (const auto& [pathID, object] : m_Objects)
    {
        // Each object gets its own cache and writer, so its stream starts at offset 0, while the
        // image vectors are shared by all objects of the file.
        BlockMemoryCacher cache;
        BinaryWriter writer(kSerializeFileReferences, 0);
        writer.SetFileReferenceConverter(this);
        for (int kind = 0; kind < ResourceImage::kResourceImageKindCount; ++kind)
            if (m_UsesImage[kind])
                writer.SetResourceImageSink(kind, &m_Images[kind]);
        writer.GetCacheWriter().Init(cache);
        object->VirtualWriteFields(writer);
        // The stream must be finished before its size and bytes are read back below.
        writer.GetCacheWriter().Finish();

        SerializedFileLayout::Object entry;
        entry.pathID = pathID;
        entry.classID = object->GetClassID();
        entry.typeID = entry.classID;
        entry.bytes.resize(cache.GetSize());
        if (!entry.bytes.empty())
            cache.ReadDirect(entry.bytes.data(), 0, entry.bytes.size());
        layout.objects.push_back(std::move(entry));
    }
    // After the objects: their references may have added files.
    layout.externals = m_Externals;
    return layout;
}

std::vector<uint8_t> SerializedFileWriter::WriteToMemory()
{
    return ComposeSerializedFile(BuildLayout());
}

bool SerializedFileWriter::WriteToFile(const std::string& path)
{
    // This must come first, because the write passes it runs are what fill m_Images. The
    // serialized file itself is written last, so a failed side file leaves the one at the path
    // unreplaced.
    const std::vector<uint8_t> bytes = WriteToMemory();
    for (int kind = 0; kind < ResourceImage::kResourceImageKindCount; ++kind)
    {
        if (!m_UsesImage[kind])
            continue;
        const std::vector<uint8_t>& image = m_Images[kind];
        if (!WriteBytesToFile(image.data(), image.size(), ResourceImage::GetImagePath(path, kind)))
            return false;
    }
    return WriteBytesToFile(bytes.data(), bytes.size(), path);
}
