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

// Every format qemu-img writes besides raw, made from one FAT floppy image; a fixed VHD read as
// the disk before its footer.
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

// The formats qemu-nbd serves are told by content and handed to it by driver; the kinds of
// them that keep their data in other files or encrypted, and the formats no emulator's disk
// manager writes today, are refused by name.
TEST_F(ImageFormatTest, FormatsAreToldByContent) {
    const struct {
        std::vector<std::string> options;
        std::string served;
        std::string refusal;
    } cases[] = {
        {{"-O", "qcow2"}, "qcow2", ""},
        {{"-O", "qcow2", "-o", "compat=0.10"}, "qcow2", ""},
        {{"-O", "vmdk"}, "vmdk", ""},
        {{"-O", "vmdk", "-o", "subformat=streamOptimized"}, "vmdk", ""},
        {{"-O", "vdi"}, "vdi", ""},
        {{"-O", "vhdx"}, "vhdx", ""},
        {{"-O", "vpc", "-o", "subformat=dynamic"}, "vpc", ""},
        {{"-O", "vmdk", "-o", "subformat=monolithicFlat"},
         "",
         std::string(image_reasons::kSplitVmdk)},
        {{"-O", "qcow"}, "", image_reasons::notRead("qcow image")},
        {{"-O", "qed"}, "", image_reasons::notRead("QED image")},
        {{"-O", "parallels"}, "", image_reasons::notRead("Parallels image")},
    };
    for (const auto& format : cases) {
        const Expected<ImageLayout, Refusal> layout = recognise(converted(format.options));
        if (format.served.empty()) {
            ASSERT_FALSE(layout.ok()) << format.options.back();
            EXPECT_EQ(layout.failure().reason, format.refusal);
        } else {
            ASSERT_TRUE(layout.ok()) << format.options.back() << ": " << layout.failure().reason;
            EXPECT_EQ(layout->serverFormat, format.served);
        }
    }
    // Encrypted qcow2 (its crypt_method, 1 for AES and 2 for LUKS) and a LUKS volume as a whole;
    // qemu-img cannot make them here, as its key derivation times itself against the clock.
    for (const char method : {'\1', '\2'}) {
        std::string encrypted = converted({"-O", "qcow2"});
        encrypted[35] = method;
        EXPECT_EQ(recognise(encrypted).failure().reason, image_reasons::kEncrypted);
    }
    std::string luks = fileBytes(raw_);
    luks.replace(0, 6, "LUKS\xba\xbe");
    EXPECT_EQ(recognise(luks).failure().reason, image_reasons::kEncrypted);
    // A qcow2 image whose data lies in another file names it in its header: refused before
    // anything reads it.
    const std::filesystem::path data = folder_.path() / "data.raw";
    EXPECT_EQ(
        recognise(converted({"-O", "qcow2", "-o", "data_file=" + data.string()})).failure().reason,
        image_reasons::kExternalDataFile);
}

// Sets a VHD footer's disk type and its checksum again.
void setVhdType(std::string& footer, std::uint8_t type) {
    footer[63] = static_cast<char>(type);
    std::uint32_t sum = 0;
    for (std::size_t index = 0; index < 512; ++index) {
        if (index < 64 || index >= 68) {
            sum += static_cast<std::uint8_t>(footer[index]);
        }
    }
    sum = ~sum;
    for (int byte = 0; byte < 4; ++byte) {
        footer[64 + static_cast<std::size_t>(byte)] = static_cast<char>(sum >> (24 - 8 * byte));
    }
}

// qemu's VHD driver would serve a differencing VHD without its parent, and its VDI driver has
// no parents either: both are refused by name, with what to do.
TEST_F(ImageFormatTest, DifferencingImagesAreRefusedByName) {
    std::string vhd = converted({"-O", "vpc", "-o", "subformat=dynamic"});
    std::string head = vhd.substr(0, 512);
    std::string tail = vhd.substr(vhd.size() - 512);
    setVhdType(head, 4);
    setVhdType(tail, 4);
    vhd.replace(0, 512, head);
    vhd.replace(vhd.size() - 512, 512, tail);
    EXPECT_EQ(recognise(vhd).failure().reason, image_reasons::differencing("VHD"));

    std::string vdi = converted({"-O", "vdi"});
    vdi[0x4C] = 4;
    EXPECT_EQ(recognise(vdi).failure().reason, image_reasons::differencing("VirtualBox VDI"));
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

    EXPECT_EQ(recognise(std::string(511, '\0')).failure().reason, image_reasons::kTooSmall);
    std::string bochs = raw;
    bochs.replace(0, 22, "Bochs Virtual HD Image");
    EXPECT_EQ(recognise(bochs).failure().reason, image_reasons::notRead("Bochs image"));
    std::string dmg = raw;
    dmg.replace(dmg.size() - 512, 4, "koly");
    EXPECT_EQ(recognise(dmg).failure().reason, image_reasons::notRead("DMG image"));
}

}  // namespace
}  // namespace tavro
