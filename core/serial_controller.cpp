#include "core/serial_controller.h"

namespace tavlin {

SerialController::SerialController(PortBus& ports, uint16_t controllerBase) : ports_(ports), base_(controllerBase) {}

void SerialController::initController()
{
    writeMode(modeByte_);
    writeMode(modeRegister2(rateCode_));
    // Always the full command: a format change turns RTS back on.
    writeCommand(kCommandLineOn);
}

void SerialController::stopController()
{
    writeCommand(kCommandLineOff);
}

void SerialController::transmitByte(uint8_t byte)
{
    while ((readStatus() & kTxReady) == 0) {}
    writeData(byte);
}

void SerialController::discardPendingByte()
{
    if ((readStatus() & kRxReady) != 0) {
        readData();
    }
}

void SerialController::recoverReceiveError()
{
    // The byte goes whether or not RxRDY says one is there.
    readData();
    writeCommand(static_cast<uint8_t>(readCommand() | kResetErrors));
}

void SerialController::setRts(bool on)
{
    uint8_t command = static_cast<uint8_t>(readCommand() & ~kRts);
    if (on) {
        command |= kRts;
    }
    writeCommand(command);
}

} // namespace tavlin
