// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "core/volume.hpp"
#include "platform/console/console.hpp"

namespace tavro {

// Where a command's ordinary output goes: the console at the cursor, or a redirection file.
class OutputSink {
  public:
    virtual ~OutputSink() = default;
    virtual void line(std::string_view text) = 0;
};

class ConsoleSink : public OutputSink {
  public:
    explicit ConsoleSink(Console& console) : console_(console) {}
    void line(std::string_view text) override { console_.writeLine(text); }

  private:
    Console& console_;
};

// Lines end with CR LF, as a DOS file's do. A write that fails is not told here: the writer
// keeps its failure, and the commit that closes the file gives it.
class FileSink : public OutputSink {
  public:
    explicit FileSink(FileWriter& file) : file_(file) {}
    void line(std::string_view text) override {
        static_cast<void>(file_.write(text));
        static_cast<void>(file_.write("\r\n"));
    }

  private:
    FileWriter& file_;
};

}  // namespace tavro
