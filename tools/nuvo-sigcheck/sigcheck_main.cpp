// nuvo-sigcheck: checks the platform's own signature on PE files.
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "platform/code_page.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "sigcheck/kv_check_certificate.h"
#include "sigcheck/kv_err_obj.h"
#include "sigcheck/stream_image_file.h"

namespace {

// Printed to standard output on request, with exit code 0, and to standard error when no file is
// given, with exit code 2.
const char* USAGE =
    "usage: nuvo-sigcheck FILE...\n"
    "Checks the platform's own code signature (trailer, certificate-table entry 0xF000 or\n"
    "resource 737) of each PE file and prints its result, kind and status; for a table\n"
    "signature also its attributes; on failure the thread's error line.\n"
    "Exit code 0 only when every file's result is 2 (valid, expired) or 3 (valid).\n";

const char* ResultName(std::uint32_t result) {
  switch (result) {
    case SIGNATURE_NONE: return "none";
    case SIGNATURE_INVALID: return "invalid";
    case SIGNATURE_EXPIRED: return "expired";
    case SIGNATURE_VALID: return "valid";
    default: return "?";
  }
}

const char* KindName(std::uint32_t kind) {
  switch (kind) {
    case SIGNATURE_KIND_TABLE_FORMAT1: return "table format 1";
    case SIGNATURE_KIND_TABLE_FORMAT2: return "table format 2";
    case SIGNATURE_KIND_TABLE_FORMAT3: return "table format 3";
    case SIGNATURE_KIND_RESOURCE: return "resource";
    case SIGNATURE_KIND_TRAILER: return "trailer";
    default: return "?";
  }
}

// Meant for right after a failed check, while the thread's error record still describes that
// failure.
void PrintErrorLine() {
  const char16_t* line = nullptr;
  FormatErrorLine(&line);
  std::printf("  error: %s\n", platform::WideToUtf8(line).c_str());
}

void PrintAttributes(const SignatureInfo& info) {
  const std::uint8_t* texts[] = {info.text4, info.text5, info.text6, info.text7};
  for (int i = 0; i < 4; ++i) {
    // The array index is the attribute number less 4, so text4 prints as attribute 4. Null marks
    // an attribute that is not present and is skipped.
    if (texts[i] != nullptr) {
      std::printf("  attribute %d: %s\n", i + 4, platform::WideToUtf8(AttributeText(texts[i])).c_str());
    }
  }
  std::printf("  attribute 8:");
  // Printed as hex bytes, not as text like the four above.
  for (std::uint8_t b : info.value8) std::printf(" %02x", b);
  std::printf("\n");
  // Zero means that no expiry was given, not a date.
  if (info.expiry == 0) {
    std::printf("  expiry: none\n");
  } else {
    const std::time_t seconds = static_cast<std::time_t>(platform::FileTimeTicksToUnixSeconds(info.expiry));
    // Stays "?" when gmtime returns null for a time it cannot represent.
    char date[32] = "?";
    if (const std::tm* utc = std::gmtime(&seconds)) std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S UTC", utc);
    std::printf("  expiry: %s\n", date);
  }
}

// True when the file's result is 2 or 3.
bool CheckOne(const std::string& name) {
  const std::u16string path = platform::Utf8ToWide(name);
  std::printf("%s\n", name.c_str());
  if (!platform::IsRegularFile(path)) {
    std::printf("  error: not a regular file\n");
    return false;
  }
  struct Closer {
    // unique_ptr calls its deleter only for a non-null pointer, so fclose gets no null when the
    // open failed.
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> stream(platform::OpenFileStream(path, "rb"));
  if (!stream) {
    std::printf("  error: cannot open the file\n");
    return false;
  }
  // Built on the raw stream pointer and declared after its owner, so it is destroyed before the
  // stream is closed.
  CStreamImageFile file(stream.get());
  std::uint8_t buffer[SIGNATURE_BUFFER_SIZE];
  SignatureInfo info;
  // The check works with this caller-owned buffer, which lives until the attributes have been
  // printed.
  info.buffer = buffer;
  info.bufferSize = sizeof(buffer);
  std::uint32_t result = SIGNATURE_NONE;
  // A check that could not be completed is kept apart from a bad result: it prints the status and
  // the error line, and no result line.
  if (!CheckFileSignature(file, &result, &info)) {
    std::printf("  check failed, status %u\n", info.status);
    PrintErrorLine();
    return false;
  }
  // The kind gets a name only when a signature was read; otherwise its number is still printed,
  // followed by "none".
  std::printf("  result %u (%s), kind %u (%s), status %u\n", result, ResultName(result), info.kind,
              info.status == SIGNATURE_STATUS_READ ? KindName(info.kind) : "none", info.status);
  // Relies on the three table formats having lower kind values than resource and trailer, which
  // have no attributes printed. A new kind must keep that order.
  if (info.status == SIGNATURE_STATUS_READ && info.kind <= SIGNATURE_KIND_TABLE_FORMAT3) PrintAttributes(info);
  // An expired signature passes as well; "none" and "invalid" do not.
  return result == SIGNATURE_EXPIRED || result == SIGNATURE_VALID;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  // All arguments are searched for help before any file is opened, so "a.dll --help" checks
  // nothing.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
  }
  bool allValid = true;
  // CheckOne stands left of &&, so the remaining files are still checked and printed after one has
  // failed.
  for (int i = 1; i < argc; ++i) allValid = CheckOne(argv[i]) && allValid;
  return allValid ? 0 : 1;
}
