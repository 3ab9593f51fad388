// nuvo_platform_sign: signs a PE image with one of the platform's own signatures.
//   nuvo_platform_sign --format table|trailer|resource --key KEY.pem --in IN --out OUT
// "table" makes a format-2 0xF000 certificate-table entry. The output is written beside its
// final name and renamed into place.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "pe/platform_signer.h"
#include "pe/rsa_private_key.h"

namespace {

int Usage() {
  std::cerr << "usage: nuvo_platform_sign --format table|trailer|resource --key KEY --in IN --out OUT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string format, keyPath, input, output;
  // Options are read as name and value pairs. A last word without a partner is not looked at here;
  // it makes argc even, which the test after the loop refuses. A full call has the program name
  // and four pairs, so argc is 9.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--format") format = argv[i + 1];
    else if (arg == "--key") keyPath = argv[i + 1];
    else if (arg == "--in") input = argv[i + 1];
    else if (arg == "--out") output = argv[i + 1];
    else return Usage();
  }
  if (format.empty() || keyPath.empty() || input.empty() || output.empty() || argc % 2 == 0) return Usage();

  std::ifstream in(input, std::ios::binary);
  Bytes image((std::istreambuf_iterator<char>(in)), {});
  // A failed open sets the fail bit without the end-of-file bit, which is the case caught here. An
  // empty file passes and goes on to the signer.
  if (!in.good() && !in.eof()) {
    std::cerr << "nuvo_platform_sign: cannot read " << input << "\n";
    return 1;
  }
  std::string error;
  auto key = CRsaPrivateKey::Load(keyPath, error);
  if (!key) {
    std::cerr << "nuvo_platform_sign: " << keyPath << ": " << error << "\n";
    return 1;
  }
  // Signing works on the bytes in memory, and nothing is written until it has succeeded. The
  // format name is checked here, so an unknown one gives the usage text after the input and key
  // have been read.
  bool signedOk = false;
  if (format == "table") signedOk = SignTable(image, *key, TableSignatureOptions{}, error);
  else if (format == "trailer") signedOk = SignTrailer(image, *key, TrailerSignatureOptions{}, error);
  else if (format == "resource") signedOk = SignResource(image, *key, error);
  else return Usage();
  if (!signedOk) {
    std::cerr << "nuvo_platform_sign: " << input << ": " << error << "\n";
    return 1;
  }
  const std::string temporary = output + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // Closed before the test so that a failed final flush is reported and the rename is not
    // reached.
    out.close();
    if (!out) {
      std::cerr << "nuvo_platform_sign: cannot write " << temporary << "\n";
      return 1;
    }
  }
  // The error_code form reports a failed rename without throwing; main has no handler for
  // exceptions.
  std::error_code renameError;
  std::filesystem::rename(temporary, output, renameError);
  if (renameError) {
    std::cerr << "nuvo_platform_sign: " << renameError.message() << "\n";
    return 1;
  }
  return 0;
}
