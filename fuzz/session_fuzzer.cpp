// Fuzz target: the whole program on the software machine. The input is a
// session (tests/support/session_driver.h): received text, characters that
// overrun, error flags, transmitter stalls, raw keys, disk faults and files,
// in any interleaving with the machine's runs. Every run is checked against
// the session rules, not only for crashes.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/session_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tavlin::testing::SessionDriver driver(data, size);
    if (!driver.run()) {
        std::fprintf(stderr, "session rule broken: %s\n", driver.failure().c_str());
        std::abort();
    }
    return 0;
}
