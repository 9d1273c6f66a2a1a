#include "Runtime/Dynamics/MemoryStream.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
constexpr uint32_t kGrowth = 4096;
}

MemoryStream::MemoryStream(uint8_t* buffer, uint32_t size) : m_Capacity(size), m_Buffer(buffer)
{
    if (buffer)
        return;
    m_OwnsBuffer = true;
    if (size == 0)
        return;
    m_Buffer = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!m_Buffer)
    {
        m_Capacity = 0;
        m_Failed = true;
    }
}

MemoryStream::~MemoryStream()
{
    if (m_OwnsBuffer)
        std::free(m_Buffer);
}

template <class T>
T MemoryStream::ReadValue()
{
    T value = 0;
    readBuffer(&value, sizeof(T));
    return value;
}

template <class T>
MemoryStream& MemoryStream::StoreValue(T value)
{
    return storeBuffer(&value, sizeof(T));
}

uint8_t MemoryStream::readByte()
{
    return ReadValue<uint8_t>();
}

uint16_t MemoryStream::readWord()
{
    return ReadValue<uint16_t>();
}

uint32_t MemoryStream::readDword()
{
    return ReadValue<uint32_t>();
}

float MemoryStream::readFloat()
{
    return ReadValue<float>();
}

double MemoryStream::readDouble()
{
    return ReadValue<double>();
}

void MemoryStream::readBuffer(void* destination, uint32_t length)
{
    // In 64 bits: a position and a length near the 32-bit limit must not wrap past the check.
    if (static_cast<uint64_t>(m_ReadPosition) + length > m_Capacity)
        return;
    if (length != 0)
        std::memcpy(destination, m_Buffer + m_ReadPosition, length);
    m_ReadPosition += length;
}

MemoryStream& MemoryStream::storeByte(uint8_t value)
{
    return StoreValue(value);
}

MemoryStream& MemoryStream::storeWord(uint16_t value)
{
    return StoreValue(value);
}

MemoryStream& MemoryStream::storeDword(uint32_t value)
{
    return StoreValue(value);
}

MemoryStream& MemoryStream::storeFloat(float value)
{
    return StoreValue(value);
}

MemoryStream& MemoryStream::storeDouble(double value)
{
    return StoreValue(value);
}

MemoryStream& MemoryStream::storeBuffer(const void* source, uint32_t length)
{
    if (static_cast<uint64_t>(m_WritePosition) + length >= m_Capacity)
    {
        // Sizes in 64 bits: twice a large length, or the grown capacity, may
        // not fit the 32-bit fields; such a store is refused whole.
        const uint64_t increment = length <= kGrowth ? kGrowth : 2 * static_cast<uint64_t>(length);
        const uint64_t capacity = m_Capacity + increment;
        // Zeroed by the allocator: large blocks come as fresh zero pages, so
        // the part never written costs nothing.
        uint8_t* grown = capacity <= std::numeric_limits<uint32_t>::max()
                             ? static_cast<uint8_t*>(std::calloc(static_cast<size_t>(capacity), 1))
                             : nullptr;
        if (!grown)
        {
            m_Failed = true;
            return *this;
        }
        MoveInto(grown, static_cast<uint32_t>(capacity));
    }
    if (length != 0)
        std::memcpy(m_Buffer + m_WritePosition, source, length);
    m_WritePosition += length;
    return *this;
}

uint8_t* MemoryStream::ReserveExactly(uint32_t length)
{
    const uint64_t end = static_cast<uint64_t>(m_WritePosition) + length;
    if (end <= m_Capacity)
        return m_Buffer + m_WritePosition;
    if (end > std::numeric_limits<uint32_t>::max())
    {
        m_Failed = true;
        return nullptr;
    }
    // Not zeroed: the written bytes are copied, the rest are the caller's to
    // fill, and there is nothing past them.
    auto* grown = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(end)));
    if (!grown)
    {
        m_Failed = true;
        return nullptr;
    }
    MoveInto(grown, static_cast<uint32_t>(end));
    return m_Buffer + m_WritePosition;
}

void MemoryStream::MoveInto(uint8_t* grown, uint32_t capacity)
{
    if (m_WritePosition != 0)
        std::memcpy(grown, m_Buffer, m_WritePosition);
    if (m_OwnsBuffer)
        std::free(m_Buffer);
    m_Buffer = grown;
    m_OwnsBuffer = true;
    m_Capacity = capacity;
}

uint8_t* MemoryStream::takeBuffer()
{
    if (!m_OwnsBuffer)
        return nullptr;
    uint8_t* buffer = m_Buffer;
    m_Buffer = nullptr;
    m_Capacity = 0;
    m_ReadPosition = 0;
    m_WritePosition = 0;
    return buffer;
}
