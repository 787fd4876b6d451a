// The ordinary (not extended) MS-DOS File Control Block, 37 bytes, and the
// arithmetic of its sequential records: the file position is
// (current block * 128 + current record) * record size, and each transfer
// moves on by one record. What opens or creates a file sets the block to 0
// and the record size to 128; the caller may change both before a transfer.
#pragma once

#include <stdint.h>

namespace tavlin {

struct __attribute__((packed)) FileControlBlock {
    uint8_t drive;        // 0 = default, 1 = A:
    uint8_t name[8];      // blank padded
    uint8_t extension[3]; // blank padded
    uint16_t currentBlock;
    uint16_t recordSize;
    uint32_t fileSize;
    uint16_t date;
    uint16_t time;
    uint8_t reserved[8];
    uint8_t currentRecord;
    uint32_t randomRecord;
};
static_assert(sizeof(FileControlBlock) == 37);

inline constexpr uint8_t kDefaultDrive = 0;
inline constexpr uint8_t kDriveA = 1;
inline constexpr uint16_t kDefaultRecordSize = 128;
inline constexpr uint32_t kRecordsPerBlock = 128;

// Where the next sequential transfer starts.
constexpr uint64_t recordPosition(const FileControlBlock& fcb)
{
    return (static_cast<uint64_t>(fcb.currentBlock) * kRecordsPerBlock + fcb.currentRecord) * fcb.recordSize;
}

// After a sequential transfer: the next record, into the next block after
// the 128th.
constexpr void advanceRecord(FileControlBlock& fcb)
{
    if (++fcb.currentRecord == kRecordsPerBlock) {
        fcb.currentRecord = 0;
        ++fcb.currentBlock;
    }
}

// What a successful create or open sets.
constexpr void setOpened(FileControlBlock& fcb, uint32_t fileSize)
{
    fcb.currentBlock = 0;
    fcb.recordSize = kDefaultRecordSize;
    fcb.fileSize = fileSize;
}

} // namespace tavlin
