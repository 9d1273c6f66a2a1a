#pragma once
// Instance identifier <-> (global file index, path identifier) for objects of
// serialized files. Every file object gets a stable positive identifier the
// first time anything names it, before, during and after its loading. Used
// only under the persistent manager's main lock.

#include "Runtime/Serialize/PoolAllocator.h"
#include "Runtime/Utilities/MemoryPool.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct SerializedObjectIdentifier
{
    int32_t serializedFileIndex = -1;
    int32_t localIdentifierInFile = 0;

    friend bool operator<(const SerializedObjectIdentifier& a, const SerializedObjectIdentifier& b)
    {
        if (a.serializedFileIndex != b.serializedFileIndex)
            return a.serializedFileIndex < b.serializedFileIndex;
        return a.localIdentifierInFile < b.localIdentifierInFile;
    }
};

class Remapper
{
public:
    Remapper();
    Remapper(const Remapper&) = delete;
    Remapper& operator=(const Remapper&) = delete;

    int32_t GetOrCreateInstanceID(int32_t fileIndex, int32_t pathID);
    // (-1, 0) and false when the identifier names no file object.
    bool InstanceIDToFileObject(int32_t instanceID, int32_t& fileIndex, int32_t& pathID) const;
    void RemoveInstanceID(int32_t instanceID);
    // Removes every mapping of the file; the removed identifiers are appended.
    void RemoveFile(int32_t fileIndex, std::vector<int32_t>& removed);
    // The file's mapped identifiers whose object is live.
    void GetLoadedInstanceIDsOfFile(int32_t fileIndex, std::set<int32_t>& out) const;
    bool HasInstanceID(int32_t instanceID) const { return m_InstanceIDToSerializedObject.count(instanceID) != 0; }

    int32_t GetHighestInstanceID() const { return m_HighestInstanceID; }
    void SetHighestInstanceID(int32_t highest) { m_HighestInstanceID = highest; }

    // A range of identifiers first + 2 * path identifier for one file, handed
    // out without map entries while a batch of that file is read.
    void SetPreallocatedRange(int32_t first, int32_t last, int32_t fileIndex);
    void ClearPreallocatedRange() { SetPreallocatedRange(0, 0, -1); }
    bool IsInPreallocatedRange(int32_t instanceID) const
    {
        return m_PreallocatedFileIndex != -1 && instanceID >= m_PreallocatedFirst && instanceID <= m_PreallocatedLast;
    }
    int32_t GetPreallocatedFirst() const { return m_PreallocatedFirst; }
    int32_t GetPreallocatedLast() const { return m_PreallocatedLast; }
    int32_t GetPreallocatedFileIndex() const { return m_PreallocatedFileIndex; }

private:
#if defined(VELTO_VALIDATE)
    // Test-only: defined by the validation tests to break the maps on purpose.
    friend struct RemapperTestAccess;
#endif

    typedef std::pair<const SerializedObjectIdentifier, int32_t> FileToIDValue;
    typedef std::pair<const int32_t, SerializedObjectIdentifier> IDToFileValue;
    typedef std::map<SerializedObjectIdentifier, int32_t, std::less<SerializedObjectIdentifier>,
                     PoolNodeAllocator<FileToIDValue>>
        FileToIDMap;
    typedef std::map<int32_t, SerializedObjectIdentifier, std::less<int32_t>, PoolNodeAllocator<IDToFileValue>>
        IDToFileMap;

    // Sized for the larger node of the two maps.
    std::unique_ptr<MemoryPool> m_Pool;
    FileToIDMap m_SerializedObjectToInstanceID;
    IDToFileMap m_InstanceIDToSerializedObject;
    int32_t m_HighestInstanceID = 0;
    int32_t m_PreallocatedFirst = 0;
    int32_t m_PreallocatedLast = 0;
    int32_t m_PreallocatedFileIndex = -1;
};
