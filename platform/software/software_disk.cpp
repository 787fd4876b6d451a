/*
 * Serves File Control Block calls from byte vectors kept in memory under an eleven-character key.
 * Create and open set up the control block; the sequential calls then move one record between the
 * file and the transfer address, so that address must be set before them. Calls are logged before
 * they are tried, so failed ones appear too.
 */
#include "platform/software/software_disk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tavlin {

namespace {

// Stands for a missing file in readSequential; as a named object it lets the conditional there
// bind a reference without copying the file.
const std::vector<uint8_t> kNoBytes;

} // namespace

std::string SoftwareDisk::keyOf(const std::string& name8, const std::string& extension)
{
    // resize both pads and cuts: "LOG" with the default extension gives "LOG     TXT", and a ninth
    // character is dropped.
    std::string key = name8;
    key.resize(8, ' ');
    std::string ext = extension;
    ext.resize(3, ' ');
    return key + ext;
}

std::string SoftwareDisk::keyOf(const FileControlBlock& fcb)
{
    return std::string(reinterpret_cast<const char*>(fcb.name), 8) +
           std::string(reinterpret_cast<const char*>(fcb.extension), 3);
}

void SoftwareDisk::putFile(const std::string& name8, const std::vector<uint8_t>& bytes)
{
    files_[keyOf(name8)] = bytes;
}

bool SoftwareDisk::hasFile(const std::string& name8) const
{
    return files_.count(keyOf(name8)) != 0;
}

const std::vector<uint8_t>& SoftwareDisk::file(const std::string& name8) const
{
    const auto found = files_.find(keyOf(name8));
    if (found == files_.end()) {
        throw std::out_of_range("no file " + keyOf(name8));
    }
    return found->second;
}

void SoftwareDisk::failNext(Fault fault, uint32_t deliveredBeforeFault)
{
    fault_ = fault;
    deliveredBeforeFault_ = deliveredBeforeFault;
}

// A match disarms the fault, so it fires once; a call of another kind leaves it armed.
bool SoftwareDisk::faulted(Fault kind)
{
    if (fault_ != kind) {
        return false;
    }
    fault_ = Fault::None;
    return true;
}

void SoftwareDisk::setTransferAddress(uint8_t* address)
{
    calls_.push_back("dta");
    dta_ = address;
}

uint8_t SoftwareDisk::createFile(FileControlBlock& fcb)
{
    calls_.push_back("create " + keyOf(fcb));
    if (fcb.drive != 1 || faulted(Fault::Create)) {
        return kDosFailure;
    }
    files_[keyOf(fcb)].clear();
    setOpened(fcb, 0);
    ++openCount_;
    return kDosSuccess;
}

uint8_t SoftwareDisk::openFile(FileControlBlock& fcb)
{
    calls_.push_back("open " + keyOf(fcb));
    const auto found = files_.find(keyOf(fcb));
    // The fault is tested last: a wrong drive or a missing file fails by itself and leaves the
    // fault armed for a later open.
    if (fcb.drive != 1 || found == files_.end() || faulted(Fault::Open)) {
        return kDosFailure;
    }
    setOpened(fcb, static_cast<uint32_t>(found->second.size()));
    ++openCount_;
    return kDosSuccess;
}

uint8_t SoftwareDisk::writeSequential(FileControlBlock& fcb)
{
    calls_.push_back("write " + std::to_string(fcb.recordSize));
    if (faulted(Fault::Write)) {
        return kDosDiskFull;
    }
    std::vector<uint8_t>& bytes = files_[keyOf(fcb)];
    const uint32_t at = static_cast<uint32_t>(recordPosition(fcb));
    // Writing past the end fills the gap with zeros: a 128-byte record at 256 in an empty file
    // makes it 384 bytes long.
    if (bytes.size() < at + fcb.recordSize) {
        bytes.resize(at + fcb.recordSize);
    }
    std::memcpy(bytes.data() + at, dta_, fcb.recordSize);
    fcb.fileSize = std::max<uint32_t>(fcb.fileSize, at + fcb.recordSize);
    advanceRecord(fcb);
    return kDosSuccess;
}

uint8_t SoftwareDisk::readSequential(FileControlBlock& fcb)
{
    calls_.push_back("read " + std::to_string(fcb.recordSize));
    // Looked up, not created: a read must never make a file appear.
    const auto found = files_.find(keyOf(fcb));
    const std::vector<uint8_t>& bytes = found == files_.end() ? kNoBytes : found->second;
    const uint32_t at = static_cast<uint32_t>(recordPosition(fcb));
    const uint32_t available = at < bytes.size() ? static_cast<uint32_t>(bytes.size()) - at : 0;
    // The failing read hands over at most what the file still has and one record holds, and it
    // does not advance the position.
    if (faulted(Fault::Read)) {
        const uint32_t delivered = std::min({deliveredBeforeFault_, available, uint32_t{fcb.recordSize}});
        std::memcpy(dta_, bytes.data() + at, delivered);
        return kDosEndOfFile;
    }
    if (available == 0) {
        return kDosEndOfFile;
    }
    // A 300-byte file read from its start in 128-byte records gives two full records, then 44
    // bytes with 84 zeros and kDosPartialRecord, then end of file.
    const uint32_t count = std::min<uint32_t>(available, fcb.recordSize);
    std::memcpy(dta_, bytes.data() + at, count);
    // A short last record is padded with zeros, as MS-DOS does.
    std::memset(dta_ + count, 0, fcb.recordSize - count);
    advanceRecord(fcb);
    return count == fcb.recordSize ? kDosSuccess : kDosPartialRecord;
}

void SoftwareDisk::closeFile(FileControlBlock& fcb)
{
    calls_.push_back("close " + keyOf(fcb));
    // A close without a matching open must not take the count below zero.
    if (openCount_ > 0) {
        --openCount_;
    }
}

} // namespace tavlin
