/*
 * Checks the two byte streams against each other: values written to a growing block come back in
 * the same order and widths, a read past the end yields zeros, and each stream ignores the other's
 * operation.
 */
#include "PhysX/ContactReport.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryStreams, WhatIsStoredReadsBackInOrder)
{
    MemoryWriteBuffer out;
    const char text[5] = { 'm', 'e', 's', 'h', '!' };
    out.storeByte(0xAB).storeWord(0x1234).storeDword(0xDEADBEEF).storeFloat(1.5f).storeDouble(-2.25);
    out.storeBuffer(text, sizeof text);
    EXPECT_EQ(out.currentSize(), 1u + 2 + 4 + 4 + 8 + 5);
    // The block grows to the new size plus 4096 bytes whenever it is full.
    EXPECT_EQ(out.maxSize(), 1u + 4096);

    MemoryReadBuffer in(out.data(), out.currentSize());
    // The stream holds no type tags, so these reads must repeat the order and widths of the stores
    // above.
    EXPECT_EQ(in.readByte(), 0xAB);
    EXPECT_EQ(in.readWord(), 0x1234);
    EXPECT_EQ(in.readDword(), 0xDEADBEEFu);
    EXPECT_EQ(in.readFloat(), 1.5f);
    EXPECT_EQ(in.readDouble(), -2.25);
    char back[5] = {};
    in.readBuffer(back, sizeof back);
    EXPECT_EQ(std::string(back, 5), "mesh!");
    EXPECT_EQ(in.position(), out.currentSize());
}

TEST(MemoryStreams, ReadingPastTheEndGivesZerosAndStaysInside)
{
    const uint8_t block[3] = { 1, 2, 3 };
    MemoryReadBuffer in(block, sizeof block);
    // The low byte comes first: bytes 1, 2 give 0x0201.
    EXPECT_EQ(in.readWord(), 0x0201);
    EXPECT_EQ(in.readDword(), 3u); // one byte left, the rest zero
    EXPECT_EQ(in.readDouble(), 0.0);
    EXPECT_EQ(in.position(), 3u);

    // A null block must read as empty even though the size claims 100 bytes.
    MemoryReadBuffer empty(nullptr, 100);
    EXPECT_EQ(empty.readDword(), 0u);
}

TEST(MemoryStreams, WriteBufferReadsNothingAndReadBufferStoresNothing)
{
    MemoryWriteBuffer out;
    out.storeDword(7);
    EXPECT_EQ(out.readDword(), 0u);
    const uint8_t block[4] = { 9, 9, 9, 9 };
    MemoryReadBuffer in(block, 4);
    in.storeDword(1);
    EXPECT_EQ(in.readByte(), 9);
}

} // namespace
