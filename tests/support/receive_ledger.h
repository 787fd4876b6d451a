// What the far side made the line controller receive, as the units the
// program must deliver: each character that reached RxD, in arrival order,
// either as itself or as DEL when an error flag came with it. A character
// that overran an unread one takes the unread one with it into a single DEL;
// error flags raised with nothing received yet join the next character.
//
// The ledger is kept by whoever drives the software machine: it is told of
// every injection as it is made and synced after every run, and it learns
// only from the controller's side-effect-free views and the script's count,
// never from the program.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/software/software_machine.h"

namespace tavlin::testing {

class ReceiveLedger {
public:
    explicit ReceiveLedger(SoftwareMachine& machine) : machine_(machine) {}

    // Clean characters through the line script, which holds them back while
    // the controller's holding register is full.
    void offer(const std::string& bytes);
    // A character put straight at RxD, overrunning an unread one.
    void arrive(RxChar received);
    // Error flags raised with whatever the controller holds.
    void raiseErrors(uint8_t statusBits);
    // Before the program starts: perhaps a character, which start-up
    // discards, and perhaps error flags, which start-up leaves standing.
    void beforeStart(bool withCharacter, RxChar received, uint8_t raisedBits);

    // After the machine ran: account for what the script delivered and for
    // flags that went without a character.
    void sync();

    // Units that have left the controller, i.e. the program took them.
    size_t consumed() const;
    const std::vector<uint8_t>& units() const { return units_; }
    size_t stillInScript() const { return script_.size(); }

private:
    SoftwareMachine& machine_;
    std::vector<uint8_t> units_;
    std::deque<uint8_t> script_; // offered, not yet at RxD
    size_t offered_ = 0;
    size_t arrivedFromScript_ = 0;
    // Error flags stand in the status with the holding register empty: the
    // next arrival becomes DEL, or DEL goes alone if the program looks first.
    bool flagsWaiting_ = false;
};

} // namespace tavlin::testing
