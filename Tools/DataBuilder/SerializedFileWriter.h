#pragma once
// The data builder's writer: engine objects, made in memory through the
// engine's own classes, written with their own write pass into a version-9,
// little-endian, "3.4.2f2", platform-9 serialized file.
//
// A build that writes several files shares one BuildObjectTable: it says in
// which file (by the path name other files use for it) and at which path
// identifier every object lies, so a reference into another file of the build
// becomes (local file identifier of that file, path identifier), the file
// being appended to the writer's external references on first use.
//
//     BuildObjectTable table;
//     SerializedFileWriter shared("sharedassets1.assets", &table);
//     SerializedFileWriter level("level0", &table);
//     shared.AddObject(*material, 1);
//     level.AddObject(*gameObject);            // path identifier 1
//     level.AddObject(*renderer);              // 2; its material reference becomes (1, 1)
//     level.WriteToFile(dataFolder + "/level0");
//     shared.WriteToFile(dataFolder + "/sharedassets1.assets");
//
// Objects are written when the file is written, so they must live until then.
//
// Side files: after UseResourceImage(ResourceImage::kResourceImage), every
// array an object's transfer marks for that image (SetActiveResourceImage)
// goes into the file's resource image, and the object's stream holds
// "ri_size" and "ri_offset" in its place. WriteToFile then writes the image
// beside the file (path + ".resourceImage"), even when no array went there,
// because the reader marks its arrays whenever the image exists.

#include "Runtime/Serialize/BinaryWriter.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Utilities/NonCopyable.h"
#include "Tools/DataBuilder/SerializedFileLayout.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Object;

// Where the objects of a build go: instance identifier -> (file path name, path identifier).
class BuildObjectTable
{
public:
    struct Location
    {
        std::string filePathName;
        int32_t pathID = 0;
    };

    // False (and nothing changed) when the object already has a place.
    bool Add(int32_t instanceID, const std::string& filePathName, int32_t pathID);
    const Location* Find(int32_t instanceID) const;

private:
    std::map<int32_t, Location> m_Locations;
};

class SerializedFileWriter final : private FileReferenceConverter, private NonCopyable
{
public:
    // pathName: how the file is named in other files' external references
    // (and in this one's table). Without a shared table the writer keeps its own.
    explicit SerializedFileWriter(std::string pathName, BuildObjectTable* table = nullptr);

    // Puts the object at the path identifier. Refused (false, with a message)
    // for path identifier 0 (it means "no object" in a reference), for one
    // taken in this file, and for an object that already has a place.
    bool AddObject(Object& object, int32_t pathID);
    // At the next path identifier after the highest so far (1 for the first);
    // 0 when refused.
    int32_t AddObject(Object& object);
    // Places an object of a file the build does not write (the built-in
    // resources) at its path identifier there, so references to the object
    // point into that file; the object itself is never written. False when it
    // already has a place, or for path identifier 0.
    bool AddExternalObject(const Object& object, const std::string& filePathName, int32_t pathID);
    // Lists an external file now, so files get identifiers in a known order;
    // returns its local file identifier (n + 1 for the n-th record).
    int32_t AddExternalFile(const std::string& pathName);
    // Marked arrays of that image kind (ResourceImage::Kind) go into a side file.
    void UseResourceImage(int kind);
    // The side file's bytes as the last BuildLayout made them (empty when unused).
    const std::vector<uint8_t>& GetResourceImage(int kind) const;

    // Runs every object's write pass and describes the file (objects in
    // ascending path identifier order, the externals found so far and through
    // references). Tests change the description to make damaged variants.
    SerializedFileLayout BuildLayout();
    std::vector<uint8_t> WriteToMemory();
    // Written to a temporary name and renamed over the path, with the side
    // files in use beside it. False (with the file layer's message) when one
    // cannot be written.
    [[nodiscard]] bool WriteToFile(const std::string& path);

    const std::string& GetPathName() const { return m_PathName; }
    // The objects placed so far, by path identifier.
    const std::map<int32_t, Object*>& GetObjects() const { return m_Objects; }
    const std::vector<FileIdentifier>& GetExternals() const { return m_Externals; }
    // Identifiers of referenced objects that no file of the build holds:
    // their references were written as null, (0, 0).
    const std::vector<int32_t>& GetUnresolvedReferences() const { return m_Unresolved; }

private:
    FileReference InstanceIDToFileReference(int32_t instanceID) override;

    std::string m_PathName;
    BuildObjectTable m_OwnTable;
    BuildObjectTable* m_Table;
    std::map<int32_t, Object*> m_Objects;
    std::vector<FileIdentifier> m_Externals;
    std::vector<int32_t> m_Unresolved;
    bool m_UsesImage[ResourceImage::kResourceImageKindCount] = {false, false, false};
    std::vector<uint8_t> m_Images[ResourceImage::kResourceImageKindCount];
};
