// tavlin70: the terminal with its line controller at 70H, on the Linux host.
#include "core/program.h"
#include "platform/linux/host_start.h"

int main(int argc, char** argv)
{
    tavlin::HostMachine& machine = tavlin::startHost(argc, argv, 0x70, TAVLIN_VERSION);
    static tavlin::Program program(machine.platform(), 0x70);
    program.run();
}
