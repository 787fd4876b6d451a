// The view of a program running natively: its private state read in its own
// objects (program_reach.h), for the scenarios and the benchmarks. Nothing of
// it is in the program.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "terminal/program.h"
#include "tests/support/program_view.h"

namespace tavlin::testing {

class NativeView final : public ProgramView {
public:
    explicit NativeView(const Program& program) : program_(program) {}

    ProgramState state() override;
    std::string store(size_t from, size_t count) override;
    uint8_t promptDefault(PromptId prompt) override;
    std::string promptText(PromptId prompt) override;

private:
    const PromptDefault& defaultOf(PromptId prompt) const;

    const Program& program_;
};

} // namespace tavlin::testing
