#pragma once
namespace bc {
// The desktop program's start-up sequence; returns the event loop's exit code.
int run_desktop(int argc, char** argv);
}
