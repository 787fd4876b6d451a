/*
 * Checks recorded runs against the rules for using the controller and the display, and returns an
 * empty string when they hold or a text on the first breach found. The port check looks at the
 * accesses next to each one, since most rules are about what came directly before or after.
 * Whether the line was switched off at the right time is settled in a second pass, once the last
 * write is known. The display check follows the intensity from one escape sequence to the next.
 */
#include "tests/support/port_rules.h"

#include <cstdio>

#include "platform/key_codes.h"
#include "platform/usart2651_registers.h"

namespace tavlin::testing {

namespace {

using R = Usart2651Registers;
constexpr uint8_t kTxReady = R::kTxReady;
constexpr uint8_t kRxReady = R::kRxReady;
constexpr uint8_t kErrorBits = R::kErrorBits;
constexpr uint8_t kResetErrors = R::kResetErrors;
constexpr uint8_t kRts = R::kRts;
constexpr uint8_t kLineOn = R::kCommandLineOn;
constexpr uint8_t kLineOff = R::kCommandLineOff;
constexpr uint8_t kLastRateCode = 14;

uint16_t at(uint16_t base, uint8_t offset)
{
    return static_cast<uint16_t>(base + offset);
}

// Mode register 2 as the program may write it: both clocks from the rate
// generator, one of its fifteen rates, nothing else.
bool isRateByte(uint8_t value)
{
    // The first test refuses bits outside the two fields, the others check the fields themselves;
    // rate code 15 fits its field but is refused.
    return (value & ~(R::kClocks.mask() | R::kRate.mask())) == 0 && R::kClocks.of(value) == R::kInternalClocks &&
           R::kRate.of(value) <= kLastRateCode;
}

std::string describe(const PortLog& log, size_t at, const char* rule)
{
    char text[160];
    const PortAccess& access = log[at];
    std::snprintf(text, sizeof text, "port access %zu (%s 0x%02X, 0x%02X): %s", at,
                  access.direction == PortAccess::Out ? "out" : "in", access.port, access.value, rule);
    return text;
}

// An index outside the log gives false. That includes i - 2 or i - 3 taken near the start, which
// wraps to a huge unsigned number, so callers can look back without a check of their own.
bool is(const PortLog& log, size_t at, PortAccess::Direction direction, uint16_t port)
{
    return at < log.size() && log[at].direction == direction && log[at].port == port;
}

} // namespace

std::string checkControllerAccesses(const PortLog& log, uint16_t base, bool ended)
{
    const uint16_t data = at(base, R::kData);
    const uint16_t status = at(base, R::kStatus);
    const uint16_t readBack = at(base, R::kCommandReadBack);
    const uint16_t transmit = at(base, R::kTransmit);
    const uint16_t mode = at(base, R::kMode);
    const uint16_t command = at(base, R::kCommand);

    // The size is tested first because the values are read directly from the log. An empty log is
    // a breach too, so the program must have started before this is called.
    if (log.size() < 3 || !is(log, 0, PortAccess::Out, mode) || log[0].value != 0x79 ||
        !is(log, 1, PortAccess::Out, mode) || log[1].value != 0x35 || !is(log, 2, PortAccess::Out, command) ||
        log[2].value != kLineOn) {
        return "start-up does not begin with 0x79, 0x35 to the mode register and 0x27 to the command register";
    }
    size_t lastWrite = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        const PortAccess& access = log[i];
        if (access.direction == PortAccess::In) {
            if (access.port == data) {
                // The status read must be the access directly before; even a keyboard poll in
                // between breaks the rule. An error bit is enough without RxRDY, as the error
                // reset further down needs the data read first.
                if (i == 0 || !is(log, i - 1, PortAccess::In, status) ||
                    (log[i - 1].value & (kRxReady | kErrorBits)) == 0) {
                    return describe(log, i, "data register read without a status read that showed something");
                }
            } else if (access.port != status && access.port != readBack && access.port != kKeyDataPort &&
                       access.port != kKeyStatusPort) {
                return describe(log, i, "a port the program has no business reading");
            }
            continue;
        }
        lastWrite = i;
        if (access.port == mode) {
            const uint8_t modeByte = access.value;
            if (R::kModeFactor.of(modeByte) != R::kAsyncTimes1 || R::kStopBits.of(modeByte) == 0) {
                return describe(log, i, "mode byte not asynchronous x1, or stop bits 00");
            }
            if (!is(log, i + 1, PortAccess::Out, mode) || !isRateByte(log[i + 1].value)) {
                return describe(log, i, "mode byte not followed by a rate byte 0x30-0x3E");
            }
            if (!is(log, i + 2, PortAccess::Out, command) || log[i + 2].value != kLineOn) {
                return describe(log, i, "mode registers not followed by command 0x27");
            }
            // Skips the rate and command bytes just checked: a mode byte at 10 continues the loop
            // at 13. Otherwise the command would be judged as a lone write and fail for want of a
            // read-back.
            i += 2;
            lastWrite = i;
            continue;
        }
        if (access.port == command) {
            const uint8_t value = access.value;
            if (value == kLineOff) {
                continue; // must be the last write: checked below
            }
            if (i == 0 || !is(log, i - 1, PortAccess::In, readBack)) {
                return describe(log, i, "command write that is neither the line-on triple nor after a read-back");
            }
            const uint8_t back = log[i - 1].value;
            // The full order is status, data, read-back, command, at i - 3 to i. This case comes
            // before the RTS one, so if the read-back already has the reset bit set, writing it
            // back unchanged counts as an error reset and needs the error too.
            if (value == (back | kResetErrors)) {
                if (!is(log, i - 2, PortAccess::In, data) || !is(log, i - 3, PortAccess::In, status) ||
                    (log[i - 3].value & kErrorBits) == 0) {
                    return describe(log, i, "error reset without an error in the status and the data read first");
                }
                continue;
            }
            // Writing back the value just read passes as well, as RTS may already be in the wanted
            // state.
            if (value == (back & ~kRts) || value == (back | kRts)) {
                continue;
            }
            return describe(log, i, "command write that changes more than RTS or the error reset");
        }
        if (access.port == transmit) {
            // One status read covers one byte: a second write straight after the first has a write
            // before it, not a status read, and is reported.
            if (i == 0 || !is(log, i - 1, PortAccess::In, status) || (log[i - 1].value & kTxReady) == 0) {
                return describe(log, i, "data written without a status read showing TxRDY");
            }
            continue;
        }
        return describe(log, i, "a port the program never writes");
    }
    for (size_t i = 0; i < log.size(); ++i) {
        // Of two such commands the first is reported, since it is not the last write; in a program
        // still running even one is a breach.
        if (log[i].direction == PortAccess::Out && log[i].port == command && log[i].value == kLineOff &&
            (i != lastWrite || !ended)) {
            return describe(log, i, "command 0x00 before the program's end");
        }
    }
    // Only writes count here, so reads may still follow the final command.
    if (ended && (lastWrite == log.size() || log[lastWrite].port != command || log[lastWrite].value != kLineOff)) {
        return "the program ended without command 0x00 as its last write";
    }
    return "";
}

std::string checkIntensitySequences(const ConsoleRecorder& screen)
{
    // The first sequence has to be ESC ), and after it the two must alternate: ), (, ( is reported
    // at number 3.
    char expected = ')';
    size_t count = 0;
    for (const ConsoleWrite& write : screen.writes()) {
        if (write.service != ConsoleService::DisplayString) {
            continue;
        }
        // Comparing i + 1 with the size avoids an underflow on an empty write. An ESC as the last
        // byte is passed over, so a sequence is seen only when both its bytes are in one write.
        for (size_t i = 0; i + 1 < write.bytes.size(); ++i) {
            const char next = write.bytes[i + 1];
            if (write.bytes[i] != '\x1B' || (next != '(' && next != ')')) {
                continue;
            }
            if (next != expected) {
                return "intensity sequence ESC " + std::string(1, next) + " number " + std::to_string(count + 1) +
                       " repeats the intensity already set";
            }
            expected = expected == ')' ? '(' : ')';
            ++count;
        }
    }
    return "";
}

} // namespace tavlin::testing
