// A disk for tests behind the File Control Block services: files a test can
// seed and read back, keyed by the FCB's eleven name bytes, and a fault that
// makes one kind of call fail. Records are placed as MS-DOS places them:
// ((current block * 128) + current record) * record size.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "platform/dos_services.h"

namespace tavlin {

class SoftwareDisk final : public FileServices {
public:
    enum class Fault : uint8_t { None, Create, Open, Write, Read };

    void setTransferAddress(uint8_t* address) override;
    uint8_t createFile(FileControlBlock& fcb) override;
    uint8_t openFile(FileControlBlock& fcb) override;
    uint8_t writeSequential(FileControlBlock& fcb) override;
    uint8_t readSequential(FileControlBlock& fcb) override;
    void closeFile(FileControlBlock& fcb) override;

    // name is the eight name bytes as the FCB holds them, blanks and all.
    static std::string keyOf(const std::string& name8, const std::string& extension = "TXT");
    void putFile(const std::string& name8, const std::vector<uint8_t>& bytes);
    bool hasFile(const std::string& name8) const;
    const std::vector<uint8_t>& file(const std::string& name8) const;
    const std::map<std::string, std::vector<uint8_t>>& files() const { return files_; }

    // The next call of that kind fails. A failing read first delivers
    // deliveredBeforeFault bytes into the transfer area.
    void failNext(Fault fault, uint32_t deliveredBeforeFault = 0);

    // Each call as "create NAME    TXT", "write 17", "close", ...
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    int openFiles() const { return openCount_; }
    uint8_t* transferAddress() const { return dta_; }

private:
    bool faulted(Fault kind);
    static std::string keyOf(const FileControlBlock& fcb);

    std::map<std::string, std::vector<uint8_t>> files_;
    std::vector<std::string> calls_;
    uint8_t* dta_ = nullptr;
    Fault fault_ = Fault::None;
    uint32_t deliveredBeforeFault_ = 0;
    int openCount_ = 0;
};

} // namespace tavlin
