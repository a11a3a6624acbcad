// tavro_bench_copy fill FOLDER MEBIBYTES
//   Writes A.BIN, B.BIN and C.BIN into FOLDER, MEBIBYTES in all.
// tavro_bench_copy copy FOLDER
//   With FOLDER as drive C, runs "copy /b A.BIN + B.BIN + C.BIN D.BIN" through the program's
//   command interpreter, as the start file builder does.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench_folders.hpp"
#include "platform/console/console.hpp"
#include "support/headless_backend.hpp"
#include "platform/dos/command_shell.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tavro_bench_copy fill FOLDER MEBIBYTES\n"
                 "       tavro_bench_copy copy FOLDER\n");
    return 2;
}

void fill(const std::filesystem::path& folder, std::size_t mebibytes) {
    const std::size_t total = mebibytes << 20;
    // Unequal parts, so that no source ends on the same boundary as another.
    const std::size_t first = total / 2;
    const std::size_t second = total / 3;
    std::filesystem::create_directories(folder);
    tavro::bench::writePatternFile(folder / "A.BIN", first);
    tavro::bench::writePatternFile(folder / "B.BIN", second);
    tavro::bench::writePatternFile(folder / "C.BIN", total - first - second);
}

int copy(const std::filesystem::path& folder) {
    using namespace tavro;
    HeadlessBackend backend;
    Console console(backend);
    CommandShell shell(bench::driveCAt(folder, folder), console);
    const Expected<CommandOutcome> copied = shell.run("copy /b A.BIN + B.BIN + C.BIN D.BIN");
    if (!copied || *copied != CommandOutcome::Done) {
        std::fprintf(stderr, "tavro_bench_copy: the copy failed\n");
        return 1;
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
        if (command == "fill" && argumentCount == 4) {
            fill(arguments[2], static_cast<std::size_t>(std::atol(arguments[3])));
            return 0;
        }
        if (command == "copy" && argumentCount == 3) {
            return copy(arguments[2]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavro_bench_copy: %s\n", error.what());
        return 1;
    }
    return usage();
}
