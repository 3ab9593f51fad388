/*
 * Wraps an ELF object in a PE32 image held in memory. The options become a PeImageSpec, which is
 * written out and given its checksum, and the finished bytes are then parsed back. The layout
 * comes from that parse, so it describes the bytes that are returned.
 */
#include "module_image_writer.h"

#include <stdexcept>
#include <string>

#include "pe/pe_file_view.h"

namespace modulepack {
namespace {

constexpr std::uint16_t FILE_EXECUTABLE_IMAGE = 0x0002;
constexpr std::uint16_t FILE_32BIT_MACHINE = 0x0100;
constexpr std::uint16_t FILE_DLL = 0x2000;

}  // namespace

ModuleImage BuildModuleImage(const Bytes& elfObject, const ModuleImageOptions& options) {
  if (elfObject.empty()) throw std::invalid_argument("empty ELF object");
  if (elfObject.size() > 0x7FFFFFFF) throw std::length_error("ELF object too large");

  PeImageSpec spec;
  spec.machine = PE_MACHINE_I386;
  // The flags combine to 0x2102 for a DLL and 0x0102 for an executable.
  spec.fileCharacteristics = static_cast<std::uint16_t>(
      FILE_EXECUTABLE_IMAGE | FILE_32BIT_MACHINE | (options.executable ? 0 : FILE_DLL));
  spec.timeDateStamp = options.timeDateStamp;
  spec.sections.push_back(PeSection{".elfso", elfObject, 0, PE_SECTION_RDATA});
  spec.resources = options.extraResources;
  if (options.withVersion) {
    spec.resources.push_back(
        PeResource{PE_RT_VERSION, 1, options.version.language, BuildVersionInfo(options.version)});
  }

  ModuleImage image;
  image.bytes = WritePeImage(spec);
  if (!FixPeChecksum(image.bytes)) throw std::logic_error("the PE writer made no PE image");
  PeFileView view;
  std::string error;
  if (!view.Parse(image.bytes, error) || view.sections.empty()) throw std::logic_error(error);
  image.layout.checksumOffset = view.checksumOffset;
  image.layout.securityEntryOffset = view.securityEntryOffset;
  // A PE32 optional header with its 16 data directories takes 96 + 16 * 8 = 224 bytes, and the
  // section table follows it.
  image.layout.sectionTableOffset = view.optionalHeaderOffset + 224;
  // The object went in as the first section, so front() finds it even when resources follow.
  image.layout.objectOffset = view.sections.front().pointerToRawData;
  image.layout.objectSize = view.sections.front().virtualSize;
  return image;
}

}  // namespace modulepack
