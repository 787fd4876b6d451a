#include "capture/disk_files.h"

#include "core/bytes.h"

namespace tavlin {

static_assert(isMessage(kSavePrompt) && isMessage(kLoadPrompt) && isMessage(kDiskError) &&
              isMessage(kBufferSaved) && isMessage(kBufferNotClosed) && isMessage(kNoDirectoryEntry) &&
              isMessage(kFileTooLarge) && isMessage(kDiskReadError) && isMessage(kFileLoaded));

DiskFiles::DiskFiles(CaptureBuffer& buffer, Console& console, ConsoleServices& input, FileServices& files)
    : fcb{}, lineInput{}, buffer_(buffer), console_(console), input_(input), files_(files)
{
    fcb.drive = kDriveA;
    copyBytes(reinterpret_cast<char*>(fcb.name), "        ", kNameSize);
    copyBytes(reinterpret_cast<char*>(fcb.extension), "TXT", 3);
}

void DiskFiles::readFileName()
{
    lineInput.maximum = kNameSize + 1;
    input_.bufferedInput(lineInput);
    for (uint8_t i = 0; i < kNameSize; ++i) {
        fcb.name[i] = ' ';
    }
    // The count comes from the service; never copy past the name.
    const uint8_t count = lineInput.count <= kNameSize ? lineInput.count : kNameSize;
    for (uint8_t i = 0; i < count; ++i) {
        fcb.name[i] = lineInput.text[i];
    }
}

void DiskFiles::saveBuffer()
{
    if (buffer_.isOpen()) {
        return;
    }
    console_.putMessage(kSavePrompt);
    readFileName();
    uint8_t* store = buffer_.transferArea();
    store[buffer_.fillCount()] = kSub;
    files_.setTransferAddress(store);
    if (files_.createFile(fcb) != kDosSuccess) {
        console_.putMessage(kDiskError);
        return;
    }
    fcb.recordSize = static_cast<uint16_t>(buffer_.fillCount() + 1);
    fcb.currentRecord = 0;
    if (files_.writeSequential(fcb) != kDosSuccess) {
        console_.putMessage(kDiskError);
        files_.closeFile(fcb);
        return;
    }
    files_.closeFile(fcb);
    console_.putMessage(kBufferSaved);
}

void DiskFiles::loadBuffer()
{
    if (buffer_.isOpen()) {
        console_.putMessage(kBufferNotClosed);
        return;
    }
    console_.putMessage(kLoadPrompt);
    readFileName();
    files_.setTransferAddress(buffer_.transferArea());
    if (files_.openFile(fcb) != kDosSuccess) {
        console_.putMessage(kNoDirectoryEntry);
        return;
    }
    fcb.currentRecord = 0;
    const uint32_t fileSize = fcb.fileSize;
    if (fileSize >= CaptureBuffer::kCapacity) {
        console_.putMessage(kFileTooLarge);
        files_.closeFile(fcb);
        return;
    }
    // An empty file has no last byte to drop: it loads as an empty buffer
    // rather than a length below zero.
    if (fileSize != 0) {
        fcb.recordSize = static_cast<uint16_t>(fileSize);
        if (files_.readSequential(fcb) != kDosSuccess) {
            console_.putMessage(kDiskReadError);
            files_.closeFile(fcb);
            return;
        }
    }
    buffer_.takeLoaded(fileSize == 0 ? 0 : static_cast<uint16_t>(fileSize - 1));
    files_.closeFile(fcb);
    console_.putMessage(kFileLoaded);
}

} // namespace tavlin
