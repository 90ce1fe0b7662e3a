#include "platform/linux/update/linux_bundle_signing.h"

#include "platform/linux/system/atomic_file.h"
#include "platform/linux/system/linux_folder_names.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace quorrel::linux_backend {
namespace {

// Modes are recorded as executable or not, so that a different umask does not break a bundle.
constexpr unsigned kExecutableMode = 0755;
constexpr unsigned kPlainMode = 0644;
constexpr std::size_t kHashBlockSize = 64 * 1024;
// The signature files are read up to these sizes: a manifest line per file, and one hex signature.
constexpr std::size_t kMaxManifestBytes = 8 * 1024 * 1024;
constexpr std::size_t kMaxSignatureBytes = 1024;

bool initialiseSodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool hasControlCharacter(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::optional<std::string> sha256Hex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<char> block(kHashBlockSize);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(block.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

// Appends "mode hash path" lines for everything below `relative` (empty for the root).
bool collect(const std::string& root, const std::string& relative, std::vector<std::string>& lines) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  const auto names = folderNames(folder);
  if (!names) return false;
  for (const auto& name : *names) {
    if (hasControlCharacter(name)) return false;
    const std::string child = relative.empty() ? name : relative + "/" + name;
    if (child == kSignatureFolder) continue;
    struct stat info {};
    if (lstat((root + "/" + child).c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
      if (!collect(root, child, lines)) return false;
    } else if (S_ISREG(info.st_mode)) {
      const auto hash = sha256Hex(root + "/" + child);
      if (!hash) return false;
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", (info.st_mode & 0111) ? kExecutableMode : kPlainMode);
      lines.push_back(std::string(mode) + " " + *hash + " " + child);
    } else {
      return false;
    }
  }
  return true;
}

std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes) {
  std::string content;
  if (readWholeFile(path, content, maxBytes) != 0) return std::nullopt;
  return content;
}

bool writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out.flush());
}

template <std::size_t N>
bool fromHex(const std::string& hex, unsigned char (&out)[N]) {
  std::size_t length = 0;
  return hex.size() == N * 2 &&
         sodium_hex2bin(out, N, hex.data(), hex.size(), nullptr, &length, nullptr) == 0 && length == N;
}

std::string toHex(const unsigned char* bytes, std::size_t size) {
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

std::string signatureFile(const std::string& bundlePath, const char* name) {
  return bundlePath + "/" + kSignatureFolder + "/" + name;
}

}  // namespace

std::optional<std::string> makeBundleManifest(const std::string& bundlePath) {
  if (!initialiseSodium()) return std::nullopt;
  std::vector<std::string> lines;
  if (!collect(bundlePath, "", lines)) return std::nullopt;
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.find(' ', 5) + 1) < b.substr(b.find(' ', 5) + 1);
  });
  std::string manifest;
  for (const auto& line : lines) manifest += line + "\n";
  return manifest;
}

std::optional<std::string> storedManifestDigest(const std::string& bundlePath) {
  if (!initialiseSodium()) return std::nullopt;
  const auto manifest = readFile(signatureFile(bundlePath, kManifestName), kMaxManifestBytes);
  if (!manifest) return std::nullopt;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(manifest->data()), manifest->size());
  return toHex(digest, sizeof digest);
}

SigningKeyPair generateSigningKeyPair() {
  if (!initialiseSodium()) return {};
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(publicKey, secretKey);
  SigningKeyPair pair{toHex(publicKey, sizeof publicKey), toHex(secretKey, sizeof secretKey)};
  sodium_memzero(secretKey, sizeof secretKey);
  return pair;
}

bool signBundle(const std::string& bundlePath, const std::string& secretKeyHex) {
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  const auto manifest = makeBundleManifest(bundlePath);
  if (!manifest || !fromHex(secretKeyHex, secretKey)) return false;
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(manifest->data()),
                       manifest->size(), secretKey);
  sodium_memzero(secretKey, sizeof secretKey);
  const std::string folder = bundlePath + "/" + kSignatureFolder;
  mkdir(folder.c_str(), 0755);
  return writeFile(signatureFile(bundlePath, kManifestName), *manifest) &&
         writeFile(signatureFile(bundlePath, kSignatureName), toHex(signature, sizeof signature) + "\n");
}

bool verifyBundle(const std::string& bundlePath, const std::string& publicKeyHex) {
  // The root and the signature folder are real folders: a link could show a signed tree here
  // while the installer moves the link.
  if (!isRealFolder(bundlePath) || !isRealFolder(bundlePath + "/" + kSignatureFolder)) return false;
  // The manifest leaves the signature folder out, so it may hold nothing else: whatever it held
  // would be installed unverified.
  const auto signatureNames = folderNames(bundlePath + "/" + kSignatureFolder);
  if (!signatureNames || *signatureNames != std::vector<std::string>{kManifestName, kSignatureName}) return false;
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char signature[crypto_sign_BYTES];
  const auto stored = readFile(signatureFile(bundlePath, kManifestName), kMaxManifestBytes);
  auto signatureHex = readFile(signatureFile(bundlePath, kSignatureName), kMaxSignatureBytes);
  const auto actual = makeBundleManifest(bundlePath);
  if (!stored || !signatureHex || !actual || *stored != *actual) return false;
  while (!signatureHex->empty() && signatureHex->back() == '\n') signatureHex->pop_back();
  if (!fromHex(publicKeyHex, publicKey) || !fromHex(*signatureHex, signature)) return false;
  return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(stored->data()),
                                     stored->size(), publicKey) == 0;
}

}  // namespace quorrel::linux_backend
