// tavlin60 and tavlin70 on the Linux host: the terminal with its line
// controller at the base the build defines (TAVLIN_CONTROLLER_BASE, 0x60 or
// 0x70).
#include "platform/linux/start/host_start.h"
#include "terminal/program.h"

#ifndef TAVLIN_CONTROLLER_BASE
#error "TAVLIN_CONTROLLER_BASE must name the line controller's port base"
#endif

int main(int argc, char** argv)
{
    tavlin::HostMachine& machine = tavlin::startHost(argc, argv, TAVLIN_CONTROLLER_BASE, TAVLIN_VERSION);
    static tavlin::Program program(machine.platform(), TAVLIN_CONTROLLER_BASE);
    program.run();
}
