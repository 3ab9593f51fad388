// One fuzz input through UnzipToFolder: the bytes become an archive file in a scratch folder and
// are extracted into a folder a few levels below it. Aborts when the extraction crashes or writes
// anything outside its destination, or leaves a symbolic link or an unfinished file in it.
#pragma once

#include <cstddef>
#include <cstdint>

void RunUnzipFuzzInput(const std::uint8_t* data, std::size_t size);
