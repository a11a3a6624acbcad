// SPDX-License-Identifier: MIT
// tavro_bench_image fill FOLDER COUNT
//   Fills FOLDER with COUNT files of 8.3 names, for mtools to copy into an image.
// tavro_bench_image scan IMAGE FOLDER
//   With the disk image IMAGE as drive C (TAVRO_DRIVE_C=IMAGE) and its folder FOLDER current,
//   runs "dir > c:\files.dat " and reads the listing back, as one Scan stage of the program does.
// tavro_bench_image copy IMAGE
//   With IMAGE as drive C, writes C:\WINDOWS\WIN2.COM with the start file builder's "copy /b".

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>

#include "catalogue/listing_scanner.hpp"
#include "core/program_state.hpp"
#include "core/stage.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/listing_file.hpp"
#include "support/headless_backend.hpp"

namespace {

using namespace tavro;

int usage() {
    std::fprintf(stderr,
                 "usage: tavro_bench_image fill FOLDER COUNT\n"
                 "       tavro_bench_image scan IMAGE FOLDER\n"
                 "       tavro_bench_image copy IMAGE\n");
    return 2;
}

// A folder in every fifty entries, as in the host folder benchmark; every tenth file is a
// picture of a few hundred bytes.
void fill(const std::filesystem::path& folder, int count) {
    std::filesystem::create_directories(folder);
    for (int index = 0; index < count; ++index) {
        char name[16];
        if (index % 50 == 49) {
            std::snprintf(name, sizeof name, "DIR%05d", index);
            std::filesystem::create_directories(folder / name);
            continue;
        }
        std::snprintf(name, sizeof name, "P%07d.%s", index, index % 10 == 0 ? "RLE" : "TXT");
        std::ofstream(folder / name, std::ios::binary)
            << std::string(index % 10 == 0 ? 300 : 0, 'p');
    }
}

DriveTable driveCIsImage(const std::string& image) {
    return DriveTable::fromEnvironment(
        [&image](const std::string& name) -> std::optional<std::string> {
            if (name == "TAVRO_DRIVE_C") {
                return image;
            }
            return std::nullopt;
        },
        std::filesystem::current_path());
}

int scan(const std::string& image, const std::string& folder) {
    HeadlessBackend backend;
    Console console(backend);
    DriveTable drives = driveCIsImage(image);
    if (const std::string* refusal = drives.imageRefusal('C')) {
        std::fprintf(stderr, "tavro_bench_image: %s\n", refusal->c_str());
        return 1;
    }
    CommandShell shell(std::move(drives), console);
    const Expected<CommandOutcome> changed = shell.run("cd \\" + folder);
    if (!changed || *changed != CommandOutcome::Done) {
        std::fprintf(stderr, "tavro_bench_image: cd failed\n");
        return 1;
    }
    ListingFile listing(shell);
    Services services{console, shell, listing};
    ProgramState state;
    const StageOutcome outcome = tavro::scan(state, services, ScanPass::Regular);
    const Stage* next = std::get_if<Stage>(&outcome);
    if (next == nullptr || *next != Stage::Redraw) {
        std::fprintf(stderr, "tavro_bench_image: the scan did not end in Redraw\n");
        return 1;
    }
    return 0;
}

int copy(const std::string& image) {
    HeadlessBackend backend;
    Console console(backend);
    CommandShell shell(driveCIsImage(image), console);
    const Expected<CommandOutcome> copied = shell.run(
        "copy /b c:\\windows\\system\\win.cnf + c:\\windows\\system\\vgalogo.lgo + "
        "c:\\pics\\sunset.rle c:\\windows\\win2.com");
    if (!copied || *copied != CommandOutcome::Done) {
        std::fprintf(stderr, "tavro_bench_image: the copy failed\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argumentCount, char** arguments) {
    const std::string_view command = argumentCount > 1 ? arguments[1] : "";
    try {
        if (command == "fill" && argumentCount == 4) {
            fill(arguments[2], std::atoi(arguments[3]));
            return 0;
        }
        if (command == "scan" && argumentCount == 4) {
            return scan(arguments[2], arguments[3]);
        }
        if (command == "copy" && argumentCount == 3) {
            return copy(arguments[2]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavro_bench_image: %s\n", error.what());
        return 1;
    }
    return usage();
}
