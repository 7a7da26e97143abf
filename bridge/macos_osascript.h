#pragma once
// Runs a program with an argument list through QProcess, never through a
// shell: what osascript receives is exactly the list given.
#include "bridge/photoshop_host.h"

namespace bc {

class ProcessCommandRunner : public CommandRunner {
public:
    // The program is looked up on PATH when it is not a path itself.
    CommandOutcome run(const std::string& program, const std::vector<std::string>& arguments) override;
};

}  // namespace bc
