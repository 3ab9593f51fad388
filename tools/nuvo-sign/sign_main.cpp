// nuvo-sign: signs a PE file with one of the platform's signature formats.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "pe/pe_file_view.h"
#include "pe/platform_signer.h"
#include "platform/code_page.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"

namespace {

const char* USAGE =
    "usage: nuvo-sign --format FORMAT [options] FILE\n"
    "Signs the PE file FILE in place (or into --output) with the platform's own signature.\n"
    "\n"
    "  --format trailer|table1|table2|table3|resource\n"
    "      trailer   664-byte block before the certificate table, RSA-4096 over SHA-256\n"
    "      tableN    certificate-table entry 0xF000 of format N, RSA-1024 over MD5\n"
    "      resource  the 128-byte RT_RCDATA resource 737 (which FILE must have)\n"
    "  --key FILE        PEM private key (default: the build's key for the format)\n"
    "  --output FILE     write the signed image there instead of replacing FILE\n"
    "  --key-id N        trailer key id (default 1)\n"
    "  --text4..--text7 TEXT   table attributes 4 to 7\n"
    "  --value8 HEX      table attribute 8 (16 hex digits)\n"
    "  --expiry YYYY-MM-DD     table attribute 9, UTC midnight (default: none)\n"
    "  --help            this text\n";

// Prints the message to stderr and returns 2, so main can end its error paths with return
// Fail(...); success and --help exit with 0.
int Fail(const std::string& message) {
  std::fprintf(stderr, "nuvo-sign: %s\n", message.c_str());
  return 2;
}

// Turns a date into 100-nanosecond ticks since 1601-01-01 UTC, the unit ExpiryAttribute takes.
// ticks is written only when the date is accepted; 1601-01-02 gives one day, 864000000000.
bool ParseDate(const std::string& text, std::uint64_t& ticks) {
  int year = 0, month = 0, day = 0;
  char tail = 0;
  // The final %c catches leftover text: "2030-01-02x" fills four fields instead of three and is
  // refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3) return false;
  // From 1601 on the day difference cannot be negative, which the unsigned cast below relies on,
  // and up to 30827 the tick count stays below 2^63.
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  // Days since 1601-01-01 (proleptic Gregorian).
  auto daysFromCivil = [](int y, int m, int d) {
    // Years run from March, so January and February belong to the year before and a leap day comes
    // last, where it shifts no later month.
    y -= m <= 2;
    const int era = y / 400;
    const int yoe = y - era * 400;
    // With March as month 0, (153 * month + 2) / 5 is the number of days before the month: April,
    // month 1, gives 155 / 5 = 31.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe;
  };
  // The common origin of both day numbers cancels out: 1601-03-01 gives 365 - 306 = 59, the days
  // of January and February.
  const std::int64_t days = daysFromCivil(year, month, day) - daysFromCivil(1601, 1, 1);
  ticks = static_cast<std::uint64_t>(days) * 86400ull * 10000000ull;
  return true;
}

bool WriteReplacing(const std::string& path, const Bytes& image, std::string& error) {
  // Written beside the target and moved over it, so that a failure leaves no half-written file.
  const std::u16string target = platform::Utf8ToWide(path);
  const std::u16string temporary = target + u".nuvo-sign.tmp";
  std::FILE* file = platform::OpenFileStream(temporary, "wb");
  if (file == nullptr) {
    error = "cannot write " + path;
    return false;
  }
  const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  // fclose runs even after a short write, because the stream must be closed before the file is
  // moved or deleted. Its result counts too, since buffered data may fail to reach the disk only
  // here.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || !platform::MoveFileReplace(temporary, target)) {
    platform::DeleteFile(temporary);
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

// Collects the options, checks their names, loads the key and the file, signs in memory and writes
// last, so a failure before WriteReplacing leaves the target untouched.
int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  std::string input;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (arg.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return Fail("option " + arg + " needs a value (see --help)");
      // The next argument is taken as the value even if it starts with dashes, and a repeated
      // option keeps its last value.
      options[arg.substr(2)] = argv[++i];
    } else if (input.empty()) {
      input = arg;
    } else {
      return Fail("one FILE only (see --help)");
    }
  }
  static const char* KNOWN[] = {"format", "key", "output", "key-id", "text4", "text5",
                                "text6",  "text7", "value8", "expiry"};
  for (const auto& option : options) {
    const std::string& name = option.first;  // clang 14 cannot capture a binding
    if (std::find_if(std::begin(KNOWN), std::end(KNOWN), [&](const char* k) { return name == k; }) ==
        std::end(KNOWN)) {
      return Fail("unknown option --" + name + " (see --help)");
    }
  }
  if (input.empty()) return Fail("no FILE given (see --help)");
  const std::string format = options["format"];
  // Doubles as the list of valid formats: once the lookup succeeds, the last else branch below can
  // only mean table1, table2 or table3.
  static const std::map<std::string, std::string> DEFAULT_KEYS = {
      {"trailer", NUVO_DEFAULT_TRAILER_KEY}, {"table1", NUVO_DEFAULT_TABLE_KEY},
      {"table2", NUVO_DEFAULT_TABLE_KEY},    {"table3", NUVO_DEFAULT_TABLE_KEY},
      {"resource", NUVO_DEFAULT_RESOURCE_KEY}};
  const auto defaultKey = DEFAULT_KEYS.find(format);
  if (defaultKey == DEFAULT_KEYS.end()) return Fail("--format must be trailer, table1, table2, table3 or resource");
  std::string error;
  auto key = CRsaPrivateKey::Load(options.count("key") ? options["key"] : defaultKey->second, error);
  if (!key) return Fail(error);

  Bytes image;
  if (!platform::IsRegularFile(platform::Utf8ToWide(input)) ||
      !platform::ReadWholeFile(platform::Utf8ToWide(input), image)) {
    return Fail("cannot read " + input);
  }
  bool ok = false;
  if (format == "trailer") {
    TrailerSignatureOptions trailer;
    if (options.count("key-id")) {
      char* end = nullptr;
      const unsigned long id = std::strtoul(options["key-id"].c_str(), &end, 10);
      // The range is checked before the cast to 16 bits, where 65536 would become 0. A number
      // followed by other text stops strtoul early and fails the *end test.
      if (*end != '\0' || id > 0xFFFF) return Fail("--key-id must be a number from 0 to 65535");
      trailer.keyId = static_cast<std::uint16_t>(id);
    }
    ok = SignTrailer(image, *key, trailer, error);
  } else if (format == "resource") {
    ok = SignResource(image, *key, error);
  } else {
    TableSignatureOptions table;
    // The last character is the format number: "table2" gives '2' - '0' = 2.
    table.format = static_cast<std::uint16_t>(format.back() - '0');
    // Attributes are added in type order, 4 to 7, then 8 and 9, whatever their order on the
    // command line.
    for (int type = 4; type <= 7; ++type) {
      const std::string name = "text" + std::to_string(type);
      if (options.count(name)) {
        table.attributes.push_back(TextAttribute(static_cast<std::uint16_t>(type), platform::Utf8ToWide(options[name])));
      }
    }
    if (options.count("value8")) {
      const std::string& hex = options["value8"];
      char* end = nullptr;
      const unsigned long long value = std::strtoull(hex.c_str(), &end, 16);
      if (hex.empty() || hex.size() > 16 || *end != '\0') return Fail("--value8 must be up to 16 hex digits");
      table.attributes.push_back(Value8Attribute(value));
    }
    if (options.count("expiry")) {
      std::uint64_t ticks = 0;
      if (!ParseDate(options["expiry"], ticks)) return Fail("--expiry must be a date YYYY-MM-DD");
      table.attributes.push_back(ExpiryAttribute(ticks));
    }
    ok = SignTable(image, *key, table, error);
  }
  if (!ok) return Fail(input + ": " + error);
  const std::string output = options.count("output") ? options["output"] : input;
  if (!WriteReplacing(output, image, error)) return Fail(error);
  std::printf("%s: signed (%s)\n", output.c_str(), format.c_str());
  return 0;
}
