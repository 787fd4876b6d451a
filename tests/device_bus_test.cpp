// The software machine's port log wraps the device bus; the host and the
// benchmarks run the bus bare. Watching must change nothing the program
// sees: the same receive road, driven alike on a watched bus with a port log
// and on one without, gives the same values, the same waits and the same
// controller afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/devices/device_bus.h"
#include "platform/devices/observed_ports.h"
#include "platform/devices/watched_bus.h"
#include "platform/software/recorders.h"
#include "tests/support/holding_wire.h"

namespace tavlin {
namespace {

constexpr uint16_t kBase = 0x60;
constexpr uint16_t kData = kBase + Usart2651::kData;
constexpr uint16_t kStatus = kBase + Usart2651::kStatus;
constexpr uint16_t kCommand = kBase + Usart2651::kCommand;
constexpr uint8_t kRxRdy = 0x02;

struct IdleTally final : IdleHandler {
    void programIdle(Wait where) override { waits.push_back(where); }
    std::vector<Wait> waits;
};

struct CountAll final : PortObserver {
    void accessed(bool, uint16_t, uint8_t) override { ++count; }
    int count = 0;
};

// The parts of a machine, with the program's bus over `Ports`.
struct Parts {
    testing::HoldingWire wire;
    Usart2651 usart{wire};
    KeyQueue keys;
    KeyboardDevice keyboard{keys};
    IdleTally idle;
    DeviceBus devices{kBase, usart, keyboard};
};

struct BareRig : Parts {
    WatchedBus<DeviceBus> bus{devices, idle};
};

struct LoggedRig : Parts {
    explicit LoggedRig(PortObserver& observer) : log(kBase, usart, keyboard, &observer) {}
    ObservedPorts log;
    WatchedBus<ObservedPorts> bus{log, idle};
};

struct Transcript {
    std::string values;   // every value read, in order
    std::string received; // the data reads alone
    int accesses = 0;
};

// A main loop as the program runs it, with a key, the receiver switched
// off and on again with an error reset, and polls with nothing to do.
template <class Rig>
Transcript drive(Rig& rig)
{
    Transcript run;
    const auto in = [&](uint16_t port) {
        const uint8_t value = rig.bus.in(port);
        run.values.push_back(static_cast<char>(value));
        ++run.accesses;
        return value;
    };
    const auto out = [&](uint16_t port, uint8_t value) {
        rig.bus.out(port, value);
        ++run.accesses;
    };

    out(kCommand, 0x27);
    rig.wire.offer("ab");
    rig.wire.offered.push_back(RxChar{'c', kRxParityError});
    for (int i = 0; i < 600; ++i) {
        rig.wire.offered.push_back(RxChar{static_cast<uint8_t>('d' + i % 20), 0});
    }
    rig.wire.offered.push_back(RxChar{'!', kRxOverrun});
    rig.wire.offer("yz");

    for (int turn = 0; turn < 700; ++turn) {
        if (turn == 50) {
            rig.keys.press(0x81);
        }
        if (turn == 200) {
            out(kCommand, 0x23); // the receiver off: RxRDY stays as it is
            in(kStatus);
            in(kStatus);
            out(kCommand, 0x37); // on again, with an error reset
        }
        if ((kRxRdy & in(kStatus)) != 0) {
            run.received.push_back(static_cast<char>(in(kData)));
        }
        if ((kKeyWaiting & in(kKeyStatusPort)) != 0) {
            in(kKeyDataPort);
        }
    }
    return run;
}

TEST(DeviceBusObservation, ChangesNothingTheProgramSees)
{
    CountAll observer;
    LoggedRig observed(observer);
    BareRig quick;
    const Transcript full = drive(observed);
    const Transcript fast = drive(quick);

    EXPECT_EQ(observer.count, full.accesses); // the log saw every access
    EXPECT_TRUE(fast.values == full.values);
    EXPECT_EQ(fast.received, full.received);
    EXPECT_EQ(quick.idle.waits, observed.idle.waits);
    EXPECT_EQ(quick.usart.peekStatus(), observed.usart.peekStatus());
    EXPECT_EQ(quick.wire.offered.size(), observed.wire.offered.size());

    // And the road itself: every character once, in order.
    std::string expected = "abc";
    for (int i = 0; i < 600; ++i) {
        expected.push_back(static_cast<char>('d' + i % 20));
    }
    expected += "!yz";
    EXPECT_EQ(fast.received, expected);
    EXPECT_FALSE(quick.idle.waits.empty()); // the polls with nothing to do were seen
}

} // namespace
} // namespace tavlin
