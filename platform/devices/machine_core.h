// What every machine under the program has in common, written once: the
// 2651 model at the program's base with a wire behind it, the keyboard's
// port pair over a key source, the port space the program polls, and the
// MS-DOS console services (INT 29h, function 09h's '$' loop, 0Ch, 0Ah's
// line editor) and 4Ch. The software, Linux and benchmark machines add only
// what is their own, as the `Side`:
//   void show(ConsoleService how, uint8_t byte)  the screen
//   void flushTypeAhead()                        what the key source holds goes
//   void programIdle(Wait where)                 the idle policy, also while
//                                                the line input has no key
//   [[noreturn]] void terminate(uint8_t status)
// and the `Ports` under the watch: the device bus itself, or a port log
// wrapped around it, built from the base, the controller, the keyboard and
// whatever else it takes.
#pragma once

#include <stdint.h>

#include "platform/devices/device_bus.h"
#include "platform/devices/keyboard_device.h"
#include "platform/devices/line_editor.h"
#include "platform/devices/usart2651.h"
#include "platform/devices/watched_bus.h"
#include "platform/devices/wire.h"
#include "platform/dos_services.h"

namespace tavlin {

enum class ConsoleService : uint8_t {
    PutByte,       // INT 29h
    DisplayString, // function 09h
    LineInputEcho, // function 0Ah's own echo
};

template <class Side, class Ports = DeviceBus>
class MachineCore final : private IdleHandler, private ConsoleServices, private ProcessServices, private EchoSink {
public:
    template <class... PortsArguments>
    MachineCore(Side& side, uint16_t controllerBase, Wire& wire, KeySource& keys, PortsArguments... more)
        : controller(wire), side_(side), keys_(keys), keyboard_(keys),
          ports_(controllerBase, controller, keyboard_, more...), bus_(ports_, *this), editor_(*this)
    {
    }
    MachineCore(const MachineCore&) = delete;
    MachineCore& operator=(const MachineCore&) = delete;

    Platform platform(FileServices& files) { return Platform{bus_, *this, files, *this}; }
    // Work of the machine's own that moves the program on (a service).
    void progress() { bus_.progress(); }
    uint16_t controllerBase() const { return ports_.controllerBase(); }

    Usart2651 controller;

private:
    // IdleHandler
    void programIdle(Wait where) override { side_.programIdle(where); }

    // ConsoleServices
    void putByte(uint8_t byte) override
    {
        bus_.progress();
        side_.show(ConsoleService::PutByte, byte);
    }
    void displayString(const uint8_t* text) override
    {
        bus_.progress();
        for (; *text != '$'; ++text) {
            side_.show(ConsoleService::DisplayString, *text);
        }
    }
    void flushTypeAhead() override
    {
        bus_.progress();
        side_.flushTypeAhead();
    }
    void bufferedInput(LineInputRecord& record) override
    {
        bus_.progress();
        editor_.begin(record);
        for (;;) {
            while (!keys_.keyWaiting()) {
                side_.programIdle(Wait::LineInput);
            }
            if (editor_.feed(keys_.takeKey())) {
                return;
            }
        }
    }

    // ProcessServices
    [[noreturn]] void terminate(uint8_t status) override { side_.terminate(status); }

    // EchoSink
    void echo(uint8_t byte) override { side_.show(ConsoleService::LineInputEcho, byte); }

    Side& side_;
    KeySource& keys_;
    KeyboardDevice keyboard_;
    Ports ports_;
    WatchedBus<Ports> bus_;
    LineEditor editor_;
};

} // namespace tavlin
