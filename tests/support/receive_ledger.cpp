#include "tests/support/receive_ledger.h"

namespace tavlin::testing {

namespace {

bool holdingFull(SoftwareMachine& machine)
{
    return (machine.controller.peekStatus() & Usart2651::kRxReady) != 0;
}

bool flagsSet(SoftwareMachine& machine)
{
    return (machine.controller.peekStatus() & Usart2651::kErrorBits) != 0;
}

} // namespace

void ReceiveLedger::offer(const std::string& bytes)
{
    sync();
    for (const char c : bytes) {
        script_.push_back(static_cast<uint8_t>(c));
    }
    offered_ += bytes.size();
    machine_.line.offer(bytes);
}

void ReceiveLedger::arrive(RxChar received)
{
    sync();
    if (holdingFull(machine_)) {
        // The unread character and this one end as one DEL.
        units_.back() = kDel;
    } else if (flagsWaiting_) {
        units_.push_back(kDel);
        flagsWaiting_ = false;
    } else {
        units_.push_back((received.errors & (kRxParityError | kRxFramingError | kRxOverrun)) != 0 ? kDel
                                                                                                  : received.byte);
    }
    machine_.controller.characterArrives(received);
}

void ReceiveLedger::raiseErrors(uint8_t statusBits)
{
    sync();
    if ((statusBits & Usart2651::kErrorBits) == 0) {
        return;
    }
    if (holdingFull(machine_)) {
        units_.back() = kDel;
    } else if (!flagsSet(machine_)) {
        flagsWaiting_ = true;
    }
    machine_.controller.raiseErrors(statusBits);
}

void ReceiveLedger::beforeStart(bool withCharacter, RxChar received, uint8_t raisedBits)
{
    if (withCharacter) {
        machine_.controller.characterArrives(received);
    }
    machine_.controller.raiseErrors(raisedBits);
    // Start-up reads a waiting character and drops it; flags stay and make
    // one DEL.
    flagsWaiting_ = flagsSet(machine_);
}

void ReceiveLedger::sync()
{
    const size_t arrived = offered_ - machine_.line.stillOffered();
    for (; arrivedFromScript_ < arrived; ++arrivedFromScript_) {
        const uint8_t byte = script_.front();
        script_.pop_front();
        // Every controller access takes from the script first, so waiting
        // flags meet the first character before the program sees them.
        if (flagsWaiting_) {
            units_.push_back(kDel);
            flagsWaiting_ = false;
        } else {
            units_.push_back(byte);
        }
    }
    if (flagsWaiting_ && !flagsSet(machine_)) {
        units_.push_back(kDel);
        flagsWaiting_ = false;
    }
}

size_t ReceiveLedger::consumed() const
{
    // Before start-up the holding register may hold a character that is no
    // unit: start-up drops it.
    return units_.size() - (holdingFull(machine_) && !units_.empty() ? 1 : 0);
}

} // namespace tavlin::testing
