// Finding the 128-byte resource signature (RT_RCDATA 737, first language) in the resource tree.
// Internal to KvImageHlp.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sigcheck/image_read.h"
#include "sigcheck/kv_image_hlp.h"

// File offset of an RVA range over the section headers read; nullopt (after a SYS report) when
// it lies in no section or runs past its section.
std::optional<std::uint32_t> RvaToFileOffset(const std::vector<std::uint8_t>& sections,
                                             std::uint32_t rva, std::uint32_t length);

// Fills resourceSignature and resourceDirOffset when the signature is there. False only when a
// read failed; a missing or malformed entry just means no signature.
bool FindResourceSignature(CHeaderWindow& window, const std::vector<std::uint8_t>& sections,
                           std::uint32_t directoryRva, std::uint32_t directorySize,
                           PeLayout& layout);
