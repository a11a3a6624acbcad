// SPDX-License-Identifier: MIT
// tavro_bench_listing fill FOLDER COUNT
//   Fills FOLDER with COUNT entries, half of them long names that need aliases.
// tavro_bench_listing scan DRIVE_ROOT FOLDER [TIMES]
//   With DRIVE_ROOT as drive C and FOLDER (below it) current, runs "dir > c:\files.dat " and
//   reads the listing back into the entry table, exactly as one Scan stage of the program does;
//   TIMES stages in one process (1 unless given), so that a small folder's listing outweighs
//   the start of the process.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "bench_folders.hpp"
#include "catalogue/listing_scanner.hpp"
#include "core/program_state.hpp"
#include "core/stage.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/listing_file.hpp"
#include "support/headless_backend.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tavro_bench_listing fill FOLDER COUNT\n"
                 "       tavro_bench_listing scan DRIVE_ROOT FOLDER [TIMES]\n");
    return 2;
}

int scan(const std::filesystem::path& driveRoot, const std::filesystem::path& folder, int times) {
    using namespace tavro;
    HeadlessBackend backend;
    Console console(backend);
    CommandShell shell(bench::driveCAt(driveRoot, folder), console);
    ListingFile listing(shell);
    Services services{console, shell, listing};
    ProgramState state;
    for (int stage = 0; stage < times; ++stage) {
        const StageOutcome outcome = scan(state, services, ScanPass::Regular);
        const Stage* next = std::get_if<Stage>(&outcome);
        if (next == nullptr || *next != Stage::Redraw) {
            std::fprintf(stderr, "tavro_bench_listing: the scan did not end in Redraw\n");
            return 1;
        }
    }
    if (std::getenv("TAVRO_BENCH_VERBOSE") != nullptr) {
        std::printf("%s: %d entries\n", state.currentPath.c_str(), state.entries.count);
    }
    return 0;
}

}  // namespace

int main(int argumentCount, char** arguments) {
    if (argumentCount != 4 && argumentCount != 5) {
        return usage();
    }
    const std::string_view command = arguments[1];
    try {
        if (command == "fill") {
            tavro::bench::fillFolder(arguments[2], std::atoi(arguments[3]));
            return 0;
        }
        if (command == "scan") {
            return scan(arguments[2], arguments[3],
                        argumentCount == 5 ? std::atoi(arguments[4]) : 1);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavro_bench_listing: %s\n", error.what());
        return 1;
    }
    return usage();
}
