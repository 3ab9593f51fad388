// Module images: genuine PE32 files (machine i386) whose section ".elfso" carries an ELF shared
// object, so that code which decides by reading PE structures (signatures, version resources,
// link time stamps) sees a real PE file. The loader maps the embedded object and runs it.
#pragma once

#include <cstdint>
#include <vector>

#include "pe/pe_image_writer.h"

namespace modulepack {

struct ModuleImageOptions {
  bool executable = false;          // an .exe image instead of a DLL
  std::uint32_t timeDateStamp = 0;  // COFF link time stamp
  bool withVersion = true;
  VersionInfoSpec version;
  std::vector<PeResource> extraResources;
};

// Where the fields that tools and tests care about sit in a built image.
struct ModuleImageLayout {
  std::uint32_t checksumOffset = 0;
  std::uint32_t securityEntryOffset = 0;  // data directory 4: file offset, then size
  std::uint32_t sectionTableOffset = 0;
  std::uint32_t objectOffset = 0;         // the embedded ELF object's first byte
  std::uint32_t objectSize = 0;
};

struct ModuleImage {
  Bytes bytes;
  ModuleImageLayout layout;
};

// The image for an ELF object: ".elfso" (VirtualSize the object's exact length, raw data padded
// to the file alignment) and ".rsrc". The file ends on an alignment boundary with no certificate
// table, so that a signer can append one; the PE checksum is valid. Throws std::invalid_argument
// for an empty object.
ModuleImage BuildModuleImage(const Bytes& elfObject, const ModuleImageOptions& options);

}  // namespace modulepack
