// Release signing of application bundles.
//   sign_bundle keygen SECRET_KEY_FILE   writes a new secret key (owner-only) and prints the public key
//   sign_bundle sign BUNDLE SECRET_KEY_FILE
//   sign_bundle verify BUNDLE PUBLIC_KEY_HEX
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/linux/update/linux_bundle_signing.h"

namespace {

using namespace quorrel::linux_backend;

int usage() {
  std::cerr << "usage: sign_bundle keygen SECRET_KEY_FILE | sign BUNDLE SECRET_KEY_FILE | verify BUNDLE PUBLIC_KEY_HEX\n";
  return 2;
}

int keygen(const std::string& secretKeyFile) {
  const SigningKeyPair pair = generateSigningKeyPair();
  const int fd = open(secretKeyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    std::perror(secretKeyFile.c_str());
    return 1;
  }
  const std::string line = pair.secretKeyHex + "\n";
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  if (!written) return 1;
  std::cout << pair.publicKeyHex << '\n';
  return 0;
}

int sign(const std::string& bundle, const std::string& secretKeyFile) {
  std::ifstream in(secretKeyFile);
  std::string secretKeyHex;
  if (!(in >> secretKeyHex) || !signBundle(bundle, secretKeyHex)) {
    std::cerr << "signing failed\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "keygen" && argc == 3) return keygen(argv[2]);
  if (command == "sign" && argc == 4) return sign(argv[2], argv[3]);
  if (command == "verify" && argc == 4) {
    const bool valid = verifyBundle(argv[2], argv[3]);
    std::cout << (valid ? "valid" : "invalid") << '\n';
    return valid ? 0 : 1;
  }
  return usage();
}
