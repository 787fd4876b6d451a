// tavlin60: the terminal with its line controller at 60H, on the Linux host.
#include "core/program.h"
#include "platform/linux/host_start.h"

int main(int argc, char** argv)
{
    tavlin::HostMachine& machine = tavlin::startHost(argc, argv, 0x60, TAVLIN_VERSION);
    static tavlin::Program program(machine.platform(), 0x60);
    program.run();
}
