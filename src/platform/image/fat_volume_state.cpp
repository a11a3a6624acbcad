// SPDX-License-Identifier: MIT
#include "platform/image/fat_volume_state.hpp"

#include <atomic>

#include "platform/image/directory_entry.hpp"

namespace tavro {

// Gives each opened volume its own device number and packs a file's directory slot and first
// cluster into an identity under that number.
std::uint64_t nextDeviceNumber() {
    static std::atomic<std::uint64_t> counter{0};
    return 0xFA7ULL << 52 | ++counter;
}

FileIdentity identityOf(const FatVolumeState& state, std::uint64_t slotOffset,
                        std::uint32_t firstCluster) {
    // The slot's index fills the high 32 bits, the first cluster the low ones.
    return FileIdentity{state.device, (slotOffset / kSlotSize) << 32 | firstCluster};
}

}  // namespace tavro
