/*
 * Encode walks a PVSStreamLayout from front to back and pushes each field through a BitWriter,
 * which packs them without padding in between. The stream has no markers between its parts, so the
 * order and the bit widths of the writes are the format: countBits sets the width of the first
 * four counts, idBits that of the IDs, and later arrays rely on lengths given in the header.
 * SymbolTreeLayout writes both the shape of a tree and the paths through it, and the two must
 * halve the symbols alike. Fields are written as given, without checks, so a test can also
 * describe a malformed stream.
 */
#pragma once
// Writes precomputed visibility streams for tests (the engine only reads
// them), bit for bit in the stored layout: header, index arrays, IDs, the
// matrix as three symbol trees and a quad tree, the bounds and the two
// spatial trees.

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace camera_tests
{
class BitWriter
{
public:
    void Write(uint64_t value, uint32_t count)
    {
        // The lowest bit goes first, and bits of the value above count are dropped. A new zero
        // byte is opened whenever m_Bit reaches a multiple of 8, so the unused end of the last
        // byte stays 0.
        for (uint32_t i = 0; i < count; ++i, ++m_Bit)
        {
            if ((m_Bit & 7) == 0)
                bytes.push_back(0);
            if ((value >> i) & 1u)
                bytes.back() |= uint8_t(1u << (m_Bit & 7));
        }
    }
    void WriteFloat(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        Write(bits, 32);
    }
    std::vector<uint8_t> bytes;

private:
    uint64_t m_Bit = 0;
};

struct PVSTreeEntry
{
    // Leaf and Split fill these fields by position, so changing their order here would silently
    // mix up the values.
    bool leaf = true;
    uint32_t index = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t axis = 0;
    float split = 0.0f;

    static PVSTreeEntry Leaf(uint32_t index) { return PVSTreeEntry{true, index, 0, 0, 0, 0.0f}; }
    // p goes first when p[axis] + split <= 0.
    static PVSTreeEntry Split(uint32_t first, uint32_t second, uint32_t axis, float split)
    {
        // The split is the negated plane position: to cut at 3 pass -3, and then 2 gives -1 and
        // goes first, as does 3 itself with 0.
        return PVSTreeEntry{false, 0, first, second, axis, split};
    }
};

// A symbol tree over `symbols`: balanced, a leaf alone for one symbol, none
// when empty. Records each symbol's path for the writer.
struct SymbolTreeLayout
{
    std::vector<uint8_t> symbols;

    void WriteTree(BitWriter& out) const
    {
        out.Write(symbols.empty() ? 0 : 1, 1);
        if (!symbols.empty())
            WriteRange(out, 0, symbols.size());
    }
    // Follows the halving of WriteRange and writes 1 for the first half, 0 for the second. Among
    // the symbols 0 to 15, symbol 5 becomes 1, 0, 1, 0. A tree with a single symbol takes no bits.
    void WriteSymbol(BitWriter& out, uint8_t symbol) const
    {
        size_t begin = 0;
        size_t end = symbols.size();
        while (end - begin > 1)
        {
            const size_t middle = (begin + end) / 2;
            bool inFirst = false;
            for (size_t i = begin; i < middle; ++i)
                inFirst |= symbols[i] == symbol;
            out.Write(inFirst ? 1 : 0, 1);
            (inFirst ? end : begin) = middle;
        }
    }

private:
    // A node is written before its halves: 1 for an inner node, 0 and 8 symbol bits for a leaf.
    // The range must not be empty, or the recursion would never end; WriteTree sees to that.
    void WriteRange(BitWriter& out, size_t begin, size_t end) const
    {
        if (end - begin == 1)
        {
            out.Write(0, 1);
            out.Write(symbols[begin], 8);
            return;
        }
        out.Write(1, 1);
        const size_t middle = (begin + end) / 2;
        WriteRange(out, begin, middle);
        WriteRange(out, middle, end);
    }
};

struct PVSStreamLayout
{
    uint32_t version = 5;
    uint32_t countBits = 8;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<int32_t> cells;
    std::vector<int32_t> objects;
    uint32_t idBits = 8;
    std::vector<uint32_t> ids;
    // Matrix bits (column, row) set; written as full 2 x 2 blocks.
    std::set<std::pair<uint32_t, uint32_t>> visible;
    // When set, these trees and (tree, symbol) pairs replace the generated matrix.
    bool rawMatrix = false;
    SymbolTreeLayout rawTrees[3];
    std::vector<std::pair<int, uint8_t>> rawSymbols;
    float bounds[6] = {-10.0f, -10.0f, -10.0f, 10.0f, 10.0f, 10.0f};
    std::vector<PVSTreeEntry> cellTree;
    std::vector<PVSTreeEntry> targetTree;
    // Header counts written in place of the real ones, when not ~0u.
    uint32_t idCountOverride = ~0u;

    std::vector<uint8_t> Encode() const
    {
        BitWriter out;
        out.Write(0xC0FFEE, 32);
        out.Write(version, 16);
        out.Write(countBits, 5);
        out.Write(width, countBits);
        out.Write(height, countBits);
        out.Write(objects.size(), countBits);
        out.Write(cells.size(), countBits);
        // The override changes only the stated count; the loop below still writes every real ID.
        out.Write(idCountOverride != ~0u ? idCountOverride : ids.size(), 32);
        out.Write(cellTree.size(), 32);
        out.Write(0, 32);
        out.Write(targetTree.size(), 32);
        WriteIndexArray(out, cells);
        WriteIndexArray(out, objects);
        out.Write(idBits, 6);
        for (uint32_t id : ids)
            out.Write(id, idBits);
        // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32. An empty matrix leaves
        // out its symbol trees as well.
        if (uint64_t(width) * height > 0)
            WriteMatrix(out);
        for (float value : bounds)
            out.WriteFloat(value);
        for (const std::vector<PVSTreeEntry>* tree : {&cellTree, &targetTree})
        {
            for (const PVSTreeEntry& node : *tree)
            {
                out.Write(node.leaf ? 1 : 0, 1);
                if (node.leaf)
                {
                    out.Write(node.index, 32);
                    continue;
                }
                out.Write(node.first, 32);
                out.Write(node.second, 32);
                out.Write(node.axis, 2);
                out.WriteFloat(node.split);
            }
        }
        return out.bytes;
    }

private:
    static void WriteIndexArray(BitWriter& out, const std::vector<int32_t>& entries)
    {
        // Entries are 16 bits wide. A negative entry is a single 0 bit, while any other takes 17.
        out.Write(16, 5);
        for (int32_t entry : entries)
        {
            out.Write(entry >= 0 ? 1 : 0, 1);
            if (entry >= 0)
                out.Write(uint32_t(entry), 16);
        }
    }

    void WriteMatrix(BitWriter& out) const
    {
        if (rawMatrix)
        {
            for (const SymbolTreeLayout& tree : rawTrees)
                tree.WriteTree(out);
            for (const auto& [tree, symbol] : rawSymbols)
                rawTrees[tree].WriteSymbol(out, symbol);
            return;
        }
        // Every 2 x 2 pattern, and "decode each quadrant" for larger blocks.
        SymbolTreeLayout trees[3];
        for (int symbol = 0; symbol < 16; ++symbol)
            trees[0].symbols.push_back(uint8_t(symbol));
        trees[1].symbols = {80};
        trees[2].symbols = {80};
        for (const SymbolTreeLayout& tree : trees)
            tree.WriteTree(out);
        // The root block is the smallest power of two, at least 2, that covers both sides: 5 x 3
        // gives 8.
        uint64_t size = 2;
        while (size < width || size < height)
            size *= 2;
        WriteBlock(out, trees, 0, 0, size);
    }

    void WriteBlock(BitWriter& out, const SymbolTreeLayout* trees, uint64_t x, uint64_t y, uint64_t size) const
    {
        // A block wholly outside the matrix takes no bits at all.
        if (x >= width || y >= height)
            return;
        if (size == 2)
        {
            uint8_t symbol = 0;
            // Bit 0 is the block's own corner, bit 1 the next column, bit 2 the next row and bit 3
            // the diagonal; the corner and the diagonal together give 1 + 8 = 9.
            for (uint32_t bit = 0; bit < 4; ++bit)
                if (visible.count({uint32_t(x + (bit & 1u)), uint32_t(y + (bit >> 1))}))
                    symbol |= uint8_t(1u << bit);
            trees[0].WriteSymbol(out, symbol);
            return;
        }
        trees[size == 4 ? 1 : 2].WriteSymbol(out, 80);
        const uint64_t half = size / 2;
        // Quadrants go from the far corner back to the origin, and this order is part of the
        // format.
        WriteBlock(out, trees, x + half, y + half, half);
        WriteBlock(out, trees, x, y + half, half);
        WriteBlock(out, trees, x + half, y, half);
        WriteBlock(out, trees, x, y, half);
    }
};
} // namespace camera_tests
