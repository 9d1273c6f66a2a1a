#pragma once
// Declaring the transfer functions of an engine class (in its header).
// Runtime/Serialize/TransferFunctions.h explains the whole pattern.

class TypeTreeBuilder;
class BinaryWriter;
class BinaryReader;
class ReferenceRemapper;

// Inside the class body (it opens a public section): the one transfer
// template, the four per-pass functions that run the base class's part first
// and then the template, and the four virtual pass entries of Object.
#define VELTO_DECLARE_TRANSFER(TYPE)                                                                                   \
public:                                                                                                                \
    template <class TransferFunction>                                                                                  \
    void Transfer(TransferFunction& transfer);                                                                         \
    void BuildTypeTree(TypeTreeBuilder& transfer);                                                                     \
    void WriteFields(BinaryWriter& transfer);                                                                          \
    void ReadFields(BinaryReader& transfer);                                                                           \
    void RemapReferences(ReferenceRemapper& transfer);                                                                 \
    void VirtualBuildTypeTree(TypeTreeBuilder& transfer) override;                                                     \
    void VirtualWriteFields(BinaryWriter& transfer) override;                                                          \
    void VirtualReadFields(BinaryReader& transfer) override;                                                           \
    void VirtualRemapReferences(ReferenceRemapper& transfer) override;
