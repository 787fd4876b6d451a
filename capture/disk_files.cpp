/*
 * Saves the capture buffer to a named file and loads one back, as a single record to or from the
 * buffer's own store. Both ways ask for a name, set the transfer address, create or open the file,
 * set the record fields, transfer and close. While the buffer is open, saving returns silently and
 * loading shows a message.
 */
#include "capture/disk_files.h"

#include "core/bytes.h"

namespace tavlin {

static_assert(isMessage(kSavePrompt) && isMessage(kLoadPrompt) && isMessage(kDiskError) && isMessage(kBufferSaved) &&
              isMessage(kBufferNotClosed) && isMessage(kNoDirectoryEntry) && isMessage(kFileTooLarge) &&
              isMessage(kDiskReadError) && isMessage(kFileLoaded));

DiskFiles::DiskFiles(CaptureBuffer& buffer, Console& console, ConsoleServices& input, FileServices& files)
    : fcb_{}, lineInput_{}, buffer_(buffer), console_(console), input_(input), files_(files)
{
    fcb_.drive = kDriveA;
    copyBytes(reinterpret_cast<char*>(fcb_.name), "        ", kNameSize);
    copyBytes(reinterpret_cast<char*>(fcb_.extension), "TXT", 3);
}

void DiskFiles::readFileName()
{
    lineInput_.maximum = kNameSize + 1;
    input_.bufferedInput(lineInput_);
    // The control block outlives the command, so blanks go in first: after LONGNAME, entering AB
    // must leave AB and six blanks, not ABNGNAME.
    for (uint8_t i = 0; i < kNameSize; ++i) {
        fcb_.name[i] = ' ';
    }
    // The count comes from the service; never copy past the name.
    const uint8_t count = lineInput_.count <= kNameSize ? lineInput_.count : kNameSize;
    for (uint8_t i = 0; i < count; ++i) {
        fcb_.name[i] = lineInput_.text[i];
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
    // The SUB goes just behind the captured bytes, at index 16384 when the buffer is full. The
    // fill count stays as it is, so the SUB does not become part of the buffer.
    store[buffer_.fillCount()] = kSub;
    files_.setTransferAddress(store);
    if (files_.createFile(fcb_) != kDosSuccess) {
        console_.putMessage(kDiskError);
        return;
    }
    // DOS sets the record size to 128 when it creates or opens a file, so the real size must
    // follow that call. 100 captured bytes make one record of 101.
    fcb_.recordSize = static_cast<uint16_t>(buffer_.fillCount() + 1);
    fcb_.currentRecord = 0;
    if (files_.writeSequential(fcb_) != kDosSuccess) {
        console_.putMessage(kDiskError);
        files_.closeFile(fcb_);
        return;
    }
    files_.closeFile(fcb_);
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
    if (files_.openFile(fcb_) != kDosSuccess) {
        console_.putMessage(kNoDirectoryEntry);
        return;
    }
    fcb_.currentRecord = 0;
    const uint32_t fileSize = fcb_.fileSize;
    if (fileSize >= CaptureBuffer::kCapacity) {
        console_.putMessage(kFileTooLarge);
        files_.closeFile(fcb_);
        return;
    }
    // An empty file has no last byte to drop: it loads as an empty buffer
    // rather than a length below zero.
    if (fileSize != 0) {
        fcb_.recordSize = static_cast<uint16_t>(fileSize);
        if (files_.readSequential(fcb_) != kDosSuccess) {
            console_.putMessage(kDiskReadError);
            files_.closeFile(fcb_);
            return;
        }
    }
    // The last byte is dropped without a look at its value: a saved file of 101 bytes gives back
    // its 100.
    buffer_.takeLoaded(fileSize == 0 ? 0 : static_cast<uint16_t>(fileSize - 1));
    files_.closeFile(fcb_);
    console_.putMessage(kFileLoaded);
}

} // namespace tavlin
