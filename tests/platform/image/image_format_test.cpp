// SPDX-License-Identifier: MIT
#include "platform/image/image_format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/image/image_reasons.hpp"
#include "support/fat_disk.hpp"

namespace tavro {
namespace {

using testing::fileBytes;
using testing::ImageFolder;
using testing::runToolOrFail;

// Stands in for reading an image from disk: hands recogniseImage the first and last 512 bytes and
// the full size. A shorter file gives all its bytes as both head and tail, so the subtraction for
// the tail cannot wrap; from 512 to 1023 bytes the two overlap. The spans borrow from the string,
// which has to live through the call.
Expected<ImageLayout, Refusal> recognise(const std::string& file) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    const std::size_t headSize = std::min<std::size_t>(file.size(), 512);
    const std::size_t tailSize = std::min<std::size_t>(file.size(), 512);
    return recogniseImage(std::span(bytes, headSize),
                          std::span(bytes + file.size() - tailSize, tailSize), file.size());
}

// Every format qemu-img writes besides raw, made from one FAT floppy image: refused, each
// named; a fixed VHD read as the disk before its footer.
class ImageFormatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        raw_ = folder_.path() / "floppy.img";
        testing::FatDisk::bare(raw_, 1440, {"-F", "12"});
    }
    // Runs qemu-img on the raw floppy with the given options placed before the source and target
    // names, and returns the whole result as bytes. Each call reuses one output path.
    std::string converted(const std::vector<std::string>& options) {
        const std::filesystem::path out = folder_.path() / "converted";
        // Without this, a leftover from an earlier conversion could be read back as the new one.
        std::filesystem::remove(out);
        std::vector<std::string> arguments{"qemu-img", "convert", "-f", "raw"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(raw_.string());
        arguments.push_back(out.string());
        runToolOrFail(arguments);
        return fileBytes(out);
    }

    ImageFolder folder_;
    std::filesystem::path raw_;
};

TEST_F(ImageFormatTest, OtherFormatsAreRefusedByName) {
    // The vpc writer makes both kinds of VHD, so the subformat option decides between this refusal
    // and the fixed VHD accepted below.
    const struct {
        std::vector<std::string> options;
        const char* format;
    } cases[] = {
        {{"-O", "qcow2"}, "qcow2 image"},
        {{"-O", "qcow"}, "qcow image"},
        {{"-O", "qed"}, "QED image"},
        {{"-O", "vmdk"}, "VMDK image"},
        {{"-O", "vdi"}, "VirtualBox VDI image"},
        {{"-O", "vhdx"}, "VHDX image"},
        {{"-O", "parallels"}, "Parallels image"},
        {{"-O", "vpc", "-o", "subformat=dynamic"}, "dynamic VHD image"},
    };
    for (const auto& format : cases) {
        const Expected<ImageLayout, Refusal> layout = recognise(converted(format.options));
        ASSERT_FALSE(layout.ok()) << format.format;
        EXPECT_EQ(layout.failure().reason, image_reasons::notRaw(format.format));
    }
}

TEST_F(ImageFormatTest, AFixedVhdIsTheDiskBeforeItsFooter) {
    const std::string vhd = converted({"-O", "vpc", "-o", "subformat=fixed"});
    const Expected<ImageLayout, Refusal> layout = recognise(vhd);
    ASSERT_TRUE(layout.ok()) << layout.failure().reason;
    EXPECT_TRUE(layout->fixedVhd);
    // The footer takes the last 512 bytes, and the disk is all that precedes it.
    EXPECT_EQ(layout->diskBytes, vhd.size() - 512);
    // qemu-img rounds the disk up to whole cylinders; the floppy comes first, unchanged.
    EXPECT_EQ(vhd.substr(0, 1440 * 1024), fileBytes(raw_));

    std::string damaged = vhd;
    // Flipping the lowest bit changes the byte sum by one but leaves the signature at the footer's
    // start, so the file still reads as a VHD and fails on its checksum.
    damaged[damaged.size() - 512 + 40] ^= 1;  // the original size, inside the checksum
    const Expected<ImageLayout, Refusal> refused = recognise(damaged);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().reason, image_reasons::kVhdChecksum);
}

TEST(ImageFormat, RawImagesAndMagicOnlyFormats) {
    const std::string raw(4096, '\0');
    const Expected<ImageLayout, Refusal> layout = recognise(raw);
    ASSERT_TRUE(layout.ok());
    EXPECT_EQ(layout->diskBytes, 4096U);
    EXPECT_FALSE(layout->fixedVhd);

    // One byte short of a 512-byte sector.
    EXPECT_EQ(recognise(std::string(511, '\0')).failure().reason, image_reasons::kTooSmall);
    std::string bochs = raw;
    // The text is 22 characters long, so the image stays at 4096 bytes.
    bochs.replace(0, 22, "Bochs Virtual HD Image");
    EXPECT_EQ(recognise(bochs).failure().reason, image_reasons::notRaw("Bochs image"));
    std::string dmg = raw;
    // Lands at offset 3584, which just the tail span covers.
    dmg.replace(dmg.size() - 512, 4, "koly");
    EXPECT_EQ(recognise(dmg).failure().reason, image_reasons::notRaw("DMG image"));
}

}  // namespace
}  // namespace tavro
