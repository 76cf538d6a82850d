#pragma once
// The update feed's manifest: a JSON object signed with Ed25519 (the signature is a detached file
// at the manifest's address with ".sig" appended), naming one version of the product, its
// package and the digest of every file of its program folder.
//
//   {"productCode": "07380100010000", "version": "1.1", "minVersion": "1.0",
//    "expires": 1800000000, "urls": ["http://.../package.zip", ...],
//    "size": 123456, "sha256": "<package digest>",
//    "files": {"Hostela": "<digest>", "webapp/index.html": "<digest>", ...}}
//
// Digests are SHA-256 in lower-case hexadecimal; "expires" is in seconds since 1970 (UTC); file
// names are relative paths with "/" that stay inside the program folder.
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace loomhost {

struct TUpdateManifest {
  std::string ProductCode;
  std::string Version;
  std::string MinVersion;  // empty: updates from any older version
  std::int64_t Expires = 0;
  std::vector<std::string> Urls;
  std::int64_t Size = 0;
  std::string Sha256;
  std::map<std::string, std::string> Files;  // path below the program folder -> digest
};

// Dotted numbers ("1.10" > "1.9"; a missing part counts as 0). Below 0, 0 or above 0.
int CompareVersions(std::string_view a, std::string_view b);
// Digits and dots only, starting and ending with a digit: safe in a path and a URL.
bool IsVersionText(std::string_view text);

// Nothing, with `error` set, when the text is not a manifest of this form.
std::optional<TUpdateManifest> ParseUpdateManifest(std::string_view text, std::string& error);

// What a manifest must be to be taken.
struct TManifestPolicy {
  std::string PublicKey;    // raw 32-byte Ed25519 key; empty: nothing is ever taken
  std::string ProductCode;  // ours
  std::string InstalledVersion;
  bool SameVersion = false;  // a repair wants the installed version, an update a newer one
  std::vector<std::string> BadVersions;  // versions rolled back before
  std::time_t Now = 0;
  // The newest version verified before, while its manifest holds: nothing below it is taken.
  std::string NewestVersion;
  std::int64_t NewestExpires = 0;
};

// The manifest when it is signed and meant for us; otherwise nothing with the reason in `refusal`.
std::optional<TUpdateManifest> AcceptManifest(std::string_view text, std::string_view signature,
                                              const TManifestPolicy& policy, std::string& refusal);

}  // namespace loomhost
