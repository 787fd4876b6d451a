// The line controller driver against the 2651 model: which registers each
// operation reads and writes, in which order, with which values.
#include <gtest/gtest.h>

#include "core/serial_controller.h"
#include "platform/devices/usart2651.h"
#include "platform/software/recorders.h"
#include "tests/support/scenario.h"

namespace tavlin::testing {
namespace {

// The controller's eight ports at a base, every access logged.
class ControllerPorts final : public PortBus {
public:
    ControllerPorts(Usart2651& usart, uint16_t base) : usart_(usart), base_(base) {}

    // A port outside the eight gives 0xFF without reaching the model, but it is logged all the
    // same, so a stray access by the driver shows up in the comparison.
    uint8_t in(uint16_t port) override
    {
        const uint8_t value = decoded(port) ? usart_.read(static_cast<uint8_t>(port - base_)) : 0xFF;
        log.push_back(portIn(port, value));
        return value;
    }
    void out(uint16_t port, uint8_t value) override
    {
        // Keeps the offset passed to the model within 0 to 7. A write elsewhere is dropped but
        // still logged.
        if (decoded(port)) {
            usart_.write(static_cast<uint8_t>(port - base_), value);
        }
        log.push_back(portOut(port, value));
    }

    PortLog log;

private:
    // With base 0x60 this accepts 0x60 to 0x67.
    bool decoded(uint16_t port) const { return port >= base_ && port < base_ + 8; }

    Usart2651& usart_;
    uint16_t base_;
};

// The parameter is the port base, so each test runs once per base and builds its expected ports
// with at().
class Driver : public ::testing::TestWithParam<uint16_t> {
protected:
    uint16_t base() const { return GetParam(); }
    uint16_t at(uint8_t offset) const { return static_cast<uint16_t>(base() + offset); }

    // The controller as start-up leaves it, with the log cleared.
    void switchedOn()
    {
        line.initController();
        ports.log.clear();
    }

    // The order of these four members matters: they are constructed top to bottom, and each of the
    // later ones is handed the one before it.
    LineScript wire;
    Usart2651 usart{wire};
    ControllerPorts ports{usart, GetParam()};
    SerialController line{ports, GetParam()};
};

TEST_P(Driver, InitControllerWritesModeThenRateThenCommand)
{
    struct Case {
        uint8_t modeByte;
        uint8_t rateCode;
        LineFormat format;
    };
    // The expected rates are in tenths, so that 134.5 baud can be an integer: code 3 gives 1345
    // and code 5 gives 3000.
    const Case cases[] = {
        {0x79, 5, {3000, 7, Parity::Even, StopBits::One}},
        {0x41, 0, {500, 5, Parity::None, StopBits::One}},
        {0xDD, 14, {96000, 8, Parity::Odd, StopBits::Two}},
        {0xB5, 3, {1345, 6, Parity::Even, StopBits::OneAndHalf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modeByte);
        // Cleared before the setters run. As the log must hold just three writes, this also proves
        // that the setters touch no port themselves.
        ports.log.clear();
        // Every case is asynchronous x1, as the controller starts.
        line.setCharLength(SerialController::kCharLength.of(c.modeByte));
        line.setParity(SerialController::kParity.of(c.modeByte));
        line.setStopBits(SerialController::kStopBits.of(c.modeByte));
        line.setRateCode(c.rateCode);
        line.initController();
        // Mode and rate go to the same port, where the 2651 takes two successive writes as mode
        // register 1 and then 2. Their order alone decides which is which.
        EXPECT_EQ(ports.log, (PortLog{portOut(at(6), c.modeByte),
                                      portOut(at(6), static_cast<uint8_t>(0x30 | c.rateCode)), portOut(at(7), 0x27)}));
        EXPECT_EQ(wire.formats().back(), c.format);
        EXPECT_EQ(usart.command(), 0x27);
    }
}

TEST_P(Driver, RateByteForEveryCode)
{
    for (uint8_t code = 0; code <= 14; ++code) {
        SCOPED_TRACE(code);
        ports.log.clear();
        line.setRateCode(code);
        line.initController();
        // Asserted so that the index below stays inside the log.
        ASSERT_EQ(ports.log.size(), 3u);
        EXPECT_EQ(ports.log[1], portOut(at(6), static_cast<uint8_t>(0x30 + code)));
    }
}

TEST_P(Driver, InitControllerAssertsRtsAgainAndResetsNoError)
{
    switchedOn();
    line.setRts(false);
    // Sets the three error flags. Afterwards the status is 0x39, these flags plus TxRDY (0x01),
    // because the command 0x27 lacks the reset bit 0x10.
    usart.raiseErrors(0x38);
    line.initController();
    EXPECT_EQ(usart.command(), 0x27);
    EXPECT_EQ(usart.peekStatus(), 0x39);
}

TEST_P(Driver, StopControllerWritesOnlyCommandZero)
{
    switchedOn();
    line.stopController();
    EXPECT_EQ(ports.log, (PortLog{portOut(at(7), 0x00)}));
    EXPECT_EQ(wire.controls().back(), (ControlLines{false, false, false, false}));
}

TEST_P(Driver, DiscardPendingByteDropsAtMostOneAndLeavesTheFlags)
{
    struct Case {
        const char* name;
        std::string waiting;
        uint8_t errors;
        PortLog log;
        uint8_t statusAfter;
    };
    // In the "two wait" row the status is 0x03 again afterwards, because 'R' moves in once 'Q' has
    // been read. In the last row 0x0B becomes 0x09: reading the data clears RxRDY and leaves the
    // error flag.
    const Case cases[] = {
        {"nothing waits", "", 0, {portIn(at(1), 0x01)}, 0x01},
        {"one waits", "Q", 0, {portIn(at(1), 0x03), portIn(at(0), 'Q')}, 0x01},
        {"two wait", "QR", 0, {portIn(at(1), 0x03), portIn(at(0), 'Q')}, 0x03},
        {"only an error flag", "", 0x10, {portIn(at(1), 0x11)}, 0x11},
        {"a character and an error flag", "Q", 0x08, {portIn(at(1), 0x0B), portIn(at(0), 'Q')}, 0x09},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own line, model and driver, since unread characters and error flags
        // would otherwise carry over into the next one.
        LineScript far;
        Usart2651 model(far);
        ControllerPorts bus(model, base());
        SerialController driver(bus, base());
        driver.initController();
        model.raiseErrors(c.errors);
        far.offer(c.waiting);
        bus.log.clear();

        driver.discardPendingByte();
        EXPECT_EQ(bus.log, c.log);
        EXPECT_EQ(model.peekStatus(), c.statusAfter);
    }
}

TEST_P(Driver, RecoverReceiveErrorReadsDataThenWritesTheCommandBackWithTheReset)
{
    struct Case {
        const char* name;
        uint8_t command; // as the controller holds it
        bool withCharacter;
    };
    const Case cases[] = {
        {"line on, character waiting", 0x27, true},
        {"line on, RxRDY clear", 0x27, false},
        {"RTS off stays off", 0x07, true},
        {"bits the program never sets go back as read", 0xCF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switchedOn();
        usart.write(Usart2651::kCommand, c.command);
        usart.raiseErrors(0x28);
        if (c.withCharacter) {
            usart.characterArrives(RxChar{'E', kRxParityError});
        }
        // The driver reads the data register even with RxRDY clear, so the expected value is
        // fetched from the model beforehand. This read bypasses the logging ports and leaves no
        // entry.
        const uint8_t data = c.withCharacter ? 'E' : usart.read(Usart2651::kData);
        ports.log.clear();

        line.recoverReceiveError();
        EXPECT_EQ(ports.log, (PortLog{portIn(at(0), data), portIn(at(3), c.command),
                                      portOut(at(7), static_cast<uint8_t>(c.command | 0x10))}));
        // The reset bit acts once and is not kept: 0x37 is written, but the register holds 0x27
        // again.
        EXPECT_EQ(usart.command(), c.command);
        // The mask covers the three error flags (0x38) and RxRDY (0x02), and leaves TxRDY out.
        EXPECT_EQ(usart.peekStatus() & 0x3A, 0);
    }
}

TEST_P(Driver, SetRtsChangesOnlyRts)
{
    struct Case {
        uint8_t before;
        bool on;
        uint8_t after;
    };
    // The rows where nothing changes, such as 0x27 with RTS on, still expect one read and one
    // write.
    const Case cases[] = {
        {0x27, false, 0x07}, {0x07, true, 0x27},  {0x27, true, 0x27},
        {0x07, false, 0x07}, {0xEF, false, 0xCF}, {0xCF, true, 0xEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.before) << (c.on ? " on" : " off"));
        switchedOn();
        usart.write(Usart2651::kCommand, c.before);
        ports.log.clear();
        line.setRts(c.on);
        EXPECT_EQ(ports.log, (PortLog{portIn(at(3), c.before), portOut(at(7), c.after)}));
        EXPECT_EQ(wire.controls().back().rts, c.on);
    }
}

TEST_P(Driver, TransmitByteReadsStatusUntilTxRdyThenWrites)
{
    for (const uint32_t held : {0u, 1u, 4u}) {
        SCOPED_TRACE(held);
        switchedOn();
        usart.holdTransmitter(held);
        line.transmitByte('w');
        // Starts with `held` copies of a not-ready status, none for 0. With 4 the driver polls
        // five times in total before it writes.
        PortLog expected(held, portIn(at(1), 0x00));
        expected.push_back(portIn(at(1), 0x01));
        expected.push_back(portOut(at(4), 'w'));
        EXPECT_EQ(ports.log, expected);
        EXPECT_EQ(wire.sent().back(), 'w');
    }
}

TEST_P(Driver, TransmitByteLeavesAnArrivingCharacterInTheController)
{
    switchedOn();
    usart.holdTransmitter(2);
    // The character arrives during the polling, so the status reads 0x02 twice before 0x03. The
    // wait has to test TxRDY alone, and the data register must stay unread for the main loop to
    // find the 'a'.
    wire.offer("a");
    line.transmitByte('w');
    EXPECT_EQ(ports.log, (PortLog{portIn(at(1), 0x02), portIn(at(1), 0x02), portIn(at(1), 0x03), portOut(at(4), 'w')}));
    EXPECT_EQ(usart.peekStatus(), 0x03);
}

INSTANTIATE_TEST_SUITE_P(Bases, Driver, ::testing::Values(0x60, 0x70),
                         [](const ::testing::TestParamInfo<uint16_t>& base) {
                             // GoogleTest accepts no arbitrary text in test names, so each base
                             // gets a plain alphanumeric one.
                             return base.param == 0x60 ? "at60" : "at70";
                         });

} // namespace
} // namespace tavlin::testing
