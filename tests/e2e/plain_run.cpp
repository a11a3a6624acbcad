// SPDX-License-Identifier: MIT
#include "e2e/plain_run.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <utility>

namespace tavro::e2e {

// Empties both pipes before waitpid, because a child blocked on a full pipe would never exit. The
// caller must have closed its own write ends, or read would never return 0 and the loop never end.
PlainRun collectRun(pid_t child, int outRead, int errRead) {
    PlainRun run;
    for (auto [descriptor, text] : {std::pair{outRead, &run.out}, {errRead, &run.err}}) {
        char buffer[1024];
        ssize_t count;
        while ((count = read(descriptor, buffer, sizeof buffer)) > 0) {
            text->append(buffer, static_cast<std::size_t>(count));
        }
        close(descriptor);
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace tavro::e2e
