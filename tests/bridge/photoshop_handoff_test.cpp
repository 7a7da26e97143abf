// The platform entry point of the Photoshop handoff on a system that is
// neither Windows nor macOS.
#include "bridge/photoshop_handoff.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"

namespace bc {
namespace {

#if !defined(_WIN32) && !defined(__APPLE__)
TEST(PhotoshopHandoff, OtherSystemsAreToldAutomationIsWindowsAndMacOnly) {
    bool called = false;
    try {
        run_script("/tmp/Brindlecast_run.jsx", [&](const QString&) { called = true; });
        ADD_FAILURE() << "no error";
    } catch (const PhotoshopError& error) {
        EXPECT_EQ(error.message(), "Photoshop automation is only available on Windows and macOS.");
    }
    EXPECT_FALSE(called);
    EXPECT_TRUE(registered_photoshop_apps().empty());
}
#endif

}  // namespace
}  // namespace bc
