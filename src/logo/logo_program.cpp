// SPDX-License-Identifier: MIT
#include "logo/logo_program.hpp"

#include <filesystem>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>
#include <vector>

#include "core/messages.hpp"
#include "core/text.hpp"
#include "logo/fitted_image.hpp"
#include "logo/image_loading.hpp"
#include "logo/input_output.hpp"
#include "logo/preview.hpp"
#include "logo/progress_report.hpp"
#include "picture/startup_picture.hpp"

namespace tavro {

namespace {

// "tavro-logo: FILE: reason: detail", with every byte that could act on a terminal escaped.
std::string problemLine(std::string_view file, std::string_view reason, std::string_view detail) {
    std::string line = "tavro-logo: " + printable(file) + ": " + printable(reason);
    if (!detail.empty()) {
        line += ": " + printable(detail);
    }
    return line + "\n";
}

// Builds a whole reply, so it serves only the checks made before the report exists. Later failures
// go through failedAfterReport, which adds to what the run already holds.
CommandLineReply failed(const FileProblem& problem) {
    return CommandLineReply{
        kLogoFailureStatus, {}, problemLine(problem.file, problem.reason, problem.detail)};
}

// "31.4 dB"; a picture that shows the image exactly has no noise to measure.
std::string decibels(double psnr) {
    // PSNR divides by the mean squared error, so an error of zero gives infinity, which the format
    // below would print as "inf dB".
    if (std::isinf(psnr)) {
        return "exact";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", psnr);
    return text;
}

// The budget given, the default, or what the Windows folder leaves.
Expected<std::uintmax_t, FileProblem> budgetOf(const LogoOptions& options) {
    // A Windows folder takes precedence: when both are given, options.budget is not looked at.
    if (options.windowsFolder) {
        return budgetFromWindows(*options.windowsFolder);
    }
    return options.budget.value_or(kDefaultBudget);
}

// Without a sink the report goes to the run's standard error, as it would to a file.
ProgressReport reportFor(Verbosity verbosity, const ProgressSink* progress, CommandLineReply& run) {
    // The fallback writer below holds a reference to `run`, so `run` has to outlive the report and
    // stay where it is while the report can still write.
    if (progress != nullptr) {
        return ProgressReport(verbosity, progress->terminal, progress->write, progress->columns);
    }
    return ProgressReport(verbosity, false,
                          [&run](std::string_view text) { run.standardError += text; });
}

// The image read and fitted to the picture as the options say.
Expected<FittedImage, FileProblem> readImage(const ImageInput& input, const LogoOptions& options) {
    Expected<std::vector<std::uint8_t>, FileProblem> bytes = input.read();
    if (!bytes) {
        return bytes.failure();
    }
    LoadedImage loaded = loadFittedImage(*bytes, options.placement, options.background);
    // Decoded, the file is needed no more: the search holds enough at once without it.
    *bytes = std::vector<std::uint8_t>();
    if (!loaded) {
        // The loader is handed only bytes, so the name for the message is put in here, with "-"
        // replaced by words for standard input.
        return FileProblem{
            options.input == "-" ? std::string(messages::kLogoStandardInput) : options.input,
            loaded.failure().reason, loaded.failure().detail};
    }
    // The move is spelled out because `*loaded` is not a plain local variable: without it the
    // image would be copied.
    return std::move(*loaded);
}

// The smallest file of the steps tried, for the message that nothing fits.
std::uintmax_t smallestTried(const BudgetOutcome& outcome) {
    // Zero stands for "none seen yet". Steps of 900, 700 and 800 bytes give 900, 700, 700; with no
    // steps tried the result stays 0.
    std::uintmax_t smallest = 0;
    for (const TriedStep& tried : outcome.tried) {
        smallest = smallest == 0 ? tried.bytes : std::min(smallest, tried.bytes);
    }
    return smallest;
}

// The picture as the file holds it, decoded once more for the screen.
void previewWritten(const KeptPicture& kept, const std::string& output, CommandLineReply& run) {
    // Dereferenced below without a test: the same bytes must have passed checkMadePicture first,
    // as they have in runLogo.
    const DecodedBitmap written = decodeBitmap(kept.file);
    const PreviewEnd end =
        showPreview(*written, std::filesystem::path(output).filename().string(), kept.file.size());
    // By now the picture is written, so a preview that fails changes the exit status and adds a
    // line but leaves the file in place.
    if (end.exitStatus != 0) {
        run.exitStatus = end.exitStatus;
        run.standardError += "tavro-logo: " + end.problem + "\n";
    }
}

}  // namespace

Expected<Success, std::string> checkMadePicture(std::span<const std::uint8_t> file,
                                                std::span<const std::uint8_t> pixels,
                                                std::uintmax_t budget) {
    const DecodedBitmap decoded = decodeBitmap(file);
    // This has to come before the pixel comparison, which dereferences `decoded` and relies on the
    // check having succeeded.
    if (Expected<Success, std::string> shown = checkStartupPicture(decoded, file.size(), budget);
        !shown) {
        return shown;
    }
    // With both ends given, std::equal also compares the lengths, so a picture with too few or too
    // many pixels counts as different and nothing is read past either end.
    if (!std::equal(decoded->pixels.begin(), decoded->pixels.end(), pixels.begin(), pixels.end())) {
        return std::string("its pixels decode differently");
    }
    return Success{};
}

std::string describeOutcome(const BudgetOutcome& outcome, const std::string& output,
                            std::uintmax_t budget, bool verbose) {
    if (!outcome.kept) {
        return {};
    }
    const std::string shown = output == "-" ? std::string(messages::kLogoStandardOutput) : output;
    // The parentheses are needed: + binds tighter than ?:, so without them the "Wrote" line would
    // belong to the second branch alone and vanish when `verbose` is set.
    return (verbose ? "Kept: " + describeStep(outcome.kept->step) + "\n" : std::string()) +
           "Wrote " + printable(shown) + ": " + withThousands(outcome.kept->file.size()) + " of " +
           withThousands(budget) + " bytes, blurred PSNR " + decibels(outcome.kept->blurredPsnr) +
           "\n";
}

// Budget, input and output are settled before the image is decoded, so a problem with one of them
// ends the run before the long search. The file is written only after the search has kept a step
// and the result has passed its check.
CommandLineReply runLogo(const LogoOptions& options, const ProgressSink* progress) {
    if (options.preview && !previewTerminalPresent()) {
        return logoMisuse(messages::kLogoPreviewNeedsTerminal);
    }
    const Expected<std::uintmax_t, FileProblem> budgetFound = budgetOf(options);
    if (!budgetFound) {
        return failed(budgetFound.failure());
    }
    const std::uintmax_t budget = *budgetFound;
    const Expected<ImageInput, FileProblem> input = ImageInput::open(options.input);
    if (!input) {
        return failed(input.failure());
    }
    const Expected<PictureTarget, FileProblem> target =
        PictureTarget::open(options.output, input->status());
    if (!target) {
        return failed(target.failure());
    }
    // Declared before the report, and so destroyed after it, because the report may write into it.
    CommandLineReply run;
    ProgressReport report = reportFor(options.verbosity, progress, run);
    // Finishing the report first puts its last text ahead of the problem line when both go to the
    // run's standard error. It can be called before report.start() and again after report.finish()
    // below, so finish() has to bear both. The lambda returns a copy of `run`, since it captures
    // it by reference.
    const auto failedAfterReport = [&run, &report](const FileProblem& problem) {
        report.finish();
        run.exitStatus = kLogoFailureStatus;
        run.standardError += problemLine(problem.file, problem.reason, problem.detail);
        return run;
    };
    report.reading(options.input == "-" ? messages::kLogoStandardInput : options.input);
    Expected<FittedImage, FileProblem> loaded = readImage(*input, options);
    if (!loaded) {
        return failedAfterReport(loaded.failure());
    }
    report.start();
    // `loaded` is moved from here and must not be used afterwards. The callback borrows `report`,
    // which lives until runLogo returns.
    BudgetOutcome outcome = fitToBudget(std::move(*loaded), options.dither, budget,
                                        [&report](const TriedStep& tried) { report.step(tried); });
    report.finish();
    const std::string shownOutput =
        options.output == "-" ? std::string(messages::kLogoStandardOutput) : options.output;
    if (!outcome.kept) {
        return failedAfterReport(FileProblem{
            shownOutput, messages::logoNothingFits(budget, smallestTried(outcome)), {}});
    }
    // A reference into `outcome`, which therefore has to stay unchanged until the preview is done.
    const KeptPicture& kept = *outcome.kept;
    // Checked before the target is written, so a mismatch leaves the output without the picture.
    // It has an exit status of its own, which failedAfterReport would replace with the general
    // one, and the report is already finished.
    if (const Expected<Success, std::string> made =
            checkMadePicture(kept.file, kept.pixels, budget);
        !made) {
        run.exitStatus = kLogoCheckFailedStatus;
        run.standardError +=
            problemLine(shownOutput, messages::kLogoCheckFailed,
                        made.failure() + "; " + std::string(messages::kLogoNothingWritten));
        return run;
    }
    if (const Expected<Success, FileProblem> written = target->write(kept.file); !written) {
        return failedAfterReport(written.failure());
    }
    // Quiet drops only this closing text; problem lines are still added to the run.
    if (options.verbosity != Verbosity::Quiet) {
        const std::string outcomeText = describeOutcome(outcome, options.output, budget,
                                                        options.verbosity == Verbosity::Verbose);
        // A sink gets the text at once, so it appears before the preview opens. Without one it
        // waits in the run until the caller prints it.
        if (progress != nullptr) {
            progress->write(outcomeText);
        } else {
            run.standardError += outcomeText;
        }
    }
    if (options.preview) {
        previewWritten(kept, options.output, run);
    }
    return run;
}

CommandLineReply runLogo(std::span<const std::string_view> arguments,
                         const ProgressSink* progress) {
    std::variant<LogoOptions, CommandLineReply> parsed = parseLogoArguments(arguments);
    // The parser answers with a finished reply when there is nothing to convert; it is passed on
    // as it is, status included.
    if (const auto* reply = std::get_if<CommandLineReply>(&parsed)) {
        return *reply;
    }
    return runLogo(std::get<LogoOptions>(parsed), progress);
}

}  // namespace tavro
