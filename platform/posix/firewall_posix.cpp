// The per-user store of authorized applications. Each Add reads the store again, replaces or
// appends the entry and writes the whole store to a temporary file that is renamed over the old
// one, so the store is never half written. Lines that do not parse are kept as they are.
#include "platform/firewall.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/known_folders.h"
#include "platform/path.h"
#include "platform/posix/file_descriptor_posix.h"
#include "platform/posix/native_path_posix.h"

namespace platform {
namespace {

constexpr char16_t FW_MGR_PROGID[] = u"HNetCfg.FwMgr";
constexpr char16_t FW_APPLICATION_PROGID[] = u"HNetCfg.FwAuthorizedApplication";

// A plain value object with no tie to the store: setters change only this object until it is
// passed to Add. The fields are public so that ParseEntry and the collection can fill them
// directly.
class CAuthorizedApplication final : public INetFwAuthorizedApplication {
 public:
  HRESULT get_Name(std::u16string& value) const override { value = name; return S_OK; }
  HRESULT put_Name(const std::u16string& value) override { name = value; return S_OK; }
  HRESULT get_ProcessImageFileName(std::u16string& value) const override {
    value = path;
    return S_OK;
  }
  HRESULT put_ProcessImageFileName(const std::u16string& value) override {
    // The path is the key under which the store finds an entry, so it cannot be emptied.
    if (value.empty()) return E_INVALIDARG;
    path = value;
    return S_OK;
  }
  HRESULT get_Scope(LONG& value) const override { value = scope; return S_OK; }
  HRESULT put_Scope(LONG value) override {
    // A value out of range is refused and the old one stays.
    if (value < NET_FW_SCOPE_ALL || value > NET_FW_SCOPE_CUSTOM) return E_INVALIDARG;
    scope = value;
    return S_OK;
  }
  HRESULT get_IpVersion(LONG& value) const override { value = ipVersion; return S_OK; }
  HRESULT put_IpVersion(LONG value) override {
    if (value < NET_FW_IP_VERSION_V4 || value > NET_FW_IP_VERSION_ANY) return E_INVALIDARG;
    ipVersion = value;
    return S_OK;
  }
  HRESULT get_Enabled(VARIANT_BOOL& value) const override { value = enabled; return S_OK; }
  HRESULT put_Enabled(VARIANT_BOOL value) override {
    // Any non-zero value becomes VARIANT_TRUE, so reading back gives one of the two constants.
    enabled = value != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  std::u16string name;
  std::u16string path;
  LONG scope = NET_FW_SCOPE_ALL;
  LONG ipVersion = NET_FW_IP_VERSION_ANY;
  VARIANT_BOOL enabled = VARIANT_TRUE;
};

// One line of the store: an entry, or a line kept as it was.
struct StoreLine {
  std::string text;
  std::shared_ptr<CAuthorizedApplication> entry;
};

// Keeps empty fields, because the position gives a field its meaning: two tabs in a row yield an
// empty string between them, and an empty line yields one empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // Without a further tab, tab - start is a huge count, which substr cuts to the rest of the
    // line.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The whole text must be a number: "12" passes, while "12x", " 12" and an empty text do not.
bool ParseNumber(const std::string& text, LONG& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The counterpart of EntryLine: path, name, enabled, scope and IP version, parted by tabs. Returns
// null for anything else, which makes the caller keep the line as mere text.
std::shared_ptr<CAuthorizedApplication> ParseEntry(const std::string& line) {
  const std::vector<std::string> fields = SplitTabs(line);
  if (fields.size() != 5 || fields[0].empty()) return nullptr;
  auto entry = std::make_shared<CAuthorizedApplication>();
  LONG enabled = 0;
  if (!ParseNumber(fields[2], enabled) || !ParseNumber(fields[3], entry->scope) ||
      !ParseNumber(fields[4], entry->ipVersion)) {
    return nullptr;
  }
  entry->path = posix::FromNativePath(fields[0]);
  entry->name = posix::FromNativePath(fields[1]);
  entry->enabled = static_cast<VARIANT_BOOL>(enabled);
  return entry;
}

// Such characters in a path or name would split the entry into other fields or lines when read
// back.
bool HoldsLineBreakOrTab(std::u16string_view text) {
  // NUL needs its own search, as it ends the list of characters given to find_first_of.
  return text.find_first_of(u"\t\r\n") != std::u16string_view::npos ||
         text.find(u'\0') != std::u16string_view::npos;
}

// Reads and writes the store file as a list of lines. It caches nothing, so each Read sees what
// was last written, also by another process.
class CStore {
 public:
  explicit CStore(std::string folder) : folder(std::move(folder)), file(this->folder + "/authorized-applications") {}

  // The folder exists (it is made on first use) and the store, if present, can be read.
  bool Open() {
    // Makes only the last level of the path; the folder above must exist already.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    // EEXIST may also come from something that is not a folder, hence the check.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) return false;
    std::vector<StoreLine> lines;
    return Read(lines);
  }

  bool Read(std::vector<StoreLine>& lines) const {
    lines.clear();
    std::ifstream in(file, std::ios::binary);
    // A missing file is an empty store, not an error, so the first Add works without preparation.
    if (!in) return errno == ENOENT;
    std::string line;
    while (std::getline(in, line)) {
      // Blank lines are dropped here and so vanish with the next Write.
      if (line.empty()) continue;
      lines.push_back(StoreLine{line, ParseEntry(line)});
    }
    // Reaching the end also stops getline; only bad() marks a real read error.
    return !in.bad();
  }

  bool Write(const std::vector<StoreLine>& lines) const {
    // mkstemp fills in the X characters in place, so temporary then holds the real name. It lies
    // beside the store because rename must stay on one file system.
    std::string temporary = file + ".XXXXXX";
    posix::CFileDescriptor fd(::mkstemp(temporary.data()));
    if (!fd.IsOpen()) return false;
    std::string text;
    for (const StoreLine& line : lines) text += line.text + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd.Get(), text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // The data is forced to disk before the rename, so that after a crash the new name does not
    // stand for content that was never stored.
    const bool written = done == text.size() && ::fsync(fd.Get()) == 0;
    fd.Reset();
    // On failure the temporary file is removed and the old store stays as it was.
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
    return true;
  }

 private:
  // Must stay declared before file: members are initialised in this order, and file is built from
  // folder after the constructor's argument was moved away.
  std::string folder;
  std::string file;
};

// The field order must match ParseEntry. The caller has already refused paths and names with tabs
// or line breaks.
std::string EntryLine(const CAuthorizedApplication& entry) {
  std::string path;
  posix::ToNativePath(entry.path, path);
  std::string name;
  // An empty name is written as an empty field, which ParseEntry accepts; an empty path it would
  // not.
  if (!entry.name.empty()) posix::ToNativePath(entry.name, name);
  return path + "\t" + name + "\t" + std::to_string(entry.enabled) + "\t" +
         std::to_string(entry.scope) + "\t" + std::to_string(entry.ipVersion);
}

class CAuthorizedApplications final : public INetFwAuthorizedApplications {
 public:
  explicit CAuthorizedApplications(std::shared_ptr<CStore> store) : store(std::move(store)) {}

  // Finds the first entry whose path is equal character by character, so case matters. application
  // is null unless S_OK is returned.
  HRESULT Item(const std::u16string& path,
               std::shared_ptr<INetFwAuthorizedApplication>& application) override {
    application.reset();
    std::vector<StoreLine> lines;
    if (!store->Read(lines)) return E_FAIL;
    for (const StoreLine& line : lines) {
      if (line.entry && line.entry->path == path) {
        // A copy: changing it does not change the store, as a disconnected object would not.
        application = std::make_shared<CAuthorizedApplication>(*line.entry);
        return S_OK;
      }
    }
    return HRESULT_FILE_NOT_FOUND;
  }

  HRESULT Add(const std::shared_ptr<INetFwAuthorizedApplication>& application) override {
    if (!application) return E_INVALIDARG;
    // Read through the interface, since the object given may be another implementation. Later
    // changes to it do not reach the store.
    CAuthorizedApplication entry;
    application->get_Name(entry.name);
    application->get_ProcessImageFileName(entry.path);
    application->get_Scope(entry.scope);
    application->get_IpVersion(entry.ipVersion);
    application->get_Enabled(entry.enabled);
    std::string nativePath;
    // Checked before the store is read, so refused input leaves the file untouched.
    if (entry.path.empty() || HoldsLineBreakOrTab(entry.path) || HoldsLineBreakOrTab(entry.name) ||
        !posix::ToNativePath(entry.path, nativePath)) {
      return E_INVALIDARG;
    }
    std::vector<StoreLine> lines;
    if (!store->Read(lines)) return E_FAIL;
    std::vector<StoreLine> kept;
    for (StoreLine& line : lines) {
      // Drops all entries with the same path and keeps unparsed lines. Adding A to the lines A,
      // junk, B gives junk, B, A: a replaced entry moves to the end.
      if (!line.entry || line.entry->path != entry.path) kept.push_back(std::move(line));
    }
    kept.push_back(StoreLine{EntryLine(entry), std::make_shared<CAuthorizedApplication>(entry)});
    return store->Write(kept) ? S_OK : E_FAIL;
  }

  // Counts the parsed entries only, and leaves count alone when the store cannot be read.
  HRESULT get_Count(LONG& count) override {
    std::vector<StoreLine> lines;
    if (!store->Read(lines)) return E_FAIL;
    count = 0;
    for (const StoreLine& line : lines) count += line.entry ? 1 : 0;
    return S_OK;
  }

 private:
  std::shared_ptr<CStore> store;
};

// Passes its store on by shared pointer, so the collection stays usable after the profile is gone.
class CProfile final : public INetFwProfile {
 public:
  explicit CProfile(std::shared_ptr<CStore> store) : store(std::move(store)) {}
  HRESULT get_AuthorizedApplications(
      std::shared_ptr<INetFwAuthorizedApplications>& applications) override {
    applications = std::make_shared<CAuthorizedApplications>(store);
    return S_OK;
  }

 private:
  std::shared_ptr<CStore> store;
};

class CPolicy final : public INetFwPolicy {
 public:
  // The store is opened here and not when the manager is made. A folder that cannot be used
  // therefore shows up as a service that is not running, and profile stays null.
  HRESULT get_CurrentProfile(std::shared_ptr<INetFwProfile>& profile) override {
    profile.reset();
    std::string folder;
    if (!posix::ToNativePath(ParentPath(GetFirewallStorePath()), folder)) {
      return HRESULT_SERVICE_NOT_RUNNING;
    }
    auto store = std::make_shared<CStore>(folder);
    if (!store->Open()) return HRESULT_SERVICE_NOT_RUNNING;
    profile = std::make_shared<CProfile>(std::move(store));
    return S_OK;
  }
};

class CManager final : public INetFwMgr {
 public:
  HRESULT get_LocalPolicy(std::shared_ptr<INetFwPolicy>& policy) override {
    policy = std::make_shared<CPolicy>();
    return S_OK;
  }
};

}  // namespace

// The last component must equal the file name that CStore appends, because get_CurrentProfile
// passes on only the parent folder. Empty when there is no application data folder.
std::u16string GetFirewallStorePath() {
  const std::u16string config = GetAppDataFolder();
  if (config.empty()) return {};
  return JoinPath(config, JoinComponents({u"NuvoFirewall", u"authorized-applications"}));
}

// The name must match exactly, including case; otherwise manager is left null.
HRESULT CreateFirewallManager(const std::u16string& progId, std::shared_ptr<INetFwMgr>& manager) {
  manager.reset();
  if (progId != FW_MGR_PROGID) return REGDB_E_CLASSNOTREG;
  manager = std::make_shared<CManager>();
  return S_OK;
}

// The new object starts enabled, for all scopes and any IP version, but without a path. Add
// refuses it until one is set.
HRESULT CreateAuthorizedApplication(const std::u16string& progId,
                                    std::shared_ptr<INetFwAuthorizedApplication>& application) {
  application.reset();
  if (progId != FW_APPLICATION_PROGID) return REGDB_E_CLASSNOTREG;
  application = std::make_shared<CAuthorizedApplication>();
  return S_OK;
}

}  // namespace platform
