// libFuzzer target: the base library's Authenticode check (VerifyFileSignature) over arbitrary
// bytes taken as the file. The PE headers, the certificate table, the PKCS #7 blob and the
// image digest all come from the input.
//
// Besides no crash and no leak: the verdict is one of the defined values with a digest
// algorithm where one belongs, and the image-state bits agree with it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "authenticode_verifier.h"
#include "zizizura/zizizura_abi.h"

namespace {

namespace fs = std::filesystem;
using namespace zizizura;

// Aborting is how a broken rule reaches libFuzzer: it treats the abort as a crash and keeps the
// input that caused it.
[[noreturn]] void Fail(const char* reason, std::uint32_t verdict, std::uint32_t state) {
  std::fprintf(stderr, "zizizura_verify_fuzz: %s (verdict 0x%X, image state 0x%X)\n", reason,
               verdict, state);
  std::abort();
}

// Owns the one file that carries each input to the verifier; the random suffix keeps fuzzing
// processes running side by side off each other's file.
struct ScratchFile {
  fs::path path;
  ScratchFile() {
    std::random_device random;
    path = fs::temp_directory_path() / ("zizizura_verify_fuzz-" + std::to_string(random()));
  }
  ~ScratchFile() {
    // The error_code overload of remove reports failure without throwing, which matters in a
    // destructor.
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

void CheckVerdict(const FileVerdict& result) {
  const std::uint32_t verdict = result.verdict;
  const std::uint32_t state = result.imageState;
  const std::uint32_t kind = verdict & VERDICT_MASK;
  const std::uint32_t algorithm = verdict >> DIGEST_ALGORITHM_SHIFT;
  const std::uint32_t digestState = state >> DIGEST_STATE_SHIFT;
  // These four verdicts imply that an image digest was compared, so the checks below demand an
  // algorithm, a certificate table and a signer for them.
  const bool compared = kind == VERDICT_TRUSTED || kind == VERDICT_BAD_SIGNATURE ||
                        kind == VERDICT_UNTRUSTED || kind == VERDICT_DIGEST_MISMATCH;
  if (!compared && kind != VERDICT_UNSIGNED && kind != VERDICT_MALFORMED) {
    Fail("undefined verdict", verdict, state);
  }
  if ((verdict & 0xF0u) != 0) Fail("bits between verdict and algorithm", verdict, state);
  // The inequality catches both directions: a compared verdict without an algorithm from SHA1 to
  // SHA512, and an unsigned or malformed one that names such an algorithm.
  if (compared != (algorithm >= DIGEST_ALGORITHM_SHA1 && algorithm <= DIGEST_ALGORITHM_SHA512)) {
    Fail("digest algorithm without a compared digest, or missing", verdict, state);
  }
  if ((state & ~(0xF000u | IMAGE_IS_PE | IMAGE_HAS_CERTIFICATES | IMAGE_CHECKSUM_VALID)) != 0) {
    Fail("undefined image-state bits", verdict, state);
  }
  // A bad signature or an untrusted signer still expects a matching digest, because there the
  // image agrees with its signature data and the failure lies elsewhere.
  const std::uint32_t expectedDigest = !compared                          ? DIGEST_STATE_NOT_COMPARED
                                       : kind == VERDICT_DIGEST_MISMATCH ? DIGEST_STATE_MISMATCH
                                                                         : DIGEST_STATE_MATCH;
  if (digestState != expectedDigest) Fail("digest state disagrees with the verdict", verdict, state);
  // VERDICT_MALFORMED is left out because it may be given both for PE images and for other bytes.
  if ((kind == VERDICT_UNSIGNED || compared) && (state & IMAGE_IS_PE) == 0) {
    Fail("a verdict on the signature of something not a PE image", verdict, state);
  }
  if (compared && ((state & IMAGE_HAS_CERTIFICATES) == 0 || !result.hasSigner)) {
    Fail("a compared digest without a certificate table and signer", verdict, state);
  }
  if (kind == VERDICT_UNSIGNED && result.hasSigner) Fail("unsigned with a signer", verdict, state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so every run in the process reuses one path and the file is removed at normal exit.
  static ScratchFile scratch;
  {
    // The inner scope closes the stream before the verifier opens the file. Truncation matters
    // because the file is reused: a 10-byte input after a 100-byte one must not keep 90 old bytes.
    std::ofstream out(scratch.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Fail("cannot write the input file", 0, 0);
  }
  FileVerdict result;
  // False is taken to mean that the file could not be opened, so even an empty or garbage input
  // must return true and carry a verdict.
  if (!VerifyFileSignature(scratch.path.u16string(), result)) {
    Fail("a readable file was not opened", result.verdict, result.imageState);
  }
  CheckVerdict(result);
  return 0;
}
