#include "Runtime/Graphics/TextureDecompression.h"

#include "Runtime/Graphics/TextureFormat.h"

#include <algorithm>
#include <cstring>

namespace
{
// ---------------------------------------------------------------------------
// PVRTC
//
// A block is 8 bytes: a little-endian word of modulation data, then one of
// colour data (bit 0 the modulation mode, colour A in bits 1-15, colour B in
// bits 16-31). Every pixel blends colours A and B interpolated bilinearly
// from its four nearest blocks, by a weight from its modulation value.

constexpr int kStandardWeights[4] = {0, 3, 5, 8};
constexpr int kPunchThroughWeights[4] = {0, 4, 4, 8};

// Red, green, blue on 5 bits and alpha on 4, before interpolation.
struct PVRTCColor
{
    int c[4];
};

uint32_t ReadLittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Colour A lacks the lowest blue bit (bit 0 is the mode), so its blue is
// widened differently from B's.
PVRTCColor UnpackColor(uint32_t bits, bool isColorA)
{
    PVRTCColor color;
    if (bits & 0x8000)
    {
        color.c[0] = (bits >> 10) & 31;
        color.c[1] = (bits >> 5) & 31;
        color.c[2] = bits & 31;
        if (isColorA)
            color.c[2] |= color.c[2] >> 4;
        color.c[3] = 15;
    }
    else
    {
        const int r = (bits >> 8) & 15;
        const int g = (bits >> 4) & 15;
        const int b = bits & 15;
        color.c[0] = r << 1 | r >> 3;
        color.c[1] = g << 1 | g >> 3;
        color.c[2] = b << 1;
        color.c[2] |= color.c[2] >> (isColorA ? 3 : 4);
        color.c[3] = ((bits >> 12) & 7) << 1;
    }
    return color;
}

int Log2(uint32_t powerOfTwo)
{
    int log = 0;
    while ((1u << log) < powerOfTwo)
        ++log;
    return log;
}

bool IsPowerOfTwo(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// Bits 0..31 of v moved to the even bits 0..62.
uint64_t SpreadBits(uint64_t v)
{
    v &= 0xFFFFFFFF;
    v = (v | v << 16) & 0x0000FFFF0000FFFF;
    v = (v | v << 8) & 0x00FF00FF00FF00FF;
    v = (v | v << 4) & 0x0F0F0F0F0F0F0F0F;
    v = (v | v << 2) & 0x3333333333333333;
    v = (v | v << 1) & 0x5555555555555555;
    return v;
}

// Blocks are stored in Morton order over the square part of the block grid:
// bit i of the block row goes to bit 2i and bit i of the column to bit 2i + 1;
// what is left of the longer side's coordinate goes above.
class PVRTCBlockOrder
{
public:
    PVRTCBlockOrder(uint32_t blocksX, uint32_t blocksY)
        : m_SquareBits(Log2(std::min(blocksX, blocksY))), m_SquareMask((1u << m_SquareBits) - 1),
          m_RowsLonger(blocksY >= blocksX)
    {
    }

    size_t Index(uint32_t bx, uint32_t by) const
    {
        const size_t square = SpreadBits(by & m_SquareMask) | SpreadBits(bx & m_SquareMask) << 1;
        const size_t rest = (m_RowsLonger ? by : bx) >> m_SquareBits;
        return square | rest << (2 * m_SquareBits);
    }

private:
    int m_SquareBits;
    uint32_t m_SquareMask;
    bool m_RowsLonger;
};

// One decoder for both rates; the 2 bpp numbers are the template's.
// BlockWidth 4: 4 bits per pixel; 8: 2 bits per pixel.
template <int BlockWidth>
class PVRTCDecoder
{
    static constexpr bool kTwoBit = BlockWidth == 8;
    static constexpr int kWindowWidth = BlockWidth * 2;
    // Interpolation scale along x: the number of weight steps across a block.
    static constexpr int kScaleX = BlockWidth;
    static constexpr int kColorShift = kTwoBit ? 2 : 1;
    static constexpr int kAlphaShift = kTwoBit ? 1 : 0;

public:
    PVRTCDecoder(const uint8_t* source, int width, int height)
        : m_Source(source), m_Width(width), m_Height(height), m_BlocksX(std::max(width / BlockWidth, 2)),
          m_BlocksY(std::max(height / 4, 2)), m_Order(m_BlocksX, m_BlocksY)
    {
    }

    void Decode(uint8_t* destination)
    {
        int cachedColumn = -1, cachedRow = -1;
        for (int y = 0; y < m_Height; ++y)
        {
            const int row0 = ((y - 2) & (m_Height - 1)) / 4;
            const int v = (y + 2) & 3;
            for (int x = 0; x < m_Width; ++x)
            {
                const int column0 = ((x - BlockWidth / 2) & (m_Width - 1)) / BlockWidth;
                // A run of pixels between the same four blocks unpacks them once.
                if (column0 != cachedColumn || row0 != cachedRow)
                {
                    // One block to the right, the right-hand blocks become the
                    // left-hand ones and only the new right-hand pair is read.
                    const bool slide =
                        row0 == cachedRow && uint32_t(column0) == (uint32_t(cachedColumn + 1) & (m_BlocksX - 1));
                    Unpack(column0, row0, slide);
                    cachedColumn = column0;
                    cachedRow = row0;
                }
                const int u = (x + BlockWidth / 2) & (BlockWidth - 1);

                PVRTCColor a = Interpolate(0, u, v);
                PVRTCColor b = Interpolate(1, u, v);
                bool punchThrough = false;
                const int weight = Weight(u + BlockWidth / 2, v + 2, (x + y) & 1, punchThrough);
                for (int k = 0; k < 4; ++k)
                    destination[k] = uint8_t((a.c[k] * 8 + weight * (b.c[k] - a.c[k])) >> 3);
                if (punchThrough)
                    destination[3] = 0;
                destination += 4;
            }
        }
    }

private:
    // The four blocks around (column0, row0), in window quarters P (top left),
    // Q (top right), R (bottom left), S (bottom right).
    void Unpack(int column0, int row0, bool slide)
    {
        const uint32_t column1 = uint32_t(column0 + 1) & (m_BlocksX - 1);
        const uint32_t row1 = uint32_t(row0 + 1) & (m_BlocksY - 1);
        const uint32_t columns[2] = {uint32_t(column0), column1};
        const uint32_t rows[2] = {uint32_t(row0), row1};
        if (slide)
        {
            for (int left = 0; left < 4; left += 2)
            {
                m_Colors[0][left] = m_Colors[0][left + 1];
                m_Colors[1][left] = m_Colors[1][left + 1];
                m_QuarterMode[left] = m_QuarterMode[left + 1];
            }
            for (int row = 0; row < 8; ++row)
                std::memcpy(m_Modulation[row], m_Modulation[row] + BlockWidth, BlockWidth);
        }
        for (int quarter = slide ? 1 : 0; quarter < 4; quarter += slide ? 2 : 1)
        {
            const uint8_t* block = m_Source + m_Order.Index(columns[quarter & 1], rows[quarter >> 1]) * 8;
            const uint32_t modulation = ReadLittleEndian32(block);
            const uint32_t colorBits = ReadLittleEndian32(block + 4);
            m_Colors[0][quarter] = UnpackColor(colorBits & 0xFFFE, true);
            m_Colors[1][quarter] = UnpackColor(colorBits >> 16, false);
            m_QuarterMode[quarter] = uint8_t(colorBits & 1);
            UnpackModulation(modulation, colorBits & 1, (quarter & 1) * BlockWidth, (quarter >> 1) * 4);
        }
        for (int ab = 0; ab < 2; ++ab)
        {
            for (int k = 0; k < 4; ++k)
            {
                m_P[ab].c[k] = m_Colors[ab][0].c[k];
                m_QMinusP[ab].c[k] = m_Colors[ab][1].c[k] - m_Colors[ab][0].c[k];
                m_R[ab].c[k] = m_Colors[ab][2].c[k];
                m_SMinusR[ab].c[k] = m_Colors[ab][3].c[k] - m_Colors[ab][2].c[k];
            }
        }
    }

    void UnpackModulation(uint32_t bits, int mode, int left, int top)
    {
        for (int py = 0; py < 4; ++py)
        {
            for (int px = 0; px < BlockWidth; ++px)
            {
                uint8_t& value = m_Modulation[top + py][left + px];
                // 4 bpp: two bits per pixel. 2 bpp mode 0: one bit per pixel,
                // the extreme weights only. 2 bpp otherwise: a checkerboard of
                // two-bit values; the rest take their neighbours' average
                // (Weight).
                const bool oneBit = kTwoBit && mode == 0;
                const bool twoBits = !kTwoBit || ((px ^ py) & 1) == 0;
                if (oneBit)
                {
                    value = (bits & 1) ? 3 : 0;
                    bits >>= 1;
                }
                else if (twoBits)
                {
                    value = uint8_t(bits & 3);
                    bits >>= 2;
                }
                else
                {
                    value = 0;
                }
            }
        }
    }

    // Colour A (ab 0) or B (1) at weights (u, v) between the four blocks:
    // red, green and blue widened to 8 bits, alpha too.
    PVRTCColor Interpolate(int ab, int u, int v) const
    {
        PVRTCColor out;
        for (int k = 0; k < 4; ++k)
        {
            const int top = m_P[ab].c[k] * kScaleX + u * m_QMinusP[ab].c[k];
            const int bottom = m_R[ab].c[k] * kScaleX + u * m_SMinusR[ab].c[k];
            int value = top * 4 + v * (bottom - top);
            if (k < 3)
            {
                value >>= kColorShift;
                value += value >> 5;
            }
            else
            {
                value >>= kAlphaShift;
                value += value >> 4;
            }
            out.c[k] = value;
        }
        return out;
    }

    int Weight(int wx, int wy, int oddPixel, bool& punchThrough) const
    {
        const int value = m_Modulation[wy][wx];
        // Every pixel of a block has the block's mode.
        const int mode = m_QuarterMode[(wy >= 4) * 2 + (wx >= BlockWidth)];
        if (!kTwoBit)
        {
            if (mode == 0)
                return kStandardWeights[value];
            punchThrough = value == 2;
            return kPunchThroughWeights[value];
        }
        if (mode == 0 || !oddPixel)
            return kStandardWeights[value];
        // A pixel without a stored value (checkerboard mode) takes the mean
        // of its four neighbours' weights.
        return (kStandardWeights[m_Modulation[wy - 1][wx]] + kStandardWeights[m_Modulation[wy + 1][wx]] +
                kStandardWeights[m_Modulation[wy][wx - 1]] + kStandardWeights[m_Modulation[wy][wx + 1]] + 2) /
               4;
    }

    const uint8_t* m_Source;
    int m_Width;
    int m_Height;
    uint32_t m_BlocksX;
    uint32_t m_BlocksY;
    PVRTCBlockOrder m_Order;

    // The unpacked blocks: colours A and B of P, Q, R and S; and of P and R
    // with the differences Q - P and S - R, prepared once per unpack.
    PVRTCColor m_Colors[2][4];
    PVRTCColor m_P[2], m_QMinusP[2], m_R[2], m_SMinusR[2];
    // Per-pixel modulation values of the four blocks, and their modes.
    uint8_t m_Modulation[8][kWindowWidth];
    uint8_t m_QuarterMode[4];
};

// Bytes the decoder reads: 2 x 2 blocks at least, since every pixel blends
// its four nearest blocks (the smallest image wraps round onto itself).
size_t PVRTCSourceSize(int width, int height, int blockWidth)
{
    return size_t(std::max(width / blockWidth, 2)) * size_t(std::max(height / 4, 2)) * 8;
}

// ---------------------------------------------------------------------------
// ETC1 (OES_compressed_ETC1_RGB8_texture)

// Rows: the table codeword; columns: the two magnitudes.
constexpr int kETC1Modifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

int ExpandFour(uint32_t c)
{
    return int(c * 17);
}

// A differential sum outside 0..31 is not valid ETC1; it is kept as the
// 8-bit value it wraps to and widened like any other.
int ExpandFive(uint32_t c)
{
    const uint8_t byte = uint8_t(c);
    return uint8_t(byte << 3 | byte >> 2);
}

int SignExtend3(uint32_t bits)
{
    return (bits & 4) ? int(bits) - 8 : int(bits);
}

uint8_t Clamp255(int value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

void DecodeETC1Block(const uint8_t* block, uint8_t* destination, size_t destStride)
{
    const uint32_t high = ReadBigEndian32(block);
    const uint32_t low = ReadBigEndian32(block + 4);
    int base[2][3];
    if (high & 2)
    {
        // Differential: a 5-bit base and a signed 3-bit difference per channel.
        for (int channel = 0; channel < 3; ++channel)
        {
            const int shift = 27 - channel * 8;
            const uint32_t first = (high >> shift) & 31;
            const int difference = SignExtend3((high >> (shift - 3)) & 7);
            base[0][channel] = ExpandFive(first);
            base[1][channel] = ExpandFive(uint32_t(int(first) + difference));
        }
    }
    else
    {
        for (int channel = 0; channel < 3; ++channel)
        {
            const int shift = 28 - channel * 8;
            base[0][channel] = ExpandFour((high >> shift) & 15);
            base[1][channel] = ExpandFour((high >> (shift - 4)) & 15);
        }
    }
    const int codewords[2] = {int((high >> 5) & 7), int((high >> 2) & 7)};
    const bool flip = high & 1;
    for (int px = 0; px < 4; ++px)
    {
        for (int py = 0; py < 4; ++py)
        {
            // Pixels are numbered column by column; the index's high bit is
            // in the upper half of the word.
            const int i = px * 4 + py;
            const int half = flip ? py >> 1 : px >> 1;
            const int* modifiers = kETC1Modifiers[codewords[half]];
            const int magnitude = modifiers[(low >> i) & 1];
            const int modifier = ((low >> (i + 16)) & 1) ? -magnitude : magnitude;
            uint8_t* pixel = destination + (size_t(py) * destStride + size_t(px)) * 4;
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = Clamp255(base[half][channel] + modifier);
            pixel[3] = 255;
        }
    }
}

void DecodeETC1(const uint8_t* source, int width, int height, int destWidth, uint8_t* destination)
{
    const int blocksX = (width + 3) / 4;
    const int blocksY = (height + 3) / 4;
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx)
            DecodeETC1Block(source + (size_t(by) * size_t(blocksX) + size_t(bx)) * 8,
                            destination + (size_t(by) * 4 * size_t(destWidth) + size_t(bx) * 4) * 4, size_t(destWidth));
}
} // namespace

bool DecompressPVRTCAndETC1(TextureFormat format, int width, int height, const uint8_t* source, size_t sourceSize,
                            int destWidth, int destHeight, uint8_t* destination)
{
    if (width < 1 || height < 1 || !source || !destination)
        return false;
    switch (format)
    {
    case kTexFormatPVRTC_RGB2:
    case kTexFormatPVRTC_RGBA2:
    case kTexFormatPVRTC_RGB4:
    case kTexFormatPVRTC_RGBA4:
    {
        const bool twoBit = format <= kTexFormatPVRTC_RGBA2;
        if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || width > destWidth || height > destHeight ||
            sourceSize < PVRTCSourceSize(width, height, twoBit ? 8 : 4))
            return false;
        if (twoBit)
            PVRTCDecoder<8>(source, width, height).Decode(destination);
        else
            PVRTCDecoder<4>(source, width, height).Decode(destination);
        return true;
    }
    case kTexFormatETC1_RGB:
    {
        // In 64 bits: a side near INT_MAX must not wrap when rounded up.
        const int64_t blockAreaWidth = (int64_t(width) + 3) / 4 * 4;
        const int64_t blockAreaHeight = (int64_t(height) + 3) / 4 * 4;
        if (blockAreaWidth > destWidth || blockAreaHeight > destHeight || sourceSize < GetETC1ImageSize(width, height))
            return false;
        DecodeETC1(source, width, height, destWidth, destination);
        return true;
    }
    default: return false;
    }
}
