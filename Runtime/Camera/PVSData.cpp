/*
 * Decodes a bit-packed visibility stream into one block and answers visibility queries on it.
 * DecodePVSData sizes the block with GetSize, allocates it zeroed and lets Decode fill it; both
 * start from ReadHeader, so they agree on the layout. Decode must read the sections in stream
 * order, because the reader's position is all that locates them. The visibility queries take a
 * cell, such as FindCell returns, and end in single matrix bits read by IsVisible. Tree walks
 * follow links without range checks and rely on Decode having refused bad ones.
 */
#include "Runtime/Camera/PVSData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Bits least significant first; a read past the end fails and stays failed.
class BitReader
{
public:
    BitReader(const uint8_t* data, size_t length) : m_Data(data), m_Bits(uint64_t(length) * 8u) {}

    // Takes 0 to 32 bits, and the first bit read becomes bit 0 of the value: a byte 0x06 read as 3
    // bits yields 0, 1, 1 and so 6. On failure the value is 0.
    bool Read(uint32_t count, uint32_t& value)
    {
        value = 0;
        if (m_Failed || count > 32 || m_Position + count > m_Bits)
        {
            m_Failed = true;
            return false;
        }
        for (uint32_t i = 0; i < count; ++i, ++m_Position)
            value |= uint32_t((m_Data[m_Position >> 3] >> (m_Position & 7)) & 1u) << i;
        return true;
    }
    uint32_t Get(uint32_t count)
    {
        uint32_t value;
        Read(count, value);
        return value;
    }
    // Zero after a failure, so a size check against it also refuses a stream that has run out.
    uint64_t Remaining() const { return m_Failed ? 0 : m_Bits - m_Position; }
    bool Failed() const { return m_Failed; }
    void Fail() { m_Failed = true; }

private:
    const uint8_t* m_Data;
    uint64_t m_Bits;
    uint64_t m_Position = 0;
    bool m_Failed = false;
};

struct Header
{
    uint32_t width, height, objects, cells, ids, cellNodes, targetNodes;
};

size_t AlignUp(size_t value)
{
    return (value + 7u) & ~size_t(7u);
}

// The header, checked against the bits the stream holds (every index-array
// entry takes at least 1 bit, every tree node at least 33).
bool ReadHeader(BitReader& bits, Header& header)
{
    bits.Get(32);
    if (bits.Get(16) != PVSData::kVersion)
        return false;
    // One bit width, at most 31, serves the four counts that follow, so width times height fits in
    // 64 bits.
    const uint32_t w = bits.Get(5);
    header.width = bits.Get(w);
    header.height = bits.Get(w);
    header.objects = bits.Get(w);
    header.cells = bits.Get(w);
    header.ids = bits.Get(32);
    header.cellNodes = bits.Get(32);
    bits.Get(32);
    header.targetNodes = bits.Get(32);
    if (bits.Failed())
        return false;
    // The IDs are left out because their bit width comes later in the stream; Decode checks them
    // once it has read it.
    const uint64_t needed =
        uint64_t(header.cells) + header.objects + (uint64_t(header.cellNodes) + header.targetNodes) * 33u;
    return needed <= bits.Remaining();
}

// Must add up the same sections with the same rounding as Decode hands out, or Decode would write
// past the block. The matrix comes last and is rounded to bytes only: 10 by 3 bits take (30 + 7) /
// 8 = 4 bytes.
uint64_t BlockSize(const Header& h)
{
    uint64_t size = AlignUp(sizeof(PVSData));
    size += AlignUp(uint64_t(h.cells) * 4u) + AlignUp(uint64_t(h.objects) * 4u);
    size += AlignUp((uint64_t(h.cellNodes) + h.targetNodes) * sizeof(PVSTreeNode));
    size += AlignUp(uint64_t(h.ids) * 4u);
    size += (uint64_t(h.width) * h.height + 7u) / 8u;
    return size;
}

// Each entry is a presence bit, then k bits if it is set. As k is at most 31, a stored index is
// never negative and cannot be mistaken for the -1 of an absent entry.
bool ReadIndexArray(BitReader& bits, int32_t* out, uint32_t count)
{
    const uint32_t k = bits.Get(5);
    for (uint32_t i = 0; i < count && !bits.Failed(); ++i)
        out[i] = bits.Get(1) ? int32_t(bits.Get(k)) : -1;
    return !bits.Failed();
}

struct SymbolNode
{
    uint16_t children[2];
    uint8_t symbol;
    bool leaf;
};

// A symbol tree, or none (every block decodes to 0).
struct SymbolTree
{
    std::vector<SymbolNode> nodes;

    // Reads depth first: a 1 bit opens a node with two subtrees, a 0 bit a leaf with an 8-bit
    // symbol. The node limit also bounds the recursion. Nodes are addressed by index, since
    // push_back in the recursion may move the vector and leave references dangling.
    bool ReadNode(BitReader& bits)
    {
        if (nodes.size() >= PVSData::kMaxSymbolTreeNodes)
            return false;
        const size_t index = nodes.size();
        nodes.push_back(SymbolNode{{0, 0}, 0, false});
        if (bits.Get(1))
        {
            nodes[index].children[0] = uint16_t(nodes.size());
            if (!ReadNode(bits))
                return false;
            nodes[index].children[1] = uint16_t(nodes.size());
            return ReadNode(bits);
        }
        nodes[index].leaf = true;
        nodes[index].symbol = uint8_t(bits.Get(8));
        return !bits.Failed();
    }

    bool Read(BitReader& bits)
    {
        if (!bits.Get(1))
            return !bits.Failed();
        return ReadNode(bits);
    }

    uint32_t Walk(BitReader& bits) const
    {
        if (nodes.empty())
            return 0;
        size_t node = 0;
        while (!nodes[node].leaf && !bits.Failed())
            node = nodes[node].children[bits.Get(1) ? 0 : 1];
        return nodes[node].symbol;
    }
};

class MatrixDecoder
{
public:
    MatrixDecoder(PVSData& record, BitReader& bits, const SymbolTree* trees) : m_R(record), m_Bits(bits), m_Trees(trees)
    {
    }

    void Set(uint64_t x, uint64_t y)
    {
        if (x < m_R.matrixWidth && y < m_R.matrixHeight)
        {
            const uint64_t bit = x + y * m_R.matrixWidth;
            m_R.matrix[bit >> 3] |= uint8_t(1u << (bit & 7));
        }
    }

    void Fill(uint64_t x, uint64_t y, uint64_t size)
    {
        const uint64_t xEnd = std::min<uint64_t>(x + size, m_R.matrixWidth);
        const uint64_t yEnd = std::min<uint64_t>(y + size, m_R.matrixHeight);
        for (uint64_t row = y; row < yEnd; ++row)
            for (uint64_t column = x; column < xEnd; ++column)
                Set(column, row);
    }

    // The root square can be larger than the matrix. A square that starts outside returns before
    // Walk and so takes no bits; reading a symbol for it would shift everything after it.
    void Block(uint64_t x, uint64_t y, uint64_t size)
    {
        if (x >= m_R.matrixWidth || y >= m_R.matrixHeight || m_Bits.Failed())
            return;
        const SymbolTree& tree = m_Trees[size == 2 ? 0 : size == 4 ? 1 : 2];
        uint32_t symbol = tree.Walk(m_Bits);
        if (size == 2)
        {
            for (uint32_t bit = 0; bit < 4; ++bit)
                if (symbol & (1u << bit))
                    Set(x + (bit & 1u), y + (bit >> 1));
            return;
        }
        const uint64_t half = size / 2;
        // Base-3 digits, lowest first, in the order of these origins: 0 leaves a quadrant clear, 1
        // fills it, 2 decodes it further. Symbol 5 gives 2, 1, 0, 0: the quadrant at (x + half, y
        // + half) is decoded, the one at (x, y + half) filled, the others stay clear.
        const uint64_t origins[4][2] = {{x + half, y + half}, {x, y + half}, {x + half, y}, {x, y}};
        for (const auto& origin : origins)
        {
            const uint32_t digit = symbol % 3u;
            symbol /= 3u;
            if (digit == 1)
                Fill(origin[0], origin[1], half);
            else if (digit == 2)
                Block(origin[0], origin[1], half);
        }
    }

private:
    PVSData& m_R;
    BitReader& m_Bits;
    const SymbolTree* m_Trees;
};

float AsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Links are checked against the count here, so that CheckTree and the queries can follow them.
// Axis 3 is refused because, packed into the top two bits, it would read as a leaf.
bool ReadTree(BitReader& bits, PVSTreeNode* nodes, uint32_t count, bool zeroIsNone)
{
    for (uint32_t i = 0; i < count && !bits.Failed(); ++i)
    {
        if (bits.Get(1))
        {
            nodes[i] = PVSTreeNode{PVSTreeNode::kLeafBits, bits.Get(32), 0.0f};
            continue;
        }
        const uint32_t first = bits.Get(32) & ~PVSTreeNode::kLeafBits;
        const uint32_t second = bits.Get(32);
        const uint32_t axis = bits.Get(2);
        const float split = AsFloat(bits.Get(32));
        const bool firstValid = first < count || (zeroIsNone && first == 0);
        const bool secondValid = second < count || (zeroIsNone && second == 0);
        if (axis > 2 || !firstValid || !secondValid)
            return false;
        nodes[i] = PVSTreeNode{first | (axis << 30), second, split};
    }
    return !bits.Failed();
}

// Every walk from the root visits each node at most once (no cycle, no
// shared subtree) and goes no deeper than `maxDepth`.
bool CheckTree(const PVSTreeNode* nodes, uint32_t count, bool zeroIsNone, int maxDepth)
{
    if (count == 0)
        return true;
    // An explicit stack, so a long chain of nodes cannot exhaust the call stack. Each pop counts
    // as a visit, and a cycle is refused once the visits exceed the node count. The root has depth
    // 1 here but 0 in IsTargetVisible.
    std::vector<std::pair<uint32_t, int>> stack{{0u, 1}};
    uint64_t visited = 0;
    while (!stack.empty())
    {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        if (++visited > count || depth > maxDepth)
            return false;
        const PVSTreeNode& node = nodes[index];
        if (node.IsLeaf())
            continue;
        for (uint32_t child : {node.FirstChild(), node.second})
            if (!(zeroIsNone && child == 0))
                stack.emplace_back(child, depth + 1);
    }
    return true;
}
} // namespace

size_t PVSData::GetSize(const uint8_t* stream, size_t length)
{
    BitReader bits(stream, length);
    Header header;
    if (!ReadHeader(bits, header))
        return sizeof(PVSData);
    const uint64_t size = BlockSize(header);
    return size > kMaxDecodedSize ? sizeof(PVSData) : size_t(size);
}

bool PVSData::Decode(PVSData& r, size_t blockSize, const uint8_t* stream, size_t length)
{
    BitReader bits(stream, length);
    Header h;
    if (!ReadHeader(bits, h) || BlockSize(h) > kMaxDecodedSize || BlockSize(h) > blockSize)
        return false;
    r.matrixWidth = h.width;
    r.matrixHeight = h.height;
    r.objectCount = h.objects;
    r.cellCount = h.cells;
    r.idCount = h.ids;
    r.cellTreeNodeCount = h.cellNodes;
    r.targetTreeNodeCount = h.targetNodes;
    // The sections follow the struct in the same block, each at a multiple of 8 from its start.
    // The pointers lead into that block, so the struct cannot be moved away from it.
    uint8_t* cursor = reinterpret_cast<uint8_t*>(&r) + AlignUp(sizeof(PVSData));
    auto take = [&cursor](uint64_t bytes) {
        uint8_t* at = cursor;
        cursor += AlignUp(bytes);
        return at;
    };
    r.cellTable = reinterpret_cast<int32_t*>(take(uint64_t(h.cells) * 4u));
    r.objectTable = reinterpret_cast<int32_t*>(take(uint64_t(h.objects) * 4u));
    uint8_t* trees = take((uint64_t(h.cellNodes) + h.targetNodes) * sizeof(PVSTreeNode));
    r.cellTree = reinterpret_cast<PVSTreeNode*>(trees);
    r.targetTree = r.cellTree + h.cellNodes;
    r.ids = reinterpret_cast<uint32_t*>(take(uint64_t(h.ids) * 4u));
    r.matrix = cursor;
    std::memset(r.matrix, 0, size_t((uint64_t(h.width) * h.height + 7u) / 8u));

    if (!ReadIndexArray(bits, r.cellTable, h.cells) || !ReadIndexArray(bits, r.objectTable, h.objects))
        return false;
    // Six bits can state a width up to 63, but Get fails above 32. With width 0 the IDs take no
    // stream bits, and only the decoded size cap limits their number.
    const uint32_t g = bits.Get(6);
    if (g > 32 || uint64_t(g) * h.ids > bits.Remaining())
        return false;
    for (uint32_t i = 0; i < h.ids; ++i)
        r.ids[i] = bits.Get(g);
    if (uint64_t(h.width) * h.height > 0)
    {
        SymbolTree symbolTrees[3];
        for (SymbolTree& tree : symbolTrees)
            if (!tree.Read(bits))
                return false;
        uint64_t size = 2;
        while (size < h.width || size < h.height)
            size *= 2;
        MatrixDecoder(r, bits, symbolTrees).Block(0, 0, size);
    }
    float bounds[6];
    for (float& value : bounds)
        value = AsFloat(bits.Get(32));
    r.boundsMin = Vector3f(bounds[0], bounds[1], bounds[2]);
    r.boundsMax = Vector3f(bounds[3], bounds[4], bounds[5]);
    // Block returns no result, so this check also catches a stream that ran out within the matrix.
    if (bits.Failed())
        return false;
    if (!ReadTree(bits, r.cellTree, h.cellNodes, false) || !ReadTree(bits, r.targetTree, h.targetNodes, true))
        return false;
    return CheckTree(r.cellTree, h.cellNodes, false, int(h.cellNodes) + 1) &&
           CheckTree(r.targetTree, h.targetNodes, true, kMaxTargetTreeDepth);
}

int32_t PVSData::FindCell(const Vector3f& p) const
{
    if (cellTreeNodeCount == 0)
        return -1;
    for (int axis = 0; axis < 3; ++axis)
        if (!(boundsMin[axis] <= p[axis] && p[axis] <= boundsMax[axis]))
            return -1;
    uint32_t index = 0;
    // Decode refused cycles; the bound only keeps a walk finite regardless.
    for (uint32_t step = 0; step <= cellTreeNodeCount; ++step)
    {
        const PVSTreeNode& node = cellTree[index];
        if (node.IsLeaf())
            return int32_t(node.second);
        // The split is the negated plane coordinate: with -10, a position of 10 gives 0 and takes
        // the first child, while 11 gives 1 and takes the second.
        index = p[node.Axis()] + node.split <= 0.0f ? node.FirstChild() : node.second;
    }
    return -1;
}

// An out-of-range cell sees nothing here, whereas the three queries below treat it as seeing
// everything.
bool PVSData::IsVisible(int32_t objectIndex, int32_t cell) const
{
    if (objectIndex < 0 || uint32_t(objectIndex) >= objectCount || cell < 0 || uint32_t(cell) >= cellCount)
        return false;
    const int32_t column = objectTable[objectIndex];
    const int32_t row = cellTable[cell];
    if (column < 0 || row < 0 || uint32_t(column) >= matrixWidth || uint32_t(row) >= matrixHeight)
        return false;
    // One row per matrix cell entry, one column per target: with width 10, column 3 in row 2 is
    // bit 23, the top bit of byte 2.
    const uint64_t bit = uint64_t(column) + uint64_t(row) * matrixWidth;
    return (matrix[bit >> 3] >> (bit & 7)) & 1u;
}

size_t PVSData::CountVisibleObjects(int32_t cell) const
{
    if (cell < 0 || uint32_t(cell) >= cellCount)
        return idCount;
    size_t count = 0;
    for (uint32_t i = 0; i < idCount; ++i)
        count += IsVisible(int32_t(i), cell) ? 1 : 0;
    return count;
}

// The buffer needs room for as many entries as CountVisibleObjects gives for the same cell, at
// most idCount.
size_t PVSData::GetVisibleObjects(int32_t cell, uint32_t* out) const
{
    const bool all = cell < 0 || uint32_t(cell) >= cellCount;
    size_t count = 0;
    for (uint32_t i = 0; i < idCount; ++i)
        if (all || IsVisible(int32_t(i), cell))
            out[count++] = ids[i];
    return count;
}

bool PVSData::IsBoxVisible(int32_t cell, const Vector3f& minimum, const Vector3f& maximum) const
{
    // Without a valid cell or both trees nothing can be ruled out, so the box counts as visible.
    if (cell < 0 || uint32_t(cell) >= cellCount || cellTreeNodeCount == 0 || targetTreeNodeCount == 0)
        return true;
    for (int axis = 0; axis < 3; ++axis)
        if (!(boundsMin[axis] <= minimum[axis] && maximum[axis] <= boundsMax[axis]))
            return true;
    const Vector3f centre = (minimum + maximum) * 0.5f;
    return IsTargetVisible(0, cell, centre, maximum - centre, 0);
}

bool PVSData::IsTargetVisible(uint32_t index, int32_t cell, const Vector3f& centre, const Vector3f& extent,
                              int depth) const
{
    // Past the depth Decode allows nothing can be decided: keep the box.
    if (depth > kMaxTargetTreeDepth)
        return true;
    const PVSTreeNode& node = targetTree[index];
    if (node.IsLeaf())
        return IsVisible(int32_t(node.second), cell);
    const uint32_t axis = node.Axis();
    // Signed distance of the box centre from the split plane. With split -10, a box from 9 to 12
    // has b = 0.5 and extent 1.5, so it reaches both sides and both children are tried; one from
    // 10 to 12 has b = 1 and extent 1, so only the second is.
    const float b = centre[axis] + node.split;
    if (extent[axis] > b && node.FirstChild() != 0 &&
        IsTargetVisible(node.FirstChild(), cell, centre, extent, depth + 1))
        return true;
    if (b <= -extent[axis])
        return false;
    return node.second != 0 && IsTargetVisible(node.second, cell, centre, extent, depth + 1);
}

void PVSDataDeleter::operator()(PVSData* data) const
{
    // Matches the calloc in DecodePVSData; tables, trees and matrix lie in the same block and go
    // with it.
    std::free(data);
}

PVSDataPtr DecodePVSData(const uint8_t* stream, size_t length)
{
    const size_t size = PVSData::GetSize(stream, length);
    PVSDataPtr record(static_cast<PVSData*>(std::calloc(1, size)));
    if (!record || !PVSData::Decode(*record, size, stream, length))
        return nullptr;
    return record;
}
