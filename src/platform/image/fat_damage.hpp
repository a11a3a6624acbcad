// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/image/fat_volume_state.hpp"

namespace tavro {

// Every file and folder reached from the root, each chain walked once: a chain that is broken,
// a file longer than its chain, a folder without clusters or a cluster used twice is damage
// that a write could make worse; the refusal names the first found.
Expected<Success, Refusal> findDamage(const FatVolumeState& state);

}  // namespace tavro
