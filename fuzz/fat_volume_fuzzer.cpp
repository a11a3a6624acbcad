// Hands arbitrary bytes to the FAT volume as a disk image held in memory: the partition table,
// the boot sector, the FAT, the folders and the files are read as the interpreter reads them.
// The bytes are the image's start; zeros follow up to 3 MiB, so that a short input can stand for
// a FAT16 volume (4,085 clusters at least) whose data lies near its start.
// A malformed image must give refusals and failed reads, never a crash, a hang or a write; a
// volume that takes a new file must then read it back exactly, and every file that read before
// must read the same.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "platform/image/fat_volume.hpp"
#include "platform/image/image_drive.hpp"
#include "platform/image/image_store.hpp"

namespace {

using namespace tavro;

// Bounds the work on one input: a few folders deep, a few hundred entries in all.
constexpr int kMostDepth = 4;
constexpr int kMostEntries = 300;
constexpr std::size_t kImageBytes = 3 << 20;

// The store refuses every write until the fuzzer allows them, so that reading is seen to write
// nothing.
class WatchedImage : public ImageStore {
  public:
    explicit WatchedImage(std::vector<std::uint8_t> bytes) : image_(std::move(bytes)) {}
    std::uint64_t size() const override { return image_.size(); }
    bool writable() const override { return true; }
    bool read(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        return image_.read(offset, bytes);
    }
    bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        FUZZ_CHECK(writesAllowed);
        return image_.write(offset, bytes);
    }
    bool flush() override { return true; }
    const std::vector<std::uint8_t>& bytes() const { return image_.bytes(); }
    bool writesAllowed = false;

  private:
    MemoryImage image_;
};

std::optional<std::string> readWhole(Volume& volume, const FolderHandle& folder,
                                     const std::string& name, std::uint64_t size) {
    const std::unique_ptr<FileReader> reader = volume.openForReading(folder, name);
    if (!reader) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const long got = reader->read(buffer, sizeof buffer);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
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
    for (const VolumeEntry& entry : listed) {
        if (++entries > kMostEntries) {
            return;
        }
        FUZZ_CHECK(!entry.dosName.empty() && entry.dosName.size() <= 12);
        FUZZ_CHECK(entry.hostName == entry.dosName);
        const std::optional<VolumeEntry> found = volume.find(folder, entry.dosName);
        FUZZ_CHECK(found.has_value() && found->facts.kind == entry.facts.kind);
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
        return (sector + 1) * 512 <= image->size() && image->read(sector * 512, bytes);
    };
    const Checked<VolumePlace> place =
        locateVolume(sector0, readSector, image->size(), std::nullopt);
    if (!place) {
        FUZZ_CHECK(!place.reason().empty());
        return nullptr;
    }
    FUZZ_CHECK(place->offset + place->length <= image->size());
    Checked<std::shared_ptr<FatVolume>> volume =
        FatVolume::open(image, place->offset, place->length, "fuzz");
    if (!volume) {
        FUZZ_CHECK(!volume.reason().empty());
        return nullptr;
    }
    return *volume;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    bytes.resize(std::max(size, kImageBytes), 0);
    auto image = std::make_shared<WatchedImage>(std::move(bytes));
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
        writer->open() && writer->write(written) && isWritten(writer->commit(true));
    writer.reset();

    // Read afresh from the bytes now in the image: the new file whole, when it was taken, and
    // every file that read before the same as before, whether or not it was.
    auto after = std::make_shared<WatchedImage>(image->bytes());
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
