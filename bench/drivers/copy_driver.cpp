// SPDX-License-Identifier: MIT
// tavro_bench_copy fill FOLDER
//   Writes A.BIN, B.BIN and C.BIN into FOLDER at the sizes of WIN.CNF, VGALOGO.LGO and a
//   start-up picture: 1.5 KB, 3 KB and 40 KB. (The copy is refused above 65,279 bytes.)
// tavro_bench_copy copy FOLDER TIMES
//   With FOLDER as drive C, runs "copy /b A.BIN + B.BIN + C.BIN D.BIN" TIMES over through the
//   program's command interpreter, as the start file builder does, so that the process's start
//   counts for little.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench_folders.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "support/headless_backend.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tavro_bench_copy fill FOLDER\n"
                 "       tavro_bench_copy copy FOLDER TIMES\n");
    return 2;
}

void fill(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    tavro::bench::writePatternFile(folder / "A.BIN", 1536);
    tavro::bench::writePatternFile(folder / "B.BIN", 3072);
    tavro::bench::writePatternFile(folder / "C.BIN", 40960);
}

int copy(const std::filesystem::path& folder, int times) {
    using namespace tavro;
    HeadlessBackend backend;
    Console console(backend);
    CommandShell shell(bench::driveCAt(folder, folder), console);
    for (int time = 0; time < times; ++time) {
        const Expected<CommandOutcome> copied = shell.run("copy /b A.BIN + B.BIN + C.BIN D.BIN");
        if (!copied || *copied != CommandOutcome::Done) {
            std::fprintf(stderr, "tavro_bench_copy: the copy failed\n");
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argumentCount, char** arguments) {
    if (argumentCount < 3) {
        return usage();
    }
    const std::string_view command = arguments[1];
    try {
        if (command == "fill" && argumentCount == 3) {
            fill(arguments[2]);
            return 0;
        }
        if (command == "copy" && argumentCount == 4) {
            return copy(arguments[2], std::atoi(arguments[3]));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavro_bench_copy: %s\n", error.what());
        return 1;
    }
    return usage();
}
