#pragma once

#include <optional>
#include <string>

namespace quorrel::linux_backend {

// The code signature of a Linux application bundle ("Name.app" with "Contents/Info.json" and
// its executable in "Contents/Linux/"): a manifest listing every file's relative path, mode and
// SHA-256, and an Ed25519 signature over that manifest, both in "Contents/_CodeSignature/".
inline constexpr const char* kSignatureFolder = "Contents/_CodeSignature";
inline constexpr const char* kManifestName = "manifest";
inline constexpr const char* kSignatureName = "signature";

// The manifest of the bundle as it is on disk: one line "mode sha256 path" per regular file,
// sorted by path, the signature folder left out. nullopt when the bundle holds anything but
// folders and regular files, or a name with a control character.
std::optional<std::string> makeBundleManifest(const std::string& bundlePath);

// The SHA-256 (hex) of the bundle's stored manifest as it is on disk now; nullopt when it cannot
// be read.
std::optional<std::string> storedManifestDigest(const std::string& bundlePath);

struct SigningKeyPair {
  std::string publicKeyHex;
  std::string secretKeyHex;
};
SigningKeyPair generateSigningKeyPair();

// Writes the manifest and its signature into the bundle. False on any failure.
bool signBundle(const std::string& bundlePath, const std::string& secretKeyHex);

// True when the stored manifest matches the bundle and carries a valid signature by the key, and
// the signature folder holds nothing but the manifest and the signature.
bool verifyBundle(const std::string& bundlePath, const std::string& publicKeyHex);

}  // namespace quorrel::linux_backend
