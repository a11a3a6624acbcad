// SPDX-License-Identifier: MIT
#include "platform/dos/error_report.hpp"

#include "core/messages.hpp"

namespace tavro {

int errorReport(Console& console, const PlatformFailure& failure) {
    console.writeLine("");
    console.writeLine(failure.message);
    console.writeLine("");
    console.write(messages::kHitAnyKey);
    console.discardTypedAhead();
    console.waitKey();
    console.writeLine("");
    console.flush();
    // The operation failed, so the program does not report success to its caller.
    return 1;
}

}  // namespace tavro
