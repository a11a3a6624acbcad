// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/drive_table.hpp"
#include "support/headless_backend.hpp"
#include "support/host_fixture.hpp"

namespace tavro::testing {

// The drives of one test behind the command interpreter, with the screen it writes on.
class ShellFixture : public HostFixture {
  protected:
    // A shell whose drives are the named folders below the temp folder; drive C current.
    CommandShell& shell(std::map<char, std::string> drives = {{'C', "c"}}) {
        DriveTable table;
        for (const auto& [letter, path] : drives) {
            folder(path);
            table.setDrive(letter, Drive{base() / path, {}, nullptr});
        }
        shell_ = std::make_unique<CommandShell>(std::move(table), console_);
        return *shell_;
    }

    bool run(std::string_view line) {
        Expected<CommandOutcome> result = shell_->run(line);
        EXPECT_TRUE(result.ok()) << line;
        return result.ok() && *result == CommandOutcome::Done;
    }

    // The screen's text without the blank rows at its end.
    std::string screen() const {
        std::string text = screenText(console_.cells());
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }

    HeadlessBackend backend_;
    Console console_{backend_};
    std::unique_ptr<CommandShell> shell_;
};

}  // namespace tavro::testing
