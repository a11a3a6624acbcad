// SPDX-License-Identifier: MIT
// Hands arbitrary bytes to the FAT volume as a disk image held in memory: the partition table,
// the boot sector, the FAT, the folders and the files are read as the interpreter reads them.
// The bytes are the image's start; zeros follow up to 3 MiB, so that a short input can stand for
// a FAT16 volume (4,085 clusters at least) whose data lies near its start.
// A malformed image must give refusals and failed reads, never a crash, a hang or a write; a
// volume that takes a new file must then read it back exactly, and every file that read before
// must read the same.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/dos_names.hpp"
#include "fuzz_check.hpp"
#include "platform/image/fat_volume.hpp"
#include "platform/image/image_drive.hpp"
#include "platform/image/image_store.hpp"

namespace {

using namespace tavro;

// Bounds the work on one input: a few folders deep, a few hundred entries in all.
constexpr int kMostDepth = 4;
constexpr int kMostEntries = 300;
// Each look-up, open or read by name scans the whole folder again, so doing that for every entry
// of a full folder costs its square: the first entries of each folder stand for the rest.
constexpr std::size_t kMostLookedUp = 8;
constexpr std::size_t kImageBytes = 3 << 20;

// The input as the image's start, zeros after it, and the sectors written since laid over
// both. Nothing of the image's full size is allocated or copied: at 3 MiB a run, that alone
// was most of the time. The store refuses every write until the fuzzer allows them, so that
// reading is seen to write nothing.
class WatchedImage : public ImageStore {
  public:
    explicit WatchedImage(std::span<const std::uint8_t> start) : start_(start) {}
    // The same image as it stands now, with writes refused again.
    std::shared_ptr<WatchedImage> copy() const {
        auto image = std::make_shared<WatchedImage>(start_);
        image->written_ = written_;
        return image;
    }
    std::uint64_t size() const override {
        return std::max<std::uint64_t>(start_.size(), kImageBytes);
    }
    bool writable() const override { return true; }
    Expected<Success, SystemError> read(std::uint64_t offset,
                                        std::span<std::uint8_t> bytes) override {
        if (offset > size() || bytes.size() > size() - offset) {
            return SystemError{EIO};
        }
        originalBytes(offset, bytes);
        if (bytes.empty()) {
            return Success{};
        }
        // Then the sectors written since, where they meet the range.
        const std::uint64_t end = offset + bytes.size();
        for (auto sector = written_.lower_bound(offset / kSector);
             sector != written_.end() && sector->first * kSector < end; ++sector) {
            const std::uint64_t from = std::max(offset, sector->first * kSector);
            const std::uint64_t to = std::min(end, (sector->first + 1) * kSector);
            std::memcpy(bytes.data() + (from - offset),
                        sector->second.data() + (from - sector->first * kSector), to - from);
        }
        return Success{};
    }
    Expected<Success, SystemError> write(std::uint64_t offset,
                                         std::span<const std::uint8_t> bytes) override {
        FUZZ_CHECK(writesAllowed);
        if (offset > size() || bytes.size() > size() - offset) {
            return SystemError{EIO};
        }
        while (!bytes.empty()) {
            const std::uint64_t sector = offset / kSector;
            const std::size_t within = static_cast<std::size_t>(offset % kSector);
            const std::size_t length = std::min(bytes.size(), kSector - within);
            auto [found, added] = written_.try_emplace(sector);
            if (added) {
                originalBytes(sector * kSector, found->second);
            }
            std::copy_n(bytes.begin(), length,
                        found->second.begin() + static_cast<std::ptrdiff_t>(within));
            offset += length;
            bytes = bytes.subspan(length);
        }
        return Success{};
    }
    Expected<Success, SystemError> flush() override { return Success{}; }
    bool writesAllowed = false;

  private:
    static constexpr std::size_t kSector = 512;

    // What the image held before any write: the input, then zeros.
    void originalBytes(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
        const std::size_t copied =
            offset < start_.size()
                ? std::min(bytes.size(), static_cast<std::size_t>(start_.size() - offset))
                : 0;
        if (copied > 0) {
            std::memcpy(bytes.data(), start_.data() + offset, copied);
        }
        std::memset(bytes.data() + copied, 0, bytes.size() - copied);
    }

    std::span<const std::uint8_t> start_;
    std::map<std::uint64_t, std::array<std::uint8_t, kSector>> written_;
};

std::optional<std::string> readWhole(Volume& volume, const FolderHandle& folder,
                                     const std::string& name, std::uint64_t size) {
    const Expected<std::unique_ptr<FileReader>, SystemError> opened =
        volume.openForReading(folder, name);
    if (!opened) {
        return std::nullopt;
    }
    FileReader& reader = **opened;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const Expected<std::size_t, SystemError> got = reader.read(buffer, sizeof buffer);
        if (!got) {
            return std::nullopt;
        }
        if (*got == 0) {
            break;
        }
        bytes.append(buffer, *got);
        FUZZ_CHECK(bytes.size() <= size);
    }
    FUZZ_CHECK(bytes.size() == size);
    return bytes;
}

// Every file that reads, by its path, from the root down.
void readTree(Volume& volume, const FolderHandle& folder, const std::string& path, int depth,
              int& entries, std::map<std::string, std::string>& files) {
    std::vector<VolumeEntry> listed;
    if (!volume.list(folder, [&](const VolumeEntry& entry) { listed.push_back(entry); })) {
        return;
    }
    FUZZ_CHECK(volume.folderTime(folder).has_value());
    // Names are looked up as DOS looks them up, without regard to case; a damaged entry can
    // hold lower-case letters, so one name can stand twice in two cases.
    std::map<std::string, int> timesListed;
    for (const VolumeEntry& entry : listed) {
        ++timesListed[upperAscii(entry.dosName)];
    }
    for (std::size_t index = 0; index < listed.size(); ++index) {
        const VolumeEntry& entry = listed[index];
        if (++entries > kMostEntries) {
            return;
        }
        FUZZ_CHECK(!entry.dosName.empty() && entry.dosName.size() <= 12);
        FUZZ_CHECK(entry.hostName == entry.dosName);
        if (index >= kMostLookedUp) {
            continue;
        }
        const std::optional<VolumeEntry> found = volume.find(folder, entry.dosName);
        FUZZ_CHECK(found.has_value() && upperAscii(found->dosName) == upperAscii(entry.dosName));
        // A damaged folder can hold one name twice, and every use of the name means the first
        // in the folder, as in DOS: only a name listed once is surely this entry.
        if (timesListed[upperAscii(entry.dosName)] > 1) {
            continue;
        }
        // Nor is a name that an entry the listing leaves out (hidden, system) holds earlier in
        // the folder: the name means that entry, as in DOS.
        if (found->dosName != entry.dosName || found->facts.kind != entry.facts.kind ||
            found->facts.size != entry.facts.size) {
            continue;
        }
        if (entry.facts.kind == EntryKind::Folder) {
            if (depth < kMostDepth) {
                if (const std::optional<FolderHandle> inner =
                        volume.openFolder(folder, entry.hostName)) {
                    readTree(volume, *inner, path + entry.dosName + "/", depth + 1, entries, files);
                }
            }
            continue;
        }
        if (std::optional<std::string> bytes =
                readWhole(volume, folder, entry.hostName, entry.facts.size)) {
            files[path + entry.dosName] = std::move(*bytes);
        }
    }
}

std::shared_ptr<FatVolume> openVolume(const std::shared_ptr<WatchedImage>& image) {
    std::vector<std::uint8_t> sector0(512, 0);
    if (!image->read(0, sector0)) {
        return nullptr;
    }
    const SectorReader readSector = [&image](std::uint64_t sector, std::span<std::uint8_t> bytes) {
        return (sector + 1) * 512 <= image->size() && image->read(sector * 512, bytes).ok();
    };
    const Expected<VolumePlace, Refusal> place =
        locateVolume(sector0, readSector, image->size(), std::nullopt);
    if (!place) {
        FUZZ_CHECK(!place.failure().reason.empty());
        return nullptr;
    }
    FUZZ_CHECK(place->offset + place->length <= image->size());
    Expected<std::shared_ptr<FatVolume>, Refusal> volume =
        FatVolume::open(image, place->offset, place->length, "fuzz");
    if (!volume) {
        FUZZ_CHECK(!volume.failure().reason.empty());
        return nullptr;
    }
    return *volume;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = std::make_shared<WatchedImage>(std::span<const std::uint8_t>(data, size));
    const std::shared_ptr<FatVolume> volume = openVolume(image);
    if (!volume) {
        return 0;
    }
    const FolderHandle root = *volume->root();
    int entries = 0;
    std::map<std::string, std::string> before;
    readTree(*volume, root, "", 0, entries, before);

    // A new start file in the root, as the builder writes one.
    const std::string written =
        std::string(3000, 'W') + std::string(data, data + std::min<std::size_t>(size, 2000));
    image->writesAllowed = true;
    std::unique_ptr<FileWriter> writer = volume->replaceFile(root, "WIN2.COM", "WIN2.COM");
    const bool committed =
        writer->open() && writer->write(written) && isWritten(outcomeOf(writer->commit(true)));
    writer.reset();

    // Read afresh from the bytes now in the image: the new file whole, when it was taken, and
    // every file that read before the same as before, whether or not it was.
    const std::shared_ptr<WatchedImage> after = image->copy();
    const std::shared_ptr<FatVolume> reopened = openVolume(after);
    FUZZ_CHECK(reopened != nullptr);
    const FolderHandle newRoot = *reopened->root();
    if (committed) {
        const std::optional<VolumeEntry> entry = reopened->find(newRoot, "WIN2.COM");
        FUZZ_CHECK(entry.has_value() && entry->facts.size == written.size());
        FUZZ_CHECK(readWhole(*reopened, newRoot, "WIN2.COM", written.size()) == written);
    }
    const bool allListed = entries < kMostEntries - 1;
    entries = 0;
    std::map<std::string, std::string> now;
    readTree(*reopened, newRoot, "", 0, entries, now);
    for (const auto& [path, contents] : before) {
        if (path == "WIN2.COM") {
            continue;
        }
        FUZZ_CHECK(now.count(path) > 0 || !allListed);
        FUZZ_CHECK(now.count(path) == 0 || now.at(path) == contents);
    }
    return 0;
}
