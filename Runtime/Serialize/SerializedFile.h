#pragma once
// The reader of one serialized asset file ("mainData", "level%d",
// "sharedassets%d.assets", the built-in resources, files inside web streams):
// it checks the header, parses the metadata (engine version, target platform,
// the object table, the external files), answers questions about the objects
// the file holds and creates and fills one object from its bytes on request.
//
// Layout (offsets from the file's base offset in its cache). A 20-byte header
// of four big-endian SInt32 (metadata size, file size, format version, data
// offset) and, for version 9, the endianness byte at 16. Version 9 keeps the
// metadata after the header and counts object byte starts from the data
// offset; versions 0 and 2 to 8 keep an endianness byte and the metadata at
// the end of the file and count byte starts from 0. The metadata is packed in
// the file's byte order: engine version text (7+), target platform (8+), the
// type-tree flag, the long-path-identifier flag (7+), the object table, the
// external references and a trailing text (5+).
//
// The owner (the persistent manager) serialises every use under its lock; a
// file has no lock of its own. A file whose open failed is deleted by its owner.

#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BinaryReader;
class Object;

// A file that this file's references point into: local file identifier n + 1
// names the n-th of them, 0 the file itself.
struct FileIdentifier
{
    std::string pathName;
    // Type, GUID and the second path text are stored with the record and not used.
    int32_t type = 0;
    GUID guid;
    std::string secondPathName;
};

// Words of the options a file is opened with.
enum SerializedFileOptions : uint32_t
{
    // Always added when a file is opened.
    kSerializedFileOpenedOption = 0x100,
    // The built-in resources file: no engine-version gate, and every object
    // read from it gets all four object flags.
    kSerializedFileBuiltinResources = 0x1000000,
    // Read for a tool without the managed runtime: script behaviours are read
    // without their script fields (kReadWithoutScriptFields), and the bytes
    // those fields hold are not reported as a layout mismatch.
    kSerializedFileWithoutScriptFields = 0x2000000,
};

class SerializedFile : private NonCopyable
{
public:
    // What the engine accepts and how the persistent manager reads files.
    static constexpr const char* kEngineVersion = "3.4.2f2";
    static constexpr int32_t kTargetPlatform = 9;
    static constexpr int32_t kWriteFormatVersion = 8;
    static constexpr int32_t kHighestFormatVersion = 9;
    static constexpr size_t kHeaderSize = 20;
    static constexpr size_t kCacheBlockSize = 16384;
    static constexpr size_t kCachedBlocksPerFile = 2;

    // One entry of the object table.
    struct ObjectInfo
    {
        int32_t pathID = 0;
        // Counted from the file's base offset (the data start already added).
        int32_t byteStart = 0;
        int32_t byteSize = 0;
        int32_t typeID = 0;
        int16_t classID = 0;
        uint16_t isDestroyed = 0;
    };
    typedef std::vector<ObjectInfo> ObjectTable;

    SerializedFile();
    // Deletes the cache; the resource images stay loaded (arrays read from them borrow their bytes).
    ~SerializedFile();

    // A FileCacherRead over the path with the given block size and block count
    // (the persistent manager passes kCacheBlockSize and kCachedBlocksPerFile),
    // then opens. True when the header and metadata were accepted.
    [[nodiscard]] bool OpenFromFile(const std::string& path, const ResourceImageGroup& images, size_t cacheBlockSize,
                                    size_t cachedBlockCount, uint32_t options);
    // A MemoryCacherReadBlocks over the blocks (not owned: they must outlive
    // the file) holding `size` bytes, the file starting at baseOffset in them.
    [[nodiscard]] bool OpenFromMemory(uint8_t** blocks, size_t size, size_t baseOffset, uint32_t options);

    // Reads the object of the path identifier: creates it (class registry,
    // default allocator, the given identifier and creation mode) unless
    // `object` already holds one, sets its persistent bit and fills it from
    // its bytes. Nothing happens for an absent or destroyed entry; `object`
    // stays null when the class cannot be produced.
    //
    // References in the object are converted relative to the file the
    // persistent manager has made active (through FileReferenceToInstanceID),
    // so callers push this file as active around the call.
    void ReadObject(int32_t pathID, int32_t instanceID, int32_t creationMode, bool isPersistent, Object*& object);
    // The same for callers reading many objects in table order: the entry is
    // looked for at tableHint first (then by bisection), and tableHint is left
    // just past it.
    void ReadObject(int32_t pathID, int32_t instanceID, int32_t creationMode, bool isPersistent, Object*& object,
                    size_t& tableHint);

    // Set by the persistent manager while this file's objects take
    // preallocated identifiers (first + 2 x path identifier, up to last), so
    // references into the file itself resolve without it; 0, 0 clears.
    void SetPreallocatedReferences(int32_t first, int32_t last)
    {
        m_PreallocatedFirst = first;
        m_PreallocatedLast = last;
    }

    // The entry exists and is not marked destroyed.
    bool HasObject(int32_t pathID) const;
    // The class identifier of an entry the caller knows to exist; -1 for none.
    int32_t GetClassIDOfObject(int32_t pathID) const;
    // Appends the path identifiers of entries not marked destroyed whose class
    // is registered with a factory, in table order.
    void GetAllPathIDs(std::vector<int32_t>& out) const;
    // Sets the modified flag. An existing entry is marked destroyed (true); a
    // missing one is inserted at its sorted place as a destroyed, empty entry (false).
    bool MarkObjectDestroyed(int32_t pathID);

    // The entry of the path identifier (destroyed ones too), or null.
    const ObjectInfo* FindObject(int32_t pathID) const;
    // The same, trying the table position tableHint before a bisection; on
    // return tableHint is the position after the entry (or where it would be).
    const ObjectInfo* FindObject(int32_t pathID, size_t& tableHint) const;
    const ObjectTable& GetObjects() const { return m_Objects; }

    // Read by the persistent manager to number the files; it appends a record
    // when it writes a reference into a file not listed yet.
    std::vector<FileIdentifier>& GetExternalRefs() { return m_Externals; }
    const std::vector<FileIdentifier>& GetExternalRefs() const { return m_Externals; }

    // "3.4.2f2" once opened: the engine's own version, what a writer would store.
    const std::string& GetEngineVersion() const { return m_EngineVersion; }
    // The file's own engine version text (empty before version 7), for tools.
    const std::string& GetFileEngineVersion() const { return m_FileEngineVersion; }
    // The header's format version, for tools.
    int32_t GetFileFormatVersion() const { return m_FileFormatVersion; }
    int32_t GetWriteFormatVersion() const { return m_WriteFormatVersion; }
    // From the file (version 8 and later); -1 for older files.
    int32_t GetTargetPlatform() const { return m_TargetPlatform; }
    const std::string& GetTrailingText() const { return m_TrailingText; }
    uint32_t GetOptions() const { return m_Options; }
    size_t GetBaseOffset() const { return m_BaseOffset; }
    // The metadata and objects are in the other byte order.
    bool IsSwapped() const { return m_IsSwapped; }
    bool IsModified() const { return m_IsModified; }
    bool IsOpenedFromMemory() const { return m_OpenedFromMemory; }
    // Set by the persistent manager for files it opened under another path name.
    bool IsOpenedByPath() const { return m_OpenedByPath; }
    void SetOpenedByPath(bool openedByPath) { m_OpenedByPath = openedByPath; }
    CacheBase* GetCache() const { return m_Cache.get(); }
    const ResourceImageGroup& GetResourceImages() const { return m_ResourceImages; }

private:
    // Resets what an open sets, keeps the cache, then reads the header.
    [[nodiscard]] bool Init(uint32_t options);
    [[nodiscard]] bool ReadHeader();
    [[nodiscard]] bool ParseMetadata(const uint8_t* metadata, size_t size, int32_t version, int64_t dataStart,
                                     int64_t dataEnd);
    ObjectTable::const_iterator LowerBound(int32_t pathID) const;
    void ReadObject(const ObjectInfo* info, int32_t instanceID, int32_t creationMode, bool isPersistent,
                    Object*& object);
    void ReportByteCountMismatch(const Object& object, size_t bytesRead, int32_t byteSize) const;
    void ReleaseKeptReader();

    int32_t m_WriteFormatVersion = kWriteFormatVersion;
    size_t m_BaseOffset = 0;
    std::string m_EngineVersion;
    std::string m_FileEngineVersion;
    std::string m_TrailingText;
    ObjectTable m_Objects;
    int32_t m_FileFormatVersion = 0;
    bool m_IsSwapped = false;
    bool m_IsModified = false;
    bool m_OpenedFromMemory = false;
    bool m_OpenedByPath = false;
    uint32_t m_Options = 0;
    int32_t m_TargetPlatform = -1;
    std::vector<FileIdentifier> m_Externals;
    std::unique_ptr<CacheBase> m_Cache;
    ResourceImageGroup m_ResourceImages;
    // Objects of a batch lie side by side, so one reader and the cache block
    // its cursor holds carry over from one read to the next instead of being
    // set up for each object. A read made inside another (a reference loaded
    // on the spot) takes a reader of its own.
    std::unique_ptr<BinaryReader> m_KeptReader;
    bool m_KeptReaderInUse = false;
    int32_t m_PreallocatedFirst = 0;
    int32_t m_PreallocatedLast = 0;
};
