#pragma once
// The byte stream that carries cooked collision meshes to the physics kit:
// a growable buffer with separate read and write positions. Typed values go
// in the machine's byte order.
//
//     MemoryStream stream;              // owned buffer, capacity 0
//     stream.storeDword(3).storeFloat(1.5f);
//     uint32_t count = stream.readDword();
//
// Reads are bounded by the capacity, not by what was written; the buffer's
// bytes past the write position read as zero. A store whose growth would not
// fit in 32 bits (or cannot be allocated) copies nothing and marks the
// stream failed, so the cook that wrote it can fail as a whole.

#include <cstdint>
#include <cstring>

class MemoryStream
{
public:
    // Over `buffer` (not owned; `size` bytes) or, without one, over a new
    // owned buffer of `size` zero bytes.
    explicit MemoryStream(uint8_t* buffer = nullptr, uint32_t size = 0);
    virtual ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    virtual uint8_t readByte();
    virtual uint16_t readWord();
    virtual uint32_t readDword();
    virtual float readFloat();
    virtual double readDouble();
    // Copies `length` bytes when they lie within the capacity and advances;
    // otherwise copies nothing and stays.
    virtual void readBuffer(void* destination, uint32_t length);

    virtual MemoryStream& storeByte(uint8_t value);
    virtual MemoryStream& storeWord(uint16_t value);
    virtual MemoryStream& storeDword(uint32_t value);
    virtual MemoryStream& storeFloat(float value);
    virtual MemoryStream& storeDouble(double value);
    // Grows by 4096 bytes, or twice the length above 4096, when the bytes
    // would reach the capacity (a write that exactly fills it grows it too).
    virtual MemoryStream& storeBuffer(const void* source, uint32_t length);
    // For a writer that knows its whole record's size: `fill(bytes)` writes
    // all `length` bytes in place at the write position, in a buffer grown
    // to exactly the bytes needed (not by the growth rule above), so a large
    // record is neither copied nor zeroed first. When `fill` returns false
    // the bytes are zeroed and the write position stays. A growth that does
    // not fit or cannot be allocated fails the stream as storeBuffer does.
    template <class Fill>
    MemoryStream& storeInPlace(uint32_t length, Fill&& fill)
    {
        uint8_t* bytes = ReserveExactly(length);
        if (!bytes || length == 0)
            return *this;
        if (fill(bytes))
            m_WritePosition += length;
        else
            std::memset(bytes, 0, length);
        return *this;
    }

    bool ownsBuffer() const { return m_OwnsBuffer; }
    uint32_t getReadPosition() const { return m_ReadPosition; }
    uint32_t getWritePosition() const { return m_WritePosition; }
    uint32_t getCapacity() const { return m_Capacity; }
    const uint8_t* getBuffer() const { return m_Buffer; }
    // Hands over the owned buffer (to be freed with std::free) and leaves
    // the stream empty, as if new; null, and nothing changed, for a
    // borrowed buffer.
    uint8_t* takeBuffer();
    // A store was refused since the stream was made.
    bool hasFailed() const { return m_Failed; }

private:
    template <class T>
    T ReadValue();
    template <class T>
    MemoryStream& StoreValue(T value);
    // Where `length` bytes go at the write position, growing the buffer to
    // exactly that end when it is short; null (and failed) when it cannot.
    uint8_t* ReserveExactly(uint32_t length);
    // The written bytes copied into a grown block the stream then owns.
    void MoveInto(uint8_t* grown, uint32_t capacity);

    bool m_OwnsBuffer = false;
    uint32_t m_ReadPosition = 0;
    uint32_t m_WritePosition = 0;
    uint32_t m_Capacity = 0;
    uint8_t* m_Buffer = nullptr;
    bool m_Failed = false;
};
