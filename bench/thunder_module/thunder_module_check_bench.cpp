// The whole Thunder module check on a module folder of realistic size (a 30 MB xldl.dll and the
// ten other files), against md5sum plus osslsigncode verify of the same files in one run. Prints
// the ratio tools / check at the end; above 1 means the check is faster.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "module_image_writer.h"
#include "thunder_test_support.h"
#include "thunder_module/thunder_module_check.h"
#include "thunder_module/thunder_module_files.h"
#include "thunder_module/zizizura_export_funcs.h"

namespace {

using namespace thunder_test;

constexpr std::size_t XLDL_SIZE = 30u << 20;

// The module folder lies beside the version folder, not in it, and the check is given only the
// version folder's path. root must stay declared before version and module, whose initialisers use
// it.
struct BenchFolder {
  CTempFolder root;
  fs::path version = root / "5.1.0.1000";
  fs::path module = root / "plugin" / "xunlei";
  std::string toolsCommand;

  BenchFolder() {
    fs::create_directories(version / "Nuvo");
    fs::copy_file(SignedBaseLibrary(), version / "Nuvo" / "Zizizura.dll");
    fs::create_directories(module);
    fs::copy(StagedThunderModule(), module, fs::copy_options::recursive);

    // xldl.dll of 30 MB: the SDK's object and incompressible resource data.
    modulepack::ModuleImageOptions options;
    Bytes filler(XLDL_SIZE);
    std::mt19937 random(7);
    for (auto& byte : filler) byte = static_cast<std::uint8_t>(random());
    options.extraResources.push_back(PeResource{PE_RT_RCDATA, 100, 0x0409, std::move(filler)});
    // Written after the staged copy, since fs::copy without an overwrite option fails on a file
    // that already exists, and before signing, since the signature has to cover the final bytes.
    WriteBytes(module / "xldl.dll", modulepack::BuildModuleImage(ReadBytes(CanaryObject('a')), options).bytes);
    AuthenticodeSign(module / "xldl.dll", "codesign_leaf");

    std::string md5 = "md5sum";
    // One md5sum process takes all the hashed files, while osslsigncode is started once per signed
    // file.
    for (const HashedFile& file : ThunderHashedFiles()) md5 += " '" + (module / fs::path(file.path)).string() + "'";
    toolsCommand = "{ " + md5 + "; ";
    for (const std::u16string& file : ThunderSignedFiles()) {
      toolsCommand += std::string(NUVO_OSSLSIGNCODE) + " verify -CAfile '" +
                      (KeysDir() / "codesign_root.crt").string() + "' -in '" + (module / fs::path(file)).string() + "'; ";
    }
    // The braces group the commands so that the redirection silences all of them.
    toolsCommand += "} >/dev/null 2>&1";
  }
  std::u16string VersionFolder() const { return version.u16string() + u"/"; }
};

BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

void BM_CheckThunderModule(benchmark::State& state) {
  BenchFolder& folder = Folder();
  CZiziZuraExportFuncs baseLibrary;
  // One untimed check comes first, so that a folder that fails is reported as an error instead of
  // being timed.
  if (!CheckThunderModule(baseLibrary, folder.VersionFolder())) {
    state.SkipWithError("the module folder does not pass");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(CheckThunderModule(baseLibrary, folder.VersionFolder()));
}
BENCHMARK(BM_CheckThunderModule)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Md5sumPlusOsslsigncodeVerify(benchmark::State& state) {
  BenchFolder& folder = Folder();
  for (auto _ : state) benchmark::DoNotOptimize(std::system(folder.toolsCommand.c_str()));
}
// UseRealTime counts the child processes' work and adds the /real_time suffix by which main looks
// up the result.
BENCHMARK(BM_Md5sumPlusOsslsigncodeVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's time under its benchmark name besides printing the usual console report; a
// later run of the same name replaces the earlier one.
class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto check = reporter.times.find("BM_CheckThunderModule/real_time");
  const auto tools = reporter.times.find("BM_Md5sumPlusOsslsigncodeVerify/real_time");
  // A command-line filter can leave either benchmark out, and then no ratio is printed; the test
  // for > 0 guards the division. Both times are milliseconds per iteration, so 300 for the tools
  // and 100 for the check print 3.00.
  if (check != reporter.times.end() && tools != reporter.times.end() && check->second > 0) {
    std::printf("md5sum + osslsigncode verify / CheckThunderModule = %.2f (above 1: the check is faster)\n",
                tools->second / check->second);
  }
  benchmark::Shutdown();
  return 0;
}
